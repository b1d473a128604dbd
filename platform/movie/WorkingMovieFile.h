// The working movie's file: our own header, then records appended as the
// movie is edited. Records are read back at export; the file keeps the
// media so that memory holds none of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

enum class RecordType : uint32_t {
    VideoRunStart = 1,  // an encoder's settings and stream shape
    VideoPacket = 2,    // one encoded frame with its times
    VideoRunEnd = 3,
    AudioEdit = 4,      // a clip segment placed at a movie time
};

class WorkingMovieFile {
public:
    // Creates the file; fails when anything already exists at `path` or its
    // folder does not exist.
    static std::unique_ptr<WorkingMovieFile> create(const std::string& path);
    // True when the file at `path` starts with the working movie header.
    static bool hasHeader(const std::string& path);

    ~WorkingMovieFile();
    WorkingMovieFile(const WorkingMovieFile&) = delete;
    WorkingMovieFile& operator=(const WorkingMovieFile&) = delete;

    // Appends one record, written out at once; returns its offset, or -1 when
    // writing failed, the file then cut back to the record before it, so that
    // the append can be tried again (once the disk has space, say).
    int64_t append(RecordType type, const std::string& payload);
    // Offset just past the last record.
    int64_t end() const { return end_; }
    // Reads the record at `offset`; `next` becomes the offset after it.
    bool read(int64_t offset, RecordType& type, std::string& payload, int64_t& next);

private:
    WorkingMovieFile(int fd, int64_t end) : fd_(fd), end_(end) {}

    int fd_;
    int64_t end_;
};

// Little-endian fields of a record's payload.
class RecordWriter {
public:
    RecordWriter& u32(uint32_t v);
    RecordWriter& i64(int64_t v);
    RecordWriter& bytes(const std::string& v);
    const std::string& payload() const { return payload_; }

private:
    std::string payload_;
};

class RecordReader {
public:
    explicit RecordReader(const std::string& payload) : payload_(payload) {}
    uint32_t u32();
    int64_t i64();
    std::string bytes();
    // False once a read ran past the payload.
    bool ok() const { return ok_; }

private:
    bool take(size_t n, const char*& at);
    const std::string& payload_;
    size_t position_ = 0;
    bool ok_ = true;
};

}  // namespace platform
