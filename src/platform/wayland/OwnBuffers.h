#pragma once
// Windows of ours drawn through buffers of our own on a Wayland output at a fractional scale.
//
// Qt 6.4 knows only wl_output's integer scale: at 1.5 it is told 2, draws buffers twice the
// logical size and the compositor shrinks them, so no pixel of the frozen scene, of the
// darkening patterns or of the message lands on a device pixel of its own. There a window of
// ours keeps Qt's surface (input, focus, the menu's popups) and gets a subsurface of ours on
// top that covers it and takes no input, fed buffers of the output's device size at buffer
// scale 1, which wp_viewporter stretches to the window's logical size: 1:1 on the device.
#include "core/Surface.h"

#include <QMetaObject>
#include <QRect>
#include <QSize>
#include <memory>

class QWindow;

namespace duskell::wayland {

struct SubsurfaceState;

// Whether the program runs on a Wayland compositor that can show a buffer of ours 1:1 at a
// fractional scale (it offers wp_viewporter, subsurfaces and shared memory). Asked once, on
// Qt's own connection; false on every other display.
bool showsDeviceBuffers();

class OwnBuffersPainter {
public:
    OwnBuffersPainter();
    ~OwnBuffersPainter();
    OwnBuffersPainter(const OwnBuffersPainter&) = delete;
    OwnBuffersPainter& operator=(const OwnBuffersPainter&) = delete;

    // Settles, once, whether the painter draws `window` itself: where showsDeviceBuffers() and
    // `deviceSize`, the device size of the window's screen, is not the window's logical size
    // times Qt's ratio (a fractional scale). Elsewhere Qt's own buffers are exact already.
    void settle(QWindow& window, QSize deviceSize);

    // Whether the painter draws the window (else Qt does, as on every other display).
    bool paintsItself() const { return paintsItself_; }

    // Shows the Surface's pixels inside `deviceArea` (device pixels from the window's
    // top-left), black beyond the picture. Does nothing until the window is on the screen;
    // the whole buffer is drawn when it first is. False where it cannot (no memory could be
    // shared with the compositor): from then on Qt paints the window.
    bool put(const Surface& surface, const QRect& deviceArea);
    // The same for the whole window.
    bool putAll(const Surface& surface) { return put(surface, QRect(QPoint(0, 0), deviceSize_)); }

private:
    void forget();

    QWindow* window_ = nullptr;
    QSize deviceSize_;
    bool paintsItself_ = false;
    std::unique_ptr<SubsurfaceState> state_;
    QMetaObject::Connection hidden_;
};

} // namespace duskell::wayland
