// The built-in texts: the bytes written in the sources decode to the intended Unicode, and
// the CP932 conversion behaves as drawing the message byte by byte needs.
#include "core/BuiltInTexts.h"
#include "core/InterfaceLanguage.h"
#include "core/Text.h"

#include <QScopeGuard>
#include <QTest>

using namespace duskell;

namespace {

// The about box's closing credit, English in every language.
const char Credit[] = "\tDuskell, a farewell for the Linux desktop, by the Duskell project.\n"
                      "Questions and bug reports: see README.md in the Duskell sources.";

// The Japanese first-run question of old, in CP932, ending with `actionClause`.
Text question(const Text& actionClause) {
    // << Duskell >> は、コンピューター の 終了/再起動/LOG-OFF を Control する Soft です。\n
    // 必ず付属のドキュメントを一読してから使用する事をお勧めします。\n\n
    // このダイアログは、初回起動時のみ表示され次回からは直接処理を行います。\n
    // このまま続行すると、<actionClause>  処理を続けますか？?
    return Text("<< Duskell >> "
                "\x82\xCD\x81\x41\x83\x52\x83\x93\x83\x73\x83\x85\x81\x5B\x83\x5E\x81\x5B \x82\xCC "
                "\x8F\x49\x97\xB9/"
                "\x8D\xC4\x8B\x4E\x93\xAE/LOG-OFF \x82\xF0 Control \x82\xB7\x82\xE9 "
                "Soft \x82\xC5\x82\xB7\x81\x42\n"
                "\x95\x4B\x82\xB8\x95\x74\x91\xAE\x82\xCC\x83\x68\x83\x4C\x83\x85\x83\x81"
                "\x83\x93\x83\x67\x82\xF0\x88\xEA\x93\xC7\x82\xB5\x82\xC4\x82\xA9\x82\xE7"
                "\x8E\x67\x97\x70\x82\xB7\x82\xE9\x8E\x96\x82\xF0\x82\xA8\x8A\xA9\x82\xDF"
                "\x82\xB5\x82\xDC\x82\xB7\x81\x42\n\n"
                "\x82\xB1\x82\xCC\x83\x5F\x83\x43\x83\x41\x83\x8D\x83\x4F\x82\xCD\x81\x41"
                "\x8F\x89\x89\xF1\x8B\x4E\x93\xAE\x8E\x9E\x82\xCC\x82\xDD\x95\x5C\x8E\xA6"
                "\x82\xB3\x82\xEA\x8E\x9F\x89\xF1\x82\xA9\x82\xE7\x82\xCD\x92\xBC\x90\xDA"
                "\x8F\x88\x97\x9D\x82\xF0\x8D\x73\x82\xA2\x82\xDC\x82\xB7\x81\x42\n"
                "\x82\xB1\x82\xCC\x82\xDC\x82\xDC\x91\xB1\x8D\x73\x82\xB7\x82\xE9\x82\xC6"
                "\x81\x41") +
           actionClause +
           // "  処理を続けますか？?": two blanks, then a full-width and an ASCII question mark
           Text("  \x8F\x88\x97\x9D\x82\xF0\x91\xB1\x82\xAF\x82\xDC\x82\xB7\x82\xA9\x81\x48?");
}

} // namespace

// Qt Test runs each slot once for each row of the slot that has the same name with _data added,
// and QFETCH finds a value by its column's name and type, so a renamed column has to change in
// both. The interface language is state that the slots share: one that sets it puts English back
// before it ends.
class TextsTest : public QObject {
    Q_OBJECT

private slots:
    void builtInTexts_data() {
        QTest::addColumn<Text>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("byteLength");

        // The length of these rows is taken from the bytes themselves; the two Japanese defaults
        // below state theirs as a number instead.
        auto row = [](const char* name, const Text& bytes, const char16_t* expected) {
            QTest::newRow(name) << bytes << QString::fromUtf16(expected) << int(bytes.size());
        };
        row("application title", texts::applicationTitle(), u"<<Duskell>> Ver. 0.02");
        // The three leading letters are full-width and the closing W5 is ASCII. They are different
        // characters to the comparison, so neither may be retyped in the other width.
        row("font face", texts::messageFontFace(), u"ＤＦＧ唐風隷書体W5");
        // The blank at the end is part of the text, here and in the next row; an editor or a
        // clean-up that trims it makes the row fail.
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
        // The length is checked apart from the decoded text because decoding drops a lead byte at
        // the very end: a stray one after the six characters would still decode as expected, but
        // give 13 bytes instead of 12.
        QCOMPARE(bytes.size(), byteLength);
    }

