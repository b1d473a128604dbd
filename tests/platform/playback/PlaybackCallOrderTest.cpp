// Every order of two and of three of the player's calls, made within one
// device period and across a track end, then played out. The decoder, the
// renderer and the notification thread take their turns by hand in a fixed
// order, so each run is the same every time and nothing sleeps.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/playback/PlaybackEngine.h"
#include "platform/playback/PlaybackMovie.h"
#include "tests/media/TestMedia.h"

using namespace platform;

namespace {

// The track's rate and the device's, mono both: frames arrive unconverted.
constexpr int kRate = 8000;
constexpr int kPeriod = 160;
constexpr int kTrackFrames = kRate;
constexpr int kSeekFrame = kRate / 2;
// Long enough to play the track out twice, with room for the restarts.
constexpr int kPlayOutPeriods = 2 * kTrackFrames / kPeriod + 50;

// The device and the notification thread, run by hand.
class ManualOutlet : public PlaybackOutlet {
public:
    void resumeOutput() override { playing = true; }
    void pauseOutput() override { playing = false; }
    void enqueue(const Notification& n) override {
        queued.push_back([this, n] { post(n); });
    }
    void enqueueTask(std::function<void()> task) override { queued.push_back(std::move(task)); }
    void post(const Notification& n) override { observer(n); }
    void wakeNotifications() override {}

    bool playing = false;
    std::deque<std::function<void()>> queued;
    std::function<void(const Notification&)> observer;
};

enum Call { Play, Pause, Stop, SetPos, SetLoop, Open };
const char* const kCallNames[] = {"Play", "Pause", "Stop", "SetPos", "SetLoop", "Open"};

// The audio player as the module has it (its loop flag, its count of
// restarts, its end handler and its events) over an engine run by hand.
class Player {
public:
    explicit Player(const std::string& path) : path_(path) { open(); }
    ~Player() { close(); }

    void call(Call c) {
        switch (c) {
            case Play: engine_->play(); break;
            case Pause: engine_->stop(); break;
            case Stop: stop(); break;
            case SetPos: engine_->seek(kSeekFrame); break;
            case SetLoop: loop = !loop; break;
            case Open: open(); break;
        }
    }

    // The phases of one device period.
    void decodeAndRender() {
        while (engine_->decodeStep()) {
        }
        if (!outlet_->playing) return;
        float buffer[kPeriod];
        PlaybackEngine::render(engine_.get(), buffer, kPeriod);
        heard.insert(heard.end(), buffer, buffer + kPeriod);
    }
    void notify() {
        engine_->pollEnds();
        while (!outlet_->queued.empty()) {
            std::function<void()> next = std::move(outlet_->queued.front());
            outlet_->queued.pop_front();
            next();
        }
    }
    void period() {
        decodeAndRender();
        notify();
    }

    int ends() const {
        return int(std::count(events.begin(), events.end(), "Repeat") +
                   std::count(events.begin(), events.end(), "Complete"));
    }
    float rate() const { return engine_->rate(); }
    MovieTime position() const { return engine_->currentTime(); }

    bool loop = false;
    bool movieLoops = false;  // the loops attribute, as the flag was at the open
    int repeatCount = 0;
    std::vector<std::string> events;
    std::vector<float> heard;  // every buffer rendered

private:
    void open() {
        close();
        repeatCount = 0;
        auto outlet = std::make_unique<ManualOutlet>();
        outlet_ = outlet.get();
        outlet_->observer = [this](const Notification& n) { observed(n); };
        engine_ = std::make_shared<PlaybackEngine>(this, AudioDecoder::open(path_, AudioDecoder::kBestAudioTrack),
                                                   std::move(outlet));
        engine_->setDeviceFormat(kRate, 1, kPeriod);
        engine_->setLoops(loop);
        movieLoops = loop;
        events.push_back("OpenOK");
    }
    void close() {
        if (engine_) engine_->close();
        engine_.reset();
    }
    void stop() {
        engine_->stop();
        engine_->seek(0);
    }
    void observed(const Notification& n) {
        if (n.name == QTMovieRateDidChangeNotification) {
            events.push_back(n.number != 0.0 ? "rate 1" : "rate 0");
        } else if (loop) {
            stop();
            engine_->play();
            ++repeatCount;
            events.push_back("Repeat");
        } else {
            events.push_back("Complete");
        }
    }

