#pragma once
// On wlroots compositors (sway, Hyprland, river, wayfire and others) the compositor copies
// each output into our memory (zwlr_screencopy_manager_v1): at its native size, without the
// pointer, nothing written to any file, no portal in between. The copies are asked for as the
// program starts (WlrScreenCopies); where the compositor fails them and a screenshot portal
// runs, the portal takes the picture, and standard error says why.
#include "platform/snapshot/ScreenGrabber.h"

#include <chrono>
#include <memory>

namespace duskell {

class WlrScreenCopies;

class ScreenGrabberScreencopy : public ImmediateScreenGrabber {
public:
    // `begun`: the copies asked for at the start, which the compositor offers.
    ScreenGrabberScreencopy(std::unique_ptr<WlrScreenCopies> begun,
                            std::unique_ptr<ScreenGrabber> fallback,
                            std::chrono::milliseconds timeLimit);
    ~ScreenGrabberScreencopy() override;

    void noSnapshotNeeded() override;

protected:
    QList<QImage> grab(const QList<QScreen*>& screens) override;

private:
    std::unique_ptr<WlrScreenCopies> begun_;
    std::unique_ptr<ScreenGrabber> fallback_;
    std::chrono::milliseconds timeLimit_;
};

} // namespace duskell
