#pragma once
// On KDE Plasma the compositor takes the snapshot itself (org.kde.KWin.ScreenShot2): each
// screen at its native resolution, without the pointer, its raw pixels through a pipe, and
// nothing written to any file. KWin allows it only to a program whose installed desktop file
// declares the interface and names that program by its full path; where it does not (a run
// from the build folder, an older KWin), the desktop's screenshot portal takes the picture,
// and standard error says why.
#include "core/Tunables.h"
#include "platform/snapshot/ScreenGrabber.h"

#include <chrono>
#include <memory>

namespace duskell {

class KWinShots;

class ScreenGrabberKWin : public ImmediateScreenGrabber {
public:
    // Asks KWin for the screens' pictures at once.
    explicit ScreenGrabberKWin(std::unique_ptr<ScreenGrabber> fallback,
                               std::chrono::milliseconds timeLimit = KWinScreenshotTimeLimit);
    ~ScreenGrabberKWin() override;

    // Whether KWin runs on the session bus.
    static bool kwinRuns();

    void noSnapshotNeeded() override;

protected:
    QList<QImage> grab(const QList<QScreen*>& screens) override;

private:
    std::unique_ptr<KWinShots> begun_; // asked for as the grabber was made
    std::unique_ptr<ScreenGrabber> fallback_;
    std::chrono::milliseconds timeLimit_;
};

} // namespace duskell
