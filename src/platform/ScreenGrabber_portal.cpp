/*
 * Gets the desktop's picture from the screenshot portal over D-Bus and cuts it into one image per
 * requested screen. A request object subscribes to the answer, sends the call and runs a local
 * event loop until an answer, an error, the portal's end or the time limit finishes it. The
 * resulting uri is loaded as an image and the portal's file removed. Failures on the way are
 * thrown as exceptions carrying a message for the user, so a step runs only when those before it
 * succeeded.
 */
#include "PortalPicture.h"
#include "ScreenGrabberPortal.h"
#include "core/PictureAdvice.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QRandomGenerator>
#include <QScreen>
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

// Does not return, so callers need no return value or else branch after it.
[[noreturn]] void fail(const QString& what) {
    throw failureWithPictureAdvice(
        QStringLiteral("Duskell could not take a snapshot of the desktop: %1").arg(what));
}

// The path of the Request object the portal makes for `token`: the caller's unique name
// without its ':' and with '_' for '.', so the answer can be awaited before asking.
QString requestPath(const QString& uniqueName, const QString& token) {
    // For the unique name ":1.42" and the token "duskell_x" the path ends in
    // "/request/1_42/duskell_x".
    QString sender = uniqueName;
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return PortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

// The 64 random bits are padded to 16 hexadecimal digits, so the token has a fixed length and
// holds only letters, digits and the underscore, which are the characters a D-Bus path element may
// have.
QString unguessableToken() {
    return QStringLiteral("duskell_%1")
        .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

// Words a D-Bus error for the user. It serves both errors that come back from the call and the
// TimedOut error that run() makes up when its own timer fires. The limit is told in whole seconds:
// 60000 ms reads as 60, and a fraction is cut off.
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
        return QStringLiteral("the desktop's screenshot portal did not answer within %1 "
                              "seconds.")
            .arg(timeLimit.count() / 1000);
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
    ScreenshotRequest(const QDBusConnection& bus, std::chrono::milliseconds timeLimit)
        : bus_(bus), timeLimit_(timeLimit) {}

    // Covers the ways out of run() by an exception; after a normal end the subscription is already
    // gone and this does nothing.
    ~ScreenshotRequest() override { stopListening(); }

    // The uri of the picture the portal took; throws with the user's message otherwise.
    QString run() {
        const QString token = unguessableToken();
        listenOn(requestPath(bus_.baseService(), token));
        // Subscribing can fail at once, and then the portal is not asked at all, since its answer
        // could not be heard.
        if (done_)
            fail(failure_);

        QDBusMessage call = QDBusMessage::createMethodCall(
            PortalService, PortalPath, ScreenshotInterface, QStringLiteral("Screenshot"));
        // Not interactive: the picture is taken at once, with no dialog to frame it.
        const QVariantMap options{{QStringLiteral("handle_token"), token},
                                  {QStringLiteral("interactive"), false},
                                  {QStringLiteral("modal"), false}};
        call << QString() << options;

        // The call's own reply only names the request; the picture comes later as a signal. A
        // portal that dies between the two would send nothing more, and without this watcher the
        // wait would last until the time limit.
        QDBusServiceWatcher portalEnd(PortalService, bus_,
                                      QDBusServiceWatcher::WatchForUnregistration);
        connect(&portalEnd, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
            finish(QStringLiteral("the desktop's screenshot portal ended before it answered."));
        });
        QTimer limit;
        limit.setSingleShot(true);
        connect(&limit, &QTimer::timeout, this, [this] {
            // Needs the path in listeningOn_, so it must come before run() goes on to
            // stopListening(), which clears it.
            closeRequest();
            finish(callFailure(QDBusError(QDBusError::TimedOut, QString()), timeLimit_));
        });
        // This timer bounds the whole wait, including the time a person takes to answer; the limit
        // given to asyncCall() below bounds only the reply to the call.
        limit.start(timeLimit_);

        QDBusPendingCallWatcher reply(bus_.asyncCall(call, int(timeLimit_.count())));
        connect(&reply, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher* watcher) { handleReply(*watcher); });

        // quit() has no effect on a loop that is not running yet, so entering it after finish()
        // would wait with nothing left to end it.
        if (!done_)
            loop_.exec();
        // Ends the subscription before the result is read, so that no further signal reaches
        // handleResponse().
        stopListening();
        if (!failure_.isEmpty())
            fail(failure_);
        return uri_;
    }

