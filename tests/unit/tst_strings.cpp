// The integer reader, the blank trimmer and the executable's directory.
#include "core/PlatformStrings.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>

using namespace duskell;

// Runs three pure string helpers against expected results and checks the directory reported for
// the running program. Qt Test pairs a slot with the slot of the same name ending in _data and
// calls it once per row, so each row is judged by itself. The column names and types must match
// the QFETCH lines that read them.
class StringsTest : public QObject {
    Q_OBJECT

private slots:
    void strToIntDef_data() {
        QTest::addColumn<Text>("input");
        QTest::addColumn<int>("expected");
        // The fallback is 99, so that a wrong "-1" cannot pass for an unreadable input.
        QTest::newRow("decimal") << Text("42") << 42;
        QTest::newRow("zero") << Text("0") << 0;
        QTest::newRow("leading zeros") << Text("007") << 7;
        QTest::newRow("plus") << Text("+5") << 5;
        QTest::newRow("minus") << Text("-5") << -5;
        QTest::newRow("leading blanks and tab") << Text(" \t 3") << 3;
        QTest::newRow("blank between sign and digits") << Text("- 5") << 99;
        QTest::newRow("trailing blank") << Text("3 ") << 99;
        QTest::newRow("trailing letter") << Text("3a") << 99;
        QTest::newRow("empty") << Text() << 99;
        QTest::newRow("blanks only") << Text("   ") << 99;
        QTest::newRow("sign only") << Text("-") << 99;
        QTest::newRow("two signs") << Text("+-1") << 99;
        QTest::newRow("letters") << Text("abc") << 99;
        QTest::newRow("decimal point") << Text("1.0") << 99;
        QTest::newRow("int max") << Text("2147483647") << 2147483647;
        // 2147483648 does not fit an int, so the plain literal would get a wider type than the
        // column holds.
        QTest::newRow("int min") << Text("-2147483648") << int(-2147483647 - 1);
        QTest::newRow("decimal overflow") << Text("2147483648") << 99;
        QTest::newRow("decimal underflow") << Text("-2147483649") << 99;
        QTest::newRow("many digits") << Text("99999999999999999999999") << 99;
        QTest::newRow("$ hex") << Text("$1F") << 31;
        QTest::newRow("0x hex") << Text("0x2") << 2;
        QTest::newRow("0X hex") << Text("0Xff") << 255;
        QTest::newRow("x hex") << Text("x2") << 2;
        QTest::newRow("X hex") << Text("X2") << 2;
        QTest::newRow("negative hex") << Text("-$10") << -16;
        QTest::newRow("blanks, then hex") << Text("  $a") << 10;
        // Hex covers the full 32 bits and is then read as signed: 4294967295 - 4294967296 = -1.
        // Decimal input above 2147483647 gives the fallback instead.
        QTest::newRow("hex wraps") << Text("$FFFFFFFF") << -1;
        QTest::newRow("hex sign bit") << Text("$80000000") << int(-2147483647 - 1);
        // Nine digits but a small value: the limit is on the value, not on the digit count.
        QTest::newRow("hex leading zeros") << Text("$000000001") << 1;
        QTest::newRow("hex overflow") << Text("$100000000") << 99;
        QTest::newRow("prefix without digits") << Text("$") << 99;
        QTest::newRow("0x without digits") << Text("0x") << 99;
        QTest::newRow("hex digit in decimal") << Text("1F") << 99;
        QTest::newRow("not a hex digit") << Text("$G") << 99;
        QTest::newRow("full-width digit") << Text("\x82\x50") << 99;
    }
    void strToIntDef() {
        QFETCH(Text, input);
        QFETCH(int, expected);
        // The qualifier is needed because this slot has the same name and hides the namespace
        // function.
        QCOMPARE(duskell::strToIntDef(input, 99), expected);
    }

    void trimBlanks_data() {
        QTest::addColumn<Text>("input");
        QTest::addColumn<Text>("expected");
        QTest::newRow("untouched") << Text("/a b/c.bmp") << Text("/a b/c.bmp");
        QTest::newRow("blanks") << Text("  /a.bmp ") << Text("/a.bmp");
        // The slash ends the \x01 escape; a letter from a to f in its place would be read as part
        // of the number.
        QTest::newRow("control bytes") << Text("\t\r\n\x01/a.bmp\x1F\x20") << Text("/a.bmp");
        QTest::newRow("inner blanks kept") << Text(" a  b ") << Text("a  b");
        QTest::newRow("only blanks") << Text(" \t ") << Text();
        QTest::newRow("empty") << Text() << Text();
        // Bytes above 0x7F are text (CP932 lead bytes), not blanks.
        QTest::newRow("high bytes kept") << Text("\x81\x40 ") << Text("\x81\x40");
        QTest::newRow("DEL kept") << Text("\x7F") << Text("\x7F");
    }
    void trimBlanks() {
        QFETCH(Text, input);
        QFETCH(Text, expected);
        QCOMPARE(duskell::trimBlanks(input), expected);
    }

    void executableDirectory() {
        const Text directory = duskell::executableDirectory();
        QVERIFY(directory.endsWith('/'));
        // applicationDirPath() is given without a closing slash, so the expected value adds it
        // after encoding the path to bytes.
        QCOMPARE(directory, QFile::encodeName(QCoreApplication::applicationDirPath()) + '/');
    }
};

// Creates a QCoreApplication, which applicationDirPath() needs, without requiring a display.
QTEST_GUILESS_MAIN(StringsTest)
#include "tst_strings.moc"
