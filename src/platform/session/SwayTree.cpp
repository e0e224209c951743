/*
 * Turns sway's JSON into a flat list of windows. Both entry points parse their text and hand an
 * object to collect(), which walks it depth first and appends what it finds to the caller's list;
 * swayViews() starts at the tree's root, swayWindowEvent() at the event's container. Nothing is
 * kept between calls.
 */
#include "platform/session/SwayTree.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace duskell::sessionexit {
namespace {

void collect(const QJsonObject& node, std::int64_t ownPid, QList<SessionWindow>& views) {
    const QString type = node.value(QLatin1String("type")).toString();
    // A container that only groups others may also be a "con", but without a pid it reads as 0 and
    // is passed over.
    const bool view = (type == QLatin1String("con") || type == QLatin1String("floating_con")) &&
                      node.value(QLatin1String("pid")).toInteger() > 0;
    if (view) {
        SessionWindow window;
        window.id = static_cast<std::uint64_t>(node.value(QLatin1String("id")).toInteger());
        window.pid = node.value(QLatin1String("pid")).toInteger();
        window.x11Window =
            static_cast<std::uint64_t>(node.value(QLatin1String("window")).toInteger(0));
        QString program = node.value(QLatin1String("app_id")).toString();
        if (program.isEmpty())
            program = node.value(QLatin1String("window_properties"))
                          .toObject()
                          .value(QLatin1String("class"))
                          .toString();
        if (program.isEmpty())
            program = QStringLiteral("view %1").arg(window.id);
        const QString title = node.value(QLatin1String("name")).toString();
        // Both values go in with one arg() call, so a "%2" inside the program's name is not taken
        // for a placeholder. Program foot with title notes gives: foot ("notes").
        window.name = title.isEmpty() ? program : QStringLiteral("%1 (\"%2\")").arg(program, title);
        // Only the entry is skipped: the children below are still walked.
        if (window.pid != ownPid)
            views << window;
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue child : node.value(QLatin1String(children)).toArray())
            collect(child.toObject(), ownPid, views);
    }
}

} // namespace

std::optional<SwayWindowEvent> swayWindowEvent(const QByteArray& eventJson, std::int64_t ownPid) {
    const QJsonDocument event = QJsonDocument::fromJson(eventJson);
    if (!event.isObject())
        return std::nullopt;
    QList<SessionWindow> views;
    collect(event.object().value(QLatin1String("container")).toObject(), ownPid, views);
    // Also the way out for a missing container, which reads as an empty object.
    if (views.isEmpty())
        return std::nullopt;
    const QString change = event.object().value(QLatin1String("change")).toString();
    SwayWindowEvent result;
    result.change = change == QLatin1String("new")     ? SwayWindowEvent::Change::New
                    : change == QLatin1String("close") ? SwayWindowEvent::Change::Close
                                                       : SwayWindowEvent::Change::Other;
    // collect() adds a node before its children, so the container itself comes first if it was
    // listed.
    result.view = views.first();
    return result;
}

std::optional<QList<SessionWindow>> swayViews(const QByteArray& treeJson, std::int64_t ownPid) {
    QJsonParseError error;
    const QJsonDocument tree = QJsonDocument::fromJson(treeJson, &error);
    // An empty list means a tree without views of others, so any other JSON object must give null
    // instead.
    if (error.error != QJsonParseError::NoError || !tree.isObject() ||
        tree.object().value(QLatin1String("type")).toString() != QLatin1String("root"))
        return std::nullopt;
    QList<SessionWindow> views;
    collect(tree.object(), ownPid, views);
    return views;
}

} // namespace duskell::sessionexit
