// The system log: each message goes to syslog and, as one line, to standard
// error, prefixed with the time and the process.
#pragma once

#include <string>

namespace platform {

// `message` is UTF-8; a trailing newline is not doubled.
void SystemLog(const std::string& message);

}  // namespace platform
