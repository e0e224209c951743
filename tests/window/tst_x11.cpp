// The X11 side of the frozen screens, on a real X server (Xvfb cut into two monitors, started
// by the end-to-end harness): the snapshot copied on the server and shown under windows as they
// map, pictures shared with the server, and a window that puts its own pixels on the screen.
#include "core/Pattern.h"
#include "platform/snapshot/ScreenGrabberX11.h"
#include "platform/snapshot/X11EarlyCover.h"
#include "platform/snapshot/X11ScreenCopies.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11SharedImage.h"
#include "platform/x11/X11WindowPainter.h"
#include "ui/OtherScreenWindow.h"
#include "ui/RepaintTogether.h"
#include "ui/SurfaceView.h"

#include <QApplication>
#include <QBackingStore>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/shape.h>
#include <xcb/xcb.h>

using namespace duskell;

namespace {

// Every pixel differs from its neighbours, and `seed` makes pictures differ from each other.
QImage knownPicture(QSize size, int seed) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y,
                           qRgb((x * 7 + y + seed) & 0xFF, (y * 5 + 3 * seed) & 0xFF,
                                (x + y * 11 + 5 * seed) & 0xFF));
    return image;
}

xcb_connection_t* connection() {
    return x11::connection();
}

xcb_window_t root() {
    return x11::defaultRoot(connection())->root;
}

// Draws `picture` on the root window at `at`, row by row (no request grows too long).
void paintRoot(const QImage& picture, QPoint at = {}) {
    xcb_gcontext_t context = xcb_generate_id(connection());
    xcb_create_gc(connection(), context, root(), 0, nullptr);
    for (int y = 0; y < picture.height(); ++y)
        xcb_put_image(connection(), XCB_IMAGE_FORMAT_Z_PIXMAP, root(), context,
                      static_cast<uint16_t>(picture.width()), 1, static_cast<int16_t>(at.x()),
                      static_cast<int16_t>(at.y() + y), 0, 24,
                      static_cast<uint32_t>(picture.width() * 4), picture.constScanLine(y));
    xcb_free_gc(connection(), context);
    x11::sync();
}

// What the screen shows inside `area` now.
QImage capture(const QRect& area) {
    x11::sync();
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        connection(),
        xcb_get_image(connection(), XCB_IMAGE_FORMAT_Z_PIXMAP, root(),
                      static_cast<int16_t>(area.x()), static_cast<int16_t>(area.y()),
                      static_cast<uint16_t>(area.width()), static_cast<uint16_t>(area.height()),
                      ~0u),
        nullptr);
    if (!reply)
        return {};
    QImage image(area.size(), QImage::Format_RGB32);
    const auto* data = xcb_get_image_data(reply);
    for (int y = 0; y < area.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const auto* source = reinterpret_cast<const quint32*>(data) + y * area.width();
        for (int x = 0; x < area.width(); ++x)
            line[x] = source[x] | 0xFF000000;
    }
    std::free(reply);
    return image;
}

// Fills the whole root window with `colour` in one request.
void fillRoot(QRgb colour) {
    const xcb_screen_t* screen = x11::defaultRoot(connection());
    xcb_gcontext_t context = xcb_generate_id(connection());
    const uint32_t foreground = colour & 0xFFFFFF;
    xcb_create_gc(connection(), context, root(), XCB_GC_FOREGROUND, &foreground);
    const xcb_rectangle_t all{0, 0, screen->width_in_pixels, screen->height_in_pixels};
    xcb_poly_fill_rectangle(connection(), root(), context, 1, &all);
    xcb_free_gc(connection(), context);
    x11::sync();
}

// Whether the server still holds the pixmap `id`.
bool pixmapExists(uint32_t id) {
    xcb_generic_error_t* error = nullptr;
    xcb_get_geometry_reply_t* reply =
        xcb_get_geometry_reply(connection(), xcb_get_geometry(connection(), id), &error);
    std::free(error);
    std::free(reply);
    return reply != nullptr;
}

// Whether the window `id` exists and is mapped (with all its ancestors).
bool viewable(uint32_t id) {
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
        connection(), xcb_get_window_attributes(connection(), id), nullptr);
    const bool mapped = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return mapped;
}

