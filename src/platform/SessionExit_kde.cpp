// KDE Plasma's session manager: org.kde.Shutdown ends the session without a confirmation
// prompt and without force; programs are asked to close and may save or refuse.
#include "platform/SessionExitBackend.h"

namespace duskell::sessionexit {
namespace {

QString methodFor(Action action) {
    switch (action) {
    case Action::LogOff:
        return QStringLiteral("logout");
    case Action::ShutDown:
        return QStringLiteral("logoutAndShutdown");
    case Action::Restart:
        return QStringLiteral("logoutAndReboot");
    }
    return {};
}

class KdeBackend final : public Backend {
public:
    QString name() const override { return QStringLiteral("the KDE Plasma session manager"); }

    QString describe(Action action) const override {
        return QStringLiteral("org.kde.Shutdown.%1()").arg(methodFor(action));
    }

    Outcome call(Action action) override {
        return callAndWait(QDBusConnection::sessionBus(), QStringLiteral("org.kde.Shutdown"),
                           QStringLiteral("/Shutdown"), QStringLiteral("org.kde.Shutdown"),
                           methodFor(action));
    }
};

} // namespace

std::unique_ptr<Backend> makeKdeBackend() {
    return std::make_unique<KdeBackend>();
}

} // namespace duskell::sessionexit
