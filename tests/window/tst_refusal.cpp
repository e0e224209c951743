// A session exit the desktop does not carry out: the note under the message says what was held
// back and what to do, in the interface language, and a screen reader finds both texts.
#include "WindowFixture.h"

#include "core/InterfaceLanguage.h"
#include "core/Tunables.h"
#include "ui/AccessibleFarewell.h"
#include "ui/SurfaceView.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QTest>

using namespace duskell;
using namespace duskell::testing;

Q_DECLARE_METATYPE(duskell::InterfaceLanguage)
Q_DECLARE_METATYPE(duskell::ExitRefusal)

namespace {

const char* const Advice = "Right-click and Resume to try again; Ctrl+Z closes Duskell and "
                           "leaves the session as it is.";
const char16_t* const AdviceJa = u"右クリックして「再開」で、もう一度試します。Ctrl+Z で Duskell "
                                 u"を閉じ、セッションはそのままにします。";

QStringList holders(int count) {
    QStringList list;
    for (int i = 1; i <= count; ++i)
        list << QStringLiteral("app%1 (\"reason %1\")").arg(i);
    return list;
}

// The farewell of `mode` with the message "Hi" up to the refused request.
struct Refused {
    explicit Refused(const char* mode, const ExitRefusal& refusal)
        : window({mode}, "[Messages]\r\nMESS0=Hi\r\nMESS1=Hi\r\nMESS2=Hi\r\nMESS3=Hi\r\n") {
        window.create();
        window.sessionExit.answerAtOnce = false;
        window.sessionExit.refusal = refusal;
        window.form().FormActivate();
        for (int t = 1; t <= 11; ++t)
            tick(window.form());
    }
    WindowUnderTest window;
};

// Pixels of the note's light colour (its letters, smoothed) inside `area`.
int lightPixels(const QImage& image, const QRect& area) {
    int light = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            light +=
                qRed(pixel) > 120 && qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel);
        }
    return light;
}

} // namespace

class RefusalTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { useInterfaceLanguage(InterfaceLanguage::English); }

    // Each kind of refusal, in each language: the note's lines, drawn under the message in
    // the interface font, light on black; the message's pixels as they were.
    void noteSaysWhatWasHeldBack_data();
    void noteSaysWhatWasHeldBack();
    // Resuming takes the note away and asks again; a second refusal shows its own list.
    void resumingTakesTheNoteAwayAndAsksAgain();
    // Stopped before the answer came: no note is drawn on a window that is gone.
    void noNoteAfterStop();
    // A screen reader finds the message as it is revealed, and the note as an alert while it
    // shows.
    void screenReaderFindsMessageAndNote();
};

