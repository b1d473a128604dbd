// Whole-buffer reads and writes at a file offset, retried across
// interruptions and short transfers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

bool WriteAll(int fd, const char* data, size_t size, int64_t offset);
bool ReadAll(int fd, char* data, size_t size, int64_t offset);

}  // namespace platform
