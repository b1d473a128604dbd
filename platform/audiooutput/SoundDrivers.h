// Which of SDL's sound drivers can reach a device on this machine, found
// without asking the drivers themselves: a driver that finds no device
// prints errors (alsa-lib) or leaves files behind (PulseAudio's client).
#pragma once

#include <string>

namespace platform {

// SDL's driver names in the order to try them, comma-separated; empty when
// there is no sound device at all. SDL_AUDIODRIVER, when set, is the
// caller's choice and is returned as it stands.
std::string UsableSoundDrivers();

// Keeps alsa-lib's error messages off standard error, when it is installed.
void SilenceAlsaErrors();

}  // namespace platform
