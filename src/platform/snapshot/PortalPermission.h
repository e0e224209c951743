#pragma once
// What the desktop's permission store says about our screenshots, and what the screenshot
// portal's answers mean for the person at the screen. GNOME asks once whether a program may
// take screenshots and stores the answer under the program's app id, which the portal reads
// from the systemd unit the program runs in (a start from the launcher: org.duskell.Duskell;
// from a terminal: the empty app id).
#include <QByteArray>
#include <QString>

class QDBusConnection;

namespace duskell {

enum class ScreenshotPermission {
    Unknown, // no permission store, or it could not be read
    Unset,   // nothing stored yet: a desktop that asks will ask
    Allowed,
    Refused,
};

// The app id the portal gives a process whose /proc/PID/cgroup reads `cgroupFile`: the
// application of its unit `app[-LAUNCHER]-APPID-RANDOM.scope` or
// `app[-LAUNCHER]-APPID[@RANDOM].service` (systemd's escapes undone); empty for any other unit.
QString portalAppIdFromCgroup(const QByteArray& cgroupFile);

// The same for this process.
QString ownPortalAppId();

// The stored answer for `appId` in the permission store's `screenshot` table.
ScreenshotPermission lookupScreenshotPermission(const QDBusConnection& bus, const QString& appId);

// GNOME's question for `appId`, as its portal words it.
QString accessQuestion(const QString& appId);

// The command that stores "yes" for `appId`, to run inside the session.
QString allowCommand(const QString& appId);

// Everything known about a request the portal answered without a picture.
struct UnsuccessfulAnswer {
    unsigned response = 2; // 1 cancelled, 2 other
    ScreenshotPermission before = ScreenshotPermission::Unknown;
    ScreenshotPermission after = ScreenshotPermission::Unknown;
    QString appId;
    bool kdePortal = false;        // KDE's portal takes the screenshots here
    QString missingPicturesFolder; // where KDE's portal saves its copy, when it is missing
};

// What happened, for the user: a question denied now, a refusal stored earlier, or the
// portal's own failure, with what to do.
QString describeUnsuccessfulAnswer(const UnsuccessfulAnswer& answer);

} // namespace duskell
