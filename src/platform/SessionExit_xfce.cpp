// Xfce's session manager: ends the session without its dialog, letting programs save.
#include "platform/SessionExitBackend.h"

namespace duskell::sessionexit {
namespace {

// allow_save true: running programs get the chance to save their state (and to refuse).
constexpr bool AllowSave = true;
// show_dialog false: Logout asks no question.
constexpr bool ShowDialog = false;

QString methodFor(Action action) {
    switch (action) {
    case Action::LogOff:
        return QStringLiteral("Logout");
    case Action::ShutDown:
        return QStringLiteral("Shutdown");
    case Action::Restart:
        return QStringLiteral("Restart");
    }
    return {};
}

class XfceBackend final : public Backend {
public:
    QString name() const override { return QStringLiteral("the Xfce session manager"); }

    QString describe(Action action) const override {
        const QString method = QStringLiteral("org.xfce.Session.Manager.") + methodFor(action);
        if (action == Action::LogOff) {
            return method + QStringLiteral("(show_dialog=false, allow_save=true)");
        }
        return method + QStringLiteral("(allow_save=true)");
    }

    Outcome call(Action action) override {
        QVariantList arguments;
        if (action == Action::LogOff) {
            arguments << QVariant(ShowDialog);
        }
        arguments << QVariant(AllowSave);
        return callAndWait(QDBusConnection::sessionBus(), QStringLiteral("org.xfce.SessionManager"),
                           QStringLiteral("/org/xfce/SessionManager"),
                           QStringLiteral("org.xfce.Session.Manager"), methodFor(action),
                           arguments);
    }
};

} // namespace

std::unique_ptr<Backend> makeXfceBackend() {
    return std::make_unique<XfceBackend>();
}

} // namespace duskell::sessionexit
