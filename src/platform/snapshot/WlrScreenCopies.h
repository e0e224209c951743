#pragma once
// The wlroots screen copy (zwlr_screencopy_manager_v1): on a compositor that offers it, a
// connection of our own asks for a copy of every output as the program starts, before Qt
// loads, and takes the copies in on a thread of its own while Qt starts. The pixels come
// through shared memory that no file names, and are never encoded. On any compositor, the same
// connection learns what each output is (its mode, scale, transform and place), so that the
// program need not ask again once Qt runs.
#include "core/OutputLayout.h"
#include "platform/snapshot/ScreenGrabber.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

namespace duskell {

// One output's copy: what it shows, at its native size.
struct OutputCopy {
    QString name;         // the output's name (HEADLESS-1, DP-2), as Qt names its screen
    QPoint logicalOrigin; // where the output lies in the desktop, in logical pixels
    QImage picture;       // Format_RGB32, the output's pixels as shown (turned upright)
};

// Which of `copies` shows the screen Qt calls `screenName`, at `screenOrigin` in logical
// pixels: the output of that name; where no name matches (a compositor that names its outputs
// in neither way), the one at that place. -1 for none.
qsizetype copyForScreen(const QList<OutputCopy>& copies, const QString& screenName,
                        QPoint screenOrigin);

class WlrScreenCopies : public SnapshotHeadStart {
public:
    // Connects to the compositor of WAYLAND_DISPLAY and, where it offers the screen copy, asks
    // for every output at once; everything else happens on the copies' own thread. Never
    // fails: a compositor that cannot be reached or offers no copy is one without the offer.
    static std::unique_ptr<WlrScreenCopies> begin(std::chrono::milliseconds timeLimit);
    ~WlrScreenCopies() override;

    // Whether the compositor offers the screen copy; waits for its list of globals (a round
    // trip, within the time limit).
    bool offered();

    // What the compositor said of each of its outputs on this connection (wl_output's mode,
    // scale, transform and position, xdg-output's name and logical rectangle), whether it
    // offers the screen copy or not; waits for it (a round trip more than offered(), within
    // the time limit). None where the compositor could not be reached or did not answer.
    std::optional<QList<OutputReport>> outputs();

    // Waits for every output's copy (within the time limit) and answers them; throws
    // std::runtime_error saying what went wrong (a copy the compositor failed, the time limit,
    // a broken connection, pixels Duskell cannot read). Once.
    QList<OutputCopy> take();

private:
    class Worker;
    explicit WlrScreenCopies(std::unique_ptr<Worker> worker);
    std::unique_ptr<Worker> worker_;
};

} // namespace duskell
