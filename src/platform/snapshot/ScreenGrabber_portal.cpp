#include "core/PictureAdvice.h"
#include "core/Tunables.h"
#include "platform/display/WaylandOutputs.h"
#include "platform/snapshot/PortalPermission.h"
#include "platform/snapshot/PortalPicture.h"
#include "platform/snapshot/PortalQuestionWindow.h"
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

const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString ScreenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString RequestInterface = QStringLiteral("org.freedesktop.portal.Request");
// GNOME Shell asks the desktop's questions itself, on a Request object of its own at the
// path of ours, and shows them only for the focused program.
const QString ShellPortalService = QStringLiteral("org.gnome.Shell.Portal");
const QString ImplRequestInterface = QStringLiteral("org.freedesktop.impl.portal.Request");

[[noreturn]] void fail(const QString& what) {
    throw failureWithPictureAdvice(
        QStringLiteral("Duskell could not take a snapshot of the desktop: %1").arg(what));
}

// The path of the Request object the portal makes for `token`: the caller's unique name
// without its ':' and with '_' for '.', so the answer can be awaited before asking.
QString requestPath(const QString& uniqueName, const QString& token) {
    QString sender = uniqueName;
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return PortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

QString unguessableToken() {
    return QStringLiteral("duskell_%1")
        .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

// No answer in time. `question`: the desktop's question that was up meanwhile, if any;
// `stillShown`: it is on the screen yet. GNOME's portal stops waiting for it after 25 seconds
// but leaves it there, and lets no one else close it.
QString silenceFailure(std::chrono::milliseconds timeLimit, const QString& question = {},
                       bool stillShown = false) {
    const auto seconds = timeLimit.count() / 1000;
    if (question.isEmpty())
        return QStringLiteral("the desktop's screenshot portal did not answer within %1 "
                              "seconds.")
            .arg(seconds);
    return QStringLiteral("nobody answered the desktop's question \"%1\" within %2 seconds "
                          "(GNOME stops waiting for it after 25 seconds without a word).%3 "
                          "Start Duskell again and choose Allow.")
        .arg(question)
        .arg(seconds)
        .arg(stillShown ? QStringLiteral(" The question is still on the screen, but an answer "
                                         "there no longer counts: close it with either "
                                         "button.")
                        : QString());
}

QString callFailure(const QDBusError& error, std::chrono::milliseconds timeLimit) {
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
        return QStringLiteral("no screenshot portal runs on this desktop (nobody answers as "
                              "org.freedesktop.portal.Desktop on the session bus). Install "
                              "xdg-desktop-portal and your desktop's portal, or use an X11 "
                              "session.");
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
        return QStringLiteral("this desktop's portal takes no screenshots (%1).")
            .arg(error.message());
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
        return silenceFailure(timeLimit);
    default:
        return QStringLiteral("the desktop's screenshot portal refused the request (%1: %2).")
            .arg(error.name(), error.message());
    }
}

// One screenshot request: listens for its answer first, then asks, and waits for the answer,
// the end of the portal or the time limit, whichever comes first.
class ScreenshotRequest : public QObject {
    Q_OBJECT

public:
    // How a request ended: with a picture, with an answer without one (`response` 1 or 2), or
    // with `failure` for the user.
    struct Outcome {
        QString uri;
        uint response = 0;
        QString failure;
    };

    // `question`: the desktop's question expected to come up while we wait, for the message
    // when nobody answers it.
    ScreenshotRequest(const QDBusConnection& bus, std::chrono::milliseconds timeLimit,
                      QString question = {})
        : bus_(bus), timeLimit_(timeLimit), question_(std::move(question)) {}

    ~ScreenshotRequest() override { stopListening(); }

    Outcome run() {
        const QString token = unguessableToken();
        listenOn(requestPath(bus_.baseService(), token));
        if (done_)
            return outcome_;

        QDBusMessage call = QDBusMessage::createMethodCall(
            PortalService, PortalPath, ScreenshotInterface, QStringLiteral("Screenshot"));
        // Not interactive: the picture is taken at once, with no dialog to frame it.
        const QVariantMap options{{QStringLiteral("handle_token"), token},
                                  {QStringLiteral("interactive"), false},
                                  {QStringLiteral("modal"), false}};
        call << QString() << options;

        QDBusServiceWatcher portalEnd(PortalService, bus_,
                                      QDBusServiceWatcher::WatchForUnregistration);
        connect(&portalEnd, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
            finish(QStringLiteral("the desktop's screenshot portal ended before it answered."));
        });
        QTimer limit;
        limit.setSingleShot(true);
        connect(&limit, &QTimer::timeout, this, [this] {
            const bool stillShown = !question_.isEmpty() && questionStillShown();
            closeRequest();
            finish(silenceFailure(timeLimit_, question_, stillShown));
        });
        limit.start(timeLimit_);

        QDBusPendingCallWatcher reply(bus_.asyncCall(call, int(timeLimit_.count())));
        connect(&reply, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher* watcher) { handleReply(*watcher); });

        if (!done_)
            loop_.exec();
        stopListening();
        return outcome_;
    }

