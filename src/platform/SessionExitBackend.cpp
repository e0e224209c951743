// The parts every back end shares: the action names and the one blocking D-Bus call.
#include "platform/SessionExitBackend.h"

#include "core/ProgramState.h"

#include <QDBusError>
#include <QDBusMessage>

namespace duskell::sessionexit {

std::optional<Action> actionForExitMode(int exitMode) {
    switch (exitMode) {
    case ExitLogOff:
        return Action::LogOff;
    case ExitShutDown:
        return Action::ShutDown;
    case ExitReboot:
        return Action::Restart;
    default:
        return std::nullopt;
    }
}

QString actionVerb(Action action) {
    switch (action) {
    case Action::LogOff:
        return QStringLiteral("log off");
    case Action::ShutDown:
        return QStringLiteral("shut down");
    case Action::Restart:
        return QStringLiteral("restart");
    }
    return {};
}

QString outcomeLabel(Outcome::Kind kind) {
    switch (kind) {
    case Outcome::Kind::Accepted:
        return {};
    case Outcome::Kind::NoSuchService:
        return QStringLiteral("no such service");
    case Outcome::Kind::Refused:
        return QStringLiteral("refused");
    case Outcome::Kind::NotAuthorised:
        return QStringLiteral("not authorised");
    }
    return {};
}

namespace {

Outcome::Kind kindOfError(const QString& errorName) {
    // Nobody there to ask: the name has no owner, or the bus cannot be reached at all.
    if (errorName == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        errorName == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
        errorName == QLatin1String("org.freedesktop.DBus.Error.Disconnected") ||
        errorName == QLatin1String("org.freedesktop.DBus.Error.NoServer")) {
        return Outcome::Kind::NoSuchService;
    }
    // The bus policy or PolicyKit says we may not ask. With interactive false logind answers
    // InteractiveAuthorizationRequired instead of prompting for a password.
    if (errorName == QLatin1String("org.freedesktop.DBus.Error.AccessDenied") ||
        errorName == QLatin1String("org.freedesktop.DBus.Error.AuthFailed") ||
        errorName == QLatin1String("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired") ||
        errorName.startsWith(QLatin1String("org.freedesktop.PolicyKit1.Error."))) {
        return Outcome::Kind::NotAuthorised;
    }
    // Anything else is the service's own answer: an inhibitor, a logout already under way ...
    return Outcome::Kind::Refused;
}

} // namespace

Outcome callAndWait(const QDBusConnection& bus, const QString& service, const QString& path,
                    const QString& interface, const QString& method,
                    const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    // The call blocks on purpose: this is the program's last act, the final frame stays on the
    // screen meanwhile, and there is nothing else to do until the desktop answers. The session
    // managers and logind answer at once and carry out the exit afterwards; the bus's default
    // timeout covers a service that never answers.
    const QDBusMessage reply = bus.call(message, QDBus::Block);
    if (reply.type() == QDBusMessage::ReplyMessage) {
        return {};
    }
    const QString errorName = reply.errorName();
    QString reason = reply.errorMessage();
    if (reason.isEmpty()) {
        reason = errorName.isEmpty() ? QStringLiteral("no answer") : errorName;
    } else if (!errorName.isEmpty()) {
        reason += QStringLiteral(" (%1)").arg(errorName);
    }
    return {kindOfError(errorName), reason};
}

Outcome notOffered(Action action) {
    return {Outcome::Kind::Refused,
            QStringLiteral("this service is never asked to %1").arg(actionVerb(action))};
}

} // namespace duskell::sessionexit