// Whether the window `id` still exists on the server.
bool windowExists(uint32_t id) {
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
        connection(), xcb_get_window_attributes(connection(), id), nullptr);
    std::free(reply);
    return reply != nullptr;
}

// The rectangles of the input region of `window`.
int inputRectangles(uint32_t window) {
    xcb_shape_get_rectangles_reply_t* reply = xcb_shape_get_rectangles_reply(
        connection(), xcb_shape_get_rectangles(connection(), window, XCB_SHAPE_SK_INPUT), nullptr);
    const int count = reply ? reply->rectangles_len : -1;
    std::free(reply);
    return count;
}

QImage solid(QSize size, QRgb colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A window Qt never paints: whatever it shows comes from the server or from us.
// Whether `window` has the property `name`.
bool hasProperty(uint32_t window, const char* name) {
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection(),
        xcb_intern_atom(connection(), 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    if (!atom)
        return false;
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        connection(),
        xcb_get_property(connection(), 0, window, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1),
        nullptr);
    const bool has = property && property->type != XCB_ATOM_NONE;
    std::free(atom);
    std::free(property);
    return has;
}

std::unique_ptr<QWindow> unpaintedWindow(QScreen* screen, const QRect& geometry) {
    auto window = std::make_unique<QWindow>(screen);
    window->setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    window->setGeometry(geometry);
    window->create();
    return window;
}

// The part of the root window that `screens` cover together.
QRect desktopArea(const QList<QScreen*>& screens) {
    QRect desktop;
    for (QScreen* screen : screens)
        desktop |= screen->geometry();
    return desktop;
}

// Maps a window that nobody paints over each of `screens`, each showing its screen's frozen
// scene from `grabber`; answers them once each is exposed, or stops at one that is not.
std::vector<std::unique_ptr<QWindow>> mapOverFrozenScreens(ScreenGrabberX11& grabber,
                                                           const QList<QScreen*>& screens) {
    std::vector<std::unique_ptr<QWindow>> windows;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        windows.push_back(unpaintedWindow(screens[i], screens[i]->geometry()));
        grabber.showUnder(i, *windows.back());
        windows.back()->show();
        if (!QTest::qWaitForWindowExposed(windows.back().get())) {
            windows.pop_back();
            break;
        }
    }
    return windows;
}

} // namespace

class X11Test : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void frozenScenesShowUnderTheWindowsAsTheyMap();
    void aHeadStartIsTheScreensAsTheProgramStarted_data();
    void aHeadStartIsTheScreensAsTheProgramStarted();
    void aHeadStartIsLetGoOfWhenItIsOfNoUse();
    void earlyWindowsFreezeTheScreensUntilOursAreMapped();
    void anyOtherWindowOfOursTakesTheEarlyWindowsAway();
    void sharedPicturesGoToAndFromTheServerAsTheyAre();
    void aViewPutsItsOwnPixelsAndQtKeepsNoCopy();
    void aWindowOfAnotherDepthIsLeftToQt();
};

void X11Test::initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QCOMPARE(QGuiApplication::screens().size(), 2);
    QVERIFY(x11::sharedImagesOffered());
}

void X11Test::frozenScenesShowUnderTheWindowsAsTheyMap() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    const QRect desktop = desktopArea(screens);
    const QImage before = knownPicture(desktop.size(), 1);
    paintRoot(before);

    ScreenGrabberX11 grabber;
    grabber.freeze(screens);
    // The desktop changes after the snapshot and before any window of ours maps.
    paintRoot(solid(desktop.size(), qRgb(0x33, 0x66, 0x99)));

    const auto windows = mapOverFrozenScreens(grabber, screens);
    QCOMPARE(windows.size(), std::size_t(screens.size()));
    // Mapped and never painted by us: each shows its screen as it was at the snapshot.
    for (QScreen* screen : screens)
        QCOMPARE(capture(screen->geometry()), before.copy(screen->geometry()));

    const QList<QImage> images = grabber.takeImages();
    QCOMPARE(images.size(), screens.size());
    for (qsizetype i = 0; i < screens.size(); ++i) {
        QCOMPARE(images[i], before.copy(screens[i]->geometry()));
        QVERIFY(x11::isShared(images[i])); // read straight into memory the server reaches
    }
    // The server's copies are let go of; the windows keep showing theirs.
    for (QScreen* screen : screens)
        QCOMPARE(capture(screen->geometry()), before.copy(screen->geometry()));
}