void RefusalTest::noteSaysWhatWasHeldBack_data() {
    QTest::addColumn<InterfaceLanguage>("language");
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<ExitRefusal>("refusal");
    QTest::addColumn<QStringList>("lines");
    using Kind = ExitRefusal::Kind;
    const InterfaceLanguage en = InterfaceLanguage::English, ja = InterfaceLanguage::Japanese;
    const QString advice = QString::fromLatin1(Advice), adviceJa = QString::fromUtf16(AdviceJa);
    const auto ja16 = [](const char16_t* text) {
        return QString::fromUtf16(text);
    };

    const ExitRefusal logind{Kind::HeldBack,
                             "systemd-logind",
                             {"apt (\"Upgrading packages\")"},
                             "could not shut down: ..."};
    QTest::newRow("logind block, English")
        << en << QByteArray("0") << logind
        << QStringList{"Shut down was held back",
                       "Work that must not be cut short, reported by systemd-logind:",
                       "apt (\"Upgrading packages\")", advice};
    QTest::newRow("logind block, Japanese")
        << ja << QByteArray("0") << logind
        << QStringList{ja16(u"シャットダウンが保留されました"),
                       ja16(u"中断してはならない作業 (systemd-logind の報告):"),
                       "apt (\"Upgrading packages\")", adviceJa};

    // Five are named one by one; from the sixth on they are counted.
    const ExitRefusal five{Kind::HeldBack, "GNOME's session manager", holders(5), "..."};
    QTest::newRow("five inhibitors, all named")
        << en << QByteArray("1") << five
        << QStringList{"Restart was held back",
                       "Work that must not be cut short, reported by GNOME's session manager:"} +
               holders(5) + QStringList{advice};
    const ExitRefusal seven{Kind::HeldBack, "GNOME's session manager", holders(7), "..."};
    QTest::newRow("seven inhibitors, English")
        << en << QByteArray("1") << seven
        << QStringList{"Restart was held back",
                       "Work that must not be cut short, reported by GNOME's session manager:"} +
               holders(5) + QStringList{"and 2 more", advice};
    QTest::newRow("seven inhibitors, Japanese")
        << ja << QByteArray("1") << seven
        << QStringList{ja16(u"再起動が保留されました"),
                       ja16(u"中断してはならない作業 (GNOME's session manager の報告):")} +
               holders(5) + QStringList{ja16(u"ほか 2 件"), adviceJa};

    const ExitRefusal xfce{Kind::CannotNow, "the Xfce session manager", {}, "..."};
    QTest::newRow("Xfce cannot, English")
        << en << QByteArray("0") << xfce
        << QStringList{"Shut down was held back",
                       "Not possible now, answers the Xfce session manager.", advice};
    QTest::newRow("Xfce cannot, Japanese")
        << ja << QByteArray("0") << xfce
        << QStringList{ja16(u"シャットダウンが保留されました"),
                       ja16(u"今はできない、と the Xfce session manager が答えています。"),
                       adviceJa};

    // The desktop's own words are shown as standard error has them, in every language.
    const QString error = "could not ask LXQt's session manager to restart "
                          "(org.lxqt.session.reboot()): refused: no (org.freedesktop.DBus.Error."
                          "Failed)";
    const ExitRefusal failed{Kind::Failed, {}, {}, error};
    QTest::newRow("error reply, English")
        << en << QByteArray("1") << failed << QStringList{"Restart failed", error, advice};
    QTest::newRow("error reply, Japanese")
        << ja << QByteArray("1") << failed
        << QStringList{ja16(u"再起動できませんでした"), error, adviceJa};

    const ExitRefusal noWay{Kind::NoWay, {}, {}, "could not log off: no such service: ..."};
    QTest::newRow("no way to log off, English")
        << en << QByteArray("2") << noWay
        << QStringList{"Log off failed",
                       "No way to end the session is known on this desktop; use the desktop's "
                       "own menu.",
                       advice};
    QTest::newRow("no way to log off, Japanese")
        << ja << QByteArray("2") << noWay
        << QStringList{ja16(u"ログオフできませんでした"),
                       ja16(u"このデスクトップでは、セッションを終える方法が分かりません。デスクト"
                            u"ップのメニューを使ってください。"),
                       adviceJa};
}

void RefusalTest::noteSaysWhatWasHeldBack() {
    QFETCH(InterfaceLanguage, language);
    QFETCH(QByteArray, mode);
    QFETCH(ExitRefusal, refusal);
    QFETCH(QStringList, lines);
    useInterfaceLanguage(language);
    Refused run(mode.constData(), refusal);
    TDuskellForm& form = run.window.form();
    QCOMPARE(run.window.sessionExit.requests.size(), std::size_t(1));
    QVERIFY(form.isVisible());
    QCOMPARE(form.refusalNote(), lines);

    // Drawn on the display under the message's line, left-aligned with it, one line each.
    const QRect area = form.refusalNoteArea();
    const int messageLine = QFontMetrics(form.font()).height();
    QVERIFY2(area.top() >= MessageTop + messageLine, qPrintable(QString::number(area.top())));
    QVERIFY(area.left() >= MessageLeft - 4);
    QVERIFY(area.height() >= lines.size() * QFontMetrics(QApplication::font()).height() / 2);
    const QImage& shown = form.Image1->surface().image();
    QVERIFY(lightPixels(shown, area) > 50 * lines.size());
    // Every pixel outside the note is what the fade drew: the message untouched, black around.
    QCOMPARE(displayBeneathNote(form), form.ImageTmp.image());
    QCOMPARE(lightPixels(form.ImageTmp.image(), area), 0); // the note is on the display only
}

