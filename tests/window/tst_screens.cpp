// The farewell on two screens (the offscreen platform with a second screen beside the primary
// one, at an offset that is no multiple of 8): each screen's own frozen scene, darkened in the
// same tick with the pattern anchored at its own top-left, black on the other screen once the
// message starts, and the controls from the other screen's window.
#include "../unit/PatternTable.h"
#include "WindowFixture.h"

#include "core/Pattern.h"
#include "ui/OtherScreenWindow.h"
#include "ui/SurfaceView.h"

#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QTimer>

using namespace duskell;
using namespace duskell::testing;

namespace {

constexpr QRgb Black = 0xFF000000;

// `frozen` after darkening steps 1..steps, each pattern taken at the picture's own (x, y).
QRgb darkenedPixel(const QImage& frozen, int steps, int x, int y) {
    return patternKeeps(steps - 1, x, y) ? frozen.pixel(x, y) : Black;
}

// What Qt shows of `window` (it paints the window here: there is no X server to put pixels on).
QImage shownOn(OtherScreenWindow& window) {
    return window.screen()
        ->grabWindow(window.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The native child windows of `window`.
QList<QWindow*> childWindows(const QWindow& window) {
    return window.findChildren<QWindow*>(Qt::FindDirectChildrenOnly);
}

QScreen* otherScreen() {
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen())
            return screen;
    return nullptr;
}

} // namespace

class ScreensTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void eachScreenShowsItsOwnFrozenScene();
    void allScreensDarkenInTheSameTickFromTheirOwnCorner();
    void theMessageGoesToThePrimaryScreenTheOthersTurnBlack();
    void aPictureGoesToThePrimaryScreenTheOthersAreBlack();
    void controlsWorkFromTheOtherScreen();
    void onWaylandEveryWindowHasATransparentPixel_data();
    void onWaylandEveryWindowHasATransparentPixel();
};

void ScreensTest::initTestCase() {
    QCOMPARE(QGuiApplication::screens().size(), 2);
    QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 640, 400));
    QCOMPARE(otherScreen()->geometry(), QRect(643, 5, 333, 250));
}

void ScreensTest::eachScreenShowsItsOwnFrozenScene() {
    WindowUnderTest window({}, Stub);
    window.create();
    TDuskellForm& form = window.form();
    QScreen* other = otherScreen();
    QCOMPARE(window.grabber.grabs, 1); // every screen in one request
    QCOMPARE(window.grabber.asked, (QList<QScreen*>{QGuiApplication::primaryScreen(), other}));
    // Frozen before any window of ours was on the screen; each window maps showing its own
    // screen's scene, and the pixels are read only after that.
    QCOMPARE(window.grabber.windowsShownAtFreeze, 0);
    QCOMPARE(form.Others.size(), std::size_t(1));
    OtherScreenWindow& beside = *form.Others.front();
    QCOMPARE(window.grabber.shownUnder, (QList<QWindow*>{form.windowHandle(), &beside}));
    QVERIFY(!window.grabber.shownUnderVisible);
    QVERIFY(!window.grabber.takenBeforeFreeze);
    QCOMPARE(form.Image1->surface().image(), desktopPicture(QSize(640, 400)));
    QVERIFY(beside.isVisible());
    QCOMPARE(beside.screen(), other);
    QCOMPARE(beside.geometry(), other->geometry());
    QCOMPARE(beside.scene(), desktopPicture(QSize(333, 250)));
    QTRY_COMPARE(shownOn(beside), desktopPicture(QSize(333, 250)));
    QVERIFY(beside.title() == form.windowTitle());
}

void ScreensTest::allScreensDarkenInTheSameTickFromTheirOwnCorner() {
    WindowUnderTest window({}, Stub);
    window.create();
    TDuskellForm& form = window.form();
    OtherScreenWindow& beside = *form.Others.front();
    const QImage primaryFrozen = desktopPicture(QSize(640, 400));
    const QImage besideFrozen = desktopPicture(QSize(333, 250));
    for (int step = 1; step <= PatternCount; ++step) {
        tick(form);
        const QImage& shown = form.Image1->surface().image();
        const QImage scene = beside.scene();
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                QCOMPARE(shown.pixel(x, y), darkenedPixel(primaryFrozen, step, x, y));
                QCOMPARE(scene.pixel(x, y), darkenedPixel(besideFrozen, step, x, y));
                // The far corners too: the pattern runs on across the whole screen.
                QCOMPARE(scene.pixel(332 - x, 249 - y),
                         darkenedPixel(besideFrozen, step, 332 - x, 249 - y));
            }
        }
        QCOMPARE(shownOn(beside), scene); // on the screen in the same tick
    }
}

