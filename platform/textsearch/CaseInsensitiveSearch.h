// The platform's case-insensitive text search.
#pragma once

#include "platform/strings/PlatformString.h"

namespace platform {

// True when `search` occurs anywhere in `text` with letter case ignored:
// both are compared character by character after Unicode simple case
// folding (ASCII letters in any case, and the one-to-one foldings of the
// other scripts: Ü and ü, Σ, σ and ς, ẞ and ß). An empty `search` is never
// found.
bool ContainsIgnoringCase(const PlatformString& text, const PlatformString& search);

}  // namespace platform
