#pragma once
// Wayland lets no program read the screen: the desktop's screenshot portal takes the picture
// for us (org.freedesktop.portal.Screenshot on the session bus).
#include "ScreenGrabber.h"

#include <chrono>

namespace duskell {

class ScreenGrabberPortal : public ImmediateScreenGrabber {
public:
    // The first time, a desktop may ask the person whether to allow screenshots: give them
    // time to read and answer, but never wait for ever.
    static constexpr std::chrono::milliseconds DefaultTimeLimit{60'000};

    explicit ScreenGrabberPortal(std::chrono::milliseconds timeLimit = DefaultTimeLimit)
        : timeLimit_(timeLimit) {}

protected:
    QList<QImage> grab(const QList<QScreen*>& screens) override;

private:
    std::chrono::milliseconds timeLimit_;
};

} // namespace duskell
