#pragma once
// Wayland lets no program read the screen: the desktop's screenshot portal takes the picture
// for us (org.freedesktop.portal.Screenshot on the session bus).
#include "core/Tunables.h"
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
    std::chrono::milliseconds timeLimit_;
};

} // namespace duskell
