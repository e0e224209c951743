#pragma once
// Wayland lets no program read the screen: the desktop's screenshot portal takes the picture
// for us (org.freedesktop.portal.Screenshot on the session bus).
#include "core/OutputLayout.h"
#include "core/Tunables.h"
#include "platform/snapshot/PortalPicture.h"
#include "platform/snapshot/ScreenGrabber.h"

#include <chrono>

namespace duskell {

class ScreenGrabberPortal : public ImmediateScreenGrabber {
public:
    explicit ScreenGrabberPortal(std::chrono::milliseconds timeLimit = PortalTimeLimit)
        : timeLimit_(timeLimit) {}

protected:
    QList<QImage> grab(const QList<QScreen*>& screens) override;

private:
    QList<ScreenPlace> placesOf(const QList<QScreen*>& screens);
    QRect layoutExtent() const;

    std::chrono::milliseconds timeLimit_;
    // What the compositor said of its outputs when the picture was taken; empty without an
    // answer (then Qt's screens stand in).
    QList<OutputReport> outputs_;
};

} // namespace duskell