    const std::string path_;
    std::shared_ptr<PlaybackEngine> engine_;
    ManualOutlet* outlet_ = nullptr;
};

// Where the calls fall.
enum Moment {
    AtOpen,         // all in the first period after opening
    WhilePlaying,   // all in one period, a little into the track
    AcrossTheEnd,   // one before the period whose render reaches the end,
                    // one between its render and its notifications, the
                    // rest after them
};
const char* const kMomentNames[] = {"at open", "while playing", "across the end"};

struct Case {
    std::vector<Call> calls;
    Moment moment;
    bool loop;
    bool nothingToPlay;  // a file of no frames
};

std::string describe(const Case& c) {
    std::string text = kMomentNames[c.moment];
    text += c.loop ? ", looping" : "";
    text += c.nothingToPlay ? ", no frames:" : ":";
    for (Call call : c.calls) text += std::string(" ") + kCallNames[call];
    return text;
}

std::vector<Case> allCases() {
    std::vector<Case> cases;
    std::vector<std::vector<Call>> orders;
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 6; ++b) {
            orders.push_back({Call(a), Call(b)});
            for (int c = 0; c < 6; ++c) orders.push_back({Call(a), Call(b), Call(c)});
        }
    for (const auto& order : orders)
        for (Moment moment : {AtOpen, WhilePlaying, AcrossTheEnd})
            for (bool loop : {false, true})
                for (bool nothing : {false, true}) {
                    if (nothing && moment != AtOpen) continue;  // it has no track to be into
                    cases.push_back(Case{order, moment, loop, nothing});
                }
    return cases;
}

// Runs `c` up to its calls; the calls are made by the returned player's
// owner as `c.moment` places them.
void runCalls(Player& player, const Case& c) {
    auto callAll = [&](size_t from) {
        for (size_t i = from; i < c.calls.size(); ++i) player.call(c.calls[i]);
    };
    switch (c.moment) {
        case AtOpen:
            callAll(0);
            break;
        case WhilePlaying:
            player.call(Play);
            for (int i = 0; i < 10; ++i) player.period();
            callAll(0);
            break;
        case AcrossTheEnd: {
            player.call(SetPos);
            player.call(Play);
            // Frames heard from the seek on, until the next period's render
            // reaches the end.
            while (player.heard.size() + kPeriod < size_t(kTrackFrames - kSeekFrame)) player.period();
            player.call(c.calls[0]);
            player.decodeAndRender();
            player.call(c.calls[1]);
            player.notify();
            callAll(2);
            break;
        }
    }
}

// Each movie starts at rate 0.
bool rateChangesAlternate(const std::vector<std::string>& events) {
    std::string last = "rate 0";
    for (const std::string& e : events) {
        if (e == "OpenOK") last = "rate 0";
        if (e.compare(0, 5, "rate ") != 0) continue;
        if (e == last) return false;
        last = e;
    }
    return true;
}

class CallOrders : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new testmedia::TempFolder;
        track_ = new std::vector<int16_t>(testmedia::writeToneWav(tonePath(), kRate, kTrackFrames));
        // A header and no frames.
        testmedia::writeToneWav(emptyPath(), kRate, 1);
        ASSERT_EQ(::truncate(emptyPath().c_str(), 44), 0);
    }
    static void TearDownTestSuite() {
        delete track_;
        delete folder_;
    }
    static std::string tonePath() { return folder_->file("order_tone.wav"); }
    static std::string emptyPath() { return folder_->file("order_empty.wav"); }
    static testmedia::TempFolder* folder_;
    static std::vector<int16_t>* track_;
};
testmedia::TempFolder* CallOrders::folder_ = nullptr;
std::vector<int16_t>* CallOrders::track_ = nullptr;

TEST_F(CallOrders, NoOrderStallsFloodsOrLosesACount) {
    for (const Case& c : allCases()) {
        SCOPED_TRACE(describe(c));
        Player player(c.nothingToPlay ? emptyPath() : tonePath());
        player.loop = c.loop;
        player.call(Open);  // the loop flag as the case has it
        runCalls(player, c);
        player.notify();
        const bool playing = player.rate() != 0.0f;
        const int endsBefore = player.ends();
        for (int i = 0; i < kPlayOutPeriods; ++i) player.period();
        const int ends = player.ends() - endsBefore;

        // A playing movie plays on to an end: nothing leaves it stalled.
        if (playing) {
            ASSERT_GE(ends, 1);
        }
        // Ends come no faster than the track plays; a movie that plays
        // nothing ends once for what the script asked, and then rests.
        ASSERT_LE(ends, c.nothingToPlay ? 1 : kPlayOutPeriods * kPeriod / kTrackFrames + 1);
        ASSERT_TRUE(rateChangesAlternate(player.events));
        const auto sinceOpen = std::find(player.events.rbegin(), player.events.rend(), "OpenOK");
        ASSERT_EQ(player.repeatCount, int(std::count(player.events.rbegin(), sinceOpen, "Repeat")));
        if (!player.movieLoops && player.events.back() == "Complete") {
            // At rest where it ended, having played the track's last frames.
            ASSERT_EQ(player.rate(), 0.0f);
            if (!c.nothingToPlay) {
                ASSERT_EQ(player.position().timeValue, kTrackFrames);
                std::vector<float> heard = player.heard;
                while (!heard.empty() && heard.back() == 0.0f) heard.pop_back();
                ASSERT_GE(heard.size(), size_t(kPeriod));
                for (size_t i = 1; i <= size_t(kPeriod); ++i)
                    ASSERT_EQ(heard[heard.size() - i], (*track_)[size_t(kTrackFrames) - i] / 32768.0f) << i;
            }
        }
    }
}

}  // namespace
