#pragma once
// Asynchronous D-Bus calls for the session exit, and how their errors are read.
#include "platform/session/SessionManagers.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <functional>

namespace duskell::sessionexit {

// How long a query (a name, an introspection, an inhibitor) may take before it counts as
// unanswered: the bus's usual timeout.
constexpr int QueryTimeout = -1;
// The request itself has no time limit: a session manager answers once its applications have
// agreed to close, which may take as long as the user needs to answer their questions.
constexpr int NoTimeLimit = 0x7fffffff; // libdbus's DBUS_TIMEOUT_INFINITE

QDBusConnection connection(Bus bus);

// Sends `message` and returns at once; `done` gets the reply or the error from the event loop.
void callAsync(Bus bus, const QDBusMessage& message, int timeout,
               std::function<void(const QDBusMessage& reply)> done);

// What an error reply means for us.
enum class ErrorKind {
    NoAnswer,      // no reply came (yet): the service took the request, or ended first
    NoSuchService, // nobody owns the name, or the bus itself cannot be reached
    NotOffered,    // the service does not have that method or object
    NotAuthorised, // the bus or PolicyKit denied us the right to ask
    Refused,       // the service answered with an error of its own
};

ErrorKind errorKind(const QDBusMessage& reply);

// "no such service", "not authorised", "refused", ...
QString errorLabel(ErrorKind kind);

// The error's text followed by its name: "Logout cancelled (org.freedesktop.DBus.Error.Failed)".
QString errorText(const QDBusMessage& reply);

} // namespace duskell::sessionexit
