/*
 * Turns run configurations and packets into record payloads and back, and carries them over to
 * FFmpeg's packets and codec parameters. Each decoder must read its fields in the order and widths
 * its encoder wrote them, since the code checks no field names or tags. ReadPacketAt joins the
 * file and the packet decoder; PacketOfRecord and FillCodecParameters then make what a decoder or
 * muxer takes.
 */
#include "platform/movie/VideoRuns.h"

#include <algorithm>
#include <cstring>

#include "platform/movie/WorkingMovieFile.h"

namespace platform {

std::string EncodeRunStart(uint32_t runId, const VideoRunConfig& config) {
    RecordWriter w;
    // The option count goes ahead of the pairs, so that the reader knows where they end and the
    // codec id begins.
    w.u32(runId).bytes(config.settings.encoder).u32(uint32_t(config.settings.options.size()));
    for (const auto& option : config.settings.options) w.bytes(option.first).bytes(option.second);
    w.u32(uint32_t(config.codecId)).u32(uint32_t(config.width)).u32(uint32_t(config.height));
    w.u32(uint32_t(config.pixelFormat)).i64(config.timeBase.num).i64(config.timeBase.den);
    w.bytes(config.extradata);
    return w.payload();
}

bool DecodeRunStart(const std::string& payload, uint32_t& runId, VideoRunConfig& config) {
    RecordReader r(payload);
    runId = r.u32();
    config.settings.encoder = r.bytes();
    uint32_t options = r.u32();
    config.settings.options.clear();
    // Testing ok() as well ends the loop at the first failed read, whatever count the payload
    // claims.
    for (uint32_t i = 0; i < options && r.ok(); ++i) {
        // The key is read in a statement of its own, so that it is taken from the payload before
        // its value.
        std::string key = r.bytes();
        config.settings.options[key] = r.bytes();
    }
    config.codecId = int(r.u32());
    config.width = int(r.u32());
    config.height = int(r.u32());
    config.pixelFormat = int(r.u32());
    config.timeBase.num = int(r.i64());
    config.timeBase.den = int(r.i64());
    config.extradata = r.bytes();
    // On false the outputs may be partly overwritten, so callers must not use them.
    return r.ok();
}

std::string EncodePacket(const VideoPacketRecord& packet) {
    RecordWriter w;
    w.u32(packet.runId).i64(packet.pts).i64(packet.dts).i64(packet.duration).u32(packet.key ? 1 : 0);
    w.bytes(packet.data);
    return w.payload();
}

bool DecodePacket(const std::string& payload, VideoPacketRecord& packet) {
    RecordReader r(payload);
    packet.runId = r.u32();
    packet.pts = r.i64();
    packet.dts = r.i64();
    packet.duration = r.i64();
    packet.key = r.u32() != 0;
    packet.data = r.bytes();
    return r.ok();
}

bool ReadPacketAt(WorkingMovieFile& file, int64_t offset, VideoPacketRecord& packet) {
    RecordType type;
    std::string payload;
    int64_t next = 0;
    // The type is looked at only after a successful read, as it has no value before that.
    return file.read(offset, type, payload, next) && type == RecordType::VideoPacket &&
           DecodePacket(payload, packet);
}

bool PacketOfRecord(const VideoPacketRecord& record, AVPacket* packet) {
    // av_new_packet sets the size and adds the padding that decoders may read past the data.
    if (av_new_packet(packet, int(record.data.size())) < 0) return false;
    std::copy(record.data.begin(), record.data.end(), packet->data);
    packet->pts = record.pts;
    packet->dts = record.dts;
    packet->duration = record.duration;
    if (record.key) packet->flags |= AV_PKT_FLAG_KEY;
    return true;
}

// The time base is not compared, so runs that differ only in frame period still match.
bool SameStream(const VideoRunConfig& a, const VideoRunConfig& b) {
    return a.settings == b.settings && a.codecId == b.codecId && a.width == b.width && a.height == b.height &&
           a.pixelFormat == b.pixelFormat && a.extradata == b.extradata;
}

void FillCodecParameters(const VideoRunConfig& config, AVCodecParameters* parameters) {
    parameters->codec_type = AVMEDIA_TYPE_VIDEO;
    parameters->codec_id = AVCodecID(config.codecId);
    parameters->width = config.width;
    parameters->height = config.height;
    parameters->format = config.pixelFormat;
    parameters->sample_aspect_ratio = AVRational{1, 1};
    parameters->color_primaries = AVCOL_PRI_BT709;
    parameters->color_trc = AVCOL_TRC_BT709;
    parameters->color_space = AVCOL_SPC_BT709;
    parameters->color_range = AVCOL_RANGE_MPEG;
    // Frees what an earlier fill left and sets the pointer to null, so parameters can be filled
    // again.
    av_freep(&parameters->extradata);
    parameters->extradata_size = 0;
    if (!config.extradata.empty()) {
        // FFmpeg's bitstream readers may run past the end, so the extra bytes must be there and
        // zero; extradata_size leaves them out.
        parameters->extradata =
            static_cast<uint8_t*>(av_mallocz(config.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (parameters->extradata) {
            std::memcpy(parameters->extradata, config.extradata.data(), config.extradata.size());
            parameters->extradata_size = int(config.extradata.size());
        }
    }
}

}  // namespace platform
