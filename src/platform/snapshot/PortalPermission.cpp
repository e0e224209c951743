/*
 * Works out under which app id the portal knows this process, what the permission store holds for
 * that id, and how to word a request that ended without a picture. The id goes from the cgroup
 * text through the unit name to its unescaped form, and an empty id is a valid result that changes
 * the wording further on. The lookup blocks on D-Bus; the text functions only build strings from
 * their arguments. A store error becomes a ScreenshotPermission value, so
 * describeUnsuccessfulAnswer needs no D-Bus of its own.
 */
#include "platform/snapshot/PortalPermission.h"

#include "core/Tunables.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>

namespace duskell {

namespace {

// systemd writes a '-' or any other character not allowed in a unit name as \xNN.
QString unescapeUnitName(const QString& escaped) {
    // Bytes are collected first and decoded as UTF-8 at the end, because a character outside ASCII
    // is escaped byte by byte: \xc3\xa9 must become one é.
    QByteArray bytes;
    const QByteArray raw = escaped.toUtf8();
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // Both hex digits must lie inside the name, hence i + 3. A backslash without a valid
        // escape after it is kept as it stands.
        if (raw.at(i) == '\\' && i + 3 < raw.size() && raw.at(i + 1) == 'x') {
            bool ok = false;
            const int value = raw.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                bytes.append(char(value));
                // Skips x and the two digits; the loop's own step skips the backslash.
                i += 3;
                continue;
            }
        }
        bytes.append(raw.at(i));
    }
    return QString::fromUtf8(bytes);
}

// The portal's own rule for the units of launched applications:
// app[-LAUNCHER]-APPID[-RANDOM|@RANDOM][-autostart].scope|.service|.slice, where APPID has at
// least three parts.
QString appIdFromUnit(const QString& unit) {
    static const QRegularExpression pattern(QStringLiteral(
        "^app-(?:[[:alnum:]]+\\-)?(.+?\\..+?\\..+?)(?:[@\\-][[:alnum:]]*)?(?:-autostart)?"
        "(?:\\.scope|\\.service|\\.slice)$"));
    // For app-gnome-org.duskell.Duskell-1234.scope the launcher group takes "gnome-", the capture
    // "org.duskell.Duskell" and the random part "-1234". Escapes are undone only after the match,
    // since a decoded '-' inside the id could pass for the separator before the random part.
    const QRegularExpressionMatch match = pattern.match(unit);
    return match.hasMatch() ? unescapeUnitName(match.captured(1)) : QString();
}

QString programName(const QString& appId) {
    return appId.isEmpty() ? QStringLiteral("programs started from a terminal")
                           : QStringLiteral("Duskell (%1)").arg(appId);
}

// Each text begins with a space because it is appended to a finished sentence; for other portals
// the empty string leaves that sentence as it is.
QString kdeAdvice(const UnsuccessfulAnswer& answer) {
    if (!answer.kdePortal)
        return {};
    if (!answer.missingPicturesFolder.isEmpty())
        return QStringLiteral(" KDE's portal saves a copy of every screenshot in your Pictures "
                              "folder, %1, which does not exist: create it and start Duskell "
                              "again.")
            .arg(answer.missingPicturesFolder);
    return QStringLiteral(" KDE's portal answers so when KWin fails to hand the picture over, as "
                          "it does on large, busy desktops: start Duskell again.");
}

} // namespace

QString portalAppIdFromCgroup(const QByteArray& cgroupFile) {
    // systemd's tree: the unified hierarchy ("0::PATH"), or where the controllers keep their
    // own trees beside it, "N:name=systemd:PATH". The unit is the last part of the path.
    const auto lines = cgroupFile.split('\n');
    // The first line that yields an id wins. A line whose unit is no application's does not end
    // the search.
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split(':');
        // Skips the other controllers' trees, and also the empty piece that split leaves after the
        // last newline.
        if (fields.size() < 3 || (fields.at(1) != "" && fields.at(1) != "name=systemd"))
            continue;
        // Cut from the line rather than taken from fields.at(2), since the path may itself contain
        // ':'. For "0::/a" the offset is 1 + 0 + 2 = 3.
        const QString path =
            QString::fromUtf8(line.mid(fields.at(0).size() + fields.at(1).size() + 2));
        const QString id = appIdFromUnit(path.trimmed().section(QLatin1Char('/'), -1));
        if (!id.isEmpty())
            return id;
    }
    return {};
}

