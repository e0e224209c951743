#include "platform/SessionExitChooser.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

namespace duskell::sessionexit {
namespace {

const QString GnomeService = QStringLiteral("org.gnome.SessionManager");
const QString KdeService = QStringLiteral("org.kde.Shutdown");
const QString XfceService = QStringLiteral("org.xfce.SessionManager");

// True when `service` has an owner on the session bus. Only asks the bus itself; the service
// is not called. A session bus we cannot reach counts as no session manager.
bool onSessionBus(const QString& service) {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr) {
        return false;
    }
    const QDBusReply<bool> reply = bus.interface()->isServiceRegistered(service);
    return reply.isValid() && reply.value();
}

} // namespace

// Why this order:
// - Ending the session through the desktop's own session manager is the graceful way: running
//   programs are asked to close and may still save their work or refuse. So a session manager
//   comes first whenever one can take the request without a confirmation prompt and without
//   forcing anything.
// - Shut down and restart: KDE Plasma (org.kde.Shutdown) and Xfce can do that. GNOME's own
//   shutdown and reboot requests always open a dialog, and bare window managers have no session
//   manager at all; there systemd-logind powers off or reboots, with interactive false (no
//   password prompt) and honouring blocking inhibitors.
// - Log off: only a session manager can end the session gracefully: GNOME-compatible ones
//   first (Logout without confirmation), then KDE Plasma, then Xfce. With none present we give
//   up: we never terminate or kill the session through logind, which would throw away the
//   user's unsaved work.
// The chosen back end's answer is final: a session manager that refuses is not overruled by
// asking logind instead.
std::unique_ptr<Backend> chooseBackend(Action action) {
    if (action == Action::LogOff && onSessionBus(GnomeService)) {
        return makeGnomeBackend();
    }
    if (onSessionBus(KdeService)) {
        return makeKdeBackend();
    }
    if (onSessionBus(XfceService)) {
        return makeXfceBackend();
    }
    if (action == Action::LogOff) {
        return nullptr;
    }
    return makeLogindBackend();
}

QString noSessionManagerText() {
    return QStringLiteral("no desktop session manager on the session bus");
}

} // namespace duskell::sessionexit
