// The window in the user's language, and a UTF-8 settings file showing exactly what its
// Shift-JIS twin shows.
#include "WindowFixture.h"

#include "core/InterfaceLanguage.h"
#include "core/ProgramState.h"
#include "core/Text.h"
#include "ui/SurfaceView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace duskell;
using namespace duskell::testing;

Q_DECLARE_METATYPE(duskell::InterfaceLanguage)

namespace {

// Plays the whole farewell for `settings` (mode 0), handing each frame the display shows to
// `frame` (tick, picture); answers the tick the session exit was asked on.
int playFarewell(const Text& settings, const std::function<void(int, const QImage&)>& frame) {
    WindowUnderTest window({"0"}, settings.constData());
    window.create();
    TDuskellForm& form = window.form();
    form.FormActivate();
    for (int t = 1; t <= 100; ++t) {
        tick(form);
        if (!window.sessionExit.requests.empty())
            return t;
        frame(t, form.Image1->surface().image());
    }
    return -1;
}

// The pause label as the window should draw it: `text` in red on white at (10, 10), in the
// interface font sized in device pixels, over what the display showed.
QImage withPauseLabel(const QImage& shown, const QString& text) {
    QScreen* screen = QGuiApplication::primaryScreen();
    QFont font = QApplication::font();
    if (font.pixelSize() <= 0)
        font.setPixelSize(qRound(font.pointSizeF() * screen->logicalDotsPerInchY() *
                                 screen->devicePixelRatio() / 72.0));
    Surface expected;
    expected.assign(shown.copy());
    expected.setFont(font);
    expected.setFontColor(0xFFFF0000);
    expected.setBrushColor(0xFFFFFFFF);
    expected.textOut(10, 10, text);
    return expected.image();
}

} // namespace

class LanguageTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { useInterfaceLanguage(InterfaceLanguage::English); }

    // The first-run question, the menu and the pause label, in each language.
    void windowSpeaksTheChosenLanguage_data() {
        QTest::addColumn<InterfaceLanguage>("language");
        QTest::addColumn<QStringList>("menu");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("pauseLabel");
        QTest::newRow("English")
            << InterfaceLanguage::English << QStringList{"<<< Duskell >>>", "Resume", "Stop"}
            << QStringLiteral("<< Duskell >> shuts down or restarts the computer, or logs you "
                              "off, after a short farewell.\nPlease read its README before you "
                              "use it.\n\nThis question is asked on the first start only; later "
                              "starts act at once.\nIf you go on, the computer will restart. "
                              "Go on?")
            << QStringList{"Warning", "&Yes", "&Abort"} << QStringLiteral(" Duskell :: Paused ");
        QTest::newRow("Japanese")
            << InterfaceLanguage::Japanese
            << QStringList{"<<< Duskell >>>", QString::fromUtf16(u"再開"),
                           QString::fromUtf16(u"中止")}
            << QString::fromUtf16(
                   u"<< Duskell >> は、コンピューター の 終了/再起動/LOG-OFF を Control する Soft "
                   u"です。\n"
                   u"必ず付属のドキュメントを一読してから使用する事をお勧めします。\n\n"
                   u"このダイアログは、初回起動時のみ表示され次回からは直接処理を行います。\n"
                   u"このまま続行すると、コンピューター を再起動しまう。  処理を続けますか？?")
            << QStringList{QString::fromUtf16(u"警告"), QString::fromUtf16(u"はい(&Y)"),
                           QString::fromUtf16(u"中止(&A)")}
            << QString::fromUtf16(u" Duskell :: 一時停止中 ");
    }
    void windowSpeaksTheChosenLanguage() {
        QFETCH(InterfaceLanguage, language);
        QFETCH(QStringList, menu);
        QFETCH(QString, question);
        QFETCH(QStringList, buttons);
        QFETCH(QString, pauseLabel);
        useInterfaceLanguage(language);
        WindowUnderTest window({"1"}, nullptr); // a first run: the question comes
        window.create();
        TDuskellForm& form = window.form();
        QStringList shownMenu;
        for (const QAction* action : form.Pop->actions())
            shownMenu << action->text();
        QCOMPARE(shownMenu, menu);

        QString shownQuestion;
        QStringList shownButtons;
        answerNextDialog([&](QMessageBox& box) {
            shownQuestion = box.text();
            shownButtons << box.windowTitle();
            for (const QAbstractButton* button : box.buttons())
                shownButtons << button->text();
            QTest::keyClick(&box, Qt::Key_Return); // Yes
        });
        form.FormActivate();
        tick(form);
        QCOMPARE(shownQuestion, question);
        QCOMPARE(shownButtons, buttons);

        // The farewell itself is content: the default message in every language.
        QCOMPARE(Program.ActiveMessage.text(), QString::fromUtf16(u"また合おう！"));

        const QImage before = form.Image1->surface().image().copy();
        form.PopPopup();
        QCOMPARE(form.Image1->surface().image(), withPauseLabel(before, pauseLabel));
        form.Timer1->stop();
    }

    // End to end in the window: a UTF-8 file, with or without the byte-order mark, plays
    // frame for frame and tick for tick what its Shift-JIS twin plays.
    void utf8SettingsPlayTheirShiftJisTwin_data() {
        QTest::addColumn<QString>("message");
        QTest::newRow("kana, kanji, signs") << QString::fromUtf16(u"さようなら、また明日！");
        QTest::newRow("Latin and half-width kana") << QString::fromUtf16(u"Bye ｻﾖﾅﾗ 友");
    }
    void utf8SettingsPlayTheirShiftJisTwin() {
        QFETCH(QString, message);
        const QString file =
            QStringLiteral("// farewell\r\nMESS0=") + message + QStringLiteral("\r\n");
        const Text twin = encodeCp932(file);
        QList<QImage> twinFrames;
        const int twinExit =
            playFarewell(twin, [&](int, const QImage& shown) { twinFrames.append(shown.copy()); });
        QCOMPARE(twinExit,
                 9 + int(encodeCp932(message).size())); // two ticks per Japanese character
        for (const Text& mark : {Text(), Text("\xEF\xBB\xBF")}) {
            const int exit = playFarewell(mark + file.toUtf8(), [&](int t, const QImage& shown) {
                if (t > twinFrames.size() || shown != twinFrames[t - 1])
                    QFAIL(qPrintable(
                        QStringLiteral("tick %1 differs (mark: %2)").arg(t).arg(!mark.isEmpty())));
            });
            QCOMPARE(exit, twinExit);
        }
    }

    // A message Shift-JIS cannot hold: each character on the last of its ticks, one for ASCII,
    // two for é, which is really drawn (the brush face claims it, but has nothing to draw).
    void utf8MessageShiftJisLacks() {
        QList<QImage> frames;
        const int exit =
            playFarewell(QStringLiteral("MESS0=Café\n").toUtf8(),
                         [&](int, const QImage& shown) { frames.append(shown.copy()); });
        QCOMPARE(exit, 8 + 5 + 1);
        // Ticks 9..13 show C, Ca, Caf, Caf (the first tick of é), Café.
        QVERIFY(frames[9] != frames[8]);
        QCOMPARE(frames[11], frames[10]);
        QVERIFY(frames[12] != frames[11]);
    }
};

QTEST_MAIN(LanguageTest)
#include "tst_language.moc"