// An unreadable cgroup file gives the same empty id as a process outside an application unit.
QString ownPortalAppId() {
    QFile file(QStringLiteral("/proc/self/cgroup"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return portalAppIdFromCgroup(file.read(64 * 1024));
}

// Blocks the calling thread for at most PortalQueryTimeLimit. Table and entry are both named
// "screenshot", as in allowCommand, so that the command changes the very entry read here.
ScreenshotPermission lookupScreenshotPermission(const QDBusConnection& bus, const QString& appId) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.impl.portal.PermissionStore"),
        QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"),
        QStringLiteral("org.freedesktop.impl.portal.PermissionStore"), QStringLiteral("Lookup"));
    call << QStringLiteral("screenshot") << QStringLiteral("screenshot");
    const QDBusMessage reply =
        QDBusConnection(bus).call(call, QDBus::Block, int(PortalQueryTimeLimit.count()));
    if (reply.type() == QDBusMessage::ErrorMessage)
        // A store without the table has never stored an answer for anybody.
        return reply.errorName() == QLatin1String("org.freedesktop.portal.Error.NotFound")
                   ? ScreenshotPermission::Unset
                   : ScreenshotPermission::Unknown;
    if (reply.arguments().isEmpty())
        return ScreenshotPermission::Unknown;
    // The first argument maps each app id to its list of permission words.
    QMap<QString, QStringList> permissions;
    reply.arguments().at(0).value<QDBusArgument>() >> permissions;
    if (!permissions.contains(appId))
        return ScreenshotPermission::Unset;
    const QStringList answer = permissions.value(appId);
    if (answer.contains(QLatin1String("yes")))
        return ScreenshotPermission::Allowed;
    if (answer.contains(QLatin1String("no")))
        return ScreenshotPermission::Refused;
    // An entry with neither word decides nothing, so it counts like a missing one.
    return ScreenshotPermission::Unset;
}

QString accessQuestion(const QString& appId) {
    return appId.isEmpty() ? QStringLiteral("Allow Applications to Take Screenshots?")
                           : QStringLiteral("Allow Duskell to Take Screenshots?");
}

// The "true" lets the store create the table when it does not exist yet, the case the lookup
// reports as Unset. An empty id is quoted as "" and stays an argument of its own.
QString allowCommand(const QString& appId) {
    return QStringLiteral("gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore "
                          "--object-path /org/freedesktop/impl/portal/PermissionStore --method "
                          "org.freedesktop.impl.portal.PermissionStore.SetPermission screenshot "
                          "true screenshot \"%1\" \"['yes']\"")
        .arg(appId);
}

QString describeUnsuccessfulAnswer(const UnsuccessfulAnswer& answer) {
    using enum ScreenshotPermission;
    const QString toAllow =
        QStringLiteral(" To allow it, run in your session: %1").arg(allowCommand(answer.appId));
    // The earlier refusal must be tested first: it is normally still stored afterwards, so testing
    // `after` first would blame a Deny that nobody clicked just now.
    if (answer.before == Refused)
        return QStringLiteral("the desktop does not allow %1 to take screenshots: that was "
                              "answered earlier and stored in its permission store.%2")
            .arg(programName(answer.appId), toAllow);
    if (answer.after == Refused)
        return QStringLiteral("the desktop's question \"%1\" was answered with Deny.%2")
            .arg(accessQuestion(answer.appId), toAllow);
    if (answer.response == 1)
        return QStringLiteral("the desktop's screenshot portal gave up without a picture, though "
                              "nobody was asked (it reports the request as cancelled).%1")
            .arg(kdeAdvice(answer));
    return QStringLiteral("the desktop's screenshot portal failed to take the screenshot and "
                          "gives no reason (it answers \"other error\").%1")
        .arg(kdeAdvice(answer));
}

} // namespace duskell