    // The rows pin the order in which the variables count: LC_ALL first, then LC_MESSAGES, then
    // LANG, where the first one that is not empty decides alone. QByteArray() stands for a
    // variable that is not set.
    void languageOfTheMessagesLocale_data() {
        QTest::addColumn<QByteArray>("lcAll");
        QTest::addColumn<QByteArray>("lcMessages");
        QTest::addColumn<QByteArray>("lang");
        QTest::addColumn<bool>("japanese");
        QTest::newRow("LANG ja_JP.UTF-8")
            << QByteArray() << QByteArray() << QByteArray("ja_JP.UTF-8") << true;
        // Neither a territory nor an encoding is needed for Japanese, and the next row shows that
        // an encoding other than UTF-8 changes nothing either.
        QTest::newRow("LANG ja") << QByteArray() << QByteArray() << QByteArray("ja") << true;
        QTest::newRow("LANG ja_JP.eucJP")
            << QByteArray() << QByteArray() << QByteArray("ja_JP.eucJP") << true;
        QTest::newRow("LC_MESSAGES ja over LANG en")
            << QByteArray() << QByteArray("ja_JP.UTF-8") << QByteArray("en_US.UTF-8") << true;
        // The deciding variable is not merely one vote: C in LC_ALL gives no Japanese although
        // both others ask for it.
        QTest::newRow("LC_ALL C over LC_MESSAGES ja")
            << QByteArray("C") << QByteArray("ja_JP.UTF-8") << QByteArray("ja_JP.UTF-8") << false;
        QTest::newRow("LC_ALL ja over LANG C")
            << QByteArray("ja_JP.UTF-8") << QByteArray() << QByteArray("C") << true;
        // QByteArray("") is empty but not null, unlike the QByteArray() of the other rows, so this
        // covers variables that are set to nothing. Both are passed over and LANG decides.
        QTest::newRow("empty LC_ALL counts as unset")
            << QByteArray("") << QByteArray("") << QByteArray("ja_JP.UTF-8") << true;
        QTest::newRow("en_US.UTF-8")
            << QByteArray() << QByteArray() << QByteArray("en_US.UTF-8") << false;
        QTest::newRow("de_DE.UTF-8")
            << QByteArray() << QByteArray() << QByteArray("de_DE.UTF-8") << false;
        QTest::newRow("C") << QByteArray() << QByteArray() << QByteArray("C") << false;
        QTest::newRow("POSIX") << QByteArray() << QByteArray() << QByteArray("POSIX") << false;
        QTest::newRow("C.UTF-8") << QByteArray() << QByteArray() << QByteArray("C.UTF-8") << false;
        // With no variable to go by the answer is still a definite one: not Japanese.
        QTest::newRow("nothing set") << QByteArray() << QByteArray() << QByteArray() << false;
        // Only the language counts: Javanese is not Japanese.
        QTest::newRow("jv_ID") << QByteArray() << QByteArray() << QByteArray("jv_ID.UTF-8")
                               << false;
    }
    void languageOfTheMessagesLocale() {
        QFETCH(QByteArray, lcAll);
        QFETCH(QByteArray, lcMessages);
        QFETCH(QByteArray, lang);
        QFETCH(bool, japanese);
        // Only whether the result is Japanese is compared, so a row with false does not say which
        // other value came back.
        QCOMPARE(interfaceLanguageFor(lcAll, lcMessages, lang) == InterfaceLanguage::Japanese,
                 japanese);
    }

