// Opening a file to read that must be a regular one.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// A read-only descriptor for the regular file at `path`, or -1. The open does
// not wait (a FIFO with no writer would block it) and anything but a regular
// file is closed again, so the file checked is the file read. `size`, when
// given, receives the file's length.
int OpenRegularFileToRead(const std::string& path, int64_t* size = nullptr);

}  // namespace platform
