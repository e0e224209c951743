// The settings window driven as a person would: fields typed into, Save and Cancel pressed,
// the previews compared with what the farewell itself draws.
#include "../TestFiles.h"
#include "core/FadeSequence.h"
#include "core/FarewellPreview.h"
#include "core/MessageFont.h"
#include "core/Settings.h"
#include "core/Surface.h"
#include "ui/settings/SettingsWindow.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace duskell;

using testing::readFile;
using testing::writeFile;

namespace {

// Reading and writing share one path here, so the window loads what the test put in the file and
// Save edits that same file. encodeName turns the path into the file system's own bytes.
SettingsSaveTarget userTarget(const QString& path) {
    SettingsSaveTarget target;
    target.path = QFile::encodeName(path);
    target.readFrom = target.path;
    return target;
}

// The old text is selected and deleted first, so what is typed replaces it instead of joining it.
// With an empty text the loop does nothing and the field stays empty, which the "cleared" row of
// the preview test needs.
void replaceText(QLineEdit* field, const QString& text) {
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    // Key by key, as typed (an input method gives Japanese text the same way: as key text).
    for (const QChar c : text) {
        // The character travels as the event's text and the key code says nothing, so letters that
        // no key stands for can be typed too. The loop goes by QChar, which fits as long as each
        // character takes one UTF-16 unit, as the texts used here do.
        QTest::sendKeyEvent(QTest::Press, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// What the farewell's screen shows in the preview's band once the whole message stands, each
// step drawn as the fade draws it on a whole screen.
QImage farewellBand(const Farewell& message) {
    // One screen and one stage go through the ticks from 0 up to and including message.ticks(), so
    // the drawing builds up step by step and the last pass leaves the whole message standing.
    // Stopping one tick earlier would leave out that last step.
    Surface screen;
    screen.setSize(PreviewScreenSize.width(), PreviewScreenSize.height());
    const QFont font = messageFont(messageFontPixelHeight(96), message.text());
    MessageStage stage;
    for (int ticks = 0; ticks <= message.ticks(); ++ticks)
        stage.show(screen, message, ticks, font);
    // Only the band the preview shows is cut out. Whatever is drawn outside it has no part in the
    // comparison.
    return screen.image().copy(messagePreviewBand());
}

// A file with all that must survive an edit: a comment, an unknown key, CR LF line ends, a
// Shift-JIS message ("さらば") and a second MESS0 line that is never read.
const Text Original = "// my farewells\r\n"
                      "Colour=blue\r\n"
                      "MESS0=\x82\xB3\x82\xE7\x82\xCE\r\n"
                      "IMG2=/old.bmp\r\n"
                      "MESS0=unused\r\n";

} // namespace

// Each test has its own temporary folder and window, so no file or edit carries over to the next.
// The second constructor argument is what a Try button calls; it does nothing except in the test
// of that button.
class SettingsWindowTest : public QObject {
    Q_OBJECT

private slots:
    void showsWhatTheFileGives() {
        QTemporaryDir dir;
        const QString path = dir.filePath("Duskell.ini");
        writeFile(path, Original);
        SettingsWindow window(userTarget(path), [](int, const Text&) {});
        // The first MESS0 line decides, turned from Shift-JIS into Unicode. If the later line won,
        // the field would read "unused".
        QCOMPARE(window.messageField(0)->text(), QString("さらば"));
        // The file has no MESS3 line, so the field shows the built-in message. Picture 1 has no
        // line either, but a picture has no default and its field stays empty.
        QCOMPARE(window.messageField(3)->text(), defaultMessages()[3].text());
        QCOMPARE(window.pictureField(2)->text(), QString("/old.bmp"));
        QCOMPARE(window.pictureField(1)->text(), QString());
    }

    // Four kinds of edit meet in one Save: a key that is there gets a new value, a missing message
    // and a missing picture are added, and a picture is taken away. The bytes are then compared as
    // a whole, so a lost comment, a changed line end or a moved line fails the test.
    void editAndSaveKeepsEveryOtherByte() {
        QTemporaryDir dir;
        const QString path = dir.filePath("Duskell.ini");
        writeFile(path, Original);
        SettingsWindow window(userTarget(path), [](int, const Text&) {});
        window.show();
        replaceText(window.messageField(0), "テスト");
        replaceText(window.messageField(2), "Good night");
        replaceText(window.pictureField(1), "/pictures/dusk.png");
        QCOMPARE(readFile(path), Original); // nothing is written before Save
        window.pictureField(2)->clear();    // "None"
        QTest::mouseClick(window.saveButton(), Qt::LeftButton);
        QCOMPARE(window.result(), int(QDialog::Accepted));
        // Changed keys keep their place in the file, and IMG2 stays as a key with an empty value.
        // The new keys follow at the end, MESS2 before IMG1, with the same CR LF. The literal is
        // cut after \x83 because the "e" that follows is a hex digit and would be read as part of
        // the escape; the three pairs 83 65, 83 58 and 83 67 spell テスト.
        QCOMPARE(readFile(path), Text("// my farewells\r\n"
                                      "Colour=blue\r\n"
                                      "MESS0=\x83"
                                      "e\x83"
                                      "X\x83"
                                      "g\r\n"
                                      "IMG2=\r\n"
                                      "MESS0=unused\r\n"
                                      "MESS2=Good night\r\n"
                                      "IMG1=/pictures/dusk.png\r\n"));
        // Reading the file back shows that the saved bytes mean what was typed, Shift-JIS
        // included, and not merely that they match the literal above.
        const Settings read = loadSettingsFile(QFile::encodeName(path));
        QCOMPARE(read.messages[0].text(), QString("テスト"));
        QCOMPARE(read.pictures[1], Text("/pictures/dusk.png"));
    }

    void cancelWritesNothing() {
        QTemporaryDir dir;
        const QString path = dir.filePath("Duskell.ini");
        writeFile(path, Original);
        const QString none = dir.filePath("new/Duskell.ini");
        // The second path lies in a folder that does not exist. Cancel must hold there as well,
        // where a save would first have to make the folder.
        for (const QString& file : {path, none}) {
            SettingsWindow window(userTarget(file), [](int, const Text&) {});
            window.show();
            replaceText(window.messageField(3), "Changed");
            replaceText(window.pictureField(0), "/x.png");
            QTest::mouseClick(window.cancelButton(), Qt::LeftButton);
            QCOMPARE(window.result(), int(QDialog::Rejected));
        }
        QCOMPARE(readFile(path), Original);
        QVERIFY(!QFile::exists(none));
        // Not even the folder may be left behind, so neither opening the window nor typing into it
        // may create one.
        QVERIFY(!QFile::exists(dir.filePath("new")));
    }

    void tryPlaysTheEditedFarewell() {
        QTemporaryDir dir;
        const QString path = dir.filePath("Duskell.ini");
        writeFile(path, Original);
        // Slot 0 is a real slot, so -1 is what tells a callback that was not called from one
        // called for the first message.
        int slot = -1;
        Text text;
        SettingsWindow window(userTarget(path), [&](int s, const Text& t) {
            slot = s;
            text = t;
        });
        window.show();
        replaceText(window.messageField(2), "Bye for now");
        QTest::mouseClick(window.tryButton(2), Qt::LeftButton);
        QCOMPARE(slot, 2);
        // The callback gets the text of a settings file, not the single message, so it is parsed
        // before the comparison. The edit thus reaches the trial while the file on disk still has
        // its old bytes.
        QCOMPARE(settingsFromBytes(text).messages[2].text(), QString("Bye for now"));
        QCOMPARE(readFile(path), Original); // a trial saves nothing
    }

    void previewIsTheFarewellsOwnDrawing_data() {
        QTest::addColumn<QString>("typed"); // "" leaves the default
        QTest::newRow("Latin") << "Good night, all";
        QTest::newRow("Japanese") << "さらば友よ！";
        QTest::newRow("outside Shift-JIS") << "Adiós";
        QTest::newRow("cleared: the default") << "";
    }

    void previewIsTheFarewellsOwnDrawing() {
        QFETCH(QString, typed);
        QTemporaryDir dir;
        // No settings file exists at this path, so the fields start from the defaults and the last
        // row can expect defaultMessages()[1].
        SettingsWindow window(userTarget(dir.filePath("Duskell.ini")), [](int, const Text&) {});
        window.show();
        replaceText(window.messageField(1), typed);
        const Farewell message =
            typed.isEmpty() ? defaultMessages()[1] : Farewell::fromUnicode(typed);
        const QImage expected = scaledForPreview(farewellBand(message), MessagePreviewScale);
        QCOMPARE(expected.size(), QSize(320, messagePreviewBand().height() / 6));
        // QImage's comparison also looks at the pixel format, so the pixmap's image is brought to
        // the expected format first. Without that, equal pictures could compare as different.
        const QImage shown =
            window.messagePreviewLabel(1)->pixmap().toImage().convertToFormat(expected.format());
        QCOMPARE(shown, expected);
        // Not an empty black band: the message is drawn in yellow.
        bool yellow = false;
        // Strong red with little blue passes, while white fails on its blue and black on its red.
        // Both loops stop at the first pixel found.
        for (int y = 0; y < shown.height() && !yellow; ++y)
            for (int x = 0; x < shown.width() && !yellow; ++x)
                yellow = qRed(shown.pixel(x, y)) > 128 && qBlue(shown.pixel(x, y)) < 64;
        QVERIFY(yellow);
    }

    void thumbnailShowsThePictureInItsBorder() {
        QTemporaryDir dir;
        const QString picture = dir.filePath("red.png");
        QImage red(40, 30, QImage::Format_RGB32);
        red.fill(qRgb(255, 0, 0));
        QVERIFY(red.save(picture, "PNG"));
        SettingsWindow window(userTarget(dir.filePath("Duskell.ini")), [](int, const Text&) {});
        window.show();
        // The thumbnail follows the text as it is typed; nothing is saved in this test.
        replaceText(window.pictureField(3), picture);
        const QImage shown = window.pictureThumbnailLabel(3)->pixmap().toImage();
        QCOMPARE(shown.size(), QSize(160, 90));
        // The screen's margin, scaled down as the thumbnail is, gives the border's width. Half of
        // it lands in the middle of the border, away from the edge where scaling may mix black and
        // red.
        const int border = PictureMarginPixels / PictureThumbnailScale;
        QCOMPARE(QColor(shown.pixel(border / 2, border / 2)), QColor(Qt::black));
        QCOMPARE(QColor(shown.pixel(shown.width() / 2, shown.height() / 2)), QColor(Qt::red));
        QCOMPARE(QColor(shown.pixel(shown.width() - 1 - border / 2, shown.height() / 2)),
                 QColor(Qt::black));
        // A file that is no picture: the frozen desktop, and a word why.
        const QString text = dir.filePath("notes.png");
        writeFile(text, "not a picture\n");
        // The red picture is still on show when this path is typed, so a black centre also proves
        // that the old thumbnail was replaced and not left standing.
        replaceText(window.pictureField(3), text);
        const QImage black = window.pictureThumbnailLabel(3)->pixmap().toImage();
        QCOMPARE(QColor(black.pixel(black.width() / 2, black.height() / 2)), QColor(Qt::black));
        // Every label below the window is searched, so the test does not depend on which one
        // carries the note. It must be visible, since a hidden label holding the words would tell
        // the user nothing.
        bool said = false;
        for (QLabel* label : window.findChildren<QLabel*>())
            said = said ||
                   (label->isVisible() && label->text().contains("not a picture Duskell reads"));
        QVERIFY(said);
    }
};

// The macro makes the QApplication that widgets need before any test runs. As the Q_OBJECT class
// is declared in a .cpp file, its moc output has to be included here, after the class.
QTEST_MAIN(SettingsWindowTest)
#include "tst_settings_window.moc"
