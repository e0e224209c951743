// The run worked out from the arguments and the settings: action, message, picture and the
// first-run question, as one table.
#include "core/RunPlan.h"
#include "core/Text.h"

#include <QTest>

using namespace duskell;
using Args = QList<Text>;

// Feeds planRun() with program arguments, a settings object and an ask flag, and compares the plan
// that comes back with the expected one. settings() hands the same four message and picture slots
// to each test, so a message or path in the result tells which slot was picked. plan() walks the
// table of arguments with the ask flag off; askBeforeTheFade() switches the flag and holds the
// result against a second plan made without it. Registering ExitAction as a metatype is what lets
// it be a column type in the table.
Q_DECLARE_METATYPE(duskell::ExitAction)

namespace {

// Settings whose every slot can be told apart; pictures as a user might write them.
Settings settings(bool firstRun) {
    Settings s;
    s.messages = {Text("m0"), Text("m1"), Text("m2"), Text("m3")};
    // Slot 1 has a blank before its path and a tab after it, and slot 2 is empty, so mode 1 shows
    // the trimming and mode 2 shows a plan without a picture.
    s.pictures = {Text("/p0.bmp"), Text(" /p1.bmp\t"), Text(), Text("/p3.bmp")};
    s.firstRun = firstRun;
    return s;
}

} // namespace

class RunPlanTest : public QObject {
    Q_OBJECT

private slots:
    // Values are streamed into a row in the order of the addColumn() calls, so a new column needs
    // a value at the same place in every row.
    void plan_data() {
        QTest::addColumn<Args>("arguments");
        QTest::addColumn<bool>("firstRun");
        QTest::addColumn<ExitAction>("action");
        QTest::addColumn<Text>("message");
        // This is the slot's text untouched, while picturePath is what remains after choosing
        // between argument and slot and trimming. Mode 1 gives " /p1.bmp\t" here and "/p1.bmp"
        // there.
        QTest::addColumn<Text>("settingsPicture");
        QTest::addColumn<Text>("picturePath");
        QTest::addColumn<QString>("questionEnd"); // the action the question names, and after

        // The English texts: no translation is loaded here.
        const auto shutDown = QStringLiteral("the computer will shut down. Go on?");
        const auto restart = QStringLiteral("the computer will restart. Go on?");
        const auto logOff = QStringLiteral("you will be logged off. Go on?");
        const auto S = ExitAction::ShutDown;
        const auto R = ExitAction::Restart;
        const auto L = ExitAction::LogOff;

        // The mode: 0, 1 and 2 each have their action and slot; anything else shuts down
        // with the fourth slot.
        QTest::newRow("no arguments")
            << Args{} << false << S << Text("m3") << Text("/p3.bmp") << Text("/p3.bmp") << shutDown;
        QTest::newRow("0: shut down") << Args{"0"} << false << S << Text("m0") << Text("/p0.bmp")
                                      << Text("/p0.bmp") << shutDown;
        QTest::newRow("1: restart") << Args{"1"} << false << R << Text("m1") << Text(" /p1.bmp\t")
                                    << Text("/p1.bmp") << restart;
        QTest::newRow("2: log off, no picture")
            << Args{"2"} << false << L << Text("m2") << Text() << Text() << logOff;
        QTest::newRow("3") << Args{"3"} << false << S << Text("m3") << Text("/p3.bmp")
                           << Text("/p3.bmp") << shutDown;
        QTest::newRow("-5") << Args{"-5"} << false << S << Text("m3") << Text("/p3.bmp")
                            << Text("/p3.bmp") << shutDown;
        // The smallest 32-bit number still parses as a number, but it is none of 0, 1 and 2, so it
        // takes the fourth slot.
        QTest::newRow("int min") << Args{"-2147483648"} << false << S << Text("m3")
                                 << Text("/p3.bmp") << Text("/p3.bmp") << shutDown;
        // 4294967297 is 2^32 + 1. Cut down to 32 bits it would become 1 and restart the computer;
        // the row demands the fourth slot and a shutdown.
        QTest::newRow("past int") << Args{"4294967297"} << false << S << Text("m3")
                                  << Text("/p3.bmp") << Text("/p3.bmp") << shutDown;
        QTest::newRow("letters") << Args{"two"} << false << S << Text("m3") << Text("/p3.bmp")
                                 << Text("/p3.bmp") << shutDown;
        QTest::newRow("empty mode") << Args{""} << false << S << Text("m3") << Text("/p3.bmp")
                                    << Text("/p3.bmp") << shutDown;
        QTest::newRow("leading blanks: 2")
            << Args{"  2"} << false << L << Text("m2") << Text() << Text() << logOff;
        // Blanks are skipped in front of the number only. "2 " is no number at all, so it shuts
        // down where "  2" logs off.
        QTest::newRow("trailing blank: no mode") << Args{"2 "} << false << S << Text("m3")
                                                 << Text("/p3.bmp") << Text("/p3.bmp") << shutDown;
        QTest::newRow("hexadecimal $1") << Args{"$1"} << false << R << Text("m1")
                                        << Text(" /p1.bmp\t") << Text("/p1.bmp") << restart;

        // The picture: the second argument wins when it says anything; both are trimmed.
        QTest::newRow("picture argument") << Args{"1", "/a.bmp"} << false << R << Text("m1")
                                          << Text(" /p1.bmp\t") << Text("/a.bmp") << restart;
        // Only the ends are trimmed, line ends included; the blank inside "my pics" belongs to the
        // path.
        QTest::newRow("picture argument trimmed")
            << Args{"1", " \t/my pics/a.bmp \r\n"} << false << R << Text("m1") << Text(" /p1.bmp\t")
            << Text("/my pics/a.bmp") << restart;
        // Two blanks trim to nothing, which counts as no argument, so the path comes from slot 0.
        QTest::newRow("blank picture argument: settings")
            << Args{"0", "  "} << false << S << Text("m0") << Text("/p0.bmp") << Text("/p0.bmp")
            << shutDown;
        QTest::newRow("empty picture argument: settings")
            << Args{"0", ""} << false << S << Text("m0") << Text("/p0.bmp") << Text("/p0.bmp")
            << shutDown;
        // The argument fills picturePath alone; settingsPicture still reports the empty slot 2.
        QTest::newRow("picture argument where the settings have none")
            << Args{"2", "/a.bmp"} << false << L << Text("m2") << Text() << Text("/a.bmp")
            << logOff;
        // An empty second argument falls back to the slot, here empty too, and the path in third
        // place must not step in for it.
        QTest::newRow("third argument ignored")
            << Args{"2", "", "/c.bmp"} << false << L << Text("m2") << Text() << Text() << logOff;

        // A first run: the same plan, and the question is asked.
        QTest::newRow("first run, no arguments")
            << Args{} << true << S << Text("m3") << Text("/p3.bmp") << Text("/p3.bmp") << shutDown;
        QTest::newRow("first run, restart") << Args{"1"} << true << R << Text("m1")
                                            << Text(" /p1.bmp\t") << Text("/p1.bmp") << restart;
        QTest::newRow("first run, log off")
            << Args{"2"} << true << L << Text("m2") << Text() << Text() << logOff;
        // 7 is as unknown a mode on a first run as on a later one: fourth slot, shut down.
        QTest::newRow("first run, 7") << Args{"7"} << true << S << Text("m3") << Text("/p3.bmp")
                                      << Text("/p3.bmp") << shutDown;
    }

