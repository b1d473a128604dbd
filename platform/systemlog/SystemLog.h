// The system log: each message goes to syslog and, as one line, to standard
// error, prefixed with the time and the process. Every message of the system
// log comes in here; a caller applies its own switch and length rule first.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// `message` is UTF-8; a trailing newline is not doubled.
void SystemLog(const std::string& message);

// Logs `message` `count` times, one line each, as that many SystemLog calls
// would, at the cost of a few: standard error gets the lines in large whole
// writes, and syslog is not tried line by line when no log daemon listens.
void SystemLogRepeated(const std::string& message, size_t count);

}  // namespace platform
