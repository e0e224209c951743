#include "WindowFixture.h"

#include "core/ProgramState.h"
#include "core/Settings.h"
#include "ui/CommandInvoker.h"
#include "ui/SurfaceView.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <stdexcept>

namespace duskell::testing {

const char* const Stub = settingsStub().constData();

void tick(TDuskellForm& form) {
    CommandInvoker::runAtTop([&] { form.Timer1Timer(); });
}

// A step to the right adds 7 to red and a step down adds 5 to green, each wrapping at 256: pixel
// (40, 0) has red 280 & 0xFF = 24. A shifted or scaled picture thus differs from the right one.
QImage desktopPicture(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7 + y) & 0xFF, (y * 5 + 3) & 0xFF, (x + y * 11) & 0xFF));
    return image;
}

void FixedScreenGrabber::freeze(const QList<QScreen*>& screens) {
    ++grabs;
    asked = screens;
    const auto windows = QGuiApplication::topLevelWindows();
    windowsShownAtFreeze = static_cast<int>(
        std::count_if(windows.begin(), windows.end(), [](QWindow* w) { return w->isVisible(); }));
    shownUnder = QList<QWindow*>(screens.size(), nullptr);
    // Refuses after the request is recorded, so a test can still read the count and the screens,
    // but before anything counts as frozen.
    if (refuse)
        throw std::runtime_error("The display server refused the snapshot of the desktop.");
    frozen_ = true;
    // The pictures are in device pixels: a screen of 800 x 600 at a ratio of 2 gives 1600 x 1200.
    shots_.clear();
    for (const QScreen* screen : screens)
        shots_.append(desktopPicture(screen->geometry().size() * screen->devicePixelRatio()));
}

void FixedScreenGrabber::showUnder(qsizetype index, QWindow& window) {
    if (index >= 0 && index < shownUnder.size())
        shownUnder[index] = &window;
    // Once set, the flag stays set, and it is noted even for an index outside the list.
    shownUnderVisible = shownUnderVisible || window.isVisible();
}

QList<QImage> FixedScreenGrabber::takeImages() {
    takenBeforeFreeze = takenBeforeFreeze || !frozen_;
    // Hands the pictures over and leaves none, so a second call without a new freeze returns an
    // empty list.
    return std::exchange(shots_, {});
}

WindowUnderTest::WindowUnderTest(QList<Text> arguments, const char* settings)
    : arguments_(std::move(arguments)) {
    // Program outlives a single window, so what an earlier test left in it is cleared first.
    Program = ProgramState{};
    // An empty string still creates the file; nullptr leaves it out, which makes a first run.
    if (settings) {
        QFile file(settingsPath());
        if (!file.open(QIODevice::WriteOnly) || file.write(settings) < 0)
            qFatal("cannot write the test's Duskell.ini");
    }
}

WindowUnderTest::~WindowUnderTest() {
    form_.reset();
}

void WindowUnderTest::create() {
    FormServices services;
    services.screenGrabber = &grabber;
    services.sessionExit = &sessionExit;
    services.arguments = arguments_;
    services.settingsPath =
        nativeSettingsPath_.isEmpty() ? QFile::encodeName(settingsPath()) : nativeSettingsPath_;
    services.stubPath = services.settingsPath;
    services.ask = ask;
    services.platform = platform;
    form_ = std::make_unique<TDuskellForm>(services);
    if (!form_->creationFailed() && !QTest::qWaitForWindowActive(form_.get()))
        qWarning("the window did not become active");
    QCoreApplication::processEvents(); // the start the window queues for itself
    // Follows the queued start, so that a timer set going there is stopped too.
    form_->Timer1->stop();
}

QTimer* answerNextDialog(std::function<void(QMessageBox&)> answer) {
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // Stopped before answering, since the answer may run events and the timer would fire
            // again. It is deleted later because this code runs inside its own signal.
            poll->stop();
            poll->deleteLater();
            answer(*box);
        }
    });
    poll->start(10);
    return poll;
}

QImage displayBeneathNote(TDuskellForm& form) {
    QImage shown = form.Image1->surface().image();
    // QRect's bottom and right are inclusive, hence <= in the loops; for an empty area they lie
    // before top and left, and nothing is copied.
    const QRect area = form.refusalNoteArea();
    const QImage& working = form.ImageTmp.image();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            shown.setPixel(x, y, working.pixel(x, y));
    return shown;
}

} // namespace duskell::testing
