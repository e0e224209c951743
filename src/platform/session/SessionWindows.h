#pragma once
// The session's top-level windows where no session manager asks them for us: listed, and each
// asked to close as its close button would. Internal to the platform library.
#include "core/CloseRound.h"

#include <QString>
#include <memory>
#include <optional>

namespace duskell::sessionexit {

class SessionWindows {
public:
    virtual ~SessionWindows() = default;
    // The windows a person works in: not ours, not the panels nor the desktop icons. Null
    // when they could not be read.
    virtual std::optional<QList<SessionWindow>> list() = 0;
    // The windows that opened and closed again since the last list(), where the window system
    // tells (a question answered between two looks); empty where it does not.
    virtual QList<SessionWindow> cameAndWent() { return {}; }
    // Asks `window` to close, once: the program may save, ask its question or refuse.
    virtual void askToClose(const SessionWindow& window) = 0;
    // "WM_DELETE_WINDOW", for our lines: how the windows are asked.
    virtual QString howAsked() const = 0;
    // The window manager's name as it gives it ("Openbox", "i3"); empty when unknown.
    virtual QString windowManager() const = 0;
};

// The windows of this session: those of the X display where DISPLAY names one; none at all
// where no display is named (a text console); sway's views on sway; the foreign-toplevel list
// on another Wayland desktop that offers it; null on one that does not.
std::unique_ptr<SessionWindows> openSessionWindows();

// sway's views, through its IPC socket (SWAYSOCK), with Xwayland's X display for whether an
// X11 view can be asked; null without SWAYSOCK.
std::unique_ptr<SessionWindows> openSwaySessionWindows();

// The top-level windows of the Wayland compositor named by WAYLAND_DISPLAY, through its
// foreign-toplevel list (zwlr_foreign_toplevel_manager_v1) on a connection of our own, with
// Xwayland's X display for the X11 windows that cannot be asked; null where the compositor
// does not offer that list or does not answer.
std::unique_ptr<SessionWindows> openForeignToplevelWindows();

// The X11 windows of the display named by DISPLAY, on a connection of our own; null when
// there is no X display.
std::unique_ptr<SessionWindows> openX11SessionWindows();

} // namespace duskell::sessionexit
