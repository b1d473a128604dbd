#include "platform/screens/Screens.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace platform {

namespace {

// Servers without monitor support (RandR before 1.5): one per X screen.
void addWholeScreen(Display* display, int screen, std::vector<ScreenFrame>* frames) {
    ScreenFrame frame;
    frame.width = DisplayWidth(display, screen);
    frame.height = DisplayHeight(display, screen);
    frames->push_back(frame);
}

bool hasMonitors(Display* display) {
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase)) return false;
    if (!XRRQueryVersion(display, &major, &minor)) return false;
    return major > 1 || (major == 1 && minor >= 5);
}

}  // namespace

std::vector<ScreenFrame> ListScreens() {
    std::vector<ScreenFrame> frames;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return frames;

    bool monitors = hasMonitors(display);
    for (int screen = 0; screen < ScreenCount(display); ++screen) {
        if (!monitors) {
            addWholeScreen(display, screen, &frames);
            continue;
        }
        int count = 0;
        XRRMonitorInfo* info = XRRGetMonitors(display, RootWindow(display, screen), True, &count);
        for (int i = 0; i < count; ++i)
            frames.push_back(ScreenFrame{info[i].x, info[i].y, info[i].width, info[i].height});
        if (info) XRRFreeMonitors(info);
    }
    XCloseDisplay(display);
    return frames;
}

}  // namespace platform