void ScreensTest::theMessageGoesToThePrimaryScreenTheOthersTurnBlack() {
    WindowUnderTest window({}, Stub);
    window.create();
    TDuskellForm& form = window.form();
    OtherScreenWindow& beside = *form.Others.front();
    for (int t = 1; t <= 8; ++t)
        tick(form);
    QVERIFY(!beside.isBlack());
    tick(form); // the first byte of the message
    QVERIFY(beside.isBlack());
    QVERIFY(beside.scene().isNull()); // its picture is let go
    QVERIFY(beside.isVisible());
    const QImage besideShown = shownOn(beside);
    QCOMPARE(besideShown.size(), OtherScreenWindow::deviceSize(*beside.screen()));
    QImage black(besideShown.size(), QImage::Format_RGB32);
    black.fill(Black);
    QCOMPARE(besideShown, black);
    const QImage& shown = form.Image1->surface().image();
    QCOMPARE(shown.pixel(0, 0), Black);
    bool lit = false;
    for (int y = 80; y < 200 && !lit; ++y)
        for (int x = 40; x < 200 && !lit; ++x)
            lit = shown.pixel(x, y) != Black;
    QVERIFY(lit); // "S" of "See you... "
    for (int t = 10; t <= 19; ++t)
        tick(form);
    QVERIFY(window.sessionExit.requests.empty());
    tick(form);
    // One exit for all screens.
    QCOMPARE(window.sessionExit.requests, std::vector<ExitAction>{ExitAction::ShutDown});
    QVERIFY(!form.isVisible());
    QVERIFY(!beside.isVisible()); // closed with the screen window
}

void ScreensTest::aPictureGoesToThePrimaryScreenTheOthersAreBlack() {
    WindowUnderTest window({"1", "picture.bmp"}, Stub);
    QImage picture(4, 2, QImage::Format_RGB32);
    picture.fill(0xFF00FF00);
    QVERIFY(picture.save(window.path("picture.bmp"), "BMP"));
    QDir::setCurrent(window.path(QString()));
    window.create();
    TDuskellForm& form = window.form();
    QCOMPARE(window.grabber.grabs, 0);
    QCOMPARE(form.Image1->surface().image().pixel(100, 100), 0xFF00FF00u);
    QCOMPARE(form.Image1->surface().image().pixel(99, 100), Black);
    QCOMPARE(form.Others.size(), std::size_t(1));
    QVERIFY(form.Others.front()->isBlack());
    QVERIFY(form.Others.front()->isVisible());
}

void ScreensTest::controlsWorkFromTheOtherScreen() {
    WindowUnderTest window({}, Stub);
    window.create();
    TDuskellForm& form = window.form();
    OtherScreenWindow& beside = *form.Others.front();
    QCOMPARE(form.pomReSatrt->shortcutContext(), Qt::ApplicationShortcut);
    QCOMPARE(form.pomClose->shortcutContext(), Qt::ApplicationShortcut);

    // A right click on the other screen opens the one menu, which pauses.
    form.FormActivate();
    QTest::mouseClick(&beside, Qt::RightButton, {}, QPoint(20, 20));
    QTRY_VERIFY(form.Pop->isVisible());
    QCOMPARE(form.Pop->pos(), beside.mapToGlobal(QPoint(20, 20)));
    QVERIFY(!form.Timer1->isActive());
    form.Pop->close();

    // A left click on its scene resumes.
    QTest::mouseClick(&beside, Qt::LeftButton, {}, QPoint(30, 30));
    QVERIFY(form.Timer1->isActive());
    form.Timer1->stop();

    // The menu key, Ctrl+R and Ctrl+Z with the other screen's window active.
    beside.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&beside));
    QTest::keyClick(&beside, Qt::Key_Menu);
    QTRY_VERIFY(form.Pop->isVisible());
    QVERIFY(beside.geometry().contains(form.Pop->pos()));
    form.Pop->close();
    beside.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&beside));
    form.Timer1->stop();
    QTest::keyClick(&beside, Qt::Key_R, Qt::ControlModifier);
    QVERIFY(form.Timer1->isActive());
    QTest::keyClick(&beside, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(!form.isVisible());
    QVERIFY(!beside.isVisible());
    QVERIFY(window.sessionExit.requests.empty());
}

void ScreensTest::onWaylandEveryWindowHasATransparentPixel_data() {
    QTest::addColumn<DisplayPlatform>("platform");
    QTest::addColumn<bool>("pixel");
    QTest::newRow("Wayland") << DisplayPlatform::Wayland << true;
    QTest::newRow("X11") << DisplayPlatform::X11 << false;
    QTest::newRow("offscreen") << DisplayPlatform::Offscreen << false;
}

// A compositor that hands a full-screen window's buffer straight to its output shows stale
// frames in captures of it; a window of two surfaces is always drawn by the compositor. What
// counts is the display the start-up decided on, for every screen's window.
void ScreensTest::onWaylandEveryWindowHasATransparentPixel() {
    QFETCH(DisplayPlatform, platform);
    QFETCH(bool, pixel);
    WindowUnderTest window({}, Stub);
    window.platform = platform;
    window.create();
    TDuskellForm& form = window.form();
    QCOMPARE(form.Others.size(), std::size_t(1));
    for (QWindow* shown : {form.windowHandle(), static_cast<QWindow*>(form.Others.front())}) {
        const QList<QWindow*> children = childWindows(*shown);
        QCOMPARE(children.size(), pixel ? 1 : 0);
        if (!pixel)
            continue;
        const QWindow& child = *children.front();
        QVERIFY(child.isVisible());
        QCOMPARE(child.geometry(), QRect(0, 0, 1, 1));
        QVERIFY(child.flags().testFlag(Qt::WindowTransparentForInput));
        QCOMPARE(child.requestedFormat().alphaBufferSize(), 8);
    }
}

QTEST_MAIN(ScreensTest)
#include "tst_screens.moc"
