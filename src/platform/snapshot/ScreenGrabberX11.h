#pragma once
// The X11 snapshot back end.
#include "platform/snapshot/ScreenGrabber.h"

#include <QRect>
#include <memory>
#include <vector>

namespace duskell {

namespace x11 {
class ScreenCopies;
class EarlyCoverHandOver;
} // namespace x11

// X11: each screen's part of the root window, which holds what every window shows. Frozen on
// the server first (a copy there costs the screen no wait), shown under our windows as they
// map, and only then read into our memory: through shared memory (MIT-SHM) where the server
// can reach ours, through the plain request otherwise (a display on another machine). Where
// the screen stores its pixels some other way, and on the offscreen test platform, Qt reads
// them at once.
class ScreenGrabberX11 : public ScreenGrabber {
public:
    // `headStart`: the screens as copied before Qt started, taken over where they are still
    // fresh (or still shown by its early windows) and cover the same screens; otherwise
    // freeze() copies them then. Its early windows stay until coveredBy()'s windows are mapped.
    explicit ScreenGrabberX11(std::unique_ptr<x11::ScreenCopies> headStart = {});
    ~ScreenGrabberX11() override;
    void freeze(const QList<QScreen*>& screens) override;
    void showUnder(qsizetype index, QWindow& window) override;
    void coveredBy(const QList<QWindow*>& windows) override;
    QList<QImage> takeImages() override;
    void noSnapshotNeeded() override;

private:
    struct Frozen {
        uint32_t pixmap = 0; // the copy on the server
        QSize size;          // in device pixels
        unsigned made = 0;   // the request that made it, to learn whether it could
    };
    void releasePixmaps();
    static QImage grabWithQt(QScreen& screen);

    bool takeHeadStart(const QList<QRect>& areas);

    // Owns the frozen pixmaps once taken; shared with the hand-over until the early windows go.
    std::shared_ptr<x11::ScreenCopies> headStart_;
    std::unique_ptr<x11::EarlyCoverHandOver> handOver_;
    bool frozenFromHeadStart_ = false;
    std::vector<Frozen> frozen_;
    std::vector<unsigned> backgrounds_; // the requests that gave windows a frozen background
    QList<QImage> grabbedByQt_;
};

} // namespace duskell