    // Each interface text in each locale, from the environment as the program reads it. The
    // Japanese ones are the program's Shift-JIS texts of old, byte for byte.
    void interfaceTextsFollowTheLocale_data() {
        QTest::addColumn<QByteArray>("lang"); // empty: unset
        QTest::addColumn<QStringList>("expected");
        // The texts' bytes for the way back from Unicode. An empty list means that the row has no
        // bytes to compare.
        QTest::addColumn<QList<Text>>("cp932");

        // The order is that of `shown` in the test below and of `english`: resume, stop, pause
        // label, the questions for shutting down, restarting and logging off, then the about text.
        // The lists are compared position by position, so a new text goes into all three at the
        // same place.
        const QList<Text> japanese = {
            "\x8D\xC4\x8A\x4A", // 再開
            "\x92\x86\x8E\x7E", // 中止
            // " Duskell :: 一時停止中 "
            " Duskell :: \x88\xEA\x8E\x9E\x92\xE2\x8E\x7E\x92\x86 ",
            question(Text("\x83\x52\x83\x93\x83\x73\x83\x85\x81\x5B\x83\x5E\x81\x5B "
                          "\x82\xF0\x8F\x49\x97\xB9\x82\xB5\x82\xDC\x82\xB7\x81\x42")),
            // コンピューター を再起動しまう。 (sic)
            question(Text("\x83\x52\x83\x93\x83\x73\x83\x85\x81\x5B\x83\x5E\x81\x5B "
                          "\x82\xF0\x8D\xC4\x8B\x4E\x93\xAE\x82\xB5\x82\xDC\x82\xA4\x81\x42")),
            // User を LOG OFF します。
            question(Text("User \x82\xF0 LOG OFF \x82\xB5\x82\xDC\x82\xB7\x81\x42")),
            // コンピューター を終了しちゃうソフトだよ～！\n\n (～ is U+FF5E FULLWIDTH TILDE), then
            // the credit
            Text("\x83\x52\x83\x93\x83\x73\x83\x85\x81\x5B\x83\x5E\x81\x5B "
                 "\x82\xF0\x8F\x49\x97\xB9\x82\xB5\x82\xBF\x82\xE1\x82\xA4\x83\x5C"
                 "\x83\x74\x83\x67\x82\xBE\x82\xE6\x81\x60\x81\x49\n\n") +
                Credit,
        };
        // The expected Unicode is decoded from the same bytes that the test later expects back, so
        // each text is written once. This leans on decodeCp932, which has rows of its own in
        // decode_data.
        QStringList japaneseTexts;
        for (const Text& bytes : japanese)
            japaneseTexts << decodeCp932(bytes);
        QTest::newRow("ja_JP.UTF-8") << QByteArray("ja_JP.UTF-8") << japaneseTexts << japanese;

        // The opening that the three English questions share. It stops in mid-sentence after "If
        // you go on, ", and each question below adds its own ending, as `actionClause` does for
        // the Japanese ones.
        const QString intro =
            QStringLiteral("<< Duskell >> shuts down or restarts the computer, or logs you off, "
                           "after a short farewell.\nPlease read its README before you use "
                           "it.\n\nThis question is asked on the first start only; later starts "
                           "act at once.\nIf you go on, ");
        const QStringList english = {
            QStringLiteral("Resume"),
            QStringLiteral("Stop"),
            QStringLiteral(" Duskell :: Paused "),
            intro + QStringLiteral("the computer will shut down. Go on?"),
            intro + QStringLiteral("the computer will restart. Go on?"),
            intro + QStringLiteral("you will be logged off. Go on?"),
            QStringLiteral("A little program that shuts down your computer!\n\n") +
                QString::fromLatin1(Credit),
        };
        // The empty string is the case without LANG. A row needs a readable name, so `*locale`,
        // which is the terminating zero for that entry, picks "unset" there. German gets the
        // English texts like the rest.
        for (const char* locale : {"en_US.UTF-8", "de_DE.UTF-8", "C", "POSIX", ""})
            QTest::newRow(*locale ? locale : "unset")
                << QByteArray(locale) << english << QList<Text>();
    }
    void interfaceTextsFollowTheLocale() {
        QFETCH(QByteArray, lang);
        QFETCH(QStringList, expected);
        QFETCH(QList<Text>, cp932);
        // Both variables outrank LANG, so one left over from the shell that runs the tests would
        // decide the language in place of the row.
        qunsetenv("LC_ALL");
        qunsetenv("LC_MESSAGES");
        if (lang.isEmpty())
            qunsetenv("LANG");
        else
            qputenv("LANG", lang);
        // Has to come after the environment is set, which it reads, and before the texts are
        // fetched, which follow the language chosen here.
        useInterfaceLanguage(interfaceLanguageFromEnvironment());
        // A failing QCOMPARE returns from the slot at once, so a plain call at the end would be
        // skipped. The guard runs on each way out and keeps Japanese from leaking into the next
        // row or slot.
        const auto english = qScopeGuard([] { useInterfaceLanguage(InterfaceLanguage::English); });

        // The menu's captions come from the window design, translated in its context.
        const QStringList shown = {
            QCoreApplication::translate("TDuskellForm", "Resume"),
            QCoreApplication::translate("TDuskellForm", "Stop"),
            texts::pauseLabel(),
            texts::firstRunQuestion(ExitAction::ShutDown),
            texts::firstRunQuestion(ExitAction::Restart),
            texts::firstRunQuestion(ExitAction::LogOff),
            texts::aboutText(),
        };
        // Equal lists have equal lengths, and a mismatch returns here. The loop below can
        // therefore index `shown` by the positions of `cp932`, which in the Japanese row has one
        // entry for each expected text.
        QCOMPARE(shown, expected);
        // Comparing the Unicode alone would not show that the texts survive the way back to bytes.
        // The about text is the telling one: its U+FF5E has to become 81 60 again. For the other
        // locales the list is empty and the loop does nothing.
        for (qsizetype i = 0; i < cp932.size(); ++i)
            QCOMPARE(encodeCp932(shown[i]), cp932[i]);
        // The default messages are content: the same in every language.
        QCOMPARE(decodeCp932(texts::defaultMessage(0)), QString::fromUtf16(u"さらば友よ！"));
    }

