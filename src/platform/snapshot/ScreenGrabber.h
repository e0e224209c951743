#pragma once
// Takes the snapshot of the desktop that the farewell freezes. The back ends are chosen by
// ScreenGrabberLoader.h.
#include <QImage>
#include <QList>
#include <QString>
#include <utility>

class QScreen;
class QWindow;

namespace duskell {

class ScreenGrabber {
public:
    virtual ~ScreenGrabber() = default;

    // Freezes the current image of each of `screens`, before any window of ours is mapped.
    // Throws std::runtime_error with a message for the user when no snapshot can be had.
    virtual void freeze(const QList<QScreen*>& screens) = 0;

    // Lets `window` (created, not yet shown) show the frozen image of screen `index` from the
    // moment it maps, before takeImages() has the pixels in our memory. Only where the display
    // can (X11); elsewhere the window shows nothing of its own until it is painted.
    virtual void showUnder(qsizetype index, QWindow& window);

    // `windows` (created, not yet shown) cover the screens from now on, whatever they show. A
    // back end that froze the screens before Qt had loaded takes its own cover away once they
    // are mapped.
    virtual void coveredBy(const QList<QWindow*>& windows) { Q_UNUSED(windows); }

    // The frozen images, in the order of the screens given to freeze(): each that screen's size
    // in device pixels, Format_RGB32. Once, after freeze(); our windows may be up by then.
    // Throws std::runtime_error with a message for the user when the pixels cannot be had.
    virtual QList<QImage> takeImages() = 0;

    // This run shows a picture and takes no snapshot: a back end that began one early lets
    // go of it.
    virtual void noSnapshotNeeded() {}
};

// A back end that has each screen's whole picture at once.
class ImmediateScreenGrabber : public ScreenGrabber {
public:
    void freeze(const QList<QScreen*>& screens) final { images_ = grab(screens); }
    QList<QImage> takeImages() final { return std::exchange(images_, {}); }

protected:
    // The current image of each of `screens`, as takeImages() answers them.
    virtual QList<QImage> grab(const QList<QScreen*>& screens) = 0;

private:
    QList<QImage> images_;
};

// A snapshot a back end began before Qt started, for that back end to take over. What it
// holds is the back end's own business.
class SnapshotHeadStart {
public:
    virtual ~SnapshotHeadStart() = default;
};

} // namespace duskell
