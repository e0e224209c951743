// The settings file: the byte-exact reader, the defaults, and the first-run stub.
#include "../TestFiles.h"
#include "core/BuiltInTexts.h"
#include "core/Settings.h"
#include "core/SettingsEncoding.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace duskell;

// Checks the settings from raw bytes up to the file on disk. The first tests pass bytes straight
// to the line splitter, the key lookup, the encoding choice and settingsFromBytes(), which builds
// on them. The later ones give loadSettingsFile() and writeSettingsStub() real files, pipes, links
// and folders in a temporary directory of their own. Some change permissions or a limit of the
// whole process; they put it back before their first check of the result, because a failed check
// leaves the function at once. Cases that depend on permissions are skipped or left out for root.
Q_DECLARE_METATYPE(duskell::SettingsEncoding)

using testing::readFile;
using testing::writeFile;

namespace {

// Written out here rather than taken from settingsStub(), so that a changed byte in the program's
// stub shows up. It also serves as input for the encoding and loading tests.
const Text Stub = "//----------------------------------------------------\r\n"
                  "//       Duskell.ini\r\n"
                  "//----------------------------------------------------\r\n"
                  "\r\n"
                  "\r\n"
                  "//----------------------------------------------------\r\n";

} // namespace

class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    void splitLines_data() {
        QTest::addColumn<Text>("bytes");
        QTest::addColumn<QList<Text>>("lines");
        using L = QList<Text>;
        // No bytes give no lines, while a single line end further down gives one empty line.
        QTest::newRow("empty") << Text() << L{};
        QTest::newRow("no line end") << Text("a") << L{"a"};
        // A line end closes its line and does not open another: two CR LF pairs make two lines,
        // not three.
        QTest::newRow("CR LF") << Text("a\r\nb\r\n") << L{"a", "b"};
        QTest::newRow("LF") << Text("a\nb\n") << L{"a", "b"};
        QTest::newRow("CR") << Text("a\rb\r") << L{"a", "b"};
        // Only CR followed by LF is one line end. Here LF ends "a", CR ends an empty line, and "b"
        // is the third.
        QTest::newRow("LF CR is two line ends") << Text("a\n\rb") << L{"a", "", "b"};
        QTest::newRow("mixed") << Text("a\r\nb\nc\rd") << L{"a", "b", "c", "d"};
        QTest::newRow("empty lines") << Text("\r\n\r\na") << L{"", "", "a"};
        QTest::newRow("lone line end") << Text("\n") << L{""};
        // The length is passed because a plain C string would already stop at the NUL. Of the
        // seven bytes the reader uses the three before it.
        QTest::newRow("NUL ends the text") << Text("a\nb\0c\nd", 7) << L{"a", "b"};
        QTest::newRow("NUL first") << Text("\0a", 2) << L{};
        // Nothing is trimmed at this stage; the blanks reach the value as written.
        QTest::newRow("blanks kept") << Text(" a \r\n\t") << L{" a ", "\t"};
    }
    void splitLines() {
        QFETCH(Text, bytes);
        QFETCH(QList<Text>, lines);
        QCOMPARE(splitSettingsLines(bytes), lines);
    }

    // Each row searches a small file for one key. A missing key and an empty value both come back
    // as an empty text.
    void value_data() {
        QTest::addColumn<Text>("file");
        QTest::addColumn<Text>("key");
        QTest::addColumn<Text>("value");
        QTest::newRow("plain") << Text("MESS0=Bye") << Text("MESS0") << Text("Bye");
        QTest::newRow("lower case name") << Text("mess0=Bye") << Text("MESS0") << Text("Bye");
        // Case is ignored on both sides: in the file's name, as in the row above, and in the key
        // asked for.
        QTest::newRow("mixed case key") << Text("MESS0=Bye") << Text("Mess0") << Text("Bye");
        // Blanks are part of the name, so "MESS0 " is another key and the lookup finds nothing.
        QTest::newRow("blank before =") << Text("MESS0 =Bye") << Text("MESS0") << Text();
        QTest::newRow("blank before name") << Text(" MESS0=Bye") << Text("MESS0") << Text();
        QTest::newRow("value keeps its blanks")
            << Text("IMG1= /a.bmp \r\n") << Text("IMG1") << Text(" /a.bmp ");
        // The first = separates name and value; later ones belong to the value, giving "a=b=".
        QTest::newRow("= in the value") << Text("MESS0=a=b=") << Text("MESS0") << Text("a=b=");
        QTest::newRow("first match wins")
            << Text("MESS0=one\nmess0=two") << Text("MESS0") << Text("one");
        // An empty value still ends the search, so the second line cannot fill in for it.
        // settingsFromBytes() then puts the default message there.
        QTest::newRow("first match wins even when empty")
            << Text("MESS0=\nMESS0=two") << Text("MESS0") << Text();
        // The whole name has to match: MESS00 is too long and MESS too short, and neither may stop
        // the search.
        QTest::newRow("other keys skipped")
            << Text("MESS00=x\nMESS=y\nIMG0=z\nMESS0=w") << Text("MESS0") << Text("w");
        // Without a = the line is no entry, so it does not count as a first match with an empty
        // value.
        QTest::newRow("line without =") << Text("MESS0\nMESS0=w") << Text("MESS0") << Text("w");
        QTest::newRow("comment line") << Text("//MESS0=x\nMESS0=w") << Text("MESS0") << Text("w");
        QTest::newRow("missing") << Text("MESS1=x") << Text("MESS0") << Text();
        // The key stands after the NUL at the third of the ten bytes, where the text has already
        // ended.
        QTest::newRow("after NUL ignored") << Text("a\n\0MESS0=x", 10) << Text("MESS0") << Text();
        // Case folding is ASCII only: CP932 bytes are never folded.
        QTest::newRow("no folding above ASCII")
            << Text("\x82\x6C=x\n\x82\x8D=y") << Text("\x82\x8D") << Text("y");
    }
    void value() {
        QFETCH(Text, file);
        QFETCH(Text, key);
        QFETCH(Text, value);
        QCOMPARE(settingsValue(splitSettingsLines(file), key), value);
    }

    void fromBytes() {
        // One file with each case a slot can be in: message 0 empty, 1 set, 2 absent, 3 under a
        // lower-case name; pictures 1 and 3 set, 0 and 2 absent.
        const Settings s = settingsFromBytes("MESS0=\r\nMESS1=Hello\r\nIMG1= /p.bmp\r\n"
                                             "mess3=\x82\xA0\r\nIMG3=x\r\n");
        // Having bytes to read is enough to make this a later start, however little they set.
        QCOMPARE(s.firstRun, false);
        QCOMPARE(s.messages[0], texts::defaultMessage(0)); // empty value: the default
        QCOMPARE(s.messages[1], Text("Hello"));
        QCOMPARE(s.messages[2], texts::defaultMessage(2)); // absent: the default
        QCOMPARE(s.messages[3], Text("\x82\xA0"));
        // Pictures have no default: an absent one stays empty, unlike a message.
        QCOMPARE(s.pictures[0], Text());
        // The line end is gone but the blank after = is kept; planRun() trims the path when it
        // chooses the picture.
        QCOMPARE(s.pictures[1], Text(" /p.bmp"));
        QCOMPARE(s.pictures[2], Text());
        QCOMPARE(s.pictures[3], Text("x"));
    }

    void defaults() {
        // The expected defaults are spelled as bytes, so the comparison does not pass through any
        // conversion. The blank at the end of the last two is part of the message.
        const auto& d = defaultMessages();
        QCOMPARE(d[0], Text("\x82\xB3\x82\xE7\x82\xCE\x97\x46\x82\xE6\x81\x49"));
        QCOMPARE(d[1], Text("\x82\xDC\x82\xBD\x8D\x87\x82\xA8\x82\xA4\x81\x49"));
        QCOMPARE(d[2], Text("LOG OFF... "));
        QCOMPARE(d[3], Text("See you... "));
    }

    // Which files count as UTF-8: real Japanese text in Shift-JIS never does, so every file
    // written for the program so far reads exactly as before.
    void encoding_data() {
        QTest::addColumn<Text>("bytes");
        QTest::addColumn<SettingsEncoding>("encoding");
        // Both helpers take the same kind of literal, so a row can show readable text and still
        // hand over exact Shift-JIS or UTF-8 bytes.
        const auto sjis = [](const char16_t* text) {
            return encodeCp932(QString::fromUtf16(text));
        };
        const auto utf8 = [](const char16_t* text) {
            return QString::fromUtf16(text).toUtf8();
        };
        const SettingsEncoding ShiftJis = SettingsEncoding::ShiftJis, Utf8 = SettingsEncoding::Utf8;
        QTest::newRow("the stub") << Stub << ShiftJis;
        // Without a mark, a file needs at least one character beyond ASCII to count as UTF-8; an
        // empty one has none and stays Shift-JIS.
        QTest::newRow("empty") << Text() << ShiftJis;
        QTest::newRow("the default messages in Shift-JIS")
            << "MESS0=" + texts::defaultMessage(0) + "\r\nMESS1=" + texts::defaultMessage(1) +
                   "\r\nMESS2=" + texts::defaultMessage(2) + "\r\n"
            << ShiftJis;
        QTest::newRow("hiragana and kanji in Shift-JIS")
            << sjis(u"MESS0=さようなら、また明日\r\nMESS1=また会う日まで") << ShiftJis;
        QTest::newRow("katakana in Shift-JIS")
            << sjis(u"MESS2=ログオフ・ドキュメント・ダイアログ") << ShiftJis;
        QTest::newRow("level 2 kanji in Shift-JIS")
            << sjis(u"MESS0=嗚呼、黄昏の彼方へ。龍") << ShiftJis;
        QTest::newRow("full-width letters and signs in Shift-JIS")
            << sjis(u"MESS3=ＤＦＧ唐風隷書体W5　～！？（終）") << ShiftJis;
        QTest::newRow("half-width katakana in Shift-JIS") << sjis(u"MESS3=ｻﾖｳﾅﾗ") << ShiftJis;
        QTest::newRow("a picture path in Shift-JIS")
            << sjis(u"IMG0=/home/me/写真/夕日.bmp") << ShiftJis;
        // The rare exceptions the README names, lines without hiragana whose bytes happen to
        // pair up as UTF-8: half-width katakana (ﾃｽ is 0xC3 0xBD, the UTF-8 of ý) ...
        QTest::newRow("half-width ﾃｽ pairs up as UTF-8") << sjis(u"MESS3=ﾃｽ") << Utf8;
        // ... and a rarer kanji followed by a sign whose second byte is ASCII (E0 A0 81 41).
        QTest::newRow("燿、 pairs up as UTF-8") << sjis(u"MESS0=燿、") << Utf8;
        QTest::newRow("ASCII only: both read the same") << Text("MESS3=Bye\r\n") << ShiftJis;
        QTest::newRow("UTF-8 Japanese") << utf8(u"MESS0=さようなら、また明日\n") << Utf8;
        QTest::newRow("UTF-8 Latin") << utf8(u"MESS3=Tschüß\n") << Utf8;
        // The mark decides by itself, even though the rest is plain ASCII and would otherwise be
        // Shift-JIS.
        QTest::newRow("byte-order mark, ASCII after it") << Text("\xEF\xBB\xBFMESS3=Bye") << Utf8;
        // The mark also wins over bytes that are not UTF-8. What the user is told then is checked
        // in markThenNotUtf8IsSaid().
        QTest::newRow("byte-order mark, Shift-JIS after it")
            << Text("\xEF\xBB\xBF") + sjis(u"MESS0=さらば") << Utf8;
        // The choice is made for the file as a whole: one byte that does not fit turns all of it
        // to Shift-JIS, not only its own line.
        QTest::newRow("UTF-8 with one stray byte")
            << utf8(u"MESS0=さようなら") + "\xFF" << ShiftJis;
        // The last character takes three bytes in UTF-8; with one cut off it is incomplete, and
        // that counts as not UTF-8.
        QTest::newRow("UTF-8 cut in a character") << utf8(u"MESS0=さよう").chopped(1) << ShiftJis;
        // This row and the next two have the shape of UTF-8 but break its rules: a slash in two
        // bytes where one is required, the surrogate U+D800, and U+110000, one past the last code
        // point. A decoder that only counted continuation bytes would accept them.
        QTest::newRow("overlong slash") << Text("MESS0=\xC0\xAF") << ShiftJis;
        QTest::newRow("surrogate") << Text("MESS0=\xED\xA0\x80") << ShiftJis;
        QTest::newRow("above U+10FFFF") << Text("MESS0=\xF4\x90\x80\x80") << ShiftJis;
        QTest::newRow("4-byte emoji") << Text("MESS0=\xF0\x9F\x98\x80") << Utf8;
        // Only what is read counts: the text ends at a NUL byte.
        QTest::newRow("UTF-8, then a NUL and junk")
            << utf8(u"MESS0=さらば") + Text("\0\xFF", 2) << Utf8;
        // The ten bytes include the NUL. What follows it is not read, so the file is ASCII only
        // and stays Shift-JIS.
        QTest::newRow("ASCII, then a NUL and UTF-8")
            << Text("MESS3=Bye\0", 10) + utf8(u"さらば") << ShiftJis;
    }
    void encoding() {
        QFETCH(Text, bytes);
        QFETCH(SettingsEncoding, encoding);
        QCOMPARE(settingsEncoding(bytes), encoding);
    }

    void markThenNotUtf8IsSaid_data() {
        // A byte-order mark promises UTF-8; where the bytes break that promise, one word says
        // how the file is read and why. The offset counts from the file's first byte.
        QTest::addColumn<Text>("bytes");
        QTest::addColumn<QString>("notice"); // what it must contain; empty: no notice
        const auto sjis = [](const char16_t* text) {
            return encodeCp932(QString::fromUtf16(text));
        };
        const auto utf8 = [](const char16_t* text) {
            return QString::fromUtf16(text).toUtf8();
        };
        // The mark takes 3 bytes and "MESS0=" 6, so the first byte that cannot start a UTF-8
        // character is at offset 9, counted from zero.
        QTest::newRow("mark, then Shift-JIS")
            << Text("\xEF\xBB\xBF") + sjis(u"MESS0=さらば") << "the byte at offset 9 starts";
        QTest::newRow("mark, then UTF-8")
            << Text("\xEF\xBB\xBF") + utf8(u"MESS0=さらば") << QString();
        // No mark, no promise: falling back to Shift-JIS is the normal case and goes unmentioned.
        QTest::newRow("Shift-JIS without a mark") << sjis(u"MESS0=さらば") << QString();
        QTest::newRow("mark, UTF-8, a stray byte after a NUL")
            << Text("\xEF\xBB\xBF") + utf8(u"MESS0=さらば") + Text("\0\xFF", 2) << QString();
    }
    void markThenNotUtf8IsSaid() {
        QFETCH(Text, bytes);
        QFETCH(QString, notice);
        const QString said = settingsFromBytes(bytes).notice;
        // An empty expectation needs its own comparison, because contains() is true for an empty
        // string and would let any notice pass.
        if (notice.isEmpty()) {
            QCOMPARE(said, QString());
        } else {
            QVERIFY2(said.startsWith("the settings file begins with the UTF-8 byte-order mark "
                                     "but is not UTF-8"),
                     qPrintable(said));
            // The notice has to name the offset, say how the file is read all the same, and stay
            // on one line.
            QVERIFY2(said.contains(notice) && said.contains("read as UTF-8") &&
                         !said.contains('\n'),
                     qPrintable(said));
        }
    }

    // A UTF-8 file, with or without the byte-order mark, gives the very messages of its
    // Shift-JIS twin: the same bytes, revealed the same way.
    void utf8FileReadsAsItsShiftJisTwin_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("Japanese farewell") << QString::fromUtf16(u"MESS0=さようなら、また明日\r\n");
        // Fills all four slots and mixes hiragana, kanji, ASCII and half-width katakana, each of
        // which has a different length in the two encodings or the same bytes in both.
        QTest::newRow("mixed, every slot, lower-case names") << QString::fromUtf16(
            u"mess0=さらば友よ！\nMESS1=See you, また合おう\nMESS2=ﾛｸﾞｵﾌ 完了\n"
            u"MESS3=～終～\n");
        // With the mark in front, the key directly follows it. If the mark were left in place, the
        // name would no longer be MESS3 and the default would appear.
        QTest::newRow("first key on the first line") << QString::fromUtf16(u"MESS3=一時停止中");
    }
    void utf8FileReadsAsItsShiftJisTwin() {
        QFETCH(QString, file);
        // The twin is the reference; the same text is then read as UTF-8 twice, without and with
        // the mark.
        const Settings twin = settingsFromBytes(encodeCp932(file));
        for (const Text& mark : {Text(), Text("\xEF\xBB\xBF")}) {
            const Settings s = settingsFromBytes(mark + file.toUtf8());
            for (int k = 0; k < 4; ++k) {
                // A message whose characters all exist in code page 932 is kept as such bytes even
                // when it came from UTF-8, and only then can the two byte strings be compared.
                // Slots the file does not set compare their defaults.
                QVERIFY(s.messages[k].isCp932());
                QCOMPARE(s.messages[k].cp932(), twin.messages[k].cp932());
            }
        }
        QVERIFY(twin.messages != defaultMessages()); // the twin really set a message
    }

    void utf8FileKeepsWhatShiftJisLacks() {
        // The Korean letters and the emoji have no place in Shift-JIS, so this message cannot be
        // turned into code page 932 without loss.
        const QString farewell = QString::fromUtf16(u"Tschüß, 안녕 \U0001F44B〜");
        const Settings s = settingsFromBytes("\xEF\xBB\xBFMESS3=" + farewell.toUtf8() +
                                             "\r\nIMG3=/home/me/Bilder/Grüße.bmp\r\n");
        // One such character is enough to keep the whole message as Unicode text, to be read with
        // text() and not cp932().
        QVERIFY(!s.messages[3].isCp932());
        QCOMPARE(s.messages[3].text(), farewell);
        // A picture path is the path's bytes as written, UTF-8 here.
        QCOMPARE(s.pictures[3], QByteArray("/home/me/Bilder/Gr\xC3\xBC\xC3\x9F"
                                           "e.bmp"));
        // Slot 0 is not in the file and still gets its default, so both kinds of message can stand
        // side by side in one settings object.
        QCOMPARE(s.messages[0], defaultMessages()[0]);
    }

    // Only the file's own mark is dropped: a value that begins with U+FEFF keeps it, so a
    // message of that character alone is not left empty (it would reveal nothing, ever).
    void markInsideAValueIsKept() {
        // The literal is split before "Bye" because B is a hexadecimal digit and would be taken
        // into the escape \xBF.
        const Settings s = settingsFromBytes("\xEF\xBB\xBFMESS2=\xEF\xBB\xBF\nMESS1=\xEF\xBB\xBF"
                                             "Bye\n");
        // The first three bytes of the file are dropped, the same three bytes after = are kept as
        // a character.
        QCOMPARE(s.messages[2].text(), QString(QChar(0xFEFF)));
        QVERIFY(s.messages[2].ticks() > 0);
        QCOMPARE(s.messages[1].text(), QString(QChar(0xFEFF)) + QStringLiteral("Bye"));
        // A value that ends inside a character (cut by a NUL, say) is not empty either.
        const Settings cut = settingsFromBytes("\xEF\xBB\xBFMESS0=\xE3\0\x81\n");
        // What is left of the value is the single byte 0xE3, the start of a character that never
        // ends. The message must still take time to reveal, which an empty one would not.
        QVERIFY(cut.messages[0].ticks() > 0);
    }

    void invalidUtf8StaysShiftJis() {
        // Shift-JIS bytes that a UTF-8 decoder would mangle: read byte for byte.
        const Text bytes =
            "MESS0=\x82\xB3\x82\xE7\xC3\xBD\x82\xCE\r\nIMG0=/p/\x8E\xCA\x90\x5E.bmp\r\n";
        // The pair C3 BD inside the message would be fine UTF-8 alone, but the bytes before it are
        // not, so the file is Shift-JIS throughout and the pair must come out unchanged.
        const Settings s = settingsFromBytes(bytes);
        QCOMPARE(s.messages[0].cp932(), Text("\x82\xB3\x82\xE7\xC3\xBD\x82\xCE"));
        QCOMPARE(s.pictures[0], Text("/p/\x8E\xCA\x90\x5E.bmp"));
    }

    void loadFile_data() {
        QTest::addColumn<bool>("create");
        QTest::addColumn<Text>("bytes");
        QTest::addColumn<bool>("firstRun");
        QTest::addColumn<Text>("message3");
        // A missing and an empty file give the same messages; only firstRun tells them apart. An
        // existing file ends the first run even with nothing in it.
        QTest::newRow("missing file") << false << Text() << true << Text("See you... ");
        QTest::newRow("empty file") << true << Text() << false << Text("See you... ");
        QTest::newRow("the stub") << true << Stub << false << Text("See you... ");
        QTest::newRow("a message") << true << Text("MESS3=Ciao\r\n") << false << Text("Ciao");
    }
    void loadFile() {
        QFETCH(bool, create);
        QFETCH(Text, bytes);
        QFETCH(bool, firstRun);
        QFETCH(Text, message3);
        QTemporaryDir dir;
        const QString path = dir.filePath("Duskell.ini");
        // In the first row nothing is written, so the path really does not exist when it is
        // loaded.
        if (create) {
            writeFile(path, bytes);
        }
        const Settings s = loadSettingsFile(QFile::encodeName(path));
        QCOMPARE(s.firstRun, firstRun);
        QCOMPARE(s.messages[3], message3);
        // No row sets slot 0 or a picture, so a value that landed in the wrong slot would show
        // here.
        QCOMPARE(s.messages[0], texts::defaultMessage(0));
        QCOMPARE(s.pictures, (std::array<Text, 4>{}));
    }

    void unreadableFileGivesDefaults_data() {
        QTest::addColumn<bool>("directory");
        QTest::newRow("a directory named Duskell.ini") << true;
        QTest::newRow("a file without read permission") << false;
    }
    void unreadableFileGivesDefaults() {
        QFETCH(bool, directory);
        QTemporaryDir dir;
        const QString path = dir.filePath("Duskell.ini");
        if (directory) {
            QVERIFY(QDir(dir.path()).mkdir("Duskell.ini"));
        } else {
            // Root could open the file in spite of its mode, and the message would be read instead
            // of the defaults.
            if (geteuid() == 0) {
                QSKIP("root reads files whatever their permissions; the directory row covers "
                      "an unreadable settings file");
            }
            writeFile(path, "MESS3=Ciao\r\n");
            // Mode 0 stops reading but not the cleanup: removing a file depends on the permissions
            // of its directory.
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0) == 0);
        }
        const Settings s = loadSettingsFile(QFile::encodeName(path));
        // An unreadable file counts as a first run just as a missing one does. That is why
        // writeSettingsStub() must itself refuse to replace what is there, as
        // stubNeverReplacesAFile() checks.
        QCOMPARE(s.firstRun, true);
        QCOMPARE(s.messages, defaultMessages());
        QCOMPARE(s.pictures, (std::array<Text, 4>{}));
    }

    // Read in one bounded pass, and only a regular file: a FIFO nobody writes to, a device
    // or a file too large to be settings is unreadable, never a hang or a runaway allocation.
    void onlyABoundedRegularFileIsRead_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("readable");
        QTest::newRow("FIFO") << "fifo" << false;
        // This device never reports an end, so reading until the end would not return.
        QTest::newRow("link to /dev/zero") << "zero" << false;
        QTest::newRow("link to a terminal-like device") << "tty" << false;
        QTest::newRow("1 MiB and one byte") << "over" << false;
        QTest::newRow("exactly 1 MiB") << "limit" << true;
        // Links are followed; what counts is the kind of file at their end.
        QTest::newRow("link to a regular file") << "link" << true;
    }
    void onlyABoundedRegularFileIsRead() {
        QFETCH(QString, kind);
        QFETCH(bool, readable);
        QTemporaryDir dir;
        const QString path = dir.filePath("Duskell.ini");
        const QByteArray native = QFile::encodeName(path);
        const Text message = "MESS3=Bounded\r\n";
        if (kind == QLatin1String("fifo")) {
            // No one opens the other side. An ordinary open for reading would wait here for a
            // writer, so the test finishing at all is part of the result.
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        } else if (kind == QLatin1String("zero")) {
            QCOMPARE(::symlink("/dev/zero", native.constData()), 0);
        } else if (kind == QLatin1String("tty")) {
            QCOMPARE(::symlink("/dev/ptmx", native.constData()), 0);
        } else if (kind == QLatin1String("link")) {
            writeFile(dir.filePath("real.ini"), message);
            // The target is relative and so is looked up beside the link, inside the temporary
            // directory.
            QCOMPARE(::symlink("real.ini", native.constData()), 0);
        } else {
            // Empty lines fill the rest: every one of them is a line to the reader.
            const qsizetype size = 1024 * 1024 + (kind == QLatin1String("over") ? 1 : 0);
            // The message takes 15 bytes, and line ends fill the file up to 1048576 bytes, or
            // 1048577 in the "over" row.
            writeFile(path, message + Text(size - message.size(), '\n'));
        }
        const Settings s = loadSettingsFile(native);
        QCOMPARE(s.firstRun, !readable);
        // One byte too many discards the whole file: the message stands within the limit at the
        // very start and is still not used.
        QCOMPARE(s.messages[3], readable ? Text("Bounded") : defaultMessages()[3]);
    }

    void stubBytes() {
        QCOMPARE(settingsStub(), Stub);
        QTemporaryDir dir;
        const QString path = dir.filePath("Duskell.ini");
        writeSettingsStub(QFile::encodeName(path));
        // Compared on disk as well, so a line end converted while writing would be noticed.
        QCOMPARE(readFile(path), Stub);
        // The next start reads it: no first run, and every default in place.
        const Settings s = loadSettingsFile(QFile::encodeName(path));
        QCOMPARE(s.firstRun, false);
        QCOMPARE(s.messages, defaultMessages());
    }

    void stubNeverReplacesAFile_data() {
        // A settings file that is there but was not read: the stub never replaces it, and the
        // message says why it could not be read (never "File exists").
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("why");
        // An ordinary, readable file, as if it had been repaired after the settings were loaded.
        // The stub's writer still leaves it alone and gives that as the reason.
        QTest::newRow("readable by now") << "mine"
                                         << "it was unreadable when Duskell started";
        QTest::newRow("too large") << "large"
                                   << "it is larger than 1024 KiB";
        QTest::newRow("a folder") << "folder"
                                  << "it is a folder, not a regular file";
        QTest::newRow("a pipe") << "fifo"
                                << "it is not a regular file (a pipe, a device or a socket)";
        if (geteuid() != 0) // root reads it all the same
            QTest::newRow("no permission")
                << "unreadable" << QString::fromLocal8Bit(strerror(EACCES));
    }
    void stubNeverReplacesAFile() {
        QFETCH(QString, kind);
        QFETCH(QString, why);
        QTemporaryDir dir;
        const QString path = dir.filePath("Duskell.ini");
        const QByteArray native = QFile::encodeName(path);
        // One byte above the limit is the smallest file that counts as too large.
        const Text mine =
            kind == "large" ? Text(MaxSettingsFileBytes + 1, 'x') : Text("MESS0=mine\r\n");
        if (kind == "folder")
            QVERIFY(QDir(dir.path()).mkdir("Duskell.ini"));
        else if (kind == "fifo")
            QVERIFY(::mkfifo(native.constData(), 0600) == 0);
        else
            writeFile(path, mine);
        // Only reading is taken away. The file could still be opened for writing, so its content
        // survives only if the writer does not try to.
        if (kind == "unreadable")
            QVERIFY(::chmod(native.constData(), 0200) == 0);
        // Stays empty if nothing is thrown, and then the comparison of its beginning fails.
        QString message;
        try {
            writeSettingsStub(native);
        } catch (const std::runtime_error& e) {
            message = QString::fromLocal8Bit(e.what());
        }
        ::chmod(native.constData(), 0600);
        QVERIFY2(message.startsWith("Cannot read the settings file \"" + path + "\": " + why +
                                    ". Duskell leaves it as it is"),
                 qPrintable(message));
        // By now the mode is 0600 again, so the content can be read back. The folder and the pipe
        // have none to compare, and reading the pipe would wait for a writer.
        if (kind == "mine" || kind == "large" || kind == "unreadable")
            QCOMPARE(readFile(path), mine);
    }

    void stubIntoReadOnlyDirectory() {
        if (geteuid() == 0) {
            QSKIP("root writes into read-only directories; run the tests as a user to cover "
                  "this");
        }
        QTemporaryDir dir;
        const QByteArray nativeDir = QFile::encodeName(dir.path());
        // The directory can still be entered and listed, but no file can be created in it.
        QVERIFY(::chmod(nativeDir.constData(), 0555) == 0);
        const QString path = dir.filePath("Duskell.ini");
        QString message;
        try {
            writeSettingsStub(QFile::encodeName(path));
        } catch (const std::runtime_error& e) {
            message = QString::fromLocal8Bit(e.what());
        }
        ::chmod(nativeDir.constData(), 0755);
        // The expected reason comes from strerror(), so the test does not depend on the language
        // of the system's messages. The directory's mode has already been put back.
        QVERIFY2(message.startsWith("Cannot create file \"" + path +
                                    "\": " + QString::fromLocal8Bit(strerror(EACCES))),
                 qPrintable(message));
        QVERIFY(!QFile::exists(path));
    }

    void stubIntoMissingDirectory() {
        // Also the path of a failure that root meets: the directory is not there.
        QTemporaryDir dir;
        // "gone" is never created, so opening the file fails for root as well.
        const QString path = dir.filePath("gone/Duskell.ini");
        try {
            writeSettingsStub(QFile::encodeName(path));
            // Reached only when no exception came.
            QFAIL("writing the stub into a missing directory did not fail");
        } catch (const std::runtime_error& e) {
            const QString message = QString::fromLocal8Bit(e.what());
            // The full stop and blank at the end require that the message goes on after the
            // system's reason.
            QVERIFY2(message.startsWith("Cannot create file \"" + path +
                                        "\": " + QString::fromLocal8Bit(strerror(ENOENT)) + ". "),
                     qPrintable(message));
        }
    }

    void stubWriteFailureLeavesNoFile() {
        // A file size limit below the stub's size: the first write stops short and the next
        // fails with EFBIG, as a full disk would. No half-written stub may stay behind.
        QTemporaryDir dir;
        const QString path = dir.filePath("Duskell.ini");
        rlimit previous{};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &previous) == 0);
        rlimit small = previous;
        // Only the soft limit is lowered. The hard one stays, so a process without privileges may
        // raise the soft limit again afterwards.
        small.rlim_cur = 100;
        // By default this signal ends the process. Ignored, it lets write() return EFBIG, which
        // the stub's writer can report.
        const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
        // The limit holds for the whole process, the test's own output to a file included, so as
        // little as possible happens before it is lifted.
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
        QString message;
        try {
            writeSettingsStub(QFile::encodeName(path));
        } catch (const std::runtime_error& e) {
            message = QString::fromLocal8Bit(e.what());
        }
        ::setrlimit(RLIMIT_FSIZE, &previous);
        ::signal(SIGXFSZ, previousHandler);
        // "Cannot write" instead of "Cannot create" shows that the file had been opened before the
        // failure. Limit and signal handler are already restored, so a failed check cannot pass
        // them on to later tests.
        QVERIFY2(message.startsWith("Cannot write file \"" + path +
                                    "\": " + QString::fromLocal8Bit(strerror(EFBIG))),
                 qPrintable(message));
        // The file did exist for a moment, so its absence means that the writer removed it. Left
        // behind, a partial stub would end the first run at the next start.
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_GUILESS_MAIN(SettingsTest)
#include "tst_settings.moc"
