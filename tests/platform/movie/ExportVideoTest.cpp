#include "platform/movie/ExportVideo.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/movie/ShownFrames.h"
#include "platform/movie/VideoTrackWriter.h"
#include "platform/movie/WorkingMovieFile.h"
#include "tests/media/TestMedia.h"

using namespace platform;
using namespace platform::ffmpeg;

namespace {

constexpr int kWidth = 160, kHeight = 96;
constexpr int64_t kPeriod = 400;  // ticks of 1/10000 s

Image frameImage(int index) {
    std::vector<unsigned char> pixels = testmedia::gradientFrame(kWidth, kHeight, index);
    std::unique_ptr<unsigned char[]> copy(new unsigned char[pixels.size()]);
    std::copy(pixels.begin(), pixels.end(), copy.get());
    return Image(BitmapImage::create(kWidth, kHeight, 8, 32, size_t(kWidth) * 4, std::move(copy), pixels.size()), 0, 0);
}

// The working movie of frames added in `order`, and what the export hands out for it.
struct Exported {
    std::vector<std::string> working;   // every packet the working movie holds
    std::vector<std::string> exported;  // the export's, in order
    int decoded = 0;                    // frames the export's stream decodes to
    int keys = 0;                       // the export's key frames
};

Exported exportFrames(const std::vector<int>& order) {
    testmedia::TempFolder folder;
    auto file = WorkingMovieFile::create(folder.file("working"));
    EXPECT_TRUE(file);
    VideoTrackWriter writer(*file);
    ImageAttributes attributes;
    attributes.codecType = "mp4v";
    attributes.trackTimeScale = 10000;
    for (int n : order) EXPECT_TRUE(writer.addImage(frameImage(n), n * kPeriod, kPeriod, attributes));
    EXPECT_TRUE(writer.endRun());

    Exported out;
    for (const FramePlace& frame : writer.frames()) {
        VideoPacketRecord record;
        EXPECT_TRUE(ReadPacketAt(*file, writer.runs()[frame.run].places[size_t(frame.packet)].offset, record));
        out.working.push_back(record.data);
    }
    std::string error;
    ExportBudget budget;
    budget.videoThreads = 4;
    std::unique_ptr<VideoPacketSource> video =
        MakeVideoPacketSource(*file, writer.runs(), ChooseShownFrames(writer.frames()),
                              VideoSettingsForQuality(codecHighQuality), budget, error);
    EXPECT_TRUE(video) << error;
    if (!video) return out;

    AVCodecParameters* parameters = avcodec_parameters_alloc();
    video->fillParameters(parameters);
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    CodecContext decoder(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder.get(), parameters);
    avcodec_parameters_free(&parameters);
    decoder->err_recognition = AV_EF_EXPLODE;  // a packet that does not fit the stream fails
    EXPECT_EQ(avcodec_open2(decoder.get(), codec, nullptr), 0);
    Packet packet(av_packet_alloc());
    Frame picture(av_frame_alloc());
    auto receive = [&] {
        while (avcodec_receive_frame(decoder.get(), picture.get()) == 0) ++out.decoded;
    };
    while (video->next(packet.get())) {
        out.exported.emplace_back(reinterpret_cast<const char*>(packet->data), size_t(packet->size));
        if (packet->flags & AV_PKT_FLAG_KEY) ++out.keys;
        EXPECT_EQ(avcodec_send_packet(decoder.get(), packet.get()), 0) << "packet " << out.exported.size();
        av_packet_unref(packet.get());
        receive();
    }
    EXPECT_FALSE(video->failed());
    avcodec_send_packet(decoder.get(), nullptr);
    receive();
    return out;
}

size_t copiedCount(const Exported& e) {
    return size_t(std::count_if(e.exported.begin(), e.exported.end(), [&](const std::string& packet) {
        return std::find(e.working.begin(), e.working.end(), packet) != e.working.end();
    }));
}

}  // namespace

// Frames added in time order reach the export as the working movie holds
// them, not compressed a second time.
TEST(ExportVideo, FramesInOrderAreCopied) {
    std::vector<int> order(60);
    for (int n = 0; n < 60; ++n) order[size_t(n)] = n;
    Exported e = exportFrames(order);
    EXPECT_EQ(e.exported, e.working);
    EXPECT_EQ(e.decoded, 60);
}

// A few frames pushed late: only the frames about them are compressed
// again; the rest is copied, and the packets of both kinds make one stream
// with about the key frames of the frames in order (one every 12).
TEST(ExportVideo, AFewLateFramesLeaveTheRestCopied) {
    std::vector<int> order;
    for (int n = 0; n < 120; ++n)
        if (n % 40 != 0) {
            order.push_back(n);
            if (n % 40 == 10) order.push_back(n - 10);
        }
    Exported e = exportFrames(order);
    ASSERT_EQ(e.exported.size(), 120u);
    EXPECT_EQ(e.decoded, 120);
    size_t copied = copiedCount(e);
    EXPECT_GT(copied, 60u);
    EXPECT_LT(copied, 120u);
    EXPECT_LE(e.keys, 10 + 3 * 2);
}

// Every frame back in time: all compressed again, in one stream.
TEST(ExportVideo, FramesInReverseAreCompressedAgain) {
    std::vector<int> order(60);
    for (int n = 0; n < 60; ++n) order[size_t(n)] = 59 - n;
    Exported e = exportFrames(order);
    ASSERT_EQ(e.exported.size(), 60u);
    EXPECT_EQ(e.decoded, 60);
    EXPECT_EQ(copiedCount(e), 0u);
}
