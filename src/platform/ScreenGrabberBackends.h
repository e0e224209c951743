#pragma once
// The snapshot back ends, side by side; chooseScreenGrabber() picks one.
#include "ScreenGrabber.h"

#include <QString>
#include <utility>

namespace duskell {

// X11: each screen's part of the root window, which holds what every window shows; through
// shared memory (MIT-SHM) where the server offers it and can reach our memory, through the
// plain request otherwise (a display on another machine). The offscreen test platform
// answers through Qt from its own windows.
class ScreenGrabberX11 : public ScreenGrabber {
public:
    QList<QImage> grab(const QList<QScreen*>& screens) override;

private:
    static QImage grabWithQt(QScreen& screen);
};

// Where no snapshot can be taken (a display platform other than X11 and Wayland): says so,
// and how to go on with a picture instead.
class ScreenGrabberUnsupported : public ScreenGrabber {
public:
    explicit ScreenGrabberUnsupported(QString platformName)
        : platformName_(std::move(platformName)) {}
    QList<QImage> grab(const QList<QScreen*>& screens) override;

private:
    QString platformName_;
};

} // namespace duskell