private slots:
    void handleResponse(const QDBusMessage& message) {
        // The signature check guarantees the two arguments read below: an unsigned number and a
        // map of results.
        if (message.signature() != QLatin1String("ua{sv}")) {
            finish(QStringLiteral("the desktop's screenshot portal gave an answer that is not "
                                  "a screenshot portal's."));
            return;
        }
        const uint response = message.arguments().at(0).toUInt();
        const auto results = qdbus_cast<QVariantMap>(message.arguments().at(1));
        // In the portal's protocol 0 is success, 1 is a cancel by the person, and other values
        // mean that the request ended in some other way.
        switch (response) {
        case 0:
            uri_ = results.value(QStringLiteral("uri")).toString();
            // An empty failure text stands for success, so an answer with no uri has to be given a
            // text of its own here.
            finish(uri_.isEmpty() ? QStringLiteral("the desktop's screenshot portal answered "
                                                   "without a picture.")
                                  : QString());
            break;
        case 1:
            finish(QStringLiteral("the screenshot was cancelled."));
            break;
        default:
            finish(QStringLiteral("the desktop did not take the screenshot (it may not allow "
                                  "applications to take screenshots: see its privacy "
                                  "settings)."));
            break;
        }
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
        // The signal may arrive before this reply; the request is then done and a new subscription
        // would serve nothing.
        if (!done_ && handle != listeningOn_) {
            // Only one path is remembered, so the old one must be disconnected before listenOn()
            // overwrites it.
            stopListening();
            listenOn(handle);
        }
    }

    void listenOn(const QString& path) {
        // The connection is made by the slot's name, so handleResponse must stay a slot with
        // exactly this parameter type; the compiler does not notice a mismatch.
        if (bus_.connect(PortalService, path, RequestInterface, QStringLiteral("Response"), this,
                         SLOT(handleResponse(QDBusMessage))))
            listeningOn_ = path;
        else
            finish(QStringLiteral("the answer of the desktop's screenshot portal cannot be "
                                  "awaited (%1).")
                       .arg(bus_.lastError().message()));
    }

    void stopListening() {
        // Makes a second call harmless, as when the destructor follows run().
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

    void finish(const QString& failure) {
        // The first outcome wins: when the timer has fired, an error reply that comes in
        // afterwards does not replace the time-out message.
        if (done_)
            return;
        done_ = true;
        failure_ = failure;
        loop_.quit();
    }

    QDBusConnection bus_;
    std::chrono::milliseconds timeLimit_;
    QEventLoop loop_;
    // The request path subscribed to now; empty while there is none.
    QString listeningOn_;
    bool done_ = false;
    // Has a meaning only once done_ is set: empty then says that uri_ holds the picture's address.
    QString failure_;
    QString uri_;
};

// The portal leaves its file behind (GNOME in the Pictures folder, others in /tmp for every
// user to read): remove it, but only a plain file of our own, never what a link points to.
void removePortalFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    // lstat() looks at the link itself and not at its target, so a symbolic link fails the S_ISREG
    // test and is left alone. A file that cannot be removed is left without a report, since the
    // picture does not depend on it.
    if (::lstat(name.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_uid == ::geteuid())
        ::unlink(name.constData());
}

QImage loadPortalPicture(const QString& uri) {
    const QUrl url(uri);
    // Checked before a path is made, so a uri of another kind leads to neither a read nor a
    // removal.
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

} // namespace

QList<QImage> ScreenGrabberPortal::grab(const QList<QScreen*>& screens) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        fail(QStringLiteral("on Wayland it comes from the desktop's screenshot portal, but the "
                            "session bus cannot be reached (%1).")
                 .arg(bus.lastError().message()));
    ScreenshotRequest request(bus, timeLimit_);
    const QImage whole = loadPortalPicture(request.run());

    // The portal's picture holds every screen, also those not asked for.
    QRect desktop;
    // With two screens of 1920x1080 side by side, desktop becomes 3840x1080 even if only the right
    // one is asked for, and that one's area keeps its offset of 1920 within the whole.
    const auto allScreens = QGuiApplication::screens();
    for (QScreen* screen : allScreens)
        desktop |= deviceArea(screen->geometry(), screen->devicePixelRatio());
    // Filled in the order of `screens`, because the caller matches the images to its screens by
    // position.
    QList<QRect> areas;
    for (QScreen* screen : screens) {
        areas.append(deviceArea(screen->geometry(), screen->devicePixelRatio()));
        desktop |= areas.last();
    }
    return cutScreens(whole, desktop, areas);
}

} // namespace duskell

#include "ScreenGrabber_portal.moc"
