#include "core/FileDescriptor.h"
#include "core/PlatformStrings.h"
#include "platform/display/WaylandOutputs.h"
#include "platform/snapshot/KWinPicture.h"
#include "platform/snapshot/ScreenGrabberKWin.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace duskell {

namespace {

const QString KWinService = QStringLiteral("org.kde.KWin");
const QString ScreenShotPath = QStringLiteral("/org/kde/KWin/ScreenShot2");
const QString ScreenShotInterface = QStringLiteral("org.kde.KWin.ScreenShot2");
const QString NotAuthorized = QStringLiteral("org.kde.KWin.ScreenShot2.Error.NoAuthorized");

[[noreturn]] void fail(const QString& why) {
    throw std::runtime_error(why.toStdString());
}

QString refusal(const QDBusError& error) {
    if (error.name() == NotAuthorized) {
        QString program = QStringLiteral("this program");
        try {
            program = QString::fromLocal8Bit(executablePath());
        } catch (const std::runtime_error&) {
            // the advice stands without the path
        }
        return QStringLiteral("KWin did not allow Duskell its own screenshot (%1). KWin allows "
                              "it to a program whose installed launcher names it by its full "
                              "path, %2: start Duskell as installed")
            .arg(error.message(), program);
    }
    switch (error.type()) {
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
        return QStringLiteral("this KWin takes no screenshots for programs (it has no %1: an "
                              "older KWin)")
            .arg(ScreenShotInterface);
    default:
        break;
    }
    return QStringLiteral("KWin's own screenshot failed (%1: %2)")
        .arg(error.name(), error.message());
}

// One screen's shot: KWin's answer describes the pixels it writes into our pipe meanwhile.
struct Shot {
    QScreen* screen = nullptr;
    QRect geometry;          // where the screen lay when KWin was asked
    FileDescriptor pipe{-1}; // our read end, non-blocking; outlives the notifier below
    std::unique_ptr<QSocketNotifier> readable;
    std::unique_ptr<QDBusPendingCallWatcher> answer;
    std::optional<KWinPixels> pixels;
    QByteArray bytes;
    qsizetype received = 0;
    bool ended = false; // the pipe gave its end: KWin stopped writing

    bool complete() const { return pixels && received >= pixels->byteCount(); }
};

} // namespace

// Asks KWin for every screen at once and reads each pipe as KWin writes it (it writes from a
// thread of its own, into a pipe that holds far less than a screen), until each picture is
// whole, KWin refuses, or the time limit ends the wait.
class KWinShots : public QObject {
public:
    KWinShots(QDBusConnection bus, const QList<QScreen*>& screens) : bus_(std::move(bus)) {
        for (QScreen* screen : screens) {
            auto shot = std::make_unique<Shot>();
            shot->screen = screen;
            shot->geometry = screen->geometry();
            shots_.push_back(std::move(shot));
        }
    }

    // Asks KWin for every screen's picture; the answers are read as they come, also while the
    // program goes on with other work.
    void begin(std::chrono::milliseconds timeLimit) {
        for (const auto& shot : shots_)
            ask(*shot);
        limit_.setSingleShot(true);
        connect(&limit_, &QTimer::timeout, this, [this, timeLimit] {
            for (const auto& shot : shots_)
                if (!shot->complete())
                    finish(QStringLiteral("KWin sent no whole screenshot of screen %1 within %2 "
                                          "seconds")
                               .arg(shot->screen->name())
                               .arg(timeLimit.count() / 1000));
        });
        limit_.start(timeLimit);
    }

    // Whether these are the shots of `screens`, in that order, as they lie now.
    bool of(const QList<QScreen*>& screens) const {
        if (qsizetype(shots_.size()) != screens.size())
            return false;
        for (qsizetype i = 0; i < screens.size(); ++i)
            if (shots_[size_t(i)]->screen != screens[i] ||
                shots_[size_t(i)]->geometry != screens[i]->geometry())
                return false;
        return true;
    }

    // Waits for every picture (or the failure), and answers them in the order of the screens.
    QList<QImage> take() {
        if (!done())
            loop_.exec();
        if (!failure_.isEmpty())
            fail(failure_);
        QList<QImage> images;
        for (const auto& shot : shots_)
            images.append(
                kwinScreenImage(shot->bytes, *shot->pixels, screenDeviceSize(*shot->screen)));
        return images;
    }

private:
    void ask(Shot& shot) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            fail(QStringLiteral("no pipe for KWin's screenshot (%1)").arg(qt_error_string()));
        shot.pipe.reset(ends[0]);
        FileDescriptor kwinEnd(ends[1]);
        ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
        // A pipe as large as the picture lets KWin write it in one go, where the system
        // allows one that large; otherwise it waits for our reads now and then.
        const QSize device = screenDeviceSize(*shot.screen);
        const qsizetype expected = qsizetype(device.width()) * device.height() * 4;
        shot.bytes.resize(expected);
        if (::fcntl(kwinEnd.get(), F_SETPIPE_SZ, int(qMin<qsizetype>(expected, 1 << 28))) < 0)
            ::fcntl(kwinEnd.get(), F_SETPIPE_SZ, 1 << 20);

