/*
 * Asks the screenshot portal for one picture over D-Bus and waits for it in a nested event loop.
 * The portal answers twice: the method reply only names a Request object, and the picture's
 * address comes later in that object's Response signal. run() therefore listens before it calls,
 * and handleReply moves the listener if the portal chose another path. Response, failed call,
 * vanished service and time limit all end in finish(), where the first one wins. Nothing here
 * resets done_, so one object serves one run().
 */
#include "platform/snapshot/PortalScreenshotRequest.h"

#include "core/Tunables.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QRandomGenerator>
#include <QTimer>
#include <QVariantMap>
#include <utility>

namespace duskell {

// Shows the desktop's questions on GNOME (declared in the header for the grabber).
const QString ShellPortalService = QStringLiteral("org.gnome.Shell.Portal");

namespace {

const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString ScreenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString RequestInterface = QStringLiteral("org.freedesktop.portal.Request");
// The interface on the question's own object at GNOME Shell, not the one on the portal's Request
// object; questionStillShown looks for it.
const QString ImplRequestInterface = QStringLiteral("org.freedesktop.impl.portal.Request");

// The path of the Request object the portal makes for `token`: the caller's unique name
// without its ':' and with '_' for '.', so the answer can be awaited before asking.
QString requestPath(const QString& uniqueName, const QString& token) {
    // For the caller ":1.42" the path ends in /request/1_42/ and the token.
    QString sender = uniqueName;
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return PortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

// 64 bits from the system's random source, as 16 hex digits padded with zeros. Letters, digits and
// '_' are all that an object path element may hold, so the token fits into requestPath unchanged.
QString unguessableToken() {
    return QStringLiteral("duskell_%1")
        .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

// No answer in time. `question`: the desktop's question that was up meanwhile, if any;
// `stillShown`: it is on the screen yet. GNOME's portal stops waiting for it after 25 seconds
// but leaves it there, and lets no one else close it.
QString silenceFailure(std::chrono::milliseconds timeLimit, const QString& question = {},
                       bool stillShown = false) {
    // Whole seconds, rounded down: 1500 ms reads as 1.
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

// Covers only errors of the method call itself. Once the portal has accepted the request, failures
// arrive through Response, the service watcher or the timer.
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
    // The call was given the same time limit as the whole request, so its expiry is told as
    // silence. No question is named on this path.
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
        return silenceFailure(timeLimit);
    default:
        return QStringLiteral("the desktop's screenshot portal refused the request (%1: %2).")
            .arg(error.name(), error.message());
    }
}

} // namespace

// `question` only shapes what a timeout does: when it is empty, GNOME Shell is not asked whether a
// question is still up.
ScreenshotRequest::ScreenshotRequest(const QDBusConnection& bus,
                                     std::chrono::milliseconds timeLimit, QString question)
    : bus_(bus), timeLimit_(timeLimit), question_(std::move(question)) {}

ScreenshotRequest::~ScreenshotRequest() {
    stopListening();
}

ScreenshotRequest::Outcome ScreenshotRequest::run() {
    const QString token = unguessableToken();
    // Must come before the call is sent: the bus does not keep signals, so a Response sent before
    // we listen would be lost.
    listenOn(requestPath(bus_.baseService(), token));
    // listenOn has already called finish() if it could not subscribe.
    if (done_)
        return outcome_;

    QDBusMessage call = QDBusMessage::createMethodCall(
        PortalService, PortalPath, ScreenshotInterface, QStringLiteral("Screenshot"));
    // Not interactive: the picture is taken at once, with no dialog to frame it.
    const QVariantMap options{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("interactive"), false},
                              {QStringLiteral("modal"), false}};
    call << QString() << options;

    // A portal that crashes sends no Response; without this watch the wait would last until the
    // time limit.
    QDBusServiceWatcher portalEnd(PortalService, bus_, QDBusServiceWatcher::WatchForUnregistration);
    connect(&portalEnd, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        finish(QStringLiteral("the desktop's screenshot portal ended before it answered."));
    });
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, this, [this] {
        // This query blocks too, so a timed-out run can last up to PortalQueryTimeLimit longer
        // than timeLimit_. It needs listeningOn_, which is still set here because stopListening
        // runs only after the loop.
        const bool stillShown = !question_.isEmpty() && questionStillShown();
        closeRequest();
        finish(silenceFailure(timeLimit_, question_, stillShown));
    });
    limit.start(timeLimit_);

    QDBusPendingCallWatcher reply(bus_.asyncCall(call, int(timeLimit_.count())));
    connect(&reply, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* watcher) { handleReply(*watcher); });

    // quit() has no effect on a loop that is not running yet, so entering it after finish() would
    // wait for an end that has already come.
    if (!done_)
        loop_.exec();
    stopListening();
    return outcome_;
}

