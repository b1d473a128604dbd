// The list of screens: the monitors of the X display that DISPLAY names.
#pragma once

#include <vector>

namespace platform {

struct ScreenFrame {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The active monitors of every screen of the display, asked afresh on each
// call. No display (DISPLAY unset, or no server there), a connection that
// fails or breaks, or a server that does not answer in time: no screens.
// Each step waits at most DisplayConnection::kStepTimeout.
std::vector<ScreenFrame> ListScreens();

}  // namespace platform
