// The working movie's records as the export reads them back: the fuzz input
// stands for the file's bytes after its header, walked record by record, and
// each payload goes to the decoder of its type.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/movie/AudioTimeline.h"
#include "platform/movie/VideoRuns.h"
#include "platform/movie/WorkingMovieFile.h"

using namespace platform;

namespace {

std::string scratchFolder;

void removeScratchFolder() {
    unlink((scratchFolder + "/working").c_str());
    rmdir(scratchFolder.c_str());
}

std::string scratchPath() {
    if (scratchFolder.empty()) {
        char folder[] = "/tmp/qvx-fuzz-movie-XXXXXX";
        if (!mkdtemp(folder)) abort();
        scratchFolder = folder;
        atexit(removeScratchFolder);
    }
    return scratchFolder + "/working";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The decoders straight on the input too, which reaches them sooner.
    {
        const std::string whole(reinterpret_cast<const char*>(data), size);
        uint32_t runId;
        VideoRunConfig config;
        DecodeRunStart(whole, runId, config);
        VideoPacketRecord packet;
        DecodePacket(whole, packet);
        AudioEdit edit;
        if (DecodeAudioEdit(whole, edit)) LayOutAudio({edit}, 48000);
    }

    const std::string path = scratchPath();
    unlink(path.c_str());
    auto file = WorkingMovieFile::create(path);
    if (!file) abort();
    // One record as long as the input makes the file's end cover it; then
    // its bytes, head included, are replaced by the input.
    const int64_t first = file->end();
    if (size < 8) {
        file->append(RecordType::AudioEdit, std::string());
    } else {
        file->append(RecordType::AudioEdit, std::string(size - 8, '\0'));
    }
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || pwrite(fd, data, size, first) != ssize_t(size)) abort();
    close(fd);

    std::vector<AudioEdit> edits;
    int64_t offset = first;
    RecordType type;
    std::string payload;
    int64_t next = 0;
    while (file->read(offset, type, payload, next)) {
        if (next <= offset) abort();
        // As the export reads a frame's packet back, by its record's offset.
        VideoPacketRecord packet;
        if (ReadPacketAt(*file, offset, packet) != (type == RecordType::VideoPacket && DecodePacket(payload, packet)))
            abort();
        offset = next;
        switch (type) {
            case RecordType::VideoRunStart: {
                uint32_t runId;
                VideoRunConfig config;
                DecodeRunStart(payload, runId, config);
                break;
            }
            case RecordType::VideoPacket: {
                VideoPacketRecord packet;
                DecodePacket(payload, packet);
                break;
            }
            case RecordType::AudioEdit: {
                AudioEdit edit;
                if (DecodeAudioEdit(payload, edit)) edits.push_back(edit);
                break;
            }
            default:
                break;
        }
    }
    LayOutAudio(edits, 48000);
    file.reset();
    unlink(path.c_str());
    return 0;
}