        QDBusMessage call = QDBusMessage::createMethodCall(
            KWinService, ScreenShotPath, ScreenShotInterface, QStringLiteral("CaptureScreen"));
        // Our windows are not shown yet; the pointer belongs to the live screen only.
        const QVariantMap options{{QStringLiteral("include-cursor"), false},
                                  {QStringLiteral("native-resolution"), true}};
        call << shot.screen->name() << options
             << QVariant::fromValue(QDBusUnixFileDescriptor(kwinEnd.get()));
        // The message holds a copy of its own (KWin's end now); ours closes as it goes.
        shot.answer = std::make_unique<QDBusPendingCallWatcher>(bus_.asyncCall(call));
        connect(shot.answer.get(), &QDBusPendingCallWatcher::finished, this,
                [this, &shot] { answered(shot); });
        shot.readable = std::make_unique<QSocketNotifier>(shot.pipe.get(), QSocketNotifier::Read);
        connect(shot.readable.get(), &QSocketNotifier::activated, this,
                [this, &shot] { read(shot); });
    }

    void answered(Shot& shot) {
        const QDBusPendingReply<QVariantMap> reply = *shot.answer;
        // The call's message holds KWin's end of the pipe until it is let go of: from then
        // on, an end of the data means that KWin stopped writing.
        shot.answer.release()->deleteLater();
        if (reply.isError()) {
            finish(refusal(reply.error()));
            return;
        }
        try {
            shot.pixels = kwinPixels(reply.value());
        } catch (const std::exception& wrong) {
            finish(QString::fromStdString(wrong.what()));
            return;
        }
        if (shot.bytes.size() < shot.pixels->byteCount())
            shot.bytes.resize(shot.pixels->byteCount());
        checkWhole(shot);
    }

    void read(Shot& shot) {
        for (;;) {
            if (shot.received == shot.bytes.size())
                shot.bytes.resize(shot.bytes.size() + (1 << 20)); // more than was expected
            const ssize_t count = ::read(shot.pipe.get(), shot.bytes.data() + shot.received,
                                         size_t(shot.bytes.size() - shot.received));
            if (count > 0) {
                shot.received += count;
                continue;
            }
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 && errno == EAGAIN)
                break;
            // The end of the data (or a broken pipe): no more will come.
            shot.readable->setEnabled(false);
            shot.ended = true;
            break;
        }
        checkWhole(shot);
    }

    // Done when every picture is whole; a pipe that ended short of its picture is a failure.
    void checkWhole(const Shot& shot) {
        if (shot.ended && shot.pixels && !shot.complete())
            finish(QStringLiteral("KWin stopped after %1 of the %2 bytes of screen %3's "
                                  "screenshot")
                       .arg(shot.received)
                       .arg(shot.pixels->byteCount())
                       .arg(shot.screen->name()));
        else if (done())
            loop_.quit();
    }

    bool done() const {
        if (!failure_.isEmpty())
            return true;
        for (const auto& shot : shots_)
            if (!shot->complete())
                return false;
        return true;
    }

    void finish(const QString& failure) {
        if (failure_.isEmpty())
            failure_ = failure;
        loop_.quit();
    }

    QDBusConnection bus_;
    std::vector<std::unique_ptr<Shot>> shots_;
    QEventLoop loop_;
    QTimer limit_;
    QString failure_;
};

ScreenGrabberKWin::ScreenGrabberKWin(std::unique_ptr<ScreenGrabber> fallback,
                                     std::chrono::milliseconds timeLimit)
    : fallback_(std::move(fallback)), timeLimit_(timeLimit) {
    // KWin takes its time (the next frame of each output, then the pixels through a pipe):
    // asked now, while the program gets ready, the pictures are there sooner. No window of
    // ours is up yet, and the screens then lie as they lie at the freeze, or are asked again.
    try {
        begun_ =
            std::make_unique<KWinShots>(QDBusConnection::sessionBus(), QGuiApplication::screens());
        begun_->begin(timeLimit_);
    } catch (const std::exception&) {
        begun_.reset(); // asked again at the freeze, which then says why it failed
    }
}

ScreenGrabberKWin::~ScreenGrabberKWin() = default;

void ScreenGrabberKWin::noSnapshotNeeded() {
    begun_.reset();
}

bool ScreenGrabberKWin::kwinRuns() {
    // Asked of the bus itself, not of KWin, which may be busy drawing. A KWin without the
    // screenshot interface answers the first request with an error, and the portal is asked.
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(KWinService).value();
}

QList<QImage> ScreenGrabberKWin::grab(const QList<QScreen*>& screens) {
    try {
        std::unique_ptr<KWinShots> shots = std::move(begun_);
        if (!shots || !shots->of(screens)) {
            shots = std::make_unique<KWinShots>(QDBusConnection::sessionBus(), screens);
            shots->begin(timeLimit_);
        }
        return shots->take();
    } catch (const std::exception& why) {
        std::fprintf(stderr,
                     "duskell: %s; the desktop's screenshot portal takes the picture instead.\n",
                     why.what());
        std::fflush(stderr);
    }
    fallback_->freeze(screens);
    return fallback_->takeImages();
}

} // namespace duskell
