/*
 * Judges mostly by the file system: a socket in the user's runtime directory stands for a sound
 * server, a PCM node under /dev/snd for a card. UsableSoundDrivers joins the findings afresh on
 * each call and keeps nothing. SilenceAlsaErrors is independent of it and lasts for the process.
 */
#include "platform/audiooutput/SoundDrivers.h"

#include <dlfcn.h>
#include <glob.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace platform {
namespace {

bool isSocket(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// Unset and empty both come back empty, which the callers take as no socket to look for.
std::string runtimeDir() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    return dir && *dir ? dir : "";
}

bool pulseServerRuns() {
    const char* server = std::getenv("PULSE_SERVER");
    // A server named here may be on another machine, with no local socket to find, so the name
    // alone counts.
    if (server && *server) return true;
    const std::string dir = runtimeDir();
    return !dir.empty() && isSocket(dir + "/pulse/native");
}

bool pipewireRuns() {
    const std::string dir = runtimeDir();
    return !dir.empty() && isSocket(dir + "/pipewire-0");
}

bool alsaHasCard() {
    glob_t found;
    const bool any = glob("/dev/snd/pcmC*", 0, nullptr, &found) == 0 && found.gl_pathc > 0;
    globfree(&found);
    return any;
}

// alsa-lib's handler type, without its headers.
void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

std::string UsableSoundDrivers() {
    if (const char* chosen = std::getenv("SDL_AUDIODRIVER")) return chosen;
    std::string drivers;
    // With a PipeWire socket and a card but no PulseAudio, the list is "pipewire,alsa".
    auto add = [&](const char* name) { drivers += (drivers.empty() ? "" : ",") + std::string(name); };
    if (pipewireRuns()) add("pipewire");
    if (pulseServerRuns()) add("pulseaudio");
    if (alsaHasCard()) add("alsa");
    return drivers;
}

void SilenceAlsaErrors() {
    // Loaded once and kept: SDL loads the same library, and its handler is
    // a process-wide setting.
    static void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(&ignoreAlsaError);
}

}  // namespace platform