void X11Test::aHeadStartIsTheScreensAsTheProgramStarted_data() {
    QTest::addColumn<bool>("stale");
    QTest::newRow("fresh: taken over, and shown under the windows") << false;
    QTest::newRow("older than its limit: the screens are copied again") << true;
}

void X11Test::aHeadStartIsTheScreensAsTheProgramStarted() {
    QFETCH(bool, stale);
    const QList<QScreen*> screens = QGuiApplication::screens();
    const QRect desktop = desktopArea(screens);
    const QImage atStart = knownPicture(desktop.size(), 2);
    paintRoot(atStart);

    auto headStart = x11::ScreenCopies::begin(); // a connection of its own, as before Qt starts
    QVERIFY(headStart);
    std::vector<uint32_t> copies;
    for (QScreen* screen : screens)
        copies.push_back(headStart->take({screen->geometry()}).at(0));
    // The desktop changes while Qt would be starting.
    fillRoot(qRgb(0x10, 0x80, 0x20));
    // Nothing slow comes between the head start and the freeze of a fresh one: the whole
    // desktop's picture is taken only where the copies are stale anyway.
    QImage atFreeze;
    if (stale) {
        QTest::qWait(x11::ScreenCopies::FreshForMs + 50);
        atFreeze = capture(desktop);
    }

    ScreenGrabberX11 grabber(std::move(headStart));
    grabber.freeze(screens);
    fillRoot(qRgb(0x99, 0x22, 0x44)); // after the freeze: never in it
    const QImage& expected = stale ? atFreeze : atStart;

    const auto windows = mapOverFrozenScreens(grabber, screens);
    QCOMPARE(windows.size(), std::size_t(screens.size()));
    // A copy made on the other connection shows under a window of Qt's.
    for (QScreen* screen : screens)
        QCOMPARE(capture(screen->geometry()), expected.copy(screen->geometry()));
    const QList<QImage> images = grabber.takeImages();
    QCOMPARE(images.size(), screens.size());
    for (qsizetype i = 0; i < screens.size(); ++i)
        QCOMPARE(images[i], expected.copy(screens[i]->geometry()));
    // Read, the early copies are let go of (a stale one at the freeze already); the windows
    // keep showing theirs.
    for (const uint32_t copy : copies)
        QTRY_VERIFY(!pixmapExists(copy)); // once the server has seen the connection close
    for (QScreen* screen : screens)
        QCOMPARE(capture(screen->geometry()), expected.copy(screen->geometry()));
}

void X11Test::aHeadStartIsLetGoOfWhenItIsOfNoUse() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    QList<QRect> areas;
    for (QScreen* screen : screens)
        areas.append(screen->geometry());

    auto headStart = x11::ScreenCopies::begin();
    QVERIFY(headStart);
    const std::vector<uint32_t> copies = headStart->take(areas);
    QCOMPARE(copies.size(), std::size_t(2)); // one per monitor
    for (const uint32_t copy : copies)
        QVERIFY(pixmapExists(copy));
    QCOMPARE(headStart->take({areas[1]}), std::vector<uint32_t>{copies[1]});
    // An area no monitor had (the screens changed meanwhile): nothing to take over.
    QVERIFY(headStart->take({areas[0].adjusted(0, 0, -1, 0)}).empty());
    QVERIFY(headStart->take({areas[0], QRect(0, 0, 8, 8)}).empty());

    // A run that shows a picture: its early windows keep the screens frozen until the
    // picture's windows are up, and go with the grabber at the latest.
    const std::vector<uint32_t> early = headStart->coverWindows();
    {
        ScreenGrabberX11 grabber(std::move(headStart));
        grabber.noSnapshotNeeded();
        for (const uint32_t window : early)
            QTRY_VERIFY(viewable(window)); // mapped on another connection: in its time
    }
    for (const uint32_t copy : copies)
        QTRY_VERIFY(!pixmapExists(copy)); // once the server has seen the connection close
    for (const uint32_t window : early)
        QVERIFY(!windowExists(window));
}

