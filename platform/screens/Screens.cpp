/*
 * Asks the X server for the rectangles of its screens, over a connection that lives for one call.
 * ListScreens learns from hasMonitors whether the server can list monitors, then walks the X
 * screens and adds either the monitors of each or the screen's own size. Each wait for a reply
 * follows a startStep, which gives it a fresh deadline; a new request needs its own.
 */
#include "platform/screens/Screens.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include "platform/screens/DisplayConnection.h"

namespace platform {

namespace {

// xcb replies are allocated with malloc, so they need free, not delete.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyPointer = std::unique_ptr<Reply, FreeReply>;

// RandR 1.5 or later lists monitors; older servers have one per X screen.
bool hasMonitors(DisplayConnection& display) {
    display.startStep();
    // The connection owns this cached reply, so it must not go into a ReplyPointer.
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(display.connection(), &xcb_randr_id);
    if (randr == nullptr || !randr->present) return false;
    display.startStep();
    ReplyPointer<xcb_randr_query_version_reply_t> version(xcb_randr_query_version_reply(
        display.connection(), xcb_randr_query_version(display.connection(), 1, 5), nullptr));
    if (!version) return false;
    // 1.4 gives false; 1.5, 1.6 and 2.0 give true.
    return version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 5);
}

}  // namespace

std::vector<ScreenFrame> ListScreens() {
    std::vector<ScreenFrame> frames;
    DisplayConnection display;
    if (!display.connection()) return frames;

    bool monitors = hasMonitors(display);
    for (xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(display.connection()));
         screen.rem > 0; xcb_screen_next(&screen)) {
        if (!monitors) {
            frames.push_back(ScreenFrame{0, 0, screen.data->width_in_pixels, screen.data->height_in_pixels});
            continue;
        }
        display.startStep();
        // The final 1 asks for active monitors only.
        ReplyPointer<xcb_randr_get_monitors_reply_t> reply(xcb_randr_get_monitors_reply(
            display.connection(), xcb_randr_get_monitors(display.connection(), screen.data->root, 1), nullptr));
        // Without a reply the walk ends; frames already gathered stay unless the connection itself
        // broke.
        if (!reply) break;
        for (xcb_randr_monitor_info_iterator_t monitor = xcb_randr_get_monitors_monitors_iterator(reply.get());
             monitor.rem > 0; xcb_randr_monitor_info_next(&monitor))
            frames.push_back(ScreenFrame{monitor.data->x, monitor.data->y, monitor.data->width, monitor.data->height});
    }
    // A connection that broke on the way counts no screens at all.
    if (!display.healthy()) frames.clear();
    return frames;
}

}  // namespace platform
