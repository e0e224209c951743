// The screen window with stand-in services: scene, commands, timer, fade, exit, pause, first run.
#include "../unit/PatternTable.h"
#include "WindowFixture.h"

#include "core/BuiltInTexts.h"
#include "core/Pattern.h"
#include "core/Settings.h"
#include "ui/DuskellApplication.h"
#include "ui/SurfaceView.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace duskell;
using namespace duskell::testing;

// Test data columns keep their values in QVariant, which must know the type. The macro has to
// stand outside any namespace and before the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(duskell::ExitAction)

namespace {

// The alpha byte is set because QImage::pixel reports opaque pixels with 0xFF there; plain 0 would
// not compare equal.
constexpr QRgb Black = 0xFF000000;

// The line is added after the stub's own text, and the key is written just as it is passed, so a
// test can also try other spellings such as "mess1".
QByteArray settingsWithMessage(const QByteArray& key, const QByteArray& message) {
    return QByteArray(Stub) + key + "=" + message + "\r\n";
}

bool writeImage(const QString& path, const QImage& image, const char* format) {
    return image.save(path, format);
}

// Eight different colours, laid out row by row, let a pixel on the screen tell which pixel of the
// picture it came from. For i = 5 the place is (1, 1) and the colour magenta.
QImage picture4x2() {
    QImage image(4, 2, QImage::Format_RGB32);
    const QRgb colours[8] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00,
                             0xFF00FFFF, 0xFFFF00FF, 0xFF808080, 0xFFFFFFFF};
    for (int i = 0; i < 8; ++i)
        image.setPixel(i % 4, i / 4, colours[i]);
    return image;
}

// One of the generated BMP pictures (tests/unit/make_bmp_cases.py).
QString generatedPicture(const QString& name) {
    return QStringLiteral(DUSKELL_BMP_CASES_DIR "/") + name;
}

} // namespace

// Each test builds its own WindowUnderTest, whose grabber and sessionExit stand in for the desktop
// and record what is asked of them. The fade is moved on by tick(form) and not by waiting for
// Timer1, so a count of ticks is exact. How far the fade has come is kept in the global Program,
// which create() sets up; a test therefore reads Program only after create().
class WindowTest : public QObject {
    Q_OBJECT
private slots:
    void snapshotIsFrozenPixelForPixel();
    void pictureFillsTheInsetRectangle_data();
    void pictureFillsTheInsetRectangle();
    void sceneThatCannotBePreparedEndsWithoutAFade();
    void unusablePictureGivesTheSnapshot_data();
    void unusablePictureGivesTheSnapshot();
    void pictureIsShownAsItsBytesSay_data();
    void pictureIsShownAsItsBytesSay();
    void menuHoldsTheVisibleCommandsOnly();
    void hiddenCommandRunsOneFadeStep();
    void activationEnablesTheTimerWithoutRestartingIt();
    void fadeAsksForTheExitAfterTheWholeMessage_data();
    void fadeAsksForTheExitAfterTheWholeMessage();
    void refusedExitWaitsAndResumingTriesOnceMore();
    void pendingExitIsAskedOnceUntilTheDesktopAnswers();
    void answerAfterTheUserStoppedChangesNothing();
    void windowsAskedOneByOneHaveOursOutOfTheWayAndEndIt_data();
    void windowsAskedOneByOneHaveOursOutOfTheWayAndEndIt();
    void pauseShowsTheLabelOnTheDisplayOnly();
    void pauseLabelGoesWithTheNextMessageStep();
    void pauseAndResumeNeitherRepeatNorSkip();
    void aClickIsALeftPressAndReleaseOverThePicture_data();
    void aClickIsALeftPressAndReleaseOverThePicture();
    void stopEndsWithoutAnyExit();
    void aboutBoxShowsTheTitleAndResumes();
    void firstRunAsksAndActsOnTheAnswer_data();
    void firstRunAsksAndActsOnTheAnswer();
    void unwritableStubIsReportedAndTheQuestionAskedAllTheSame_data();
    void unwritableStubIsReportedAndTheQuestionAskedAllTheSame();
    void firstRunNeverEndsTheSessionWithoutYes();
    void askedForTheQuestionComesBeforeTheFadeEveryRun_data();
    void askedForTheQuestionComesBeforeTheFadeEveryRun();
};

void WindowTest::snapshotIsFrozenPixelForPixel() {
    WindowUnderTest window({});
    window.create();
    TDuskellForm& form = window.form();
    QVERIFY(!form.creationFailed());
    QVERIFY(form.isVisible() && form.Image1->isVisible());
    QCOMPARE(window.grabber.grabs, 1);
    const QImage expected = desktopPicture(QSize(Program.ScreenWidth, Program.ScreenHeight));
    // The display and the working copy ImageTmp start out as the same picture. Later steps darken
    // the working copy and bring the result to the display, so a difference here would show up as
    // a jump in the first step.
    QCOMPARE(form.Image1->surface().image(), expected);
    QCOMPARE(form.ImageTmp.image(), expected);
    QCOMPARE(form.Brushes.size(), std::size_t(PatternCount));
    // No arguments: shut down with the fourth message.
    QCOMPARE(Program.ExitMode, 1);
    QCOMPARE(Program.ActiveMessage, QByteArray("See you... "));
}

void WindowTest::pictureFillsTheInsetRectangle_data() {
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<int>("quality");
    // The lossless types show the very pixels of the BMP; each is named .bmp, as the content
    // decides.
    QTest::newRow("BMP") << QByteArray("BMP") << -1;
    QTest::newRow("PNG") << QByteArray("PNG") << -1;
    // At quality 100 Qt writes WebP without loss. Any lower value would change the pixels and
    // break the exact comparison, while -1 in the other rows leaves the choice to Qt.
    QTest::newRow("WebP, lossless") << QByteArray("WEBP") << 100;
}