void ScreenshotRequest::handleResponse(const QDBusMessage& message) {
    // The check guarantees a number and a map, which the two at() calls below rely on.
    if (message.signature() != QLatin1String("ua{sv}")) {
        finish(QStringLiteral("the desktop's screenshot portal gave an answer that is not "
                              "a screenshot portal's."));
        return;
    }
    const uint response = message.arguments().at(0).toUInt();
    const auto results = qdbus_cast<QVariantMap>(message.arguments().at(1));
    if (response != 0) {
        // A nonzero code is passed on with an empty failure text; the caller must look at
        // `response` as well to tell this from success.
        outcome_.response = response;
        finish({});
        return;
    }
    outcome_.uri = results.value(QStringLiteral("uri")).toString();
    finish(outcome_.uri.isEmpty()
               ? QStringLiteral("the desktop's screenshot portal answered without a picture.")
               : QString());
}

// A successful reply does not finish the request; it only confirms or corrects the path to listen
// on.
void ScreenshotRequest::handleReply(const QDBusPendingCallWatcher& watcher) {
    const QDBusPendingReply<QDBusObjectPath> reply = watcher;
    if (reply.isError()) {
        finish(callFailure(reply.error(), timeLimit_));
        return;
    }
    // A portal older than the rule for request paths picks its own: listen there.
    const QString handle = reply.value().path();
    // The Response may have been handled before this reply; then no new subscription is wanted.
    if (!done_ && handle != listeningOn_) {
        stopListening();
        listenOn(handle);
    }
}

// Records the path only on success, so a set listeningOn_ means a live subscription. closeRequest
// and questionStillShown use the same path to address the request.
void ScreenshotRequest::listenOn(const QString& path) {
    if (bus_.connect(PortalService, path, RequestInterface, QStringLiteral("Response"), this,
                     SLOT(handleResponse(QDBusMessage))))
        listeningOn_ = path;
    else
        finish(QStringLiteral("the answer of the desktop's screenshot portal cannot be "
                              "awaited (%1).")
                   .arg(bus_.lastError().message()));
}

// May be called repeatedly, as run() and the destructor both do. The arguments must match those in
// listenOn, or the subscription stays.
void ScreenshotRequest::stopListening() {
    if (listeningOn_.isEmpty())
        return;
    bus_.disconnect(PortalService, listeningOn_, RequestInterface, QStringLiteral("Response"), this,
                    SLOT(handleResponse(QDBusMessage)));
    listeningOn_.clear();
}

// Ends the portal's dialog, if it shows one, when we stop waiting for it.
void ScreenshotRequest::closeRequest() {
    if (!listeningOn_.isEmpty())
        bus_.send(QDBusMessage::createMethodCall(PortalService, listeningOn_, RequestInterface,
                                                 QStringLiteral("Close")));
}

// Whether GNOME Shell still shows the question of this request: it serves the question's
// Request object for as long as the question is on the screen.
bool ScreenshotRequest::questionStillShown() const {
    if (listeningOn_.isEmpty())
        return false;
    const QDBusMessage reply = QDBusConnection(bus_).call(
        QDBusMessage::createMethodCall(ShellPortalService, listeningOn_,
                                       QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                       QStringLiteral("Introspect")),
        QDBus::Block, int(PortalQueryTimeLimit.count()));
    // An error reply, such as for an object that no longer exists, counts as not shown.
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().at(0).toString().contains(ImplRequestInterface);
}

// Later calls are ignored, so a portal that exits right after its answer cannot overwrite the
// result. An empty `failure` means there is no text to report, not that a picture arrived.
void ScreenshotRequest::finish(const QString& failure) {
    if (done_)
        return;
    done_ = true;
    outcome_.failure = failure;
    loop_.quit();
}

} // namespace duskell
