/*
 * Checks how PlanAudioStretches divides a track's audio pieces into stretches that can be encoded
 * apart and joined again. A stretch reads the samples from begin to end, keeps packets from
 * keepFrom to keepTo, and names in encodedBy the index of the stretch whose encoding it uses,
 * which may be its own. The helpers build tracks and tell which source sample is heard at a time;
 * the table of tracks then runs through the tests of joins, of shared encodings and of the number
 * of encodings.
 */
#include "platform/movie/AudioStretchPlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using platform::AudioPiece;
using platform::AudioStretch;
using platform::PlanAudioStretches;

namespace {

constexpr int64_t kFrame = 1024;  // AAC: frames of 1024 samples, one frame of delay
constexpr int64_t kRate = 48000;

// A clip of `clipSamples` laid end to end up to `total` samples, the last cut;
// every `hiccupEvery`-th piece starts `hiccup` samples early, as float times do.
std::vector<AudioPiece> filling(int64_t clipSamples, int64_t total, int hiccupEvery = 0, int64_t hiccup = 0) {
    std::vector<AudioPiece> pieces;
    int64_t at = 0;
    for (int n = 0; at < total; ++n) {
        // A piece that starts early takes its samples from the one before, so the pieces still
        // abut: with clips of 4800 and a hiccup of 5 every 16, piece 16 starts at 76795 and piece
        // 15 is 4795 long. The n > 0 test keeps back() off an empty vector.
        if (hiccupEvery > 0 && n > 0 && n % hiccupEvery == 0) {
            at -= hiccup;
            pieces.back().length -= hiccup;
        }
        AudioPiece piece;
        piece.start = at;
        piece.length = std::min(clipSamples, total - at);
        piece.path = "/clips/loop.wav";
        pieces.push_back(piece);
        at += piece.length;
    }
    return pieces;
}

std::vector<AudioPiece> oneClip(int64_t total) {
    AudioPiece piece;
    piece.length = total;
    piece.path = "/clips/long.wav";
    return {piece};
}

// What the track holds at sample t: the clip and where in it, or silence.
std::string sampleAt(const std::vector<AudioPiece>& pieces, int64_t t) {
    // Needs pieces sorted by start and free of overlaps: the piece before the first one starting
    // after t is then the one candidate.
    auto after = std::upper_bound(pieces.begin(), pieces.end(), t,
                                  [](int64_t at, const AudioPiece& p) { return at < p.start; });
    if (after == pieces.begin()) return "silence";
    const AudioPiece& p = *(after - 1);
    if (t >= p.start + p.length) return "silence";
    return p.path + "#" + std::to_string(p.streamIndex) + "@" + std::to_string(p.sourceOffset + t - p.start);
}

int64_t trackEnd(const std::vector<AudioPiece>& pieces) {
    return pieces.back().start + pieces.back().length;
}

// A negative end means reading to the end of the track, and an end past the track is cut to its
// length.
int64_t readEnd(const AudioStretch& s, int64_t length) { return s.end < 0 ? length : std::min(s.end, length); }

size_t encodings(const std::vector<AudioStretch>& plan) {
    size_t n = 0;
    for (size_t k = 0; k < plan.size(); ++k) n += plan[k].encodedBy == k;
    return n;
}

struct Track {
    const char* name;
    std::vector<AudioPiece> pieces;
    size_t processors;
};

std::vector<Track> tracks() {
    return {
        {"one long clip", oneClip(600 * kRate), 15},
        {"one long clip, one processor", oneClip(600 * kRate), 1},
        {"a track shorter than a stretch", oneClip(50 * kFrame + 7), 15},
        {"a one-second clip filling ten minutes", filling(kRate, 600 * kRate), 15},
        {"the same on one processor", filling(kRate, 600 * kRate), 1},
        {"a tenth of a second with float hiccups", filling(4800, 600 * kRate, 16, 5), 15},
        {"an eighth of a second filling a minute", filling(6000, 60 * kRate + 333), 4},
    };
}

}  // namespace

TEST(AudioStretchPlan, CodecsWithoutOneFrameOfOverlapGetOneEncoder) {
    // None of these has a delay of exactly one nonzero frame, so the plan falls back to one
    // stretch that reads and keeps the whole track.
    for (auto [frame, delay] : {std::pair<int64_t, int64_t>{0, 0}, {1152, 0}, {1024, 2048}}) {
        std::vector<AudioStretch> plan = PlanAudioStretches(filling(kRate, 600 * kRate), frame, delay, 15);
        ASSERT_EQ(plan.size(), 1u);
        EXPECT_EQ(plan[0].begin, 0);
        EXPECT_EQ(plan[0].end, -1);
        EXPECT_EQ(plan[0].keepFrom, INT64_MIN);
        EXPECT_EQ(plan[0].keepTo, INT64_MAX);
    }
}