    // Started with --ask the question comes on every start, and its third sentence says so
    // in each language instead of promising that later starts act at once.
    void questionAskedOnEveryStartSaysSo_data() {
        QTest::addColumn<InterfaceLanguage>("language");
        QTest::addColumn<QString>("firstStartOnly");
        QTest::addColumn<QString>("everyStart");
        // Both sentences carry the line breaks around them, so a match is a whole line of the
        // question and exchanging one for the other leaves the layout as it was.
        QTest::newRow("English")
            << InterfaceLanguage::English
            << QStringLiteral(
                   "\nThis question is asked on the first start only; later starts act at once.\n")
            << QStringLiteral("\nStarted this way, it asks this every time.\n");
        QTest::newRow("Japanese")
            << InterfaceLanguage::Japanese
            << QString::fromUtf16(
                   u"\nこのダイアログは、初回起動時のみ表示され次回からは直接処理を行います。\n")
            << QString::fromUtf16(u"\nこの起動方法では、このダイアログを毎回表示します。\n");
    }
    void questionAskedOnEveryStartSaysSo() {
        QFETCH(InterfaceLanguage, language);
        QFETCH(QString, firstStartOnly);
        QFETCH(QString, everyStart);
        // The language is set directly here, so the environment plays no part in this test.
        useInterfaceLanguage(language);
        const auto english = qScopeGuard([] { useInterfaceLanguage(InterfaceLanguage::English); });
        // The three actions end the question differently, while the sentence about later starts
        // has to change in the same way in each.
        for (ExitAction action : {ExitAction::ShutDown, ExitAction::Restart, ExitAction::LogOff}) {
            const QString once = texts::firstRunQuestion(action);
            const QString always =
                texts::firstRunQuestion(action, texts::QuestionAsked::OnEveryStart);
            // This also guards the next check: if the row's sentence were misspelt, it would be
            // absent from both questions, and its absence from the second would prove nothing.
            QVERIFY2(once.contains(firstStartOnly), qPrintable(once));
            QVERIFY2(!always.contains(firstStartOnly), qPrintable(always));
            // Putting the first-start sentence in place of the other must give back the first
            // question exactly, which shows that nothing else differs. `replace` changes the
            // string it is called on, hence the copy of the constant.
            QCOMPARE(QString(always).replace(everyStart, firstStartOnly), once);
        }
    }

