#include "platform/x11/X11WindowPainter.h"

#include "platform/x11/X11Display.h"
#include "platform/x11/X11SharedImage.h"

#include <QRegion>
#include <QWindow>
#include <cstring>

namespace duskell::x11 {

void WindowPainter::settle(QWindow& window) {
    if (settled_)
        return;
    settled_ = true;
    window_ = static_cast<uint32_t>(window.winId());
    if (sharedImagesOffered()) {
        paintsItself_ = true;
        leaveFrameSync(window_);
    }
}

bool WindowPainter::put(Surface& surface, const QRect& deviceArea, const QRect& deviceRect,
                        QPoint offset) {
    if (!paintsItself_)
        return false;
    const QRect area = deviceArea.intersected(deviceRect);
    if (area.isEmpty())
        return true;
    if (!matchesScreen(window_)) {
        paintsItself_ = false; // a window of another depth: Qt converts the pixels for it
        return false;
    }
    if (!surface.image().isNull() && !isShared(surface.image())) {
        // Pixels in memory of our own (a copy made on write, a picture composed here): moved
        // into memory the server reaches, which the Surface then keeps.
        QImage shared = newSharedImage(surface.image().size());
        if (shared.isNull()) {
            paintsItself_ = false; // no shared memory now
            return false;
        }
        const QImage& own = surface.image();
        for (int y = 0; y < own.height(); ++y)
            std::memcpy(shared.scanLine(y), own.constScanLine(y),
                        static_cast<size_t>(own.width()) * 4);
        surface.assign(shared);
    }
    const QRect picture = surface.image().rect().intersected(area);
    if (!picture.isEmpty())
        x11::put(window_, surface.image(), picture, picture.topLeft() + offset);
    // Beyond the picture (or without one) the window is black.
    for (const QRect& rest : QRegion(area).subtracted(picture))
        fillBlack(window_, rest.translated(offset));
    // The server reads the pixels when it gets to the request: the Surface may change only
    // after that.
    sync();
    return true;
}

void WindowPainter::backgroundNoLongerNeeded() {
    if (!settled_ || backgroundDropped_)
        return;
    backgroundDropped_ = true;
    dropBackground(window_);
}

ServerGrab::ServerGrab() {
    if (xcb_connection_t* c = connection()) {
        xcb_grab_server(c);
        grabbed_ = true;
    }
}

ServerGrab::~ServerGrab() {
    if (xcb_connection_t* c = connection(); c && grabbed_) {
        xcb_ungrab_server(c);
        xcb_flush(c);
    }
}

} // namespace duskell::x11
