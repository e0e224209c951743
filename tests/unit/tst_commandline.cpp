// The command line: our options, the usage and version texts, the mode argument as a number.
#include "core/CommandLine.h"

#include <QRegularExpression>
#include <QTest>

using namespace duskell;
using Args = QList<Text>;
using Request = Invocation::Request;

// Lets the test table store a Request in a column. It has to stand outside any namespace and ahead
// of the first addColumn<Request>.
Q_DECLARE_METATYPE(Request)

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives its values in the order of the columns, with exactly their types; hence
    // QString() for no error.
    void parse_data() {
        QTest::addColumn<Args>("args");
        QTest::addColumn<Request>("request");
        QTest::addColumn<bool>("dryRun");
        QTest::addColumn<bool>("ask");
        QTest::addColumn<Args>("positional");
        QTest::addColumn<QString>("error");
        QTest::newRow("nothing") << Args{} << Request::Run << false << false << Args{} << QString();
        QTest::newRow("positional only") << Args{"1", "/p.bmp", "x"} << Request::Run << false
                                         << false << Args{"1", "/p.bmp", "x"} << QString();
        QTest::newRow("dry run first")
            << Args{"--dry-run", "2"} << Request::Run << true << false << Args{"2"} << QString();
        QTest::newRow("dry run between arguments")
            << Args{"2", "--dry-run", "/p.bmp"} << Request::Run << true << false
            << Args{"2", "/p.bmp"} << QString();
        // Asking for help does not discard the arguments: the 1 is still collected.
        QTest::newRow("help anywhere")
            << Args{"1", "--help"} << Request::Help << false << false << Args{"1"} << QString();
        QTest::newRow("version") << Args{"--version"} << Request::Version << false << false
                                 << Args{} << QString();
        // The dry run flag is kept beside a request other than Run.
        QTest::newRow("settings path anywhere")
            << Args{"2", "--dry-run", "--settings-path"} << Request::SettingsPath << true << false
            << Args{"2"} << QString();
        // The 2 after --settings does not reach the positional list. In the rows for --help and
        // --settings-path the number is kept, but there it stands before the option.
        QTest::newRow("the settings window") << Args{"--settings", "2"} << Request::Settings
                                             << false << false << Args{} << QString();
        // Options match as whole words, so a longer word that begins with a known option is
        // refused.
        QTest::newRow("settings is not settings path")
            << Args{"--settings-paths"} << Request::UsageError << false << false << Args{}
            << QStringLiteral("duskell: unknown option \"--settings-paths\"");
        QTest::newRow("negative mode is not an option")
            << Args{"-5"} << Request::Run << false << false << Args{"-5"} << QString();
        QTest::newRow("unknown option")
            << Args{"--dryrun"} << Request::UsageError << false << false << Args{}
            << QStringLiteral("duskell: unknown option \"--dryrun\"");
        // What was collected before the bad option stays in the result, next to the error.
        QTest::newRow("unknown option after arguments")
            << Args{"1", "--bogus"} << Request::UsageError << false << false << Args{"1"}
            << QStringLiteral("duskell: unknown option \"--bogus\"");
        // One dash and a letter is a mistyped option, never a mode: "-dry-run" must not
        // shut down. Numbers with a sign stay modes, hexadecimal ones included.
        QTest::newRow("single-dash option")
            << Args{"-dry-run"} << Request::UsageError << false << false << Args{}
            << QStringLiteral("duskell: unknown option \"-dry-run\"");
        QTest::newRow("single-dash letter after the mode")
            << Args{"0", "-h"} << Request::UsageError << false << false << Args{"0"}
            << QStringLiteral("duskell: unknown option \"-h\"");
        // The first unknown option ends the parsing: the --dry-run behind it no longer sets its
        // flag.
        QTest::newRow("single-dash word before a real option")
            << Args{"-version", "--dry-run"} << Request::UsageError << false << false << Args{}
            << QStringLiteral("duskell: unknown option \"-version\"");
        // After "-x" a hexadecimal digit decides: "-x1F" is a mode, while the bare "-x" below is
        // an unknown option.
        QTest::newRow("-x1F is a hexadecimal mode")
            << Args{"-x1F"} << Request::Run << false << false << Args{"-x1F"} << QString();
        QTest::newRow("-X2 is a hexadecimal mode")
            << Args{"-X2"} << Request::Run << false << false << Args{"-X2"} << QString();
        QTest::newRow("-x without digits is an option")
            << Args{"-x"} << Request::UsageError << false << false << Args{}
            << QStringLiteral("duskell: unknown option \"-x\"");
        QTest::newRow("-0x1 and -$1 are modes") << Args{"-0x1", "-$1"} << Request::Run << false
                                                << false << Args{"-0x1", "-$1"} << QString();
        QTest::newRow("lone dash and dash-blank are modes (unreadable: shut down)")
            << Args{"-", "- 1"} << Request::Run << false << false << Args{"-", "- 1"} << QString();
        // The digit right after the dash is enough to make this a mode; the x behind it does not
        // turn it into an option.
        QTest::newRow("dash and a digit is a mode")
            << Args{"-1x"} << Request::Run << false << false << Args{"-1x"} << QString();
        QTest::newRow("after --, a dash word is positional")
            << Args{"--", "-dry-run"} << Request::Run << false << false << Args{"-dry-run"}
            << QString();
        QTest::newRow("lone -- removed")
            << Args{"--", "1"} << Request::Run << false << false << Args{"1"} << QString();
        // Only the first "--" is removed. Behind it --help no longer changes the request, and the
        // second "--" is an ordinary argument, while the --dry-run in front still counts.
        QTest::newRow("-- ends options")
            << Args{"--dry-run", "--", "--help", "--x", "--"} << Request::Run << true << false
            << Args{"--help", "--x", "--"} << QString();
        // Position carries meaning: the mode is read from the first entry. If the empty one were
        // dropped, the picture's path would move into its place.
        QTest::newRow("empty argument kept") << Args{"", "/p.bmp"} << Request::Run << false << false
                                             << Args{"", "/p.bmp"} << QString();
        // --ask, which the launcher's plain entry passes: recognised anywhere before "--", and
        // only spelt exactly so.
        QTest::newRow("ask alone: shut down after asking")
            << Args{"--ask"} << Request::Run << false << true << Args{} << QString();
        QTest::newRow("ask between the mode and the picture, with --dry-run")
            << Args{"1", "--ask", "/p.bmp", "--dry-run"} << Request::Run << true << true
            << Args{"1", "/p.bmp"} << QString();
        QTest::newRow("after --, a picture named --ask")
            << Args{"2", "--", "--ask"} << Request::Run << false << false << Args{"2", "--ask"}
            << QString();
        QTest::newRow("-ask refused")
            << Args{"-ask"} << Request::UsageError << false << false << Args{}
            << QStringLiteral("duskell: unknown option \"-ask\"");
        // The text is not split at "=", so the whole word is unknown and the error quotes all of
        // it.
        QTest::newRow("--ask with a value refused")
            << Args{"--ask=no"} << Request::UsageError << false << false << Args{}
            << QStringLiteral("duskell: unknown option \"--ask=no\"");
    }
    // Every field is compared in every row. Rows that succeed therefore also prove that no error
    // text is set, and refused ones that neither flag is.
    void parse() {
        QFETCH(Args, args);
        QFETCH(Request, request);
        QFETCH(bool, dryRun);
        QFETCH(bool, ask);
        QFETCH(Args, positional);
        QFETCH(QString, error);
        const Invocation invocation = parseInvocation(args);
        QCOMPARE(invocation.request, request);
        QCOMPARE(invocation.dryRun, dryRun);
        QCOMPARE(invocation.ask, ask);
        QCOMPARE(invocation.positional, positional);
        QCOMPARE(invocation.error, error);
    }

    // Text that cannot be read as a number gives -1, the same as no argument at all. A readable
    // negative number comes back as it is, so -5 stays -5.
    void modeArgument_data() {
        QTest::addColumn<Args>("positional");
        QTest::addColumn<int>("expected");
        QTest::newRow("absent") << Args{} << -1;
        QTest::newRow("empty") << Args{""} << -1;
        QTest::newRow("letters") << Args{"abc"} << -1;
        QTest::newRow("blanks only") << Args{"  "} << -1;
        QTest::newRow("leading blanks") << Args{"  2"} << 2;
        // Blanks are skipped in front only: "  2" gives 2, but "2 " is unreadable.
        QTest::newRow("trailing blank") << Args{"2 "} << -1;
        QTest::newRow("plus") << Args{"+1"} << 1;
        QTest::newRow("minus") << Args{"-5"} << -5;
        QTest::newRow("$1") << Args{"$1"} << 1;
        QTest::newRow("0x2") << Args{"0x2"} << 2;
        QTest::newRow("x2") << Args{"x2"} << 2;
        QTest::newRow("X2") << Args{"X2"} << 2;
        // This is 2 to the power of 32. Cut down to 32 bits it would become 0, the mode that shuts
        // down, so it has to be rejected as a number.
        QTest::newRow("overflow") << Args{"4294967296"} << -1;
        // Only the first entry is read; the 9 at the end has no effect.
        QTest::newRow("extra arguments ignored") << Args{"0", "/p.bmp", "9"} << 0;
    }
    void modeArgument() {
        QFETCH(Args, positional);
        QFETCH(int, expected);
        // The namespace is needed: inside the class, the plain name would find this test method
        // instead of the function under test.
        QCOMPARE(duskell::modeArgument(positional), expected);
    }

    void usage() {
        // The settings path is handed in, so the expected text does not depend on who runs the
        // test.
        const QString usage = usageText("duskell", "/home/me/.config/duskell/Duskell.ini");
        QVERIFY(usage.startsWith("Usage: duskell "));
        // What each mode does, and where the settings are.
        QVERIFY(usage.contains(QRegularExpression("\\b0 +shut down")));
        // The pattern allows any number of blanks between number and word, so the columns can be
        // realigned without breaking the test.
        QVERIFY(usage.contains(QRegularExpression("\\b1 +restart")));
        QVERIFY(usage.contains(QRegularExpression("\\b2 +log off")));
        QVERIFY(usage.contains("anything else"));
        QVERIFY(usage.contains("PICTURE"));
        // The path must stand on a line of its own, indented by two blanks.
        QVERIFY(usage.contains("\n  /home/me/.config/duskell/Duskell.ini\n"));
        // The blank after "--settings" matters: without it, the entry for --settings-path would
        // satisfy the search as well. Likewise "--" is looked for with its indentation, since
        // every long option contains two dashes.
        for (const char* option : {"--help", "--version", "--settings-path", "--settings ",
                                   "--dry-run", "--ask", "\n  --  ", "BMP, PNG, JPEG or WebP"}) {
            QVERIFY2(usage.contains(option), option);
        }
    }
};

// Runs with a core application object only, so no display is needed.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