void X11Test::earlyWindowsFreezeTheScreensUntilOursAreMapped() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    const QRect desktop = desktopArea(screens);
    const QImage atStart = knownPicture(desktop.size(), 3);
    paintRoot(atStart);

    auto headStart = x11::ScreenCopies::begin();
    QVERIFY(headStart);
    const std::vector<uint32_t> early = headStart->coverWindows();
    QCOMPARE(early.size(), std::size_t(screens.size())); // one per monitor
    for (const uint32_t window : early) {
        QTRY_VERIFY(viewable(window));        // mapped on another connection: in its time
        QCOMPARE(inputRectangles(window), 0); // clicks go through to what is under it
    }
    // The desktop changes underneath: the screens stay as they were when the program started.
    fillRoot(qRgb(0x10, 0x80, 0x20));
    for (QScreen* screen : screens)
        QCOMPARE(capture(screen->geometry()), atStart.copy(screen->geometry()));

    ScreenGrabberX11 grabber(std::move(headStart));
    grabber.freeze(screens);
    std::vector<std::unique_ptr<QWindow>> windows;
    QList<QWindow*> ours;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        windows.push_back(unpaintedWindow(screens[i], screens[i]->geometry()));
        grabber.showUnder(i, *windows.back());
        ours.append(windows.back().get());
    }
    grabber.coveredBy(ours);
    QTest::qWait(50);
    // Ours not shown yet: the early windows stay.
    for (const uint32_t window : early)
        QVERIFY(viewable(window));
    for (const auto& window : windows)
        window->show();
    for (const uint32_t window : early)
        QTRY_VERIFY(!windowExists(window));
    // Ours are mapped by then, and show the same scene.
    for (const auto& window : windows)
        QVERIFY(viewable(static_cast<uint32_t>(window->winId())));
    for (QScreen* screen : screens)
        QCOMPARE(capture(screen->geometry()), atStart.copy(screen->geometry()));
    QCOMPARE(grabber.takeImages().size(), screens.size());
    for (QScreen* screen : screens)
        QCOMPARE(capture(screen->geometry()), atStart.copy(screen->geometry()));
}

void X11Test::anyOtherWindowOfOursTakesTheEarlyWindowsAway() {
    std::shared_ptr<x11::ScreenCopies> copies = x11::ScreenCopies::begin();
    QVERIFY(copies);
    const std::vector<uint32_t> early = copies->coverWindows();
    QVERIFY(!early.empty());
    x11::EarlyCoverHandOver handOver(copies);
    auto screenWindow = unpaintedWindow(QGuiApplication::primaryScreen(), QRect(0, 0, 100, 100));
    handOver.coveredBy({screenWindow.get()});
    QVERIFY(copies->covering());
    // A question, an error box or the menu, shown before the screen windows are mapped: a
    // window manager would stack it under the early windows, so they go before it maps.
    auto question = unpaintedWindow(QGuiApplication::primaryScreen(), QRect(10, 10, 50, 50));
    question->show();
    QVERIFY(!copies->covering());
    QVERIFY(handOver.done());
    for (const uint32_t window : early)
        QTRY_VERIFY(!windowExists(window)); // once the server has read the other connection
}

void X11Test::sharedPicturesGoToAndFromTheServerAsTheyAre() {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect place(100, 50, 300, 200);
    paintRoot(solid(place.size(), qRgb(0, 0, 0)), place.topLeft());
    auto window = unpaintedWindow(screen, place);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const auto id = static_cast<uint32_t>(window->winId());
    QVERIFY(x11::matchesScreen(id));

    QImage picture = x11::newSharedImage(place.size());
    QVERIFY(x11::isShared(picture));
    const QImage known = knownPicture(place.size(), 2);
    for (int y = 0; y < known.height(); ++y)
        std::memcpy(picture.scanLine(y), known.constScanLine(y), known.bytesPerLine());
    QVERIFY(x11::isShared(picture)); // written in place, not copied

    x11::put(id, picture, picture.rect(), QPoint(0, 0));
    QCOMPARE(capture(place), known);

    // A part of another picture goes where it is told; the rest stays.
    QImage other = x11::newSharedImage(QSize(120, 90));
    const QImage otherKnown = knownPicture(other.size(), 3);
    for (int y = 0; y < otherKnown.height(); ++y)
        std::memcpy(other.scanLine(y), otherKnown.constScanLine(y), otherKnown.bytesPerLine());
    const QRect part(10, 20, 50, 40);
    x11::put(id, other, part, QPoint(200, 100));
    QImage expected = known;
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x)
            expected.setPixel(200 + x, 100 + y, otherKnown.pixel(part.x() + x, part.y() + y));
    QCOMPARE(capture(place), expected);

    // Read back from the window into a shared picture.
    QImage readBack = x11::newSharedImage(QSize(60, 30));
    QVERIFY(x11::read(id, QPoint(190, 95), readBack));
    QCOMPARE(readBack, expected.copy(190, 95, 60, 30));

    x11::fillBlack(id, QRect(0, 0, 10, 10));
    QCOMPARE(capture(QRect(place.topLeft(), QSize(10, 10))), solid(QSize(10, 10), qRgb(0, 0, 0)));

    // A copy drawn on gets memory of its own, which the server does not reach.
    QImage copy = picture;
    copy.setPixel(0, 0, qRgb(1, 2, 3));
    QVERIFY(!x11::isShared(copy));
    QVERIFY(x11::isShared(picture));
    QVERIFY(!x11::isShared(known));
}

