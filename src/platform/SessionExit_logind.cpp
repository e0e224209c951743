// systemd-logind on the system bus: powers off or reboots where no desktop session manager
// can do it gracefully. Never used to log off (see SessionExitChooser.cpp).
#include "platform/SessionExitBackend.h"

namespace duskell::sessionexit {
namespace {

// interactive false: PolicyKit must not pop up a password prompt. Where the user may power off
// without one, logind goes ahead; where authentication would be needed, the call fails with
// an authorisation error instead. Either way logind honours blocking inhibitors (a program
// burning a disc, say); we never use the variants that ignore them.
constexpr bool Interactive = false;

// Empty for log off: logind could only end the session by terminating it, which would lose
// the user's unsaved work.
QString methodFor(Action action) {
    switch (action) {
    case Action::LogOff:
        return {};
    case Action::ShutDown:
        return QStringLiteral("PowerOff");
    case Action::Restart:
        return QStringLiteral("Reboot");
    }
    return {};
}

class LogindBackend final : public Backend {
public:
    QString name() const override { return QStringLiteral("systemd-logind"); }

    QString describe(Action action) const override {
        if (methodFor(action).isEmpty()) {
            return QStringLiteral("nothing");
        }
        return QStringLiteral("org.freedesktop.login1.Manager.%1(interactive=false)")
            .arg(methodFor(action));
    }

    Outcome call(Action action) override {
        if (methodFor(action).isEmpty()) {
            return notOffered(action);
        }
        return callAndWait(QDBusConnection::systemBus(), QStringLiteral("org.freedesktop.login1"),
                           QStringLiteral("/org/freedesktop/login1"),
                           QStringLiteral("org.freedesktop.login1.Manager"), methodFor(action),
                           {QVariant(Interactive)});
    }
};

} // namespace

std::unique_ptr<Backend> makeLogindBackend() {
    return std::make_unique<LogindBackend>();
}

} // namespace duskell::sessionexit