void WindowTest::pictureFillsTheInsetRectangle() {
    QFETCH(QByteArray, format);
    QFETCH(int, quality);
    // The blanks around the name belong to the test: the file is saved as "picture.bmp", so it is
    // found only if they are cut off. The leading "2" is the mode, checked at the end as log off.
    WindowUnderTest window({"2", "  picture.bmp "}, Stub);
    QVERIFY(picture4x2().save(window.path("picture.bmp"), format.constData(), quality));
    // The argument is a relative name, so it is looked up in the current folder. This has to come
    // after the picture is saved and before create(), which loads it.
    QDir::setCurrent(window.path(QString()));
    window.create();
    const QImage& shown = window.form().Image1->surface().image();
    // A usable picture takes the place of the snapshot, so the desktop must not have been grabbed
    // at all.
    QCOMPARE(window.grabber.grabs, 0);
    QCOMPARE(window.form().ImageTmp.image(), shown);

    const int w = Program.ScreenWidth, h = Program.ScreenHeight, m = 100;
    const QImage source = picture4x2();
    // The offscreen screen is 800x800: the 4x2 picture fills (100, 100)-(699, 699), each of its
    // pixels a block of 150x300 screen pixels.
    QCOMPARE(QSize(w, h), QSize(800, 800));
    // The inset is 800 - 2 * 100 = 600 pixels wide, so the four columns change at 100 + 150 = 250,
    // then at 400 and 550. The two rows of 300 change at 400.
    const auto column = [](int x) {
        return x < 250 ? 0 : x < 400 ? 1 : x < 550 ? 2 : 3;
    };
    const auto row = [](int y) {
        return y < 400 ? 0 : 1;
    };
    // This grid is a sample and can step over an edge: y goes from 399 to 406 and misses 400. The
    // boundaries and corners are therefore compared one by one below.
    for (int y = 0; y < h; y += 7) {
        for (int x = 0; x < w; x += 5) {
            const bool inside = x >= m && x < w - m && y >= m && y < h - m;
            const QRgb expected = inside ? source.pixel(column(x), row(y)) : Black;
            QCOMPARE(shown.pixel(x, y), expected);
        }
    }
    // Either side of each boundary between the picture's pixels.
    for (const int x : {249, 250, 399, 400, 549, 550})
        for (const int y : {399, 400})
            QCOMPARE(shown.pixel(x, y), source.pixel(column(x), row(y)));
    // The corners of the inset rectangle, exactly.
    QCOMPARE(shown.pixel(m, m), source.pixel(0, 0));
    QCOMPARE(shown.pixel(m - 1, m), Black);
    // With a margin of 100 the last pixel inside is (699, 699). One step further right or down is
    // black again, which catches a rectangle that is one pixel too large.
    QCOMPARE(shown.pixel(w - m - 1, h - m - 1), source.pixel(3, 1));
    QCOMPARE(shown.pixel(w - m, h - m - 1), Black);
    QCOMPARE(shown.pixel(w - m - 1, h - m), Black);
    QCOMPARE(Program.ExitMode, 0); // argument 2: log off
}

void WindowTest::sceneThatCannotBePreparedEndsWithoutAFade() {
    WindowUnderTest window({}, Stub);
    // The refusal must be set before create(), as the snapshot is taken in there.
    window.grabber.refuse = true;
    QString shown;
    // The handler is set up before create() because the message box opens inside that call and
    // holds it until it is answered.
    answerNextDialog([&](QMessageBox& box) {
        shown = box.text();
        box.accept();
    });
    window.create();
    QVERIFY(window.form().creationFailed());
    QVERIFY2(shown.contains(QLatin1String("refused the snapshot")), qPrintable(shown));
    QVERIFY(!window.form().isVisible());
    QVERIFY(!window.form().Timer1->isActive());
    // A scene that failed must not lead to the end of the session: the window stays hidden, the
    // timer stays off and nothing is asked of the desktop.
    QVERIFY(window.sessionExit.requests.empty());
}

// Where a test picture comes from: a format Qt writes, a generated BMP, or a special file.
struct PictureSource {
    QByteArray format; // Qt image format to write picture4x2() in; empty: see below
    QString generated; // a file of the generated BMP pictures
    bool fifo = false; // a FIFO nobody writes to
};
// This makes the struct usable as a test data column. It has to follow the full definition, as
// QVariant needs to copy the type.
Q_DECLARE_METATYPE(PictureSource)

void WindowTest::unusablePictureGivesTheSnapshot_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<PictureSource>("source"); // all empty: no file at all
    QTest::addColumn<QByteArray>("argument");  // the picture argument; empty: fileName
    QTest::newRow("missing") << "missing.bmp" << PictureSource{} << QByteArray();
    QTest::newRow("GIF named .bmp")
        << "anim.bmp" << PictureSource{{}, "gif-named-bmp.bmp", false} << QByteArray();
    // The argument "X" differs from the file's name "X.bmp", so the row would show the picture if
    // a suffix were added to a name that is not found.
    QTest::newRow("no suffix guessed: X names no file, X.bmp exists")
        << "X.bmp" << PictureSource{{}, "pal8.bmp", false} << QByteArray("X");
    QTest::newRow("header claims 11000x11000 in 1 KB")
        << "huge.bmp" << PictureSource{{}, "huge-header-small-file.bmp", false} << QByteArray();
    QTest::newRow("a FIFO does not block")
        << "fifo.bmp" << PictureSource{{}, {}, true} << QByteArray();
}

void WindowTest::unusablePictureGivesTheSnapshot() {
    QFETCH(QString, fileName);
    QFETCH(PictureSource, source);
    QFETCH(QByteArray, argument);
    // The settings name a good picture: a failing picture on the command line still wins.
    WindowUnderTest window({"0", argument.isEmpty() ? QFile::encodeName(fileName) : argument},
                           QByteArray(QByteArray(Stub) + "IMG0=good.bmp\r\n").constData());
    // good.bmp can be read, so falling back to the settings would be possible here. The single
    // grab checked below proves that it does not happen.
    QVERIFY(writeImage(window.path("good.bmp"), picture4x2(), "BMP"));
    if (!source.format.isEmpty())
        QVERIFY(writeImage(window.path(fileName), picture4x2(), source.format.constData()));
    if (!source.generated.isEmpty())
        QVERIFY(QFile::copy(generatedPicture(source.generated), window.path(fileName)));
    // Opening a FIFO for reading normally waits until someone opens it for writing, and nobody
    // does here. If the picture were opened that way, create() would not return.
    if (source.fifo)
        QCOMPARE(::mkfifo(QFile::encodeName(window.path(fileName)).constData(), 0600), 0);
    QDir::setCurrent(window.path(QString()));
    window.create();
    QCOMPARE(window.grabber.grabs, 1);
    QCOMPARE(window.form().Image1->surface().image(),
             desktopPicture(QSize(Program.ScreenWidth, Program.ScreenHeight)));
}

