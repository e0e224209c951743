#pragma once
// The snapshot back ends, side by side; chooseScreenGrabber() picks one.
#include "ScreenGrabber.h"

#include <QString>
#include <utility>

namespace duskell {

// X11: the root window of the screen, which holds what every window shows. The offscreen
// test platform answers the same request from its own windows.
class ScreenGrabberX11 : public ScreenGrabber {
public:
    QList<QImage> grab(const QList<QScreen*>& screens) override;

private:
    static QImage grabOne(QScreen& screen);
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