    void decode_data() {
        QTest::addColumn<Text>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << Text() << QString();
        QTest::newRow("ascii") << Text("See you... ") << QStringLiteral("See you... ");
        QTest::newRow("double-byte") << Text("\x82\xA0") << QString::fromUtf16(u"あ");
        // Half-width kana take a single byte, so a byte above 0x7F does not by itself begin a
        // pair: B1 stands alone, whereas 82 in the row above needs the A0 after it.
        QTest::newRow("half-width kana") << Text("\xB1") << QString::fromUtf16(u"ｱ");
        // The reveal can stop between the two bytes of a character: the lead byte is not drawn.
        QTest::newRow("trailing lead byte dropped")
            << Text("\x82\xB3\x82") << QString::fromUtf16(u"さ");
        // Dropping the only byte leaves an empty text and no replacement character.
        QTest::newRow("lone lead byte") << Text("\x82") << QString();
        // The literal is split because a hex escape takes in every hex digit that follows: written
        // in one piece, \xFF and B would be read as the single escape \xFFB. The bad byte becomes
        // one U+FFFD and decoding goes on with the B.
        QTest::newRow("invalid byte mid-text") << Text("A\xFF"
                                                       "B")
                                               << QString::fromUtf16(u"A\uFFFDB");
        // A blank (0x20) cannot be the second byte of a pair. The lead byte alone turns into
        // U+FFFD and the blank is kept, so a broken pair does not swallow the character after it.
        QTest::newRow("lead byte with a bad trail byte")
            << Text("A\x82 B") << QString::fromUtf16(u"A\uFFFD B");
        // Both rules in one text: 80 is invalid and becomes U+FFFD, 82 A0 is a whole character,
        // and the last 82 is cut off and dropped. An earlier error must not turn the dropped byte
        // into a second U+FFFD.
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
        // One byte for the letter and two for the kana: three bytes for two characters.
        QTest::newRow("mixed") << QString::fromUtf16(u"Aさ") << Text("A\x82\xB3");
        QTest::newRow("not in CP932") << QString::fromUtf16(u"a€b") << Text("a?b");
        // The emoji is two UTF-16 units, a surrogate pair, but one character, so it has to give
        // one question mark and not two.
        QTest::newRow("outside the BMP") << QString::fromUtf16(u"a\U0001F600b") << Text("a?b");
    }
    void encode() {
        QFETCH(QString, text);
        QFETCH(Text, expected);
        QCOMPARE(encodeCp932(text), expected);
    }

    // Only text that comes back unchanged from CP932 counts as CP932: a look-alike would show
    // another character than the one written.
    void encodeExactly_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("held");
        // Read for the rows that are held; the others leave it empty.
        QTest::addColumn<Text>("expected");
        QTest::newRow("kana and kanji")
            << QString::fromUtf16(u"さらば友よ！") << true << texts::defaultMessage(0);
        QTest::newRow("half-width kana") << QString::fromUtf16(u"ｱ") << true << Text("\xB1");
        QTest::newRow("full-width tilde") << QString::fromUtf16(u"～") << true << Text("\x81\x60");
        // This is U+301C, not the U+FF5E of the row above. The bytes 81 60 stand for the latter,
        // so the wave dash would come back as another character and is refused.
        QTest::newRow("wave dash: only a look-alike")
            << QString::fromUtf16(u"〜") << false << Text();
        QTest::newRow("yen sign: only a backslash") << QString::fromUtf16(u"¥") << false << Text();
        // One character that CP932 lacks refuses the whole text, although the three letters before
        // it would fit.
        QTest::newRow("e acute") << QString::fromUtf16(u"Café") << false << Text();
        QTest::newRow("emoji") << QString::fromUtf16(u"a\U0001F600") << false << Text();
        // An empty text is held: the result is a value that is empty, which differs from having no
        // value.
        QTest::newRow("empty") << QString() << true << Text();
    }
    void encodeExactly() {
        QFETCH(QString, text);
        QFETCH(bool, held);
        QFETCH(Text, expected);
        const std::optional<Text> bytes = encodeCp932Exactly(text);
        // Comes before the bytes are read: a mismatch returns here, so `*bytes` below is reached
        // only when there is a value.
        QCOMPARE(bytes.has_value(), held);
        if (held)
            QCOMPARE(*bytes, expected);
    }
};

// Sets up a QCoreApplication without the GUI, so these tests need no display.
QTEST_GUILESS_MAIN(TextsTest)
#include "tst_texts.moc"