TEST(AudioStretchPlan, EveryPacketTimeIsKeptOnceWithTheSignalAroundIt) {
    for (const Track& track : tracks()) {
        SCOPED_TRACE(track.name);
        int64_t length = trackEnd(track.pieces);
        std::vector<AudioStretch> plan = PlanAudioStretches(track.pieces, kFrame, kFrame, track.processors);
        ASSERT_FALSE(plan.empty());
        EXPECT_EQ(plan.front().begin, 0);
        EXPECT_EQ(plan.front().keepFrom, INT64_MIN);
        EXPECT_EQ(plan.back().end, -1);
        EXPECT_EQ(plan.back().keepTo, INT64_MAX);
        for (size_t k = 0; k < plan.size(); ++k) {
            const AudioStretch& s = plan[k];
            if (k + 1 < plan.size()) {
                EXPECT_EQ(s.keepTo, plan[k + 1].keepFrom);
                EXPECT_LT(s.keepFrom, s.keepTo);
                // What an encoder keeps lies on the frame grid, with two frames read
                // before it and two past the frame its last packet needs.
                EXPECT_EQ((s.keepTo + kFrame) % kFrame, 0);
                // For keepTo 10240 this asks for reading up to 13312 or further; likewise a
                // keepFrom of 10240 needs a begin of 8192 or less.
                EXPECT_GE(s.end, s.keepTo + 3 * kFrame);
            }
            if (k > 0) {
                EXPECT_LE(s.begin, s.keepFrom - 2 * kFrame);
            }
            // An encoding comes from the stretch itself or an earlier one.
            EXPECT_LE(s.encodedBy, k);
        }
        EXPECT_LT(plan.back().keepFrom, length);
    }
}

TEST(AudioStretchPlan, StretchesSharingAnEncodingReadTheSameSamples) {
    for (const Track& track : tracks()) {
        SCOPED_TRACE(track.name);
        int64_t length = trackEnd(track.pieces);
        std::vector<AudioStretch> plan = PlanAudioStretches(track.pieces, kFrame, kFrame, track.processors);
        for (size_t k = 0; k < plan.size(); ++k) {
            const AudioStretch& s = plan[k];
            const AudioStretch& by = plan[s.encodedBy];
            if (s.encodedBy == k) continue;
            // The stretch pointed to encodes itself, so a borrower is one step from its packets,
            // with no chain to follow.
            ASSERT_EQ(plan[s.encodedBy].encodedBy, s.encodedBy);
            int64_t shift = s.begin - by.begin;
            ASSERT_GT(shift, 0);
            ASSERT_EQ(readEnd(s, length) - s.begin, readEnd(by, length) - by.begin);
            ASSERT_EQ(s.keepFrom - s.begin, by.keepFrom - by.begin);
            ASSERT_EQ(s.keepTo == INT64_MAX, by.keepTo == INT64_MAX);
            // Open ends are matched above as a pair and left out here: INT64_MAX less two
            // different begins would give two different distances.
            if (s.keepTo != INT64_MAX) {
                ASSERT_EQ(s.keepTo - s.begin, by.keepTo - by.begin);
            }
            // Steps of 61 keep the comparison short, and as 61 shares no factor with 1024 they
            // drift through the positions in a frame.
            for (int64_t t = by.begin; t < readEnd(by, length); t += 61)
                ASSERT_EQ(sampleAt(track.pieces, t + shift), sampleAt(track.pieces, t)) << "stretch " << k << " at " << t;
        }
    }
}

TEST(AudioStretchPlan, ARepeatingClipIsEncodedOncePerPlace) {
    // A one-second clip repeats on the frame grid every 8 s: a ten-minute
    // track needs a few seconds of encoding, not ten minutes.
    std::vector<AudioPiece> pieces = filling(kRate, 600 * kRate);
    for (size_t processors : {8u, 15u}) {
        std::vector<AudioStretch> plan = PlanAudioStretches(pieces, kFrame, kFrame, processors);
        int64_t encoded = 0;
        for (size_t k = 0; k < plan.size(); ++k)
            if (plan[k].encodedBy == k) encoded += readEnd(plan[k], 600 * kRate) - plan[k].begin;
        EXPECT_LT(encoded, 30 * kRate) << processors << " processors";
    }
    // Never more encodings than processors: a clip that does not repeat
    // exactly, or one processor, gets one stretch per processor.
    for (const Track& track : tracks())
        EXPECT_LE(encodings(PlanAudioStretches(track.pieces, kFrame, kFrame, track.processors)), track.processors)
            << track.name;
    std::vector<AudioStretch> plan = PlanAudioStretches(oneClip(600 * kRate), kFrame, kFrame, 15);
    EXPECT_EQ(plan.size(), 15u);
    EXPECT_EQ(encodings(PlanAudioStretches(pieces, kFrame, kFrame, 1)), 1u);
}
