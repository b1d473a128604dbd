/*
 * Checks that LayOutAudio turns edits, timed in ticks of their own scales, into pieces counted in
 * samples at the rate given, in time order and with later edits laid over earlier ones. A helper
 * builds the edits, and the tests look at where the pieces meet, what is covered and which edits
 * drop out. An edit also passes through EncodeAudioEdit and DecodeAudioEdit, and a shortened
 * record must be refused.
 */
#include "platform/movie/AudioTimeline.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

AudioEdit edit(const char* path, int64_t sourceStart, int64_t at, int64_t length, long scale = 10000) {
    AudioEdit e;
    e.path = path;
    e.source = MakeTimeRange(MakeTime(sourceStart, scale), MakeTime(length, scale));
    e.destination = MakeTimeRange(MakeTime(at, scale), MakeTime(length, scale));
    return e;
}

}  // namespace

TEST(AudioTimeline, AbuttingEditsStayAbuttingAtAnyRate) {
    // 1/3 s each: the sample counts round, the pieces still meet.
    auto pieces = LayOutAudio({edit("a", 0, 0, 3333), edit("b", 0, 3333, 3333), edit("a", 0, 6666, 3334)}, 44100);
    // At 44100 the inner borders fall at 14698.53 and 29397.06 samples; a length rounded apart
    // from its neighbour's start could leave a gap or an overlap of a sample.
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].start, 0);
    EXPECT_EQ(pieces[0].start + pieces[0].length, pieces[1].start);
    EXPECT_EQ(pieces[1].start + pieces[1].length, pieces[2].start);
    EXPECT_EQ(pieces[2].start + pieces[2].length, 44100);
}

TEST(AudioTimeline, GapsStaySilentAndOrderFollowsTime) {
    auto pieces = LayOutAudio({edit("late", 0, 20000, 10000), edit("early", 0, 0, 5000)}, 48000);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].path, "early");
    EXPECT_EQ(pieces[0].length, 24000);
    EXPECT_EQ(pieces[1].path, "late");
    EXPECT_EQ(pieces[1].start, 96000);
}

TEST(AudioTimeline, ALaterEditCoversWhatItOverlaps) {
    auto pieces = LayOutAudio({edit("under", 0, 0, 30000), edit("over", 0, 10000, 10000)}, 1000);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].path, "under");
    EXPECT_EQ(pieces[0].length, 1000);
    EXPECT_EQ(pieces[1].path, "over");
    EXPECT_EQ(pieces[1].start, 1000);
    EXPECT_EQ(pieces[2].path, "under");
    EXPECT_EQ(pieces[2].start, 2000);
    EXPECT_EQ(pieces[2].sourceOffset, 2000);  // the clip goes on where it was covered
}

TEST(AudioTimeline, SourceStartAndEmptyEdits) {
    auto pieces = LayOutAudio({edit("a", 5000, 0, 10000), edit("none", 0, 10000, 0)}, 1000);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].sourceOffset, 500);
}

TEST(AudioTimeline, EditRecordsRoundTrip) {
    AudioEdit in = edit("/clips/a.wav", 7, 30000, 12345);
    in.streamIndex = 2;
    AudioEdit out;
    ASSERT_TRUE(DecodeAudioEdit(EncodeAudioEdit(in), out));
    EXPECT_EQ(out.path, in.path);
    EXPECT_EQ(out.streamIndex, 2);
    EXPECT_EQ(out.source.time.timeValue, 7);
    EXPECT_EQ(out.destination.time.timeValue, 30000);
    EXPECT_EQ(out.destination.duration.timeValue, 12345);
    EXPECT_FALSE(DecodeAudioEdit(EncodeAudioEdit(in).substr(0, 10), out));
}

TEST(AudioTimeline, TimesWhoseEndDoesNotFitAreNoPlaceOnTheTrack) {
    // Read back from a working movie, times may be anything a record holds.
    const int64_t huge = INT64_MAX - 10;
    // Start and length share a scale, and their sum passes INT64_MAX by 90.
    AudioEdit sameScale = edit("a", 0, huge, 100);
    AudioEdit otherScale = edit("b", 0, huge, 100);
    // With a start in whole seconds, bringing it to the length's scale of 10000 would overflow as
    // well.
    otherScale.destination.time.timeScale = 1;
    auto pieces = LayOutAudio({sameScale, otherScale, edit("c", 0, 0, 10000)}, 48000);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].path, "c");
    // A tail cut from a piece whose source lies at the end of time.
    AudioEdit under = edit("under", 0, 0, 30000);
    // At 1000 samples a second this source start lies 807 samples below INT64_MAX, while the tail
    // left after the covering edit starts 2000 samples further on; the piece must still come out.
    under.source.time = MakeTime(INT64_MAX / 1000, 1);
    pieces = LayOutAudio({under, edit("over", 0, 10000, 10000)}, 1000);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[2].path, "under");
}