    void plan() {
        QFETCH(Args, arguments);
        QFETCH(bool, firstRun);
        QFETCH(ExitAction, action);
        QFETCH(Text, message);
        QFETCH(Text, settingsPicture);
        QFETCH(Text, picturePath);
        QFETCH(QString, questionEnd);

        // With the ask flag false, askFirstRun has to follow the firstRun column alone.
        const RunPlan plan = planRun(arguments, settings(firstRun), false);
        QCOMPARE(plan.action, action);
        QCOMPARE(plan.message, message);
        QCOMPARE(plan.settingsPicture, settingsPicture);
        QCOMPARE(plan.picturePath, picturePath);
        QCOMPARE(plan.askFirstRun, firstRun);
        const QString& question = plan.firstRunQuestion;
        // Comparing the end pins the whole last sentence, so a restart described as a shutdown
        // fails here; the text before it is left to askBeforeTheFade().
        QVERIFY2(question.endsWith(QStringLiteral("If you go on, ") + questionEnd),
                 qPrintable(question));
    }

    // The question comes before the fade after a first run and when asked for (--ask), and
    // asking changes nothing else of the plan but the question's word on when it is asked:
    // started with --ask, every later start asks again.
    void askBeforeTheFade_data() {
        QTest::addColumn<bool>("firstRun");
        QTest::addColumn<bool>("askRequested");
        // Expected is firstRun or askRequested: only the row with both false starts without the
        // question.
        QTest::addColumn<bool>("asks");
        QTest::newRow("settings read") << false << false << false;
        QTest::newRow("settings read, --ask") << false << true << true;
        QTest::newRow("first run") << true << false << true;
        QTest::newRow("first run, --ask") << true << true << true;
    }
    void askBeforeTheFade() {
        QFETCH(bool, firstRun);
        QFETCH(bool, askRequested);
        QFETCH(bool, asks);
        const Args arguments{"1", "/a.bmp"};
        const RunPlan plan = planRun(arguments, settings(firstRun), askRequested);
        // Same arguments and settings without the flag: whatever differs between the two plans was
        // caused by the flag.
        const RunPlan plain = planRun(arguments, settings(firstRun), false);
        QCOMPARE(plan.askFirstRun, asks);
        QCOMPARE(plan.action, ExitAction::Restart);
        QCOMPARE(plan.message, plain.message);
        QCOMPARE(plan.picturePath, plain.picturePath);
        const QString firstOnly = QStringLiteral(
            "\nThis question is asked on the first start only; later starts act at once.\n");
        const QString everyTime = QStringLiteral("\nStarted this way, it asks this every time.\n");
        QCOMPARE(plan.firstRunQuestion.contains(everyTime), askRequested);
        // Exactly one of the two sentences is present, even in the row where nothing is asked,
        // since the question's text is made either way.
        QCOMPARE(plan.firstRunQuestion.contains(firstOnly), !askRequested);
        // replace() changes the string it is called on, so it works on a copy of the const plan's
        // text. With the flag off there is nothing to swap and the two questions must already be
        // equal.
        QCOMPARE(QString(plan.firstRunQuestion).replace(everyTime, firstOnly),
                 plain.firstRunQuestion);
    }
};

QTEST_GUILESS_MAIN(RunPlanTest)
#include "tst_runplan.moc"
