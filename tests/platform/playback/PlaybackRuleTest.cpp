// The control rule alone: named sequences of calls and ends, each step with
// the effects it must give, written as the engine would carry them out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/playback/PlaybackRule.h"

using namespace platform;

namespace {

// Play, Stop and Seek are calls on the movie, made by the script or by an end's handler. Reached
// reports that the sound came to an end or a wrap, and BeginHandling and EndHandling stand around
// the calls a handler makes.
enum Kind { Play, Stop, Seek, Reached, BeginHandling, EndHandling };

// One input to the rule and the effects it must give at that point. Fields that a kind does not
// use keep their defaults, and run() does not read them.
struct Step {
    Kind kind;
    bool byHandler = false;  // Play, Stop, Seek
    int64_t frame = 0;       // Seek
    EndNote note;            // Reached, BeginHandling
    std::string effects;     // as described below; empty for none
};

// `byHandler` comes last and defaults to false, so a step in the table is the script's own call
// unless it says `true`.
Step play(const char* effects, bool byHandler = false) { return Step{Play, byHandler, 0, {}, effects}; }
Step stop(const char* effects, bool byHandler = false) { return Step{Stop, byHandler, 0, {}, effects}; }
Step seek(int64_t frame, const char* effects, bool byHandler = false) {
    return Step{Seek, byHandler, frame, {}, effects};
}
Step reached(EndNote note, const char* effects) { return Step{Reached, false, 0, note, effects}; }
// This step has no effects to compare. It matters through what it changes for the steps after it.
Step beginHandling(EndNote note) { return Step{BeginHandling, false, 0, note, ""}; }
Step endHandling(const char* effects) { return Step{EndHandling, false, 0, {}, effects}; }

// The serial names the seek that the end belongs to. A rule starts at serial 1 and each seek
// carried out adds one, so `wrap(1)` is a wrap with no seek made yet.
EndNote wrap(uint32_t serial) { return EndNote{EndNote::Wrap, serial, false}; }
EndNote end(uint32_t serial, bool empty = false) { return EndNote{EndNote::End, serial, empty}; }

// "pause resume seek rate1 rate0 end(wrap 1)", in the order the engine acts.
std::string describe(const PlaybackRule::Effects& e) {
    std::string text;
    // The space goes in only between words, so no effects at all give an empty string, which is
    // what a step with "" expects.
    auto add = [&](const std::string& word) { text += (text.empty() ? "" : " ") + word; };
    if (e.pauseOutput) add("pause");
    if (e.resumeOutput) add("resume");
    if (e.seek) add("seek");
    // One step can change the rate twice: play at the track's end gives "rate1 rate0", and both
    // must be told in that order.
    for (int i = 0; i < e.rateChanges; ++i) add(e.rates[i] != 0.0f ? "rate1" : "rate0");
    if (e.end)
        add(std::string("end(") + (e.endNote.kind == EndNote::Wrap ? "wrap " : "end ") +
            std::to_string(e.endNote.serial) + (e.endNote.empty ? " empty)" : ")"));
    return text;
}

// `steps` checks what the rule tells the engine to do, and the last three fields check the state
// it is left in. A case with no seek expects target 0 and serial 1.
struct RuleCase {
    const char* name;
    std::vector<Step> steps;
    float rate;          // after the last step
    int64_t target;      // the latest seek's frame
    uint32_t serial;     // and its serial
};

// Inside a wrap's handler a stop gives only "rate0", and a rewind to 0 gives nothing, because a
// play may follow and the sound is already back at the start. If play comes, the output was never
// interrupted and the serial stays 1. If it does not, endHandling gives the "pause seek" held
// back, and the serial becomes 2. A seek to another frame, such as 50, cannot wait and gives
// "pause seek" at once. With no frames to play, a handler that restarts on each end would go round
// for ever, so the end after its restart is not posted.
const std::vector<RuleCase>& cases() {
    static const std::vector<RuleCase> all = {
        {"play from rest resumes the output", {play("resume rate1")}, 1.0f, 0, 1},
        {"play while playing changes nothing", {play("resume rate1"), play("")}, 1.0f, 0, 1},
        {"stop pauses the output", {play("resume rate1"), stop("pause rate0")}, 0.0f, 0, 1},
        {"stop at rest changes nothing", {stop("")}, 0.0f, 0, 1},
        {"a seek is a new serial", {seek(100, "seek"), seek(200, "seek")}, 0.0f, 200, 3},
        {"an end stops the movie and is posted",
         {play("resume rate1"), reached(end(1), "pause rate0 end(end 1)")}, 0.0f, 0, 1},
        {"an end of a seek superseded since is dropped",
         {play("resume rate1"), seek(100, "seek"), reached(end(1), "")}, 1.0f, 100, 2},
        {"a wrap is posted and the movie plays on",
         {play("resume rate1"), reached(wrap(1), "end(wrap 1)")}, 1.0f, 0, 1},
        {"play at the end ends again at once",
         {play("resume rate1"), reached(end(1), "pause rate0 end(end 1)"), play("rate1 rate0 end(end 1 empty)")},
         0.0f, 0, 1},
        {"in a wrap's handler, stop, rewind and play is no seek",
         {play("resume rate1"), reached(wrap(1), "end(wrap 1)"), beginHandling(wrap(1)), stop("rate0", true),
          seek(0, "", true), play("rate1", true), endHandling("")},
         1.0f, 0, 1},
        {"a wrap's handler that only stops leaves the movie stopped at 0",
         {play("resume rate1"), reached(wrap(1), "end(wrap 1)"), beginHandling(wrap(1)), stop("rate0", true),
          seek(0, "", true), endHandling("pause seek")},
         0.0f, 0, 2},
        {"a wrap's handler that seeks elsewhere stops first",
         {play("resume rate1"), reached(wrap(1), "end(wrap 1)"), beginHandling(wrap(1)), stop("rate0", true),
          seek(50, "pause seek", true), endHandling("")},
         0.0f, 50, 2},
        {"a rewind in the handler of a wrap before the latest seek is a seek",
         {play("resume rate1"), seek(10, "seek"), beginHandling(wrap(1)), stop("rate0", true),
          seek(0, "pause seek", true), endHandling("")},
         0.0f, 0, 3},
        {"an end's handler that stops, rewinds and plays starts again",
         {play("resume rate1"), reached(end(1), "pause rate0 end(end 1)"), beginHandling(end(1)), stop("", true),
          seek(0, "seek", true), play("resume rate1", true), endHandling("")},
         1.0f, 0, 2},
        {"a restart of nothing goes quiet",
         {play("resume rate1"), reached(end(1, true), "pause rate0 end(end 1 empty)"), beginHandling(end(1, true)),
          seek(0, "seek", true), play("resume rate1", true), endHandling(""),
          reached(end(2, true), "pause rate0")},
         0.0f, 0, 2},
        {"a handler's play at an end of nothing posts no end",
         {play("resume rate1"), reached(end(1, true), "pause rate0 end(end 1 empty)"), beginHandling(end(1, true)),
          play("rate1 rate0", true), endHandling("")},
         0.0f, 0, 1},
        {"the script's own play after going quiet is heard again",
         {play("resume rate1"), reached(end(1, true), "pause rate0 end(end 1 empty)"), beginHandling(end(1, true)),
          seek(0, "seek", true), play("resume rate1", true), endHandling(""), reached(end(2, true), "pause rate0"),
          play("rate1 rate0 end(end 2 empty)")},
         0.0f, 0, 2},
    };
    return all;
}

// Carries out one step on the rule. beginHandling returns nothing, so empty effects stand in for
// it and describe() turns them into "".
PlaybackRule::Effects run(PlaybackRule& rule, const Step& step) {
    switch (step.kind) {
        case Play: return rule.play(step.byHandler);
        case Stop: return rule.stop(step.byHandler);
        case Seek: return rule.seek(step.frame, step.byHandler);
        case Reached: return rule.reached(step.note);
        case BeginHandling: rule.beginHandling(step.note); return {};
        case EndHandling: return rule.endHandling();
    }
    return {};
}

class PlaybackRuleCases : public ::testing::TestWithParam<RuleCase> {};

// Each case has a rule of its own, and its steps run in order because each depends on the state
// the earlier ones left. The checks do not stop at a failure, so one wrong step still shows what
// the later ones gave, with steps numbered from 1.
TEST_P(PlaybackRuleCases, GiveTheirEffects) {
    const RuleCase& c = GetParam();
    PlaybackRule rule;
    for (size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i + 1));
        EXPECT_EQ(describe(run(rule, c.steps[i])), c.steps[i].effects);
    }
    EXPECT_EQ(rule.rate(), c.rate);
    EXPECT_EQ(rule.target(), c.target);
    EXPECT_EQ(rule.seekSerial(), c.serial);
    // A case that begins handling must also end it, or it fails here.
    EXPECT_FALSE(rule.handling());
}

// GoogleTest takes only letters, digits and underscores in these names, and no two may be alike.
// Other characters are dropped and the next letter is made a capital: "a wrap's handler" becomes
// "AWrapSHandler". Two cases whose names differ only in punctuation or spacing could therefore
// clash.
std::string caseName(const ::testing::TestParamInfo<RuleCase>& info) {
    std::string name;
    bool upper = true;
    for (const char* p = info.param.name; *p; ++p) {
        // The cast is needed because isalnum and toupper are undefined for negative values, which
        // a plain char can hold.
        if (!std::isalnum(static_cast<unsigned char>(*p))) {
            upper = true;
            continue;
        }
        name += upper ? char(std::toupper(static_cast<unsigned char>(*p))) : *p;
        upper = false;
    }
    return name;
}

// The case's name ends the test's name, as in
// Rule/PlaybackRuleCases.GiveTheirEffects/PlayFromRestResumesTheOutput, so one case can be picked
// out with a filter.
INSTANTIATE_TEST_SUITE_P(Rule, PlaybackRuleCases, ::testing::ValuesIn(cases()), caseName);

}  // namespace