private slots:
    void handleResponse(const QDBusMessage& message) {
        if (message.signature() != QLatin1String("ua{sv}")) {
            finish(QStringLiteral("the desktop's screenshot portal gave an answer that is not "
                                  "a screenshot portal's."));
            return;
        }
        const uint response = message.arguments().at(0).toUInt();
        const auto results = qdbus_cast<QVariantMap>(message.arguments().at(1));
        if (response != 0) {
            outcome_.response = response;
            finish({});
            return;
        }
        outcome_.uri = results.value(QStringLiteral("uri")).toString();
        finish(outcome_.uri.isEmpty()
                   ? QStringLiteral("the desktop's screenshot portal answered without a picture.")
                   : QString());
    }

private:
    void handleReply(const QDBusPendingCallWatcher& watcher) {
        const QDBusPendingReply<QDBusObjectPath> reply = watcher;
        if (reply.isError()) {
            finish(callFailure(reply.error(), timeLimit_));
            return;
        }
        // A portal older than the rule for request paths picks its own: listen there.
        const QString handle = reply.value().path();
        if (!done_ && handle != listeningOn_) {
            stopListening();
            listenOn(handle);
        }
    }

    void listenOn(const QString& path) {
        if (bus_.connect(PortalService, path, RequestInterface, QStringLiteral("Response"), this,
                         SLOT(handleResponse(QDBusMessage))))
            listeningOn_ = path;
        else
            finish(QStringLiteral("the answer of the desktop's screenshot portal cannot be "
                                  "awaited (%1).")
                       .arg(bus_.lastError().message()));
    }

    void stopListening() {
        if (listeningOn_.isEmpty())
            return;
        bus_.disconnect(PortalService, listeningOn_, RequestInterface, QStringLiteral("Response"),
                        this, SLOT(handleResponse(QDBusMessage)));
        listeningOn_.clear();
    }

    // Ends the portal's dialog, if it shows one, when we stop waiting for it.
    void closeRequest() {
        if (!listeningOn_.isEmpty())
            bus_.send(QDBusMessage::createMethodCall(PortalService, listeningOn_, RequestInterface,
                                                     QStringLiteral("Close")));
    }

    // Whether GNOME Shell still shows the question of this request: it serves the question's
    // Request object for as long as the question is on the screen.
    bool questionStillShown() const {
        if (listeningOn_.isEmpty())
            return false;
        const QDBusMessage reply = QDBusConnection(bus_).call(
            QDBusMessage::createMethodCall(ShellPortalService, listeningOn_,
                                           QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                           QStringLiteral("Introspect")),
            QDBus::Block, int(PortalQueryTimeLimit.count()));
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
               reply.arguments().at(0).toString().contains(ImplRequestInterface);
    }

    void finish(const QString& failure) {
        if (done_)
            return;
        done_ = true;
        outcome_.failure = failure;
        loop_.quit();
    }

    QDBusConnection bus_;
    std::chrono::milliseconds timeLimit_;
    QString question_;
    QEventLoop loop_;
    QString listeningOn_;
    bool done_ = false;
    Outcome outcome_;
};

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

#include "ScreenGrabber_portal.moc"
