#include "core/PictureAdvice.h"
#include "core/Tunables.h"
#include "platform/display/WaylandOutputs.h"
#include "platform/snapshot/PortalPermission.h"
#include "platform/snapshot/PortalPicture.h"
#include "platform/snapshot/PortalQuestionWindow.h"
#include "platform/snapshot/PortalScreenshotRequest.h"
#include "platform/snapshot/ScreenGrabberPortal.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QRandomGenerator>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace duskell {

namespace {

[[noreturn]] void fail(const QString& what) {
    throw failureWithPictureAdvice(
        QStringLiteral("Duskell could not take a snapshot of the desktop: %1").arg(what));
}

// The portal leaves its file behind (GNOME in the Pictures folder, others in /tmp for every
// user to read): remove it, but only a plain file of our own, never what a link points to.
void removePortalFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_uid == ::geteuid())
        ::unlink(name.constData());
}

QImage loadPortalPicture(const QString& uri) {
    const QUrl url(uri);
    if (!url.isLocalFile())
        fail(QStringLiteral("the desktop's screenshot portal named no local file (%1).").arg(uri));
    const QString path = url.toLocalFile();
    QImageReader reader(path);
    reader.setAllocationLimit(1024); // MB: several 8K screens side by side
    QImage picture;
    const bool loaded = reader.read(&picture);
    const QString why = reader.errorString();
    // Taken for us alone: nobody else needs the file, loaded or not.
    removePortalFile(path);
    if (!loaded)
        fail(QStringLiteral("the picture from the desktop's screenshot portal could not be "
                            "loaded from %1 (%2).")
                 .arg(path, why));
    return picture;
}

// Our window is gone and the question answered, but GNOME Shell lets both fade out over a
// few tenths of a second: wait until they are off the screen before the picture we keep.
void settleAfterQuestion() {
    QEventLoop loop;
    QTimer::singleShot(PortalQuestionFadeOut, &loop, &QEventLoop::quit);
    loop.exec();
}

bool hasOwner(const QDBusConnection& bus, const QString& name) {
    return bus.interface() && bus.interface()->isServiceRegistered(name);
}

// The portal picks the desktop's own back end by the desktop's name, as here; other back
// ends run beside it all the same.
bool kdePortalServes() {
    const QStringList desktops =
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return desktops.contains(QStringLiteral("KDE"), Qt::CaseInsensitive);
}

// Where KDE's portal saves its copy of each screenshot, when that folder is missing.
QString missingPicturesFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return folder.isEmpty() || QDir(folder).exists() ? QString() : folder;
}

// The picture the portal took, read and its file removed; throws with the user's message when
// the portal answered without one.
QImage takePicture(const QDBusConnection& bus, ScreenshotRequest& request, const QString& appId,
                   ScreenshotPermission before) {
    const ScreenshotRequest::Outcome outcome = request.run();
    if (!outcome.failure.isEmpty())
        fail(outcome.failure);
    if (outcome.response != 0) {
        UnsuccessfulAnswer answer;
        answer.response = outcome.response;
        answer.before = before;
        answer.after = lookupScreenshotPermission(bus, appId);
        answer.appId = appId;
        answer.kdePortal = kdePortalServes();
        if (answer.kdePortal)
            answer.missingPicturesFolder = missingPicturesFolder();
        fail(describeUnsuccessfulAnswer(answer));
    }
    return loadPortalPicture(outcome.uri);
}

// Where `screen` lies in the compositor's layout, as the compositor says it (without its word,
// as Qt has it: right where every output has the same integer scale), and the size of the
// picture the program shows there.
ScreenPlace placeOf(const QScreen& screen, const QList<OutputReport>& outputs) {
    const OutputReport* output = reportOf(screen, outputs);
    return {output ? layoutRect(*output) : screen.geometry(), screenDeviceSize(screen)};
}

} // namespace

QList<ScreenPlace> ScreenGrabberPortal::placesOf(const QList<QScreen*>& screens) {
    QList<ScreenPlace> places;
    for (QScreen* screen : screens)
        places.append(placeOf(*screen, outputs_));
    return places;
}

// The portal's picture shows every output, also those not asked for.
QRect ScreenGrabberPortal::layoutExtent() const {
    QRect extent;
    if (!outputs_.isEmpty()) {
        for (const OutputReport& output : outputs_)
            extent |= layoutRect(output);
        return extent;
    }
    const auto allScreens = QGuiApplication::screens();
    for (QScreen* screen : allScreens)
        extent |= screen->geometry();
    return extent;
}

QList<QImage> ScreenGrabberPortal::grab(const QList<QScreen*>& screens) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        fail(QStringLiteral("on Wayland it comes from the desktop's screenshot portal, but the "
                            "session bus cannot be reached (%1).")
                 .arg(bus.lastError().message()));
    const QString appId = ownPortalAppId();
    const ScreenshotPermission before = lookupScreenshotPermission(bus, appId);
    // GNOME asks once, through GNOME Shell, and only for the focused program: nothing stored
    // yet means a window of ours must hold the focus while the question is up. Its picture
    // shows that window and the question: once allowed, a second, silent request takes the
    // one we keep.
    const bool questionComes = before != ScreenshotPermission::Allowed &&
                               before != ScreenshotPermission::Refused &&
                               hasOwner(bus, ShellPortalService);
    if (questionComes) {
        const QString question = accessQuestion(appId);
        {
            PortalQuestionWindow window(question);
            window.showAndWaitForFocus(PortalQuestionFocusWait);
            ScreenshotRequest asking(bus, timeLimit_, question);
            takePicture(bus, asking, appId, before);
        }
        settleAfterQuestion();
    }
    ScreenshotRequest request(bus, timeLimit_);
    const QImage whole = takePicture(bus, request, appId, before);
    outputs_ = compositorOutputs();

    return cutScreens(whole, layoutExtent(), placesOf(screens));
}

} // namespace duskell
