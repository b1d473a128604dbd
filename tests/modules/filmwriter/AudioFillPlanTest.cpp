#include "modules/filmwriter/AudioFillPlan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

namespace {

FillClip seconds(int64_t tenThousandths, bool hasTrack = true) {
    FillClip clip;
    clip.opened = true;
    clip.duration = platform::MakeTime(tenThousandths, 10000);
    clip.hasTrack = hasTrack;
    return clip;
}

const FillClip kUnopened{};
const FillClip kNoTrack = seconds(30000, false);

using Insertion = std::tuple<size_t, int64_t, int64_t>;  // clip, start, length (ticks)

struct FillCase {
    std::string name;
    std::vector<FillClip> clips;
    float duration;
    float audioTime;
    std::vector<Insertion> insertions;
    float audioTimeAfter;
    std::vector<size_t> asked;  // the clips the filling reached, in order
};

std::ostream& operator<<(std::ostream& out, const FillCase& c) { return out << c.name; }

class AudioFillPlanCases : public testing::TestWithParam<FillCase> {};

TEST_P(AudioFillPlanCases, LaysTheClipsOut) {
    const FillCase& c = GetParam();
    std::vector<size_t> asked;
    AudioFill fill = PlanAudioFill(
        c.clips.size(),
        [&](size_t index) {
            asked.push_back(index);
            return c.clips.at(index);
        },
        c.duration, c.audioTime);
    std::vector<Insertion> insertions;
    for (const FillInsertion& i : fill.insertions) insertions.emplace_back(i.clip, i.startTicks, i.lengthTicks);
    EXPECT_EQ(insertions, c.insertions);
    EXPECT_EQ(fill.audioTime, c.audioTimeAfter);
    EXPECT_EQ(asked, c.asked);
}

const float kNaN = std::nanf("");

INSTANTIATE_TEST_SUITE_P(
    AudioFill, AudioFillPlanCases,
    testing::Values(
        // Two clips of 3 s fill 10 s: A, B, A and the first second of B; A ends it.
        FillCase{"two_clips_cycled", {seconds(30000), seconds(30000)}, 10, 0,
                 {{0, 0, 30000}, {1, 30000, 30000}, {0, 60000, 30000}, {1, 90000, 10000}}, 10, {0, 1, 0, 1, 0}},
        FillCase{"one_clip_cut_at_the_end", {seconds(40000)}, 10, 0,
                 {{0, 0, 40000}, {0, 40000, 40000}, {0, 80000, 20000}}, 10, {0, 0, 0, 0}},
        FillCase{"clip_longer_than_the_movie", {seconds(40000)}, 2.5f, 0, {{0, 0, 25000}}, 2.5f, {0, 0}},
        // Nothing left to fill: the first clip is still opened.
        FillCase{"no_duration", {seconds(30000), seconds(30000)}, 0, 0, {}, 0, {0}},
        FillCase{"duration_not_a_number", {seconds(30000)}, kNaN, 0, {}, 0, {0}},
        FillCase{"already_filled", {seconds(30000)}, 10, 10, {}, 10, {0}},
        FillCase{"no_clips", {}, 10, 0, {}, 0, {}},
        // What an earlier filling inserted stays: this one goes on from there.
        FillCase{"goes_on_from_earlier_audio", {seconds(30000)}, 10, 4, {{0, 40000, 30000}, {0, 70000, 30000}}, 10,
                 {0, 0, 0}},
        FillCase{"every_clip_without_tracks", {kNoTrack, kNoTrack}, 10, 0, {}, 0, {0, 1}},
        FillCase{"a_clip_without_tracks_is_passed_over", {kNoTrack, seconds(30000)}, 5, 0,
                 {{1, 0, 30000}, {1, 30000, 20000}}, 5, {0, 1, 0, 1, 0}},
        // A clip that cannot be opened ends the filling, later ones unused.
        FillCase{"unopened_clip_ends_it", {seconds(30000), kUnopened, seconds(30000)}, 10, 0, {{0, 0, 30000}}, 3,
                 {0, 1}},
        FillCase{"first_clip_unopened", {kUnopened, seconds(30000)}, 10, 0, {}, 0, {0}},
        FillCase{"zero_length_clip_ends_after_a_pass", {seconds(0)}, 10, 0, {{0, 0, 0}}, 0, {0}},
        // Lengths are single-precision seconds: a third of a second, three times, is exactly 1.
        FillCase{"thirds_add_up_in_single_precision",
                 {FillClip{true, platform::MakeTime(1, 3), true}}, 1, 0,
                 {{0, 0, 3333}, {0, 3333, 3333}, {0, 6666, 3333}}, 1, {0, 0, 0, 0}},
        // A start that is no tick inserts nothing, yet its time passes.
        FillCase{"start_that_is_no_tick", {seconds(30000)}, 4, -1, {{0, 20000, 20000}}, 4, {0, 0, 0}}),
    [](const testing::TestParamInfo<FillCase>& info) { return info.param.name; });

}  // namespace
