#pragma once
// The back end for a display where no snapshot can be taken.
#include "platform/snapshot/ScreenGrabber.h"

#include <QString>
#include <utility>

namespace duskell {

// Where no snapshot can be taken (a display platform other than X11 and Wayland): says so,
// and how to go on with a picture instead.
class ScreenGrabberUnsupported : public ImmediateScreenGrabber {
public:
    explicit ScreenGrabberUnsupported(QString platformName)
        : platformName_(std::move(platformName)) {}

protected:
    QList<QImage> grab(const QList<QScreen*>& screens) override;

private:
    QString platformName_;
};

} // namespace duskell
