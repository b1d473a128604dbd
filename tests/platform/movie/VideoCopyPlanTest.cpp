/*
 * Checks how a sequence of shown packets is cut into pieces that are either copied or compressed
 * again. Each case gives the packets in shown order, the runs they index into, and the expected
 * pieces as half-open ranges of places in that sequence. The pieces follow each other without
 * gaps, so each begins where the one before it ends.
 */
#include "platform/movie/VideoCopyPlan.h"

#include <gtest/gtest.h>

#include <string>

using namespace platform;

namespace {

// Packets [from, to) of `run`, a key frame every `keyEvery` from packet 0.
std::vector<ShownPacket> packets(size_t run, int64_t from, int64_t to, int64_t keyEvery = 12) {
    std::vector<ShownPacket> out;
    for (int64_t p = from; p < to; ++p) out.push_back(ShownPacket{run, p, p % keyEvery == 0});
    return out;
}

std::vector<ShownPacket> operator+(std::vector<ShownPacket> a, const std::vector<ShownPacket>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Case {
    std::string name;
    std::vector<ShownPacket> shown;
    std::vector<RunForCopy> runs;
    std::vector<VideoPiece> expected;
};

// The number is the run's key frame interval in packets and matches the default keyEvery of
// packets(), so key frames fall on packets 0, 12, 24 and so on.
const RunForCopy kOurs{true, 12};
const RunForCopy kOther{false, 12};

// Place i shows packet 0 of run count - 1 - i, so eight frames use runs 7 down to 0. No run
// reaches its interval of 12, which is why nothing is copied.
std::vector<ShownPacket> eachItsOwnRun(size_t count) {
    std::vector<ShownPacket> out;
    for (size_t i = 0; i < count; ++i) out.push_back(ShownPacket{count - 1 - i, 0, true});
    return out;
}

}  // namespace

TEST(VideoCopyPlan, Cases) {
    // A late frame as the writer keeps it: frames 1-10 in run 0; frame 0 starts
    // run 1, whose first 12 packets are key frames, and frames 11 on follow it there.
    std::vector<ShownPacket> late = std::vector<ShownPacket>{{1, 0, true}} + packets(0, 0, 10);
    // The sequence has 1 + 10 + 40 = 51 frames. Place 11 is packet 1 of run 1, still a key frame,
    // so the copied piece can begin there and reach the end.
    for (int64_t p = 1; p <= 40; ++p) late.push_back(ShownPacket{1, p, p < 12});
    // Where a run is entered between key frames, the copy waits for the next one. Starting at
    // packet 5, the next is 12, so 7 places are compressed again. With packet 30 missing, packet
    // 31 sits at place 30 and the next key frame, 36, at place 35.
    const std::vector<Case> cases = {
        {"no frames", {}, {kOurs}, {}},
        {"in order: one piece copied", packets(0, 0, 100), {kOurs}, {{0, 100, true}}},
        {"runs compressed otherwise: all compressed again", packets(0, 0, 100), {kOther}, {{0, 100, false}}},
        {"runs one after the other: each copied", packets(0, 0, 30) + packets(1, 0, 40), {kOurs, kOurs},
         {{0, 30, true}, {30, 70, true}}},
        {"a copyable run beside one that is not", packets(0, 0, 30) + packets(1, 0, 40), {kOther, kOurs},
         {{0, 30, false}, {30, 70, true}}},
        {"a run shorter than its interval is compressed again with its neighbours",
         packets(0, 0, 30) + packets(1, 0, 5) + packets(2, 0, 30), {kOurs, kOurs, kOurs},
         {{0, 30, true}, {30, 35, false}, {35, 65, true}}},
        {"exactly one interval is copied", packets(0, 0, 12), {kOurs}, {{0, 12, true}}},
        {"reversed: every frame its own run, all compressed again in one piece", eachItsOwnRun(8),
         std::vector<RunForCopy>(8, kOurs), {{0, 8, false}}},
        {"frames before the run's first shown key frame are compressed again", packets(0, 5, 60), {kOurs},
         {{0, 7, false}, {7, 55, true}}},
        {"a packet not shown (a frame replaced) ends the piece", packets(0, 0, 30) + packets(0, 31, 60), {kOurs},
         {{0, 30, true}, {30, 35, false}, {35, 59, true}}},
        {"a late frame: what comes before the copied run is compressed again", late, {kOurs, kOurs},
         {{0, 11, false}, {11, 51, true}}},
        {"no interval known: nothing copied", packets(0, 0, 30), {{true, 0}}, {{0, 30, false}}},
    };
    for (const Case& c : cases) {
        std::vector<VideoPiece> pieces = PlanVideoCopy(c.shown, c.runs);
        // Stops the test on a wrong count, since the loop below indexes both lists by the same i.
        ASSERT_EQ(pieces.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].begin, c.expected[i].begin) << c.name << ", piece " << i;
            EXPECT_EQ(pieces[i].end, c.expected[i].end) << c.name << ", piece " << i;
            EXPECT_EQ(pieces[i].copied, c.expected[i].copied) << c.name << ", piece " << i;
        }
    }
}
