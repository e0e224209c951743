#pragma once
// The root window of the X screen and copies of parts of it on the server. Plain C++ and xcb:
// the start-up front uses it before any toolkit library is loaded.
#include <cstdint>
#include <vector>
#include <xcb/xcb.h>

namespace duskell::x11 {

// A part of the root window, in device pixels.
struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ScreenArea&) const = default;
};

// The number of the X screen DISPLAY names (0 where it names none).
int defaultScreenNumber();

// The root window of the X screen DISPLAY names on `connection`; null when there is none.
const xcb_screen_t* defaultRoot(xcb_connection_t* connection);

// A copy of part of the screen on the server, and the request that made its pixmap (checked:
// whether the server had room is asked later, with xcb_request_check).
struct RootCopy {
    uint32_t pixmap = 0;
    unsigned made = 0;
};

// A part of a window (or the root window) to copy, in that window's own coordinates.
struct CopySource {
    uint32_t drawable = 0;
    ScreenArea area;
};

// Asks the server to copy each of `sources` (on the screen of `root`, what each shows, the
// windows inside it included) into a pixmap of its own, in request order, and flushes; never
// waits for the copy.
std::vector<RootCopy> copyFromWindows(xcb_connection_t* connection, const xcb_screen_t& root,
                                      const std::vector<CopySource>& sources);

// Asks the server to copy each of `areas` of `root` (what the screen shows, windows included)
// into a pixmap of its own, in request order, and flushes; never waits for the copy.
std::vector<RootCopy> copyFromRoot(xcb_connection_t* connection, const xcb_screen_t& root,
                                   const std::vector<ScreenArea>& areas);

} // namespace duskell::x11
