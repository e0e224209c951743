/*
 * Walks an ordered list of session managers and hands the caller the first one present on the
 * session bus. Each step asks the bus whether a name has an owner and, for records that depend on
 * a method being there or missing, reads the object's introspection too. The replies drive the
 * walk: a callback either reports its candidate or starts the next step, with one shared search
 * state carried along.
 */
#include "platform/session/SessionExitDetection.h"

#include "platform/session/SessionExitCalls.h"

#include <QXmlStreamReader>
#include <memory>

namespace duskell::sessionexit {
namespace {

// Each pending callback holds a shared_ptr to this, so the search outlives the call that started
// it. The candidates point into the static table, which is why callbacks may capture a record by
// reference.
struct Search {
    ExitAction action;
    std::vector<const SessionManager*> candidates;
    std::size_t next = 0;
    std::function<void(const SessionManager*)> found;
};

void tryNext(const std::shared_ptr<Search>& search);

void finish(const std::shared_ptr<Search>& search) {
    search->found(search->action == ExitAction::LogOff ? nullptr : &logind());
}

// Both interfaces share one name: the introspection tells GNOME from Cinnamon and MATE.
void checkInterface(const std::shared_ptr<Search>& search, const SessionManager& manager) {
    const QDBusMessage introspect = QDBusMessage::createMethodCall(
        QLatin1String(manager.service), QLatin1String(manager.path),
        QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    callAsync(
        Bus::Session, introspect, QueryTimeout, [search, &manager](const QDBusMessage& reply) {
            const QStringList methods = introspectedMethods(reply.arguments().value(0).toString(),
                                                            QLatin1String(manager.interface));
            // The reply type must count: an empty method list alone would satisfy a record that
            // has only lacksMethod, as GNOME's does.
            const bool fits =
                reply.type() == QDBusMessage::ReplyMessage &&
                (!manager.needsMethod || methods.contains(QLatin1String(manager.needsMethod))) &&
                (!manager.lacksMethod || !methods.contains(QLatin1String(manager.lacksMethod)));
            if (fits)
                search->found(&manager);
            else
                tryNext(search);
        });
}

void tryNext(const std::shared_ptr<Search>& search) {
    const QDBusConnection bus = connection(Bus::Session);
    // A session bus we cannot reach counts as no session manager.
    if (search->next >= search->candidates.size() || !bus.isConnected()) {
        finish(search);
        return;
    }
    // The index moves on before the call goes out, so a later tryNext takes the following
    // candidate.
    const SessionManager& manager = *search->candidates[search->next++];
    QDBusMessage hasOwner = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    // Plasma is looked up by org.kde.ksmserver, not by the org.kde.Shutdown service that gets the
    // request, since that one starts on demand.
    hasOwner << QString::fromLatin1(manager.owner);
    callAsync(Bus::Session, hasOwner, QueryTimeout, [search, &manager](const QDBusMessage& reply) {
        if (!reply.arguments().value(0).toBool())
            tryNext(search);
        else if (manager.needsMethod || manager.lacksMethod)
            checkInterface(search, manager);
        else
            search->found(&manager);
    });
}

} // namespace

void findSessionManager(ExitAction action, std::function<void(const SessionManager*)> found) {
    auto search = std::make_shared<Search>();
    search->action = action;
    search->candidates = candidates(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
    search->found = std::move(found);
    // With no session bus, `found` runs before this returns.
    tryNext(search);
}

QStringList introspectedMethods(const QString& xml, const QString& interface) {
    // <node><interface name="..."><method name="..."/>: only the object's own interfaces,
    // not those of child <node>s.
    constexpr int InterfaceDepth = 2, MethodDepth = 3;
    QStringList methods;
    QXmlStreamReader reader(xml);
    int depth = 0;
    bool inside = false; // within the matching <interface> of the object itself
    // Malformed XML also ends the loop, keeping the methods read so far.
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++depth;
            const auto name = reader.name();
            const QString attribute = reader.attributes().value(QStringLiteral("name")).toString();
            if (depth == InterfaceDepth && name == QLatin1String("interface"))
                inside = attribute == interface;
            else if (inside && depth == MethodDepth && name == QLatin1String("method"))
                methods << attribute;
        } else if (reader.isEndElement()) {
            // Tested before the decrement: a closing <method> is still at depth 3 and leaves
            // `inside` set.
            if (depth == InterfaceDepth)
                inside = false;
            --depth;
        }
    }
    return methods;
}

} // namespace duskell::sessionexit
