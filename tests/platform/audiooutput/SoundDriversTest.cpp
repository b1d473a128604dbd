// Which sound drivers are tried, from the environment and the sound servers'
// sockets, made for real in a folder of the test's own.
#include "platform/audiooutput/SoundDrivers.h"

#include <glob.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace platform;

namespace {

enum class Entry { None, Socket, File };
// Unset and Empty are kept apart because an unset variable and one set to "" reach the code under
// test as different inputs.
enum class RuntimeDir { Unset, Empty, Folder };

struct DriverCase {
    const char* name;
    // nullopt leaves the variable unset, while "" sets it to an empty value.
    std::optional<std::string> sdlAudioDriver;
    RuntimeDir runtimeDir;
    Entry pipewire;  // $XDG_RUNTIME_DIR/pipewire-0
    Entry pulse;     // $XDG_RUNTIME_DIR/pulse/native
    std::optional<std::string> pulseServer;
    std::string expected;  // before ALSA, which depends on the machine's cards
    // When true, no alsa is added to expected, whatever cards the machine has.
    bool chosenByCaller;   // SDL_AUDIODRIVER's value comes back as it stands
};

const DriverCase kCases[] = {
    {"CallersChoiceOverRunningServers", "disk", RuntimeDir::Folder, Entry::Socket, Entry::Socket, "tcp:localhost",
     "disk", true},
    {"CallersListAsItStands", "pulseaudio,alsa", RuntimeDir::Unset, Entry::None, Entry::None, std::nullopt,
     "pulseaudio,alsa", true},
    {"PipewireSocket", std::nullopt, RuntimeDir::Folder, Entry::Socket, Entry::None, std::nullopt, "pipewire", false},
    {"PulseSocket", std::nullopt, RuntimeDir::Folder, Entry::None, Entry::Socket, std::nullopt, "pulseaudio", false},
    {"BothSockets", std::nullopt, RuntimeDir::Folder, Entry::Socket, Entry::Socket, std::nullopt,
     "pipewire,pulseaudio", false},
    {"FilesThatAreNotSockets", std::nullopt, RuntimeDir::Folder, Entry::File, Entry::File, std::nullopt, "", false},
    {"NoServerInTheRuntimeDir", std::nullopt, RuntimeDir::Folder, Entry::None, Entry::None, std::nullopt, "", false},
    {"RuntimeDirUnset", std::nullopt, RuntimeDir::Unset, Entry::None, Entry::None, std::nullopt, "", false},
    {"RuntimeDirEmpty", std::nullopt, RuntimeDir::Empty, Entry::None, Entry::None, std::nullopt, "", false},
    {"PulseServerNamed", std::nullopt, RuntimeDir::Unset, Entry::None, Entry::None, "unix:/nowhere/native",
     "pulseaudio", false},
    {"PulseServerNamedBesidePipewire", std::nullopt, RuntimeDir::Folder, Entry::Socket, Entry::File, "tcp:localhost",
     "pipewire,pulseaudio", false},
    {"PulseServerEmpty", std::nullopt, RuntimeDir::Unset, Entry::None, Entry::None, "", "", false},
};

// googletest finds this by argument-dependent lookup, so it must stay in DriverCase's namespace;
// failures then show the name instead of raw bytes.
void PrintTo(const DriverCase& c, std::ostream* os) { *os << c.name; }

// Sets or unsets one variable for a test case, and puts back what was there.
class ScopedVariable {
public:
    // name is kept as a pointer, so it must outlive the object; the test passes literals.
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        // The old value is copied before setenv, which may invalidate getenv's pointer. A variable
        // that was set but empty is stored as "" and comes back that way.
        if (const char* was = getenv(name)) was_ = was;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable() {
        if (was_)
            setenv(name_, was_->c_str(), 1);
        else
            unsetenv(name_);
    }
    // A copy would put the old value back a second time, when it is destroyed.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> was_;
};

bool machineHasAlsaCard() {
    glob_t found;
    // glob returns nonzero when nothing matches, so a machine without such device nodes gives
    // false.
    const bool any = glob("/dev/snd/pcmC*", 0, nullptr, &found) == 0 && found.gl_pathc > 0;
    globfree(&found);
    return any;
}

class SoundDriverChoice : public testing::TestWithParam<DriverCase> {
protected:
    void SetUp() override {
        // mkdtemp writes the unique name over the X's, so this must be a writable array.
        char dir[] = "/tmp/qvx-sound-drivers-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override {
        // Closing a bound socket leaves its path on disk, so the loop after this one removes that.
        for (int fd : listening_) close(fd);
        // Newest first, so that pulse/native is gone before its folder, since remove takes a
        // directory only when it is empty.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) remove(it->c_str());
        rmdir(dir_.c_str());
    }

    // Creates at most one parent folder, and for None not even that. A failed assertion only
    // leaves this method, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void make(const std::string& relative, Entry entry) {
        if (entry == Entry::None) return;
        const std::string path = dir_ + "/" + relative;
        const size_t slash = relative.find('/');
        if (slash != std::string::npos) {
            const std::string parent = dir_ + "/" + relative.substr(0, slash);
            ASSERT_EQ(mkdir(parent.c_str(), 0700), 0) << parent;
            made_.push_back(parent);
        }
        if (entry == Entry::File) {
            std::ofstream(path) << "not a socket\n";
        } else {
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            ASSERT_GE(fd, 0);
            // Recorded before bind, so TearDown closes it even when a later assertion fails.
            listening_.push_back(fd);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // Strictly less, to leave room for the terminating zero that strcpy writes.
            ASSERT_LT(path.size(), sizeof(address.sun_path)) << path;
            std::strcpy(address.sun_path, path.c_str());
            ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << path;
            ASSERT_EQ(listen(fd, 1), 0);
        }
        made_.push_back(path);
    }

    std::string dir_;
    std::vector<std::string> made_;
    std::vector<int> listening_;
};

}  // namespace

TEST_P(SoundDriverChoice, ListsTheDriversThatCanReachADevice) {
    const DriverCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(make("pipewire-0", c.pipewire));
    ASSERT_NO_FATAL_FAILURE(make("pulse/native", c.pulse));
    std::optional<std::string> runtimeDir;
    if (c.runtimeDir == RuntimeDir::Empty) runtimeDir = "";
    if (c.runtimeDir == RuntimeDir::Folder) runtimeDir = dir_;
    // These go out of scope before TearDown runs, so the environment is restored before the folder
    // is deleted.
    ScopedVariable sdl("SDL_AUDIODRIVER", c.sdlAudioDriver);
    ScopedVariable runtime("XDG_RUNTIME_DIR", runtimeDir);
    ScopedVariable pulse("PULSE_SERVER", c.pulseServer);

    std::string expected = c.expected;
    // With a card, "" becomes "alsa" and "pipewire,pulseaudio" becomes "pipewire,pulseaudio,alsa".
    if (!c.chosenByCaller && machineHasAlsaCard()) expected += expected.empty() ? "alsa" : ",alsa";
    EXPECT_EQ(UsableSoundDrivers(), expected);
}

// The case names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Environments, SoundDriverChoice, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DriverCase>& info) { return std::string(info.param.name); });
