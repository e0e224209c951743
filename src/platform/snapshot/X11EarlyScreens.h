#pragma once
// The screens frozen at once on X11: on a connection of our own, a bare window per monitor
// that shows what the monitor showed, and a copy of that on the server (no pixel comes to us).
// Plain C++ and xcb, so that the start-up front does this before any toolkit library is
// loaded: the screens are frozen within milliseconds of exec. Without a compositing manager
// the windows are mapped first, with no background: they show what was on the screen without
// the server painting or copying anything, and their pictures are copied after. With one, each
// monitor is copied first and its window shows the copy. The early windows take no input and
// belong to this connection, so they never outlive it nor the process. ScreenCopies
// (X11ScreenCopies.h) takes this over once the program has loaded.
#include "platform/x11/X11Root.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

namespace duskell::x11 {

class EarlyScreens {
public:
    struct Copy {
        ScreenArea area; // on the root window
        RootCopy server;
    };

    // Connects to the X display DISPLAY names, maps the early windows and has every monitor
    // copied; null where it cannot (no display, or a server that does not list its monitors).
    // Never waits for the copy. Without the Shape extension there are copies but no windows.
    static std::unique_ptr<EarlyScreens> begin();
    // Closes the connection: the server frees what it made, the early windows too.
    ~EarlyScreens();
    EarlyScreens(const EarlyScreens&) = delete;
    EarlyScreens& operator=(const EarlyScreens&) = delete;

    xcb_connection_t* connection() const { return connection_; }
    // The copies, in the order of the monitors (mirrored monitors share one).
    const std::vector<Copy>& copies() const { return copies_; }
    // When the copies were asked for.
    std::chrono::steady_clock::time_point copiedAt() const { return copiedAt_; }
    // The early windows, in the order of the copies; empty once they are gone.
    const std::vector<uint32_t>& coverWindows() const { return cover_; }
    // Takes the early windows off the screens (and out of the server) at once.
    void uncover();

private:
    explicit EarlyScreens(xcb_connection_t* connection) : connection_(connection) {}
    // Maps an early window over `area` with `background` (a pixmap, or none); answers it.
    uint32_t cover(const xcb_screen_t& root, const ScreenArea& area, uint32_t background);

    xcb_connection_t* connection_;
    std::vector<Copy> copies_;
    std::vector<uint32_t> cover_;
    std::chrono::steady_clock::time_point copiedAt_;
};

} // namespace duskell::x11
