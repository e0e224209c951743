#include "platform/session/SessionExitCalls.h"

#include <QDBusPendingCallWatcher>

namespace duskell::sessionexit {

QDBusConnection connection(Bus bus) {
    return bus == Bus::System ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
}

void callAsync(Bus bus, const QDBusMessage& message, int timeout,
               std::function<void(const QDBusMessage& reply)> done) {
    // Never a blocking call: the window stays responsive (pause, stop) while the desktop
    // decides, and a service that takes its time is not mistaken for one that refused.
    auto* watcher =
        new QDBusPendingCallWatcher(connection(bus).asyncCall(message, timeout), nullptr);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, done = std::move(done)] {
                         watcher->deleteLater();
                         done(watcher->reply());
                     });
}

ErrorKind errorKind(const QDBusMessage& reply) {
    const QString name = reply.errorName();
    const auto is = [&name](const char* error) {
        return name == QLatin1String(error);
    };
    // The call went out and no answer came: the service is still busy with it, or it ended
    // the session (and itself) before answering.
    if (is("org.freedesktop.DBus.Error.NoReply") || is("org.freedesktop.DBus.Error.Timeout") ||
        is("org.freedesktop.DBus.Error.TimedOut"))
        return ErrorKind::NoAnswer;
    if (is("org.freedesktop.DBus.Error.ServiceUnknown") ||
        is("org.freedesktop.DBus.Error.NameHasNoOwner") ||
        is("org.freedesktop.DBus.Error.Disconnected") || is("org.freedesktop.DBus.Error.NoServer"))
        return ErrorKind::NoSuchService;
    if (is("org.freedesktop.DBus.Error.UnknownMethod") ||
        is("org.freedesktop.DBus.Error.UnknownObject") ||
        is("org.freedesktop.DBus.Error.UnknownInterface"))
        return ErrorKind::NotOffered;
    // With interactive false logind answers InteractiveAuthorizationRequired instead of
    // prompting for a password.
    if (is("org.freedesktop.DBus.Error.AccessDenied") ||
        is("org.freedesktop.DBus.Error.AuthFailed") ||
        is("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired") ||
        name.startsWith(QLatin1String("org.freedesktop.PolicyKit1.Error.")))
        return ErrorKind::NotAuthorised;
    // Anything else is the service's own answer: a logout already under way, cancelled ...
    return ErrorKind::Refused;
}

QString errorLabel(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::NoAnswer:
        return QStringLiteral("no answer");
    case ErrorKind::NoSuchService:
        return QStringLiteral("no such service");
    case ErrorKind::NotOffered:
        return QStringLiteral("not offered");
    case ErrorKind::NotAuthorised:
        return QStringLiteral("not authorised");
    case ErrorKind::Refused:
        return QStringLiteral("refused");
    }
    return {};
}

QString errorText(const QDBusMessage& reply) {
    const QString name = reply.errorName();
    const QString text = reply.errorMessage();
    if (text.isEmpty())
        return name.isEmpty() ? QStringLiteral("no answer") : name;
    return name.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, name);
}

} // namespace duskell::sessionexit
