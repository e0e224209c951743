#pragma once
// Puts a Surface straight on an X11 window from memory shared with the server, so that Qt
// neither paints that window nor keeps a second screen-sized copy of it; and tells the server
// what the window needs no longer once its own pixels stand there. Where the pixels cannot be
// put (Wayland, the offscreen test platform, a window of another depth, no shared memory), the
// painter says so and the window is painted by Qt.
#include "core/Surface.h"

#include <QPoint>
#include <QRect>
#include <cstdint>

class QWindow;

namespace duskell::x11 {

class WindowPainter {
public:
    // Settles, once, before `window` maps, whether the painter puts pixels on it: where shared
    // pictures are offered. Whether the window has the screen's depth is asked only at the
    // first put, once the windows are up: nothing is painted before that.
    void settle(QWindow& window);

    // Whether the painter puts the window's pixels (else Qt paints them).
    bool paintsItself() const { return paintsItself_; }

    // Puts the Surface's pixels inside `deviceArea` (clipped to `deviceRect`, the window part
    // that shows the Surface) on the window, the Surface's top-left at `offset`, black beyond
    // the picture. Pixels in memory of our own are moved into shared memory first, which the
    // Surface then keeps. False, with nothing put, where the window cannot take them: from then
    // on Qt paints it.
    bool put(Surface& surface, const QRect& deviceArea, const QRect& deviceRect,
             QPoint offset = {});

    // The window's own pixels stand on it now (put after its first exposure, or painted by
    // Qt): the background it was given to map with (the frozen scene, painted by the server)
    // is let go of. Once.
    void backgroundNoLongerNeeded();

private:
    uint32_t window_ = 0; // none until settled
    bool settled_ = false;
    bool paintsItself_ = false;
    bool backgroundDropped_ = false;
};

// Holds back every other client of the X server while it lives, so that several windows
// change at the same moment for a screenshot and for the eye; our own requests go on. Does
// nothing where the display is not X11. Releasing it is queued behind our last request.
class ServerGrab {
public:
    ServerGrab();
    ~ServerGrab();
    ServerGrab(const ServerGrab&) = delete;
    ServerGrab& operator=(const ServerGrab&) = delete;

private:
    bool grabbed_ = false;
};

} // namespace duskell::x11
