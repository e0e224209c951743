#pragma once
// Log off where no session manager runs: the window manager's (or LXDE's lxsession's) own
// way to end the session, as data. Internal to the platform library.
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>

namespace duskell::sessionexit {

struct WindowManagerExit {
    QString who;         // "Openbox", for our lines
    QStringList command; // the program and its arguments; empty when a signal is sent instead
    pid_t signalPid = 0; // SIGTERM to this process (lxsession), when `command` is empty

    // "openbox --exit", "SIGTERM to lxsession (pid 1234)".
    QString describe() const;
};

// What the session looks like, as the environment and the X display tell.
struct SessionTraits {
    QString lxsessionPid;   // _LXSESSION_PID
    QString lxsessionName;  // the name of that process, from /proc (its comm)
    QString swaySocket;     // SWAYSOCK
    QString i3Socket;       // I3SOCK
    QString windowManager;  // _NET_WM_NAME of the EWMH supporting window: "Openbox", "i3"
    QString currentDesktop; // XDG_CURRENT_DESKTOP
};

// Reads them for this session.
SessionTraits currentSessionTraits(const QString& windowManager);

// The way to log off, in order: LXDE's lxsession (ending only Openbox inside LXDE would leave
// lxsession running), sway, i3, Openbox alone. None where no way is known: logind could only
// terminate the session, which kills the programs, so we never do that.
std::optional<WindowManagerExit> findWindowManagerExit(const SessionTraits& traits);

} // namespace duskell::sessionexit
