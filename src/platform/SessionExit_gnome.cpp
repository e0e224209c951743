// GNOME-compatible session managers (GNOME, and others that own org.gnome.SessionManager):
// used for log off only. Their shutdown and reboot requests always open a dialog.
#include "platform/SessionExitBackend.h"

namespace duskell::sessionexit {
namespace {

// Logout's mode: 0 shows the confirmation dialog, 1 shows none, 2 forces the logout past
// every inhibitor. We send 1: no question, yet programs can still save or refuse.
constexpr quint32 LogoutWithoutConfirmation = 1;

class GnomeBackend final : public Backend {
public:
    QString name() const override { return QStringLiteral("the GNOME session manager"); }

    QString describe(Action action) const override {
        if (action != Action::LogOff) {
            return QStringLiteral("nothing");
        }
        return QStringLiteral("org.gnome.SessionManager.Logout(mode=%1)")
            .arg(LogoutWithoutConfirmation);
    }

    Outcome call(Action action) override {
        if (action != Action::LogOff) {
            return notOffered(action);
        }
        return callAndWait(
            QDBusConnection::sessionBus(), QStringLiteral("org.gnome.SessionManager"),
            QStringLiteral("/org/gnome/SessionManager"), QStringLiteral("org.gnome.SessionManager"),
            QStringLiteral("Logout"), {QVariant::fromValue(LogoutWithoutConfirmation)});
    }
};

} // namespace

std::unique_ptr<Backend> makeGnomeBackend() {
    return std::make_unique<GnomeBackend>();
}

} // namespace duskell::sessionexit