void WindowTest::pictureIsShownAsItsBytesSay_data() {
    QTest::addColumn<QString>("generated");
    QTest::addColumn<QByteArray>("name");
    // The same odd bytes are tried on both ways in, since the command line and the settings file
    // are read by different means.
    QTest::addColumn<bool>("fromSettings"); // named by IMG2 rather than the argument
    // 5- and 6-bit channels reach 255: the picture's first pixel is white, not 248 grey.
    QTest::newRow("16-bit 5-6-5") << "rgb16-565.bmp" << QByteArray("p.bmp") << false;
    QTest::newRow("16-bit 5-5-5") << "rgb16-555.bmp" << QByteArray("p.bmp") << false;
    // The rows the file lacks (the top ones, stored last) are black, every time.
    QTest::newRow("cut file") << "rgb24-cut-mid-row.bmp" << QByteArray("p.bmp") << false;
    QTest::newRow("RLE data cut") << "rle8-cut.bmp" << QByteArray("p.bmp") << false;
    // The path goes to open() as the bytes it was given.
    QTest::newRow("argument not valid UTF-8")
        << "pal8.bmp" << QByteArray("caf\xE9 \xFF.bmp") << false;
    QTest::newRow("IMG2 not valid UTF-8") << "pal8.bmp" << QByteArray("caf\xE9 \xFF.bmp") << true;
}

void WindowTest::pictureIsShownAsItsBytesSay() {
    QFETCH(QString, generated);
    QFETCH(QByteArray, name);
    QFETCH(bool, fromSettings);
    // The IMG2 line is there in both cases but is left empty when the argument names the picture.
    // Mode 2 picks slot 2, so with fromSettings set this is the line that counts.
    const QByteArray settings = QByteArray(Stub) + "IMG2=" + (fromSettings ? name : "") + "\r\n";
    WindowUnderTest window(fromSettings ? QList<Text>{"2"} : QList<Text>{"2", name},
                           settings.constData());
    // The path is put together as bytes. A name such as caf\xE9 \xFF.bmp is not valid UTF-8 and
    // would not survive the way through a QString, which is also why the file is written with
    // fopen and not with QFile.
    const QByteArray path = QFile::encodeName(window.path(QString())) + '/' + name;
    const QByteArray bytes = [&] {
        QFile file(generatedPicture(generated));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    FILE* out = std::fopen(path.constData(), "wb");
    QVERIFY(out &&
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out) == size_t(bytes.size()));
    std::fclose(out);
    // A failing QCOMPARE returns from the function at once, so the guard sees to it that the file
    // is removed on that way out too, by the same raw bytes it was made with.
    const auto removeFile = qScopeGuard([&] { ::unlink(path.constData()); });
    QDir::setCurrent(window.path(QString()));
    window.create();
    QCOMPARE(window.grabber.grabs, 0);

    // The reference is the .ppm file of the same base name, which holds the pixels the BMP should
    // give. It is brought to RGB32 so that pixel() yields opaque values like those of the display.
    const QImage expected =
        QImage(QString(generatedPicture(generated)).replace(QLatin1String(".bmp"), ".ppm"), "PPM")
            .convertToFormat(QImage::Format_RGB32);
    // A reference that is missing or unreadable gives a null image. It has to be caught here,
    // before its width and height are used for the corner positions.
    QVERIFY(!expected.isNull());
    const QImage& shown = window.form().Image1->surface().image();
    const int w = Program.ScreenWidth, h = Program.ScreenHeight, m = 100;
    const int ew = expected.width(), eh = expected.height();
    // The four corners of the inset rectangle show the picture's four corners.
    QCOMPARE(shown.pixel(m, m), expected.pixel(0, 0));
    QCOMPARE(shown.pixel(w - m - 1, m), expected.pixel(ew - 1, 0));
    QCOMPARE(shown.pixel(m, h - m - 1), expected.pixel(0, eh - 1));
    QCOMPARE(shown.pixel(w - m - 1, h - m - 1), expected.pixel(ew - 1, eh - 1));
}

