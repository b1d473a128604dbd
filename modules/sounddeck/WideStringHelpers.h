// Wide text to a platform string, as the movie writer turns its paths.
#pragma once

#include "bridge/TextConversions.h"

// The text (not null) as a platform string; nil when it is not valid UTF-32.
PlatformStringRef _NSSTR(const wchar_t* text);
