#pragma once
// The X11 snapshot begun before Qt connects to the display: the early screens
// (X11EarlyScreens.h), each monitor copied on the server on a connection of our own and shown
// at once by a bare window per monitor, taken over by the program once it has loaded. The
// copies are then the frozen screens' pictures, and the early windows stay until the
// program's own windows cover the monitors (X11EarlyCover.h).
#include "core/Tunables.h"
#include "platform/snapshot/ScreenGrabber.h"
#include "platform/snapshot/X11EarlyScreens.h"
#include "platform/x11/X11Display.h"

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
    // Takes over what the start-up front began (null: null).
    static std::unique_ptr<ScreenCopies> adopt(std::unique_ptr<EarlyScreens> early);
    // Lets go of the copies (a window that shows one keeps it) and closes the connection.
    ~ScreenCopies() override;
    ScreenCopies(const ScreenCopies&) = delete;
    ScreenCopies& operator=(const ScreenCopies&) = delete;

    // The copies of `areas` (on the root window, in device pixels), in that order, once the
    // server has made them: empty when one of the areas was not copied, the copy is no longer
    // fresh, or the server had no room for it. The pixmaps stay ours until this object goes;
    // other connections may use them meanwhile.
    std::vector<uint32_t> take(const QList<QRect>& areas);

    // Whether the early windows still stand over the monitors.
    bool covering() const { return !early_->coverWindows().empty(); }
    // The early windows, in the order of the monitors.
    const std::vector<uint32_t>& coverWindows() const { return early_->coverWindows(); }
    // Watches `windows` (of any connection): whenever one of them or a window on the root
    // maps, moves or changes, an event comes on fileDescriptor().
    void watchMaps(const std::vector<uint32_t>& windows);
    // Whether the windows watchMaps() was given, mapped (with all their ancestors), cover every
    // monitor where it is.
    bool watchedCoverTheScreens();
    // The connection's descriptor, readable when the server has sent something.
    int fileDescriptor() const;
    // Reads (and drops) what the server sent.
    void readEvents();
    // Takes the early windows off the screens (and out of the server) at once.
    void uncover();

private:
    explicit ScreenCopies(std::unique_ptr<EarlyScreens> early) : early_(std::move(early)) {}

    std::unique_ptr<EarlyScreens> early_; // the connection, the copies and the early windows
    std::vector<uint32_t> watched_;       // the windows that take over from them
    bool checked_ = false;                // whether the server was asked if the copies were made
    bool made_ = false;
};

} // namespace duskell::x11
