#include "platform/session/WindowManagerExits.h"

#include <QFile>

namespace duskell::sessionexit {

QString WindowManagerExit::describe() const {
    if (command.isEmpty())
        return QStringLiteral("SIGTERM to lxsession (pid %1)").arg(signalPid);
    return command.join(QLatin1Char(' '));
}

SessionTraits currentSessionTraits(const QString& windowManager) {
    SessionTraits traits;
    traits.lxsessionPid = qEnvironmentVariable("_LXSESSION_PID");
    bool number = false;
    const int pid = traits.lxsessionPid.toInt(&number);
    if (number && pid > 1) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly))
            traits.lxsessionName = QString::fromLocal8Bit(comm.readAll()).trimmed();
    }
    traits.swaySocket = qEnvironmentVariable("SWAYSOCK");
    traits.i3Socket = qEnvironmentVariable("I3SOCK");
    traits.windowManager = windowManager;
    traits.currentDesktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    return traits;
}

std::optional<WindowManagerExit> findWindowManagerExit(const SessionTraits& traits) {
    // lxsession's own logout dialog ends the session by SIGTERM to lxsession, which then ends
    // what it started. The process must really be lxsession: a stale or borrowed variable
    // must never make us signal some other program.
    bool number = false;
    const int pid = traits.lxsessionPid.toInt(&number);
    if (number && pid > 1 && traits.lxsessionName == QLatin1String("lxsession"))
        return WindowManagerExit{QStringLiteral("LXDE's lxsession"), {}, pid};
    // LXDE without its lxsession in sight: ending its Openbox would leave lxsession running.
    if (traits.currentDesktop.split(QLatin1Char(':'))
            .contains(QLatin1String("LXDE"), Qt::CaseInsensitive))
        return std::nullopt;
    if (!traits.swaySocket.isEmpty())
        return WindowManagerExit{QStringLiteral("sway"),
                                 {QStringLiteral("swaymsg"), QStringLiteral("exit")}};
    if (!traits.i3Socket.isEmpty() || traits.windowManager == QLatin1String("i3"))
        return WindowManagerExit{QStringLiteral("i3"),
                                 {QStringLiteral("i3-msg"), QStringLiteral("exit")}};
    if (traits.windowManager == QLatin1String("Openbox"))
        return WindowManagerExit{QStringLiteral("Openbox"),
                                 {QStringLiteral("openbox"), QStringLiteral("--exit")}};
    return std::nullopt;
}

} // namespace duskell::sessionexit
