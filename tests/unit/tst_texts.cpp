// The built-in texts: the bytes written in the sources decode to the intended Unicode, and
// the CP932 conversion behaves as drawing the message byte by byte needs.
#include "core/BuiltInTexts.h"
#include "core/Text.h"

#include <QTest>

using namespace duskell;

Q_DECLARE_METATYPE(duskell::ExitAction)

class TextsTest : public QObject {
    Q_OBJECT

private slots:
    void builtInTexts_data() {
        QTest::addColumn<Text>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("byteLength");

        auto row = [](const char* name, const Text& bytes, const char16_t* expected) {
            QTest::newRow(name) << bytes << QString::fromUtf16(expected) << int(bytes.size());
        };
        row("application title", texts::applicationTitle(), u"<<Duskell>> Ver. 0.02");
        row("window caption", texts::windowCaption(), u"Duskell");
        row("font face", texts::messageFontFace(), u"ＤＦＧ唐風隷書体W5");
        row("menu title", texts::menuTitle(), u"<<< Duskell >>>");
        row("menu resume", texts::menuResume(), u"再開");
        row("menu stop", texts::menuStop(), u"中止");
        row("pause label", texts::pauseLabel(), u" Duskell :: 一時停止中 ");
        row("default 2", texts::defaultMessage(2), u"LOG OFF... ");
        row("default 3", texts::defaultMessage(3), u"See you... ");
        // The Japanese defaults are six double-byte characters: the reveal takes 12 ticks.
        QTest::newRow("default 0")
            << texts::defaultMessage(0) << QString::fromUtf16(u"さらば友よ！") << 12;
        QTest::newRow("default 1")
            << texts::defaultMessage(1) << QString::fromUtf16(u"また合おう！") << 12;
    }
    void builtInTexts() {
        QFETCH(Text, bytes);
        QFETCH(QString, expected);
        QFETCH(int, byteLength);
        QCOMPARE(decodeCp932(bytes), expected);
        QCOMPARE(bytes.size(), byteLength);
    }

    void aboutText() {
        const Text about = texts::aboutText();
        const QString opening = QString::fromUtf16(u"WINDOWS を終了しちゃうソフトだよ\uFF5E！\n\n");
        QVERIFY(decodeCp932(about).startsWith(opening));
        // The tilde is the full-width one, 0x81 0x60.
        QVERIFY(about.contains("\x81\x60"));
        // Then the closing credit: a tab, a credit line, a line feed and a contact line.
        const Text credit = about.mid(encodeCp932(opening).size());
        QVERIFY(credit.startsWith('\t'));
        const QList<Text> lines = credit.mid(1).split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].contains("Duskell"));
        QVERIFY(lines[1].contains("README"));
    }

    void firstRunQuestion_data() {
        QTest::addColumn<ExitAction>("action");
        QTest::addColumn<QString>("actionClause");
        QTest::newRow("shut down")
            << ExitAction::ShutDown << QString::fromUtf16(u"Windows を終了します。");
        QTest::newRow("restart") << ExitAction::Restart
                                 << QString::fromUtf16(u"Windows を再起動しまう。");
        QTest::newRow("log off") << ExitAction::LogOff
                                 << QString::fromUtf16(u"User を LOG OFF します。");
    }
    void firstRunQuestion() {
        QFETCH(ExitAction, action);
        QFETCH(QString, actionClause);
        const QString expected =
            QString::fromUtf16(
                u"<< Duskell >> は、Windows の 終了/再起動/LOG-OFF を Control する Soft です。\n"
                u"必ず付属のドキュメントを一読してから使用する事をお勧めします。\n\n"
                u"このダイアログは、初回起動時のみ表示され次回からは直接処理を行います。\n"
                u"このまま続行すると、") +
            actionClause + QString::fromUtf16(u"  処理を続けますか？?");
        const Text question = texts::firstRunQuestion(action);
        QCOMPARE(decodeCp932(question), expected);
        // A full-width question mark, then an ASCII one, and nothing after them.
        QVERIFY(question.endsWith("\x81\x48?"));
    }

    void decode_data() {
        QTest::addColumn<Text>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << Text() << QString();
        QTest::newRow("ascii") << Text("See you... ") << QStringLiteral("See you... ");
        QTest::newRow("double-byte") << Text("\x82\xA0") << QString::fromUtf16(u"あ");
        QTest::newRow("half-width kana") << Text("\xB1") << QString::fromUtf16(u"ｱ");
        // The reveal can stop between the two bytes of a character: the lead byte is not drawn.
        QTest::newRow("trailing lead byte dropped")
            << Text("\x82\xB3\x82") << QString::fromUtf16(u"さ");
        QTest::newRow("lone lead byte") << Text("\x82") << QString();
        QTest::newRow("invalid byte mid-text") << Text("A\xFF"
                                                       "B")
                                               << QString::fromUtf16(u"A\uFFFDB");
        QTest::newRow("lead byte with a bad trail byte")
            << Text("A\x82 B") << QString::fromUtf16(u"A\uFFFD B");
        QTest::newRow("invalid byte, then a cut character")
            << Text("\x80\x82\xA0\x82") << QString::fromUtf16(u"\uFFFDあ");
    }
    void decode() {
        QFETCH(Text, bytes);
        QFETCH(QString, expected);
        QCOMPARE(decodeCp932(bytes), expected);
    }

    void encode_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Text>("expected");
        QTest::newRow("full-width tilde") << QString::fromUtf16(u"～") << Text("\x81\x60");
        QTest::newRow("mixed") << QString::fromUtf16(u"Aさ") << Text("A\x82\xB3");
        QTest::newRow("not in CP932") << QString::fromUtf16(u"a€b") << Text("a?b");
        QTest::newRow("outside the BMP") << QString::fromUtf16(u"a\U0001F600b") << Text("a?b");
    }
    void encode() {
        QFETCH(QString, text);
        QFETCH(Text, expected);
        QCOMPARE(encodeCp932(text), expected);
    }
};

QTEST_GUILESS_MAIN(TextsTest)
#include "tst_texts.moc"
