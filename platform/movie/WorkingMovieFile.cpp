/*
 * Stores a movie as a 16-byte header followed by records, each an 8-byte head (type, then payload
 * length) and its payload. Records are found by offset: append writes at end_ and moves it on only
 * once the whole record is out, and read hands back the offset of the record after the one it
 * read. RecordWriter and RecordReader turn fields into a payload and back with no type marks
 * between them, so both sides must take the fields in the same order.
 */
#include "platform/movie/WorkingMovieFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/movie/PositionedIO.h"

namespace platform {
namespace {

// The first 13 bytes identify the file. hasHeader leaves the last three uncompared, so a file that
// differs only there is still recognised.
const char kHeader[16] = {'\x89', 'Q', 'V', 'X', 'M', 'O', 'V', 'I', 'E', '\r', '\n', '\x1a', '\n', 1, 0, 0};
constexpr size_t kRecordHead = 8;  // type and payload length

// The cast to uint8_t keeps a negative char from spreading its sign over the higher bytes. The
// bytes 2C 01 00 00 give 300.
uint32_t loadU32(const char* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(p[i]);
    return v;
}

void storeU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char(v >> (8 * i)));
}

}  // namespace

std::unique_ptr<WorkingMovieFile> WorkingMovieFile::create(const std::string& path) {
    if (path.empty()) return nullptr;
    // Exclusive: never writes over a file that is already there.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    if (!WriteAll(fd, kHeader, sizeof kHeader, 0)) {
        ::close(fd);
        ::unlink(path.c_str());
        return nullptr;
    }
    return std::unique_ptr<WorkingMovieFile>(new WorkingMovieFile(fd, sizeof kHeader));
}

bool WorkingMovieFile::hasHeader(const std::string& path) {
    // O_NONBLOCK keeps the open from hanging when the path names a FIFO that has no writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    char head[sizeof kHeader];
    bool ours = ReadAll(fd, head, sizeof head, 0) && std::memcmp(head, kHeader, 13) == 0;
    ::close(fd);
    return ours;
}

WorkingMovieFile::~WorkingMovieFile() { ::close(fd_); }

int64_t WorkingMovieFile::append(RecordType type, const std::string& payload) {
    if (payload.size() > UINT32_MAX) return -1;
    std::string head;
    storeU32(head, uint32_t(type));
    storeU32(head, uint32_t(payload.size()));
    int64_t offset = end_;
    if (!WriteAll(fd_, head.data(), head.size(), offset) ||
        !WriteAll(fd_, payload.data(), payload.size(), offset + int64_t(head.size()))) {
        // What was written of the record gives its space back; should that
        // fail too, the next record still goes at `end_`, over it.
        while (::ftruncate(fd_, end_) != 0 && errno == EINTR) {
        }
        return -1;
    }
    // A first record with a 12-byte payload starts at 16 and moves end_ to 16 + 8 + 12 = 36.
    end_ += int64_t(kRecordHead + payload.size());
    return offset;
}

bool WorkingMovieFile::read(int64_t offset, RecordType& type, std::string& payload, int64_t& next) {
    if (offset < int64_t(sizeof kHeader) || offset + int64_t(kRecordHead) > end_) return false;
    char head[kRecordHead];
    if (!ReadAll(fd_, head, sizeof head, offset)) return false;
    uint32_t size = loadU32(head + 4);
    // Checked before the payload is resized, so a damaged length cannot ask for more memory than
    // the file has bytes.
    if (offset + int64_t(kRecordHead) + size > end_) return false;
    payload.resize(size);
    if (size > 0 && !ReadAll(fd_, &payload[0], size, offset + int64_t(kRecordHead))) return false;
    type = RecordType(loadU32(head));
    next = offset + int64_t(kRecordHead) + size;
    return true;
}

RecordWriter& RecordWriter::u32(uint32_t v) {
    storeU32(payload_, v);
    return *this;
}

RecordWriter& RecordWriter::i64(int64_t v) {
    uint64_t u = uint64_t(v);
    for (int i = 0; i < 8; ++i) payload_.push_back(char(u >> (8 * i)));
    return *this;
}

RecordWriter& RecordWriter::bytes(const std::string& v) {
    u32(uint32_t(v.size()));
    payload_ += v;
    return *this;
}

bool RecordReader::take(size_t n, const char*& at) {
    // position_ never passes the payload's size, so the subtraction cannot wrap. One short read
    // clears ok_ for good, which lets a caller read every field and test ok() once at the end.
    if (!ok_ || payload_.size() - position_ < n) {
        ok_ = false;
        return false;
    }
    at = payload_.data() + position_;
    position_ += n;
    return true;
}

uint32_t RecordReader::u32() {
    const char* at;
    return take(4, at) ? loadU32(at) : 0;
}

int64_t RecordReader::i64() {
    const char* at;
    if (!take(8, at)) return 0;
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i) u = u << 8 | uint8_t(at[i]);
    return int64_t(u);
}

std::string RecordReader::bytes() {
    uint32_t size = u32();
    const char* at;
    // When the length itself could not be read, ok_ is already false, so take fails even for size
    // 0.
    return take(size, at) ? std::string(at, size) : std::string();
}

}  // namespace platform