void RefusalTest::resumingTakesTheNoteAwayAndAsksAgain() {
    Refused run("0", {ExitRefusal::Kind::HeldBack, "systemd-logind", holders(2), "..."});
    TDuskellForm& form = run.window.form();
    RecordingSessionExit& exit = run.window.sessionExit;
    QCOMPARE(form.refusalNote().mid(2, 2), holders(2));
    const QRect first = form.refusalNoteArea();

    exit.answerAtOnce.reset(); // the desktop takes its time with the second request
    form.pomReSatrt->trigger();
    tick(form);
    QCOMPARE(exit.requests.size(), std::size_t(2));
    QVERIFY(form.refusalNote().isEmpty());
    QCOMPARE(form.Image1->surface().image(), form.ImageTmp.image());
    QCOMPARE(lightPixels(form.Image1->surface().image(), first), 0);

    // The second refusal has a longer list of its own.
    exit.answer(
        ExitAnswer::refused({ExitRefusal::Kind::HeldBack, "systemd-logind", holders(3), "..."}));
    QCOMPARE(form.refusalNote().mid(2, 3), holders(3));
    QVERIFY(form.refusalNoteArea().height() > first.height());
    QCOMPARE(displayBeneathNote(form), form.ImageTmp.image());
}

void RefusalTest::noNoteAfterStop() {
    WindowUnderTest window({"0"}, "[Messages]\r\nMESS0=Hi\r\n");
    window.create();
    TDuskellForm& form = window.form();
    window.sessionExit.answerAtOnce.reset();
    form.FormActivate();
    for (int t = 1; t <= 11; ++t)
        tick(form);
    QCOMPARE(window.sessionExit.requests.size(), std::size_t(1));
    const QImage before = form.Image1->surface().image();
    form.pomClose->trigger();
    window.sessionExit.answer(false);
    QVERIFY(form.refusalNote().isEmpty());
    QCOMPARE(form.Image1->surface().image(), before);
}

void RefusalTest::screenReaderFindsMessageAndNote() {
    // The tree a reader walks. (The offscreen platform has no accessibility bridge, so the
    // events a reader hears are checked on a real one, in the end-to-end tests.)
    WindowUnderTest window({"0"}, "[Messages]\r\nMESS0=Hi\r\n");
    window.create();
    TDuskellForm& form = window.form();
    window.sessionExit.answerAtOnce = false;
    window.sessionExit.refusal = {
        ExitRefusal::Kind::HeldBack, "systemd-logind", {"apt (\"Upgrading packages\")"}, "..."};
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(form.Image1);
    QVERIFY(view);
    QCOMPARE(view->childCount(), 1);
    QAccessibleInterface* message = view->child(0);
    QCOMPARE(message->role(), QAccessible::StaticText);
    QCOMPARE(message->parent(), view);

    form.FormActivate();
    QStringList revealed;
    for (int t = 1; t <= 10; ++t) {
        tick(form);
        revealed << message->text(QAccessible::Name);
    }
    // Nothing before the message phase, then one letter more each tick.
    QCOMPARE(revealed, (QStringList{"", "", "", "", "", "", "", "", "H", "Hi"}));
    QCOMPARE(view->childCount(), 1); // no note yet

    tick(form); // the request, refused
    QCOMPARE(view->childCount(), 2);
    QAccessibleInterface* note = view->child(1);
    QCOMPARE(note->role(), QAccessible::AlertMessage);
    QCOMPARE(view->indexOfChild(note), 1);
    QCOMPARE(note->text(QAccessible::Name), form.refusalNote().join('\n'));
    QVERIFY(note->text(QAccessible::Name).contains("apt (\"Upgrading packages\")"));
    QVERIFY(!note->state().invisible);

    // Resumed: the note goes, and the message stays whole.
    window.sessionExit.answerAtOnce.reset();
    form.pomReSatrt->trigger();
    tick(form);
    QCOMPARE(view->childCount(), 1);
    QCOMPARE(message->text(QAccessible::Name), QStringLiteral("Hi"));
    QCOMPARE(view->child(1), nullptr);
}

QTEST_MAIN(RefusalTest)
#include "tst_refusal.moc"