void WindowTest::menuHoldsTheVisibleCommandsOnly() {
    WindowUnderTest window({}, Stub);
    window.create();
    TDuskellForm& form = window.form();
    const QList<QAction*> menu = form.Pop->actions();
    // The list is compared as a whole, so the order counts, and an extra entry fails the test as
    // well as a missing one.
    QCOMPARE(menu, (QList<QAction*>{form.pomTitle, form.pomReSatrt, form.pomClose}));
    QCOMPARE(form.pomTitle->text(), QStringLiteral("<<< Duskell >>>"));
    QCOMPARE(form.pomReSatrt->text(), QStringLiteral("Resume"));
    QCOMPARE(form.pomClose->text(), QStringLiteral("Stop"));
    QCOMPARE(form.pomReSatrt->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    QCOMPARE(form.pomClose->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    // These commands still exist as actions although the menu does not list them; the tests below
    // run two of them through invoke().
    for (QAction* hidden : {form.pomFadeToBlack, form.pomQuitWin, form.pomLoadIni, form.pomSaveIni})
        QVERIFY(!hidden->isVisible());
    QCOMPARE(form.windowTitle(), QStringLiteral("Duskell"));
}

void WindowTest::hiddenCommandRunsOneFadeStep() {
    WindowUnderTest window({}, Stub);
    window.create();
    TDuskellForm& form = window.form();
    // This is a copy and not a reference: the step changes ImageTmp, and the picture from before
    // it is needed to tell which pixels were kept.
    const QImage frozen = form.ImageTmp.image();
    form.invoke(form.pomFadeToBlack);
    QCOMPARE(Program.FadeStep, 1);
    const QImage& shown = form.Image1->surface().image();
    QCOMPARE(shown, form.ImageTmp.image());
    // The first step uses pattern 0. Where it keeps a pixel the old colour must still be there,
    // and everywhere else black.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            QCOMPARE(shown.pixel(x, y), patternKeeps(0, x, y) ? frozen.pixel(x, y) : Black);
}

void WindowTest::activationEnablesTheTimerWithoutRestartingIt() {
    WindowUnderTest window({}, Stub);
    window.create();
    TDuskellForm& form = window.form();
    // create() alone does not start the fade; the timer waits for the window's activation.
    QVERIFY(!form.Timer1->isActive());
    form.FormActivate();
    QVERIFY(form.Timer1->isActive());
    QCOMPARE(form.Timer1->interval(), 300);
    // About 180 of the 300 ms are left after this wait. A restart would put the remaining time
    // back to about 300, above the value read here, and the comparison below would fail. Without
    // the wait the two could hardly be told apart.
    QTest::qWait(120);
    const int before = form.Timer1->remainingTime();
    form.pomReSatrt->trigger(); // Ctrl+R while running
    form.FormActivate();
    QVERIFY(form.Timer1->remainingTime() <= before);
    // Stopped by hand, so that no real timeout comes while the test is being cleaned up.
    form.Timer1->stop();
}

void WindowTest::fadeAsksForTheExitAfterTheWholeMessage_data() {
    QTest::addColumn<QByteArray>("argument");
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<ExitAction>("action");
    // The exit tick is 8 darkening steps, one step for each byte of the message, and one more that
    // asks. "Bye" gives 8 + 3 + 1 = 12, the 12-byte default 21, and "See you... " with its 11
    // bytes 20. Bytes count and not characters, which matters for the Japanese row.
    QTest::addColumn<int>("exitTick");
    // The null argument stands for no argument at all, which is not the same as an empty one; the
    // test turns it into an empty list.
    QTest::newRow("none: See you")
        << QByteArray() << QByteArray(Stub) << ExitAction::ShutDown << 20;
    QTest::newRow("0: Japanese default, 12 bytes")
        << QByteArray("0") << QByteArray(Stub) << ExitAction::ShutDown << 21;
    // The key is written "mess1" in small letters, so the row also shows that the case of a key
    // does not matter.
    QTest::newRow("1: restart, own message")
        << QByteArray("1") << settingsWithMessage("mess1", "Bye") << ExitAction::Restart << 12;
    QTest::newRow("2: log off") << QByteArray("2") << QByteArray(Stub) << ExitAction::LogOff << 20;
}

void WindowTest::fadeAsksForTheExitAfterTheWholeMessage() {
    QFETCH(QByteArray, argument);
    QFETCH(QByteArray, settings);
    QFETCH(ExitAction, action);
    QFETCH(int, exitTick);
    WindowUnderTest window(argument.isNull() ? QList<Text>{} : QList<Text>{argument},
                           settings.constData());
    window.create();
    TDuskellForm& form = window.form();
    form.FormActivate();
    // Every tick before the last is checked on its own, so a request that comes early is reported
    // with the tick it came at.
    for (int t = 1; t < exitTick; ++t) {
        tick(form);
        QVERIFY2(window.sessionExit.requests.empty(), qPrintable(QString::number(t)));
    }
    QVERIFY(form.Timer1->isActive());
    tick(form);
    // Comparing the whole list proves both the action and that it was asked for exactly once.
    QCOMPARE(window.sessionExit.requests, std::vector<ExitAction>{action});
    QVERIFY(!form.Timer1->isActive());
    QVERIFY(!form.isVisible()); // accepted: the window closed
}

void WindowTest::refusedExitWaitsAndResumingTriesOnceMore() {
    WindowUnderTest window({"1"}, settingsWithMessage("MESS1", "Hi").constData());
    window.create();
    TDuskellForm& form = window.form();
    window.sessionExit.answerAtOnce = false;
    form.FormActivate();
    for (int t = 1; t <= 11; ++t)
        tick(form);
    QCOMPARE(window.sessionExit.requests, std::vector<ExitAction>{ExitAction::Restart});
    QVERIFY(form.isVisible());
    // The timer stops after the request, so a refused exit is not asked for again and again by
    // itself. It takes the user to resume.
    QVERIFY(!form.Timer1->isActive());
    const QImage finalFrame = form.Image1->surface().image();
    QCOMPARE(finalFrame.pixel(0, 0), Black);

    form.pomReSatrt->trigger();
    QVERIFY(form.Timer1->isActive());
    // One tick is enough for the second request, because the fade is already at its end and
    // nothing is drawn again.
    tick(form);
    QCOMPARE(window.sessionExit.requests,
             (std::vector<ExitAction>{ExitAction::Restart, ExitAction::Restart}));
    QVERIFY(!form.Timer1->isActive());
    QCOMPARE(form.Image1->surface().image(), finalFrame); // the whole message still stands
}

void WindowTest::pendingExitIsAskedOnceUntilTheDesktopAnswers() {
    WindowUnderTest window({"2"}, settingsWithMessage("MESS2", "Hi").constData());
    window.create();
    TDuskellForm& form = window.form();
    // Without a value nothing is answered until the test calls answer(), as with a desktop that
    // first asks its user.
    window.sessionExit.answerAtOnce.reset(); // the desktop takes its time
    form.FormActivate();
    for (int t = 1; t <= 11; ++t)
        tick(form);
    // The list is compared with this one again after the pause and resume, so a second request
    // sent in the meantime would show as a longer list.
    const std::vector<ExitAction> once{ExitAction::LogOff};
    QCOMPARE(window.sessionExit.requests, once);
    QVERIFY(form.isVisible());
    QVERIFY(!form.Timer1->isActive());
    const QImage finalFrame = form.Image1->surface().image();

    // Still responsive: pause and resume work, and resuming sends no second request while
    // the first one waits.
    form.PopPopup();
    QVERIFY(!form.Timer1->isActive());
    form.pomReSatrt->trigger();
    QVERIFY(form.Timer1->isActive());
    tick(form);
    QCOMPARE(window.sessionExit.requests, once);
    // The resumed timer ran for one tick, found the request still waiting and stopped again.
    QVERIFY(!form.Timer1->isActive());
    QCOMPARE(form.Image1->surface().image(), finalFrame);

    // A late refusal leaves the window; resuming then tries exactly once more.
    window.sessionExit.answer(false);
    QVERIFY(form.isVisible());
    // The refusal has cleared the waiting request, so the first of the two ticks asks again. The
    // second finds a new request waiting and adds nothing, which makes two in all.
    form.pomReSatrt->trigger();
    tick(form);
    tick(form);
    QCOMPARE(window.sessionExit.requests,
             (std::vector<ExitAction>{ExitAction::LogOff, ExitAction::LogOff}));
    // A late acceptance closes it.
    window.sessionExit.answer(true);
    QVERIFY(!form.isVisible());
}

void WindowTest::answerAfterTheUserStoppedChangesNothing() {
    WindowUnderTest window({}, settingsWithMessage("MESS3", "A").constData());
    window.create();
    TDuskellForm& form = window.form();
    window.sessionExit.answerAtOnce.reset();
    form.FormActivate();
    // "A" is one byte, so the request goes out at tick 8 + 1 + 1 = 10 and is still unanswered when
    // Ctrl+Z stops the program.
    for (int t = 1; t <= 10; ++t)
        tick(form);
    QCOMPARE(window.sessionExit.requests.size(), std::size_t(1));
    QTest::keyClick(&form, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(!form.isVisible());
    window.sessionExit.answer(false); // no crash, nothing asked again
    tick(form);
    QCOMPARE(window.sessionExit.requests.size(), std::size_t(1));
}

namespace {
// Counts the close events a widget gets.
struct CloseCounter : QObject {
    // The counter watches from outside through an event filter. As a QObject it leaves the widget
    // by itself when it is destroyed, so it may live shorter than the window.
    explicit CloseCounter(QWidget& widget) { widget.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close)
            ++count;
        // Returning false lets the event go on to the widget; true would swallow it and the window
        // would not close.
        return false;
    }
    int count = 0;
};
} // namespace

// Where the session exit asks the desktop's windows itself, ours leave the screen first (they
// would hide the questions), and whatever the answer the program is over: a refusal brings no
// black screen back, and nothing is asked again.
void WindowTest::windowsAskedOneByOneHaveOursOutOfTheWayAndEndIt_data() {
    // Both rows expect the same outcome, as the answer must make no difference once the windows
    // have been asked.
    QTest::addColumn<bool>("accepted");
    QTest::newRow("every window closed") << true;
    QTest::newRow("a window refused") << false;
}

void WindowTest::windowsAskedOneByOneHaveOursOutOfTheWayAndEndIt() {
    QFETCH(bool, accepted);
    WindowUnderTest window({"0"}, settingsWithMessage("MESS0", "Hi").constData());
    window.create();
    TDuskellForm& form = window.form();
    window.sessionExit.answerAtOnce.reset();
    form.FormActivate();
    for (int t = 1; t <= 11; ++t)
        tick(form);
    QCOMPARE(window.sessionExit.requests, std::vector<ExitAction>{ExitAction::ShutDown});
    QVERIFY(form.isVisible());
    // The window hands this function over together with the request. The test calls it as the
    // session exit would, just before it turns to the other windows.
    QVERIFY(window.sessionExit.madeWay);
    window.sessionExit.madeWay();
    // Making way hides the window but does not end the program: the answer is still to come, and
    // the close event is counted only from then on.
    QVERIFY(!form.isVisible());
    CloseCounter closes(form);
    window.sessionExit.answer(accepted);
    // The window is hidden already, so isVisible() cannot show that it was closed. The close event
    // can, and it must come once for either answer.
    QCOMPARE(closes.count, 1); // the window closes, which ends the program
    QVERIFY(!form.isVisible());
    // Resuming and a late tick are tried after the end, since either could bring the window back
    // or send a second request.
    form.pomReSatrt->trigger();
    tick(form);
    QVERIFY(!form.isVisible());
    QCOMPARE(window.sessionExit.requests.size(), std::size_t(1));
}

void WindowTest::pauseShowsTheLabelOnTheDisplayOnly() {
    WindowUnderTest window({}, Stub);
    window.create();
    TDuskellForm& form = window.form();
    form.FormActivate();
    tick(form);
    // A copy from before the pause. The label must not get into ImageTmp, as the next steps build
    // on it and would carry the label along.
    const QImage working = form.ImageTmp.image();
    form.PopPopup();
    QVERIFY(!form.Timer1->isActive());
    QCOMPARE(form.ImageTmp.image(), working);
    const QImage& shown = form.Image1->surface().image();
    // The label's box begins at (10, 10), so this pixel is its white corner and (9, 9), checked
    // below, still belongs to the scene.
    QCOMPARE(shown.pixel(10, 10), 0xFFFFFFFFu); // opaque white behind the letters
    // Letter edges are blended, so the test counts clearly red pixels and asks for more than 20 of
    // them instead of comparing a drawn text, which would depend on the font.
    int red = 0;
    for (int y = 10; y < 40; ++y)
        for (int x = 10; x < 200; ++x)
            red += qRed(shown.pixel(x, y)) > 200 && qGreen(shown.pixel(x, y)) < 80;
    QVERIFY(red > 20);
    QCOMPARE(shown.pixel(9, 9), working.pixel(9, 9));
    // The next fade step overwrites the whole display.
    tick(form);
    QCOMPARE(form.Image1->surface().image(), form.ImageTmp.image());
}

void WindowTest::pauseLabelGoesWithTheNextMessageStep() {
    // Message steps copy only what changed to the display; the label must go all the same,
    // also when the step draws nothing new (the whole message, after a refused exit).
    WindowUnderTest window({}, settingsWithMessage("MESS3", "Hi").constData());
    window.create();
    TDuskellForm& form = window.form();
    window.sessionExit.answerAtOnce = false;
    form.FormActivate();
    // Held by reference, so it follows the display through the steps; a copy would keep the first
    // frame.
    const QImage& shown = form.Image1->surface().image();
    for (int t = 1; t <= 11; ++t) {
        tick(form);
        // Tick 9 draws the "H" and tick 11 asks for the exit, so these are a pause in the middle
        // of the message and one after its end. After tick 9 the loop goes on, and it is tick 10
        // that must have removed the label.
        if (t == 9 || t == 11) {
            form.PopPopup();
            // Makes sure the label really was drawn; otherwise the comparison below would prove
            // nothing.
            QVERIFY(shown != form.ImageTmp.image());
            form.pomReSatrt->trigger();
            if (t == 11) // refused: the timer stopped, resuming asks once more
                tick(form);
            else
                continue;
        }
        // After a refusal the note stands under the message; nothing else differs.
        QCOMPARE(form.refusalNote().isEmpty(), t < 11);
        QCOMPARE(displayBeneathNote(form), form.ImageTmp.image());
    }
    // One request comes from tick 11 and the other from the extra tick after resuming.
    QCOMPARE(window.sessionExit.requests,
             (std::vector<ExitAction>{ExitAction::ShutDown, ExitAction::ShutDown}));
    form.Timer1->stop();
}

void WindowTest::pauseAndResumeNeitherRepeatNorSkip() {
    WindowUnderTest window({}, settingsWithMessage("MESS3", "ABC").constData());
    window.create();
    TDuskellForm& form = window.form();
    form.FormActivate();
    for (int t = 1; t <= 8; ++t) {
        tick(form);
        form.PopPopup();
        // Pausing must leave the step count alone: after t ticks it is t, however often the fade
        // was held in between.
        QCOMPARE(Program.FadeStep, t);
        emit form.Image1->clicked(); // a left click on the picture resumes
        QVERIFY(form.Timer1->isActive());
    }
    // After the eighth pattern four of every 64 pixels keep their colour.
    const QImage& working = form.ImageTmp.image();
    const QImage frozen = desktopPicture(working.size());
    // The pair stands for the two outcomes of the eighth pattern: (3, 2) is still in the desktop's
    // colour while its neighbour (2, 2) is black.
    QCOMPARE(working.pixel(3, 2), frozen.pixel(3, 2));
    QCOMPARE(working.pixel(2, 2), Black);
    // The ninth tick draws the "A". It gets a pause of its own, resumed through the menu, because
    // from here on the steps draw the message and no longer darken.
    tick(form);
    form.PopPopup();
    form.pomReSatrt->trigger();
    QCOMPARE(Program.FadeStep, 9);
    tick(form);
    tick(form); // the third and last byte
    QVERIFY(window.sessionExit.requests.empty());
    // The twelfth tick, 8 + 3 + 1, asks. Had a pause repeated a step the request would come later,
    // and had one been skipped it would have come before the check above.
    tick(form);
    QCOMPARE(window.sessionExit.requests.size(), std::size_t(1));
}

void WindowTest::aClickIsALeftPressAndReleaseOverThePicture_data() {
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QPoint>("releasedAt"); // on the picture; pressed at (50, 30)
    QTest::addColumn<bool>("resumes");
    QTest::newRow("left, released over the picture") << Qt::LeftButton << QPoint(60, 40) << true;
    QTest::newRow("left, released off it") << Qt::LeftButton << QPoint(-5, 40) << false;
    QTest::newRow("another button") << Qt::MiddleButton << QPoint(60, 40) << false;
}

void WindowTest::aClickIsALeftPressAndReleaseOverThePicture() {
    QFETCH(Qt::MouseButton, button);
    QFETCH(QPoint, releasedAt);
    QFETCH(bool, resumes);
    WindowUnderTest window({}, Stub);
    window.create();
    TDuskellForm& form = window.form();
    // The window has not been activated, so the timer is off and its start can only come from the
    // click.
    QVERIFY(!form.Timer1->isActive());
    QTest::mousePress(form.Image1, button, {}, QPoint(50, 30));
    QVERIFY(!form.Timer1->isActive()); // a press alone is no click
    // The release goes to the same widget even for the point (-5, 40), which lies left of it. The
    // picture itself must see that the button came up outside.
    QTest::mouseRelease(form.Image1, button, {}, releasedAt);
    QCOMPARE(form.Timer1->isActive(), resumes);
    // A release with no press before it is no click either.
    form.Timer1->stop();
    QTest::mouseRelease(form.Image1, Qt::LeftButton, {}, QPoint(60, 40));
    QVERIFY(!form.Timer1->isActive());
}

void WindowTest::stopEndsWithoutAnyExit() {
    WindowUnderTest window({}, settingsWithMessage("MESS3", "A").constData());
    window.create();
    TDuskellForm& form = window.form();
    form.FormActivate();
    // Nine ticks draw the whole one-byte message, and the tenth would ask for the exit. The stop
    // comes at the last moment that it still can.
    for (int t = 1; t <= 9; ++t)
        tick(form);
    QTest::keyClick(&form, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(!form.isVisible());
    QVERIFY(!form.Timer1->isActive());
    tick(form); // even a late tick asks for nothing once stopped
    QVERIFY(window.sessionExit.requests.empty());
}

void WindowTest::aboutBoxShowsTheTitleAndResumes() {
    WindowUnderTest window({}, Stub);
    window.create();
    TDuskellForm& form = window.form();
    form.PopPopup();
    QVERIFY(!form.Timer1->isActive());
    QString caption, text;
    int buttons = 0;
    // Starts with an icon the box should not have, so that a handler that did not run fails the
    // check for NoIcon.
    QMessageBox::Icon icon = QMessageBox::Warning;
    bool pausedWhileOpen = false;
    // trigger() returns only when the box is closed, so the handler has to be waiting beforehand.
    // What it saw is kept in the variables above and compared after the call.
    answerNextDialog([&](QMessageBox& box) {
        caption = box.windowTitle();
        text = box.text();
        icon = box.icon();
        buttons = int(box.buttons().size());
        // Read while the box is open. After OK the timer runs again, and the pause could no longer
        // be seen.
        pausedWhileOpen = !form.Timer1->isActive();
        box.accept();
    });
    form.pomTitle->trigger();
    QCOMPARE(caption, QStringLiteral("<<Duskell>> Ver. 0.02"));
    QCOMPARE(text, texts::aboutText());
    QVERIFY(
        text.startsWith(QStringLiteral("A little program that shuts down your computer!\n\n\t")));
    QCOMPARE(icon, QMessageBox::NoIcon);
    QCOMPARE(buttons, 1);
    QVERIFY(pausedWhileOpen);
    QVERIFY(form.Timer1->isActive()); // OK resumes
    form.Timer1->stop();
}

void WindowTest::firstRunAsksAndActsOnTheAnswer_data() {
    QTest::addColumn<QByteArray>("argument");
    QTest::addColumn<QString>("answer"); // "yes", "escape", "abort", or "closed"
    QTest::addColumn<bool>("goesOn");
    QTest::addColumn<ExitAction>("named"); // the action the question names
    QTest::newRow("yes, shut down") << QByteArray() << "yes" << true << ExitAction::ShutDown;
    QTest::newRow("Esc answers nothing, then yes")
        << QByteArray("0") << "escape" << true << ExitAction::ShutDown;
    QTest::newRow("abort, restart") << QByteArray("1") << "abort" << false << ExitAction::Restart;
    QTest::newRow("closed another way, log off")
        << QByteArray("2") << "closed" << false << ExitAction::LogOff;
}

void WindowTest::firstRunAsksAndActsOnTheAnswer() {
    QFETCH(QByteArray, argument);
    QFETCH(QString, answer);
    QFETCH(bool, goesOn);
    QFETCH(ExitAction, named);
    const QList<Text> arguments = argument.isNull() ? QList<Text>{} : QList<Text>{argument};
    WindowUnderTest window(arguments, nullptr);
    window.create();
    TDuskellForm& form = window.form();
    QVERIFY(Program.FirstRun);
    // create() only notes that the file is missing. The stub is written at the first tick, along
    // with the question.
    QVERIFY(!QFile::exists(window.settingsPath()));

    QString shownText;
    QStringList buttons;
    QString defaultButton;
    answerNextDialog([&](QMessageBox& box) {
        shownText = box.text();
        // The ampersand marks the shortcut letter and may be put in by Qt or the desktop's style,
        // so it is taken out before the texts are compared.
        for (QAbstractButton* b : box.buttons())
            buttons << b->text().remove(QLatin1Char('&'));
        if (box.defaultButton())
            defaultButton = box.defaultButton()->text().remove(QLatin1Char('&'));
        if (answer == QLatin1String("escape")) {
            QTest::keyClick(&box, Qt::Key_Escape); // no cancel button: Esc does not answer
            // If Esc closed the box after all, clicking a button would hide that. Returning leaves
            // the fade unanswered, and the checks on goesOn then fail.
            if (!box.isVisible())
                return;
            box.buttons().at(0)->click();
        } else if (answer == QLatin1String("yes"))
            QTest::keyClick(&box, Qt::Key_Return); // Enter answers Yes
        else if (answer == QLatin1String("abort"))
            box.buttons().at(1)->click();
        else
            box.reject();
    });
    form.FormActivate();
    // The question opens inside this tick, which returns only after the handler has answered it.
    tick(form);

    QCOMPARE(shownText, texts::firstRunQuestion(named));
    QCOMPARE(buttons, (QStringList{QStringLiteral("Yes"), QStringLiteral("Abort")}));
    QCOMPARE(defaultButton, QStringLiteral("Yes"));
    QFile stub(window.settingsPath());
    QVERIFY(stub.open(QIODevice::ReadOnly));
    // The stub is there whatever the answer was, so a run that was aborted counts as the first one
    // too.
    QCOMPARE(stub.readAll(), QByteArray(Stub));
    QVERIFY(!Program.FirstRun);
    QCOMPARE(form.isVisible(), goesOn);
    QCOMPARE(form.Timer1->isActive(), goesOn);
    QCOMPARE(Program.FadeStep, 1); // the tick goes on with its fade step whatever the answer

    // The next start finds the stub and asks nothing.
    WindowUnderTest second(arguments, nullptr);
    // The second fixture has a settings path of its own, so the stub is copied there to play the
    // next start.
    QFile::copy(window.settingsPath(), second.settingsPath());
    second.create();
    QVERIFY(!Program.FirstRun);
    QVERIFY(window.sessionExit.requests.empty());
}

void WindowTest::unwritableStubIsReportedAndTheQuestionAskedAllTheSame_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("yes");
    // Each kind is run with both answers, because a stub that cannot be written must not decide
    // the question in either direction.
    for (const char* kind :
         {"folder", "dangling symlink", "read-only folder", "non-UTF-8 folder"}) {
        QTest::addRow("%s, abort", kind) << QString::fromLatin1(kind) << false;
        QTest::addRow("%s, yes", kind) << QString::fromLatin1(kind) << true;
    }
}

void WindowTest::unwritableStubIsReportedAndTheQuestionAskedAllTheSame() {
    QFETCH(QString, kind);
    QFETCH(bool, yes);
    WindowUnderTest window({"1"}, nullptr);
    const QString folder = window.path(QString());
    if (kind == QLatin1String("folder")) {
        // Cannot be read as settings nor replaced.
        QVERIFY(QDir().mkpath(window.settingsPath()));
    } else if (kind == QLatin1String("dangling symlink")) {
        QVERIFY(
            QFile::link(folder + QStringLiteral("/nowhere/Duskell.ini"), window.settingsPath()));
    } else if (kind == QLatin1String("read-only folder")) {
        // /proc/self refuses new files even to root, who could write into any chmod 555 folder.
        window.setSettingsPath(QStringLiteral("/proc/self/Duskell.ini"));
    }
    // A folder whose name is not UTF-8 takes the stub like any other: its bytes are kept.
    const bool stubWritable = kind == QLatin1String("non-UTF-8 folder");
    const Text oddStub = QFile::encodeName(folder) + "/caf\xE9/Duskell.ini";
    if (stubWritable) {
        // The folder is made with mkdir on the bytes before the last slash, as a QString could not
        // hold the name unchanged.
        QCOMPARE(::mkdir(oddStub.left(oddStub.lastIndexOf('/')).constData(), 0700), 0);
        window.setNativeSettingsPath(oddStub);
    }
    window.create();
    TDuskellForm& form = window.form();
    QVERIFY(Program.FirstRun);

    QStringList shown;
    QList<QMessageBox::Icon> icons;
    int stepsWhileOpen = -1;
    // A std::function with a name is needed because the handler sets itself up again for the
    // second box. It must stay alive until tick() has returned.
    std::function<void(QMessageBox&)> answer = [&](QMessageBox& box) {
        shown << box.text();
        icons << box.icon();
        if (box.icon() == QMessageBox::Critical) {
            box.accept();
            // The question opens as soon as the report is closed, so the next handler has to be
            // waiting before this one returns.
            answerNextDialog(answer); // the question comes next
            return;
        }
        // A resume while the question is open (the window regaining focus, a tick) takes
        // no step.
        form.FormActivate();
        tick(form);
        // Starts at -1, so the check for 0 shows both that the question was asked and that neither
        // the activation nor the tick took a step behind it.
        stepsWhileOpen = Program.FadeStep;
        if (yes)
            QTest::keyClick(&box, Qt::Key_Return);
        else
            box.buttons().at(1)->click();
    };
    answerNextDialog(answer);
    form.FormActivate();
    tick(form);

    if (stubWritable) {
        QCOMPARE(icons, QList<QMessageBox::Icon>{QMessageBox::Warning});
        QCOMPARE(shown[0], texts::firstRunQuestion(ExitAction::Restart));
        QFile stub;
        // The file is opened by its bytes and the descriptor handed to QFile, which closes it with
        // the handle flag. If ::open fails it gives -1, and the QVERIFY fails.
        QVERIFY(stub.open(::open(oddStub.constData(), O_RDONLY), QIODevice::ReadOnly,
                          QFileDevice::AutoCloseHandle));
        QCOMPARE(stub.readAll(), settingsStub());
    } else {
        // The order matters: first the report with the path that could not be written, then the
        // question as in any other first run.
        QCOMPARE(icons, (QList<QMessageBox::Icon>{QMessageBox::Critical, QMessageBox::Warning}));
        QVERIFY2(shown[0].contains(window.settingsPath()), qPrintable(shown[0]));
        QCOMPARE(shown[1], texts::firstRunQuestion(ExitAction::Restart));
    }
    QCOMPARE(stepsWhileOpen, 0);
    // The first run counts as dealt with even where no stub could be written, so later ticks do
    // not ask again.
    QVERIFY(!Program.FirstRun);
    QCOMPARE(form.isVisible(), yes);
    if (kind == QLatin1String("folder"))
        QVERIFY(QFileInfo(window.settingsPath()).isDir()); // left as it was
    if (!yes) {
        QVERIFY(window.sessionExit.requests.empty());
        return;
    }
    // After Yes the fade runs to its end and asks for the restart.
    form.Timer1->stop();
    // The limit of 100 steps ends the loop if no request ever comes, and the comparison below then
    // fails instead of the test hanging.
    while (window.sessionExit.requests.empty() && Program.FadeStep < 100)
        tick(form);
    QCOMPARE(window.sessionExit.requests, std::vector<ExitAction>{ExitAction::Restart});
}

void WindowTest::firstRunNeverEndsTheSessionWithoutYes() {
    WindowUnderTest window({"2"}, nullptr);
    window.create();
    TDuskellForm& form = window.form();
    QVERIFY(Program.FirstRun);
    // Whatever path leads to the exit request before the question is answered Yes (here the
    // question is skipped outright), no session exit is asked for.
    Program.FirstRun = false;
    // The command goes straight to the exit without passing through the fade, so it would get
    // round a check made only in the timer's steps.
    form.invoke(form.pomQuitWin);
    // Forty ticks are well past the 20 that the default log-off message needs, so the ordinary way
    // to the request is tried as well.
    for (int i = 0; i < 40; ++i)
        tick(form);
    QVERIFY(window.sessionExit.requests.empty());
    QVERIFY(!form.Timer1->isActive());
}

void WindowTest::askedForTheQuestionComesBeforeTheFadeEveryRun_data() {
    QTest::addColumn<QByteArray>("settings"); // the file's bytes; null: none (a first run)
    QTest::addColumn<QByteArray>("argument");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<ExitAction>("action");
    // These settings are not the stub, so a file rewritten during the run would be noticed at the
    // end.
    const QByteArray own("MESS2=Bye\r\nIMG0=\r\n");
    QTest::newRow("own settings, yes, log off")
        << own << QByteArray("2") << true << ExitAction::LogOff;
    QTest::newRow("own settings, abort, restart")
        << own << QByteArray("1") << false << ExitAction::Restart;
    QTest::newRow("the stub, yes, no mode")
        << QByteArray(Stub) << QByteArray() << true << ExitAction::ShutDown;
    QTest::newRow("a first run too: asked once")
        << QByteArray() << QByteArray("0") << true << ExitAction::ShutDown;
}

void WindowTest::askedForTheQuestionComesBeforeTheFadeEveryRun() {
    QFETCH(QByteArray, settings);
    QFETCH(QByteArray, argument);
    QFETCH(bool, yes);
    QFETCH(ExitAction, action);
    const QList<Text> arguments = argument.isNull() ? QList<Text>{} : QList<Text>{argument};
    // A null byte array becomes a null pointer, for which no file is written, and that makes the
    // run a first run.
    WindowUnderTest window(arguments, settings.isNull() ? nullptr : settings.constData());
    // Has to be set before create(), as it stands for starting with --ask.
    window.ask = true;
    window.create();
    TDuskellForm& form = window.form();

    QString shownText, defaultButton;
    int stepWhileOpen = -1;
    // 99 is a number the test does not reach by itself, so the check for 0 fails if the handler
    // did not run.
    std::size_t requestsWhileOpen = 99;
    int questions = 0;
    // If the waiting timer is deleted elsewhere the pointer turns null by itself, and deleting it
    // in the guard below then does nothing.
    QPointer<QTimer> second;
    answerNextDialog([&](QMessageBox& box) {
        ++questions;
        shownText = box.text();
        if (box.defaultButton())
            defaultButton = box.defaultButton()->text().remove(QLatin1Char('&'));
        stepWhileOpen = Program.FadeStep;
        requestsWhileOpen = window.sessionExit.requests.size();
        // A second question in this run would be a fault: it is counted and refused.
        second = answerNextDialog([&](QMessageBox& again) {
            ++questions;
            again.reject();
        });
        if (yes)
            QTest::keyClick(&box, Qt::Key_Return);
        else
            box.buttons().at(1)->click();
    });
    form.FormActivate();
    tick(form);
    // The second handler refers to local variables of this function, so it must not outlive them.
    // The guard is declared after them and therefore runs first, also when a check fails.
    auto stopWaiting = qScopeGuard([&] { delete second.data(); });

    // Started with --ask, the question says it comes every time, not on the first start only.
    QCOMPARE(shownText, texts::firstRunQuestion(action, texts::QuestionAsked::OnEveryStart));
    QVERIFY2(shownText.contains(QStringLiteral("\nStarted this way, it asks this every time.\n")),
             qPrintable(shownText));
    QCOMPARE(defaultButton, QStringLiteral("Yes"));
    QCOMPARE(stepWhileOpen, 0); // before the first darkening step
    QCOMPARE(requestsWhileOpen, std::size_t(0));
    QCOMPARE(form.isVisible(), yes);
    form.Timer1->stop();
    // After Abort the loop is skipped, as no request will come. After Yes it runs the fade to its
    // request, with the step limit against an endless loop.
    while (yes && window.sessionExit.requests.empty() && Program.FadeStep < 100)
        tick(form);
    for (int i = 0; i < 5; ++i)
        tick(form); // late ticks ask for nothing more
    QCOMPARE(questions, 1);
    // Yes leads to exactly one request for the action the question named, and Abort to none.
    QCOMPARE(window.sessionExit.requests,
             yes ? std::vector<ExitAction>{action} : std::vector<ExitAction>{});

    // The file is left as it was; only a first run writes the stub.
    QFile file(window.settingsPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), settings.isNull() ? QByteArray(Stub) : settings);
}

// Both namespaces and the test class are known by now, so the macro can build the program around
// it; the moc output for the Q_OBJECT class in this .cpp file follows.
QTEST_MAIN(WindowTest)
#include "tst_window.moc"