void X11Test::aViewPutsItsOwnPixelsAndQtKeepsNoCopy() {
    QScreen* other = QGuiApplication::screens().at(1);
    const QRect area = other->geometry();
    OtherScreenWindow window(other, DisplayPlatform::X11);
    window.prepare();
    window.showOnScreen();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.paintsWindowItself());
    // A window manager must not wait for frames Qt would confirm as it paints: it never paints
    // this window. (Qt's own windows offer that counter.)
    const auto id = static_cast<uint32_t>(window.winId());
    auto plain = unpaintedWindow(other, QRect(0, 0, 10, 10));
    QVERIFY(hasProperty(static_cast<uint32_t>(plain->winId()), "_NET_WM_SYNC_REQUEST_COUNTER"));
    QVERIFY(!hasProperty(id, "_NET_WM_SYNC_REQUEST_COUNTER"));
    plain.reset();

    const QImage scene = knownPicture(area.size(), 4);
    window.setScene(scene); // in memory of our own: moved to shared memory at the first put
    repaintTogether({window.present()});
    QCOMPARE(capture(area), scene);
    QVERIFY(x11::isShared(window.scene()));

    window.darken(loadPatterns().at(3));
    repaintTogether({window.present()});
    QCOMPARE(capture(area), window.scene());
    QVERIFY(window.scene() != scene);

    // Uncovered again after another window stood over it: the view answers the exposure.
    auto cover = unpaintedWindow(other, QRect(area.topLeft() + QPoint(20, 30), QSize(100, 80)));
    cover->show();
    QVERIFY(QTest::qWaitForWindowExposed(cover.get()));
    x11::fillBlack(static_cast<uint32_t>(cover->winId()), QRect(0, 0, 100, 80));
    cover->hide();
    QTRY_COMPARE(capture(area), window.scene());

    // Qt never painted the window, so it holds no screen-sized copy of it.
    QVERIFY(!window.backingStore() || window.backingStore()->size().isEmpty());

    repaintTogether({window.blackOut()});
    QCOMPARE(capture(area), solid(area.size(), qRgb(0, 0, 0)));
}

void X11Test::aWindowOfAnotherDepthIsLeftToQt() {
    // A window with an alpha channel: 32 bits deep on a 24-bit screen.
    QWindow window(QGuiApplication::primaryScreen());
    QSurfaceFormat withAlpha;
    withAlpha.setAlphaBufferSize(8);
    window.setFormat(withAlpha);
    window.setSurfaceType(QSurface::RasterSurface);
    window.setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    window.setGeometry(QRect(20, 20, 64, 48));
    window.create();
    x11::WindowPainter painter;
    painter.settle(window);
    QVERIFY(painter.paintsItself()); // the depth is asked only at the first put
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!x11::matchesScreen(static_cast<uint32_t>(window.winId())));

    Surface surface;
    surface.assign(knownPicture(QSize(64, 48), 5));
    QVERIFY(!painter.put(surface, QRect(0, 0, 64, 48), QRect(0, 0, 64, 48)));
    QVERIFY(!painter.paintsItself());         // from here on Qt paints the window
    QVERIFY(!x11::isShared(surface.image())); // nothing was moved for a put that cannot be
}

QTEST_MAIN(X11Test)
#include "tst_x11.moc"
