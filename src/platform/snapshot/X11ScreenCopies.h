#pragma once
// The X11 snapshot begun before Qt connects to the display: each monitor copied on the server,
// on a connection of our own. The server copies while Qt loads, so the screens wait for that
// copy no longer, and no window of ours exists yet to stand in it.
#include "core/Tunables.h"
#include "platform/snapshot/ScreenGrabber.h"
#include "platform/x11/X11Display.h"

#include <QElapsedTimer>
#include <QList>
#include <QRect>
#include <cstdint>
#include <memory>
#include <vector>

namespace duskell::x11 {

class ScreenCopies : public SnapshotHeadStart {
public:
    // A copy older than this may no longer show what is on the screens when our windows map
    // (Qt took that long to start): the snapshot is then taken again.
    static constexpr qint64 FreshForMs = HeadStartFreshFor.count();

    // Starts copying every monitor of the X display that DISPLAY names; null where it cannot
    // (no display, or a server that does not list its monitors). Never waits for the copy.
    static std::unique_ptr<ScreenCopies> begin();
    // Lets go of the copies (a window that shows one keeps it) and closes the connection.
    ~ScreenCopies() override;
    ScreenCopies(const ScreenCopies&) = delete;
    ScreenCopies& operator=(const ScreenCopies&) = delete;

    // The copies of `areas` (on the root window, in device pixels), in that order, once the
    // server has made them: empty when one of the areas was not copied, the copy is no longer
    // fresh, or the server had no room for it. The pixmaps stay ours until this object goes;
    // other connections may use them meanwhile.
    std::vector<uint32_t> take(const QList<QRect>& areas);

private:
    struct Copy {
        QRect area;
        RootCopy server;
    };
    explicit ScreenCopies(xcb_connection_t* connection) : connection_(connection) {}

    xcb_connection_t* connection_;
    std::vector<Copy> copies_;
    QElapsedTimer age_;
    bool checked_ = false; // whether the server was asked if the copies were made
    bool made_ = false;
};

} // namespace duskell::x11
