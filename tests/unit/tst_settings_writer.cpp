// Writing the settings window's choices into the settings file: every other byte kept, the
// encoding kept or changed only when asked, the file replaced atomically and never where it
// must not be.
#include "../TestFiles.h"
#include "core/Settings.h"
#include "core/SettingsWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace duskell;

// Checks the saving of settings from the bytes up: editing the text in memory, choosing the file
// to save to, replacing that file on disk, and finally SettingsDocument, which loads from a save
// target and asks before risky saves. The edit and target tables work on values and callbacks
// alone, while most of the others write in a temporary folder of their own. The tests that change
// the umask, the file size limit, a signal handler or a folder's mode put it back before their
// checks, because a failed check returns from the test at once.
Q_DECLARE_METATYPE(duskell::SettingsChanges)
Q_DECLARE_METATYPE(duskell::EditedSettings::Outcome)
Q_DECLARE_METATYPE(std::optional<duskell::Text>)

using testing::readFile;
using testing::writeFile;

namespace {

Text native(const QString& path) {
    return QFile::encodeName(path);
}

// A change to one message only; the slots left unset mean "leave as it is". Slot 1 belongs to the
// key MESS1.
SettingsChanges message(int slot, const QString& text) {
    SettingsChanges changes;
    changes.messages[slot] = text;
    return changes;
}

// The same for a picture, where slot 2 belongs to IMG2. The path is given as bytes, while a
// message is a QString.
SettingsChanges picture(int slot, const Text& path) {
    SettingsChanges changes;
    changes.pictures[slot] = path;
    return changes;
}

// Permission bits without the file type, or 0 if stat fails. Links are followed, so a link gives
// the mode of its target.
mode_t modeOf(const QString& path) {
    struct stat status {};
    return ::stat(native(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// A different number for the same path means that another file has taken its place. 0 means that
// stat failed.
ino_t inodeOf(const QString& path) {
    struct stat status {};
    return ::stat(native(path).constData(), &status) == 0 ? status.st_ino : 0;
}

// "テスト" and "さらば" in Shift-JIS and UTF-8; a comment "コメント" in Shift-JIS.
const Text TestSjis = "\x83"
                      "e\x83"
                      "X\x83"
                      "g";
const Text TestUtf8 = "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88";
const Text SarabaSjis = "\x82\xB3\x82\xE7\x82\xCE";
// No split literal is needed here, because R and g are not hex digits and end the escape before
// them. TestSjis must be split before its e, which would otherwise become part of the escape.
const Text CommentSjis = "// \x83R\x83\x81\x83\x93\x83g";
const Text CommentUtf8 = "// \xE3\x82\xB3\xE3\x83\xA1\xE3\x83\xB3\xE3\x83\x88";

} // namespace

class SettingsWriterTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the file's bytes, the changes, whether conversion to UTF-8 is allowed, the
    // outcome and the bytes expected. The last are Text() where nothing is to be written.
    void edit_data() {
        QTest::addColumn<std::optional<Text>>("original");
        QTest::addColumn<SettingsChanges>("changes");
        QTest::addColumn<bool>("mayConvert");
        QTest::addColumn<EditedSettings::Outcome>("outcome");
        QTest::addColumn<Text>("expected");
        using O = EditedSettings::Outcome;
        // No file at all, which is not the same as an empty one.
        const std::optional<Text> none;
        const Text stub = readFile(":/settings-stub.ini");
        // The stub row appends straight after these bytes, so its expected text is only right if
        // the stub ends with a complete line.
        QVERIFY(stub.endsWith("\r\n"));

        // With no file to take a line end from, LF is used.
        QTest::newRow("new file, ASCII")
            << none << message(0, "Bye") << false << O::Written << Text("MESS0=Bye\n");
        QTest::newRow("new file is UTF-8")
            << none << message(1, "テスト") << false << O::Written << ("MESS1=" + TestUtf8 + "\n");
        // The added line takes the CR LF of the file, and the stub's own bytes stay in front of
        // it.
        QTest::newRow("stub: CR LF line, UTF-8 text")
            << std::optional<Text>(stub) << message(3, "テスト") << false << O::Written
            << (stub + "MESS3=" + TestUtf8 + "\r\n");
        // Only the first MESS0 line changes, matched without regard to case and keeping its
        // lower-case name. The lambda joins a message and a picture in one set of changes.
        QTest::newRow("comments, unknown keys, first of two lines, name as written")
            << std::optional<Text>("// c\r\nfoo=1\r\nmess0=old\r\nMESS0=second\r\nIMG2=x\r\n") <<
            [] {
                SettingsChanges both = message(0, "new");
                both.pictures[2] = Text("/p.png");
                return both;
            }()
            << false << O::Written
            << Text("// c\r\nfoo=1\r\nmess0=new\r\nMESS0=second\r\nIMG2=/p.png\r\n");
        // A lone CR counts as a line end. The unfinished last line has to be closed first, or the
        // new key would run on from "MESS2=x". CR, the first and most frequent end here, is used
        // for both.
        QTest::newRow("last line without an end, mixed line ends")
            << std::optional<Text>("a=1\rb\n\rMESS2=x") << picture(1, "/a b.jpg") << false
            << O::Written << Text("a=1\rb\n\rMESS2=x\rIMG1=/a b.jpg\r");
        // The space in "MESS1 =x" would be lost if the file were written out again from parsed
        // values.
        QTest::newRow("a value already so: not a byte changes")
            << std::optional<Text>("MESS0=Bye\nMESS1 =x\n") << message(0, "Bye") << false
            << O::Written << Text("MESS0=Bye\nMESS1 =x\n");
        // With no MESS3 line the message already has its default, so asking for that default
        // changes nothing.
        QTest::newRow("the default asked where the file gives it: no line added")
            << std::optional<Text>("x\n") << message(3, "") << false << O::Written << Text("x\n");
        // An existing line is emptied, not removed.
        QTest::newRow("a message cleared: the default from then on")
            << std::optional<Text>("MESS2=Go\n") << message(2, "") << false << O::Written
            << Text("MESS2=\n");
        // The new text is encoded as the rest of the file is, so the file never holds two
        // encodings.
        QTest::newRow("Shift-JIS stays Shift-JIS")
            << std::optional<Text>(CommentSjis + "\r\nMESS0=" + SarabaSjis + "\r\n")
            << message(1, "テスト") << false << O::Written
            << (CommentSjis + "\r\nMESS0=" + SarabaSjis + "\r\nMESS1=" + TestSjis + "\r\n");
        // Shift-JIS has no é, and conversion is not allowed here, so the caller is told instead of
        // a character being lost.
        QTest::newRow("Shift-JIS, a text outside it: asks")
            << std::optional<Text>(CommentSjis + "\r\nMESS0=" + SarabaSjis + "\r\n")
            << message(1, "Café") << false << O::NeedsUtf8 << Text();
        // The comment and the untouched MESS0 are converted along with the new line; leaving them
        // in Shift-JIS would make the file unreadable as UTF-8.
        QTest::newRow("Shift-JIS, a text outside it, allowed: the whole file UTF-8")
            << std::optional<Text>(CommentSjis + "\r\nMESS0=" + SarabaSjis + "\r\n")
            << message(1, "Café") << true << O::Written
            << (CommentUtf8 +
                "\r\nMESS0=\xE3\x81\x95\xE3\x82\x89\xE3\x81\xB0\r\nMESS1=Caf\xC3\xA9\r\n");
        // Half-width ﾃｧ is C3 A7 in Shift-JIS: with the only other non-ASCII bytes gone, the file
        // would be valid UTF-8 and read as "ç".
        QTest::newRow("Shift-JIS bytes that would read as UTF-8: asks")
            << std::optional<Text>("MESS0=" + SarabaSjis + "\n") << message(0, "ﾃｧ") << false
            << O::NeedsUtf8 << Text();
        // The mark stays at the very start and is not written a second time.
        QTest::newRow("UTF-8 with its byte-order mark stays so")
            << std::optional<Text>("\xEF\xBB\xBF"
                                   "MESS0=\xC3\xA9\n")
            << message(3, "テスト") << false << O::Written
            << ("\xEF\xBB\xBF"
                "MESS0=\xC3\xA9\nMESS3=" +
                TestUtf8 + "\n");
        // The lengths are given because a plain literal would stop at the NUL: 8 + 1 + 7 = 16
        // bytes before, and 8 more for "MESS1=b" and its line end make 24. The MESS1 after the NUL
        // does not count as a line to change, so a new one goes in before it.
        QTest::newRow("new line before a NUL, what follows it kept")
            << std::optional<Text>(Text("MESS0=a\n\0MESS1=z", 16)) << message(1, "b") << false
            << O::Written << Text("MESS0=a\nMESS1=b\n\0MESS1=z", 24);
        // Written as it stands, this text would add a MESS0 line of its own. Conversion is allowed
        // here, so the refusal cannot be about the encoding.
        QTest::newRow("a line break in a message")
            << std::optional<Text>("x\n") << message(2, "a\nMESS0=b") << true << O::InvalidValue
            << Text();
        // A CR alone is refused too, since it also ends a line.
        QTest::newRow("a line break in a picture path")
            << std::optional<Text>("x\n") << picture(3, "/a\r.png") << true << O::InvalidValue
            << Text();
    }

    // Works on bytes in memory only; no file is touched.
    void edit() {
        QFETCH(std::optional<Text>, original);
        QFETCH(SettingsChanges, changes);
        QFETCH(bool, mayConvert);
        QFETCH(EditedSettings::Outcome, outcome);
        QFETCH(Text, expected);
        const EditedSettings edited = editSettingsText(original, changes, mayConvert);
        QCOMPARE(edited.outcome, outcome);
        // For the other outcomes the bytes are not compared, only the outcome.
        if (outcome == EditedSettings::Outcome::Written)
            QCOMPARE(edited.bytes, expected);
    }

    // The source travels as an int and is turned back into a SettingsSource in saveTarget(). The
    // writable column is the answer the callback gives about any path.
    void saveTarget_data() {
        QTest::addColumn<int>("source");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<Text>("path"); // "" when refused
        QTest::addColumn<Text>("readFrom");
        QTest::addColumn<bool>("notice");
        const int system = int(SettingsSource::System),
                  beside = int(SettingsSource::BesideExecutable);
        QTest::newRow("the user's file")
            << int(SettingsSource::User) << true << Text("/h/u.ini") << Text("/h/u.ini") << false;
        QTest::newRow("none yet") << int(SettingsSource::NotYetWritten) << true << Text("/h/u.ini")
                                  << Text("/h/u.ini") << false;
        // The only row where the file read and the file written differ: the site's settings are
        // the starting point and the user's file receives the result.
        QTest::newRow("system file: into the user's, saying so")
            << system << true << Text("/h/u.ini") << Text("/etc/xdg/duskell/Duskell.ini") << true;
        QTest::newRow("portable, writable")
            << beside << true << Text("/opt/d/Duskell.ini") << Text("/opt/d/Duskell.ini") << false;
        // Does not fall back to the user's file: both paths stay empty, and a refusal explains
        // why.
        QTest::newRow("portable beside a read-only program")
            << beside << false << Text() << Text() << false;
    }

    void saveTarget() {
        QFETCH(int, source);
        QFETCH(bool, writable);
        QFETCH(Text, path);
        QFETCH(Text, readFrom);
        QFETCH(bool, notice);
        SettingsLocation location;
        location.source = SettingsSource(source);
        // The path that a search would have found for this source; the two sources that remain
        // share the user's file.
        location.path = source == int(SettingsSource::System) ? "/etc/xdg/duskell/Duskell.ini"
                        : source == int(SettingsSource::BesideExecutable) ? "/opt/d/Duskell.ini"
                                                                          : "/h/u.ini";
        QList<Text> asked;
        const SettingsSaveTarget target =
            settingsSaveTarget(location, "/h/u.ini", [&](const Text& p) {
                asked.append(p);
                return writable;
            });
        QCOMPARE(target.path, path);
        QCOMPARE(target.readFrom, readFrom);
        // Only the presence of a notice is compared here; its wording is free as long as it names
        // the file that will be written.
        QCOMPARE(!target.notice.isEmpty(), notice);
        if (notice)
            QVERIFY(target.notice.contains("/h/u.ini"));
        // A target has either a path or a refusal, never both and never neither.
        QCOMPARE(target.refusal.isEmpty(), !path.isEmpty());
        // The question must be about the folder, not the file, because saving puts a new file into
        // the folder and renames it over the old one.
        if (source == int(SettingsSource::BesideExecutable))
            QVERIFY(asked.contains(Text("/opt/d")));
    }

    void replaceIsAtomicAndKeepsPermissions() {
        QTemporaryDir dir;
        const QString path = dir.filePath("Duskell.ini");
        writeFile(path, "old\n");
        // 0640 differs from the 0644 that a new file gets under the usual umask, so a mode that
        // was not carried over would show.
        QVERIFY(::chmod(native(path).constData(), 0640) == 0);
        const ino_t before = inodeOf(path);
        replaceSettingsFile(native(path), "new\r\n");
        QCOMPARE(readFile(path), Text("new\r\n"));
        QCOMPARE(modeOf(path), mode_t(0640));
        QVERIFY(inodeOf(path) != before); // renamed over, never rewritten in place
        // Hidden entries are listed as well, so a temporary file left behind would be seen.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"Duskell.ini"});
    }

    void replaceNewFileInNewFolderAndThroughLink() {
        QTemporaryDir dir;
        const QString path = dir.filePath("a/b/Duskell.ini");
        // Fixes the umask so that the mode expected below does not depend on who runs the test:
        // 0666 without 022 is 0644. The call returns the old mask, which is put back right after
        // the write.
        const mode_t mask = ::umask(022);
        replaceSettingsFile(native(path), "x\n");
        ::umask(mask);
        QCOMPARE(readFile(path), Text("x\n"));
        QCOMPARE(modeOf(path), mode_t(0644));
        // New folders are for their owner only, although the umask would have allowed 0755.
        QCOMPARE(modeOf(dir.filePath("a/b")), mode_t(0700));

        const QString link = dir.filePath("link.ini");
        QVERIFY(QFile::link(path, link));
        // Saving through a link must replace the file it points to. Renaming over the link itself
        // would leave a plain file in its place and the real settings unchanged.
        replaceSettingsFile(native(link), "y\n");
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(readFile(path), Text("y\n"));
    }

    void failedWriteLeavesTheOldFile() {
        // A file size limit below the new text: the write fails with EFBIG, as on a full disk.
        QTemporaryDir dir;
        const QString path = dir.filePath("Duskell.ini");
        writeFile(path, "old\n");
        rlimit previous{};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &previous) == 0);
        rlimit small = previous;
        // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft
        // one again afterwards without special rights.
        small.rlim_cur = 100;
        // By default SIGXFSZ ends the process. Ignored, it lets the write return an error that the
        // code can report.
        const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
        QString failure;
        try {
            // 200 bytes against a limit of 100, so the text cannot be written in full.
            replaceSettingsFile(native(path), Text(200, 'x'));
        } catch (const std::runtime_error& e) {
            failure = QString::fromLocal8Bit(e.what());
        }
        ::setrlimit(RLIMIT_FSIZE, &previous);
        ::signal(SIGXFSZ, previousHandler);
        QVERIFY2(failure.startsWith("Cannot save the settings file \"" + path + "\""),
                 qPrintable(failure));
        QCOMPARE(readFile(path), Text("old\n"));
        // The half-written new file must be gone too, not only the old one intact.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"Duskell.ini"});
    }

    void folderNobodyMayWriteInGivesAClearMessage() {
        // Not even root may create a file in /proc/self: the same failure for every user.
        QString failure;
        // If nothing is thrown, failure stays empty and the checks on its text fail.
        try {
            replaceSettingsFile("/proc/self/Duskell.ini", "new\n");
        } catch (const std::runtime_error& e) {
            failure = QString::fromLocal8Bit(e.what());
        }
        QVERIFY2(failure.startsWith("Cannot save the settings in the folder \"/proc/self\": "),
                 qPrintable(failure));
        QVERIFY2(failure.contains("Nothing was changed."), qPrintable(failure));
        QVERIFY(!QFile::exists("/proc/self/Duskell.ini"));
    }

    void unwritableFolderWritesNothing() {
        // Permission bits do not stop root, so the write would succeed and the test would fail for
        // the wrong reason.
        if (geteuid() == 0)
            QSKIP("root writes into read-only folders; run the tests as a user to cover this");
        QTemporaryDir dir;
        const QString path = dir.filePath("Duskell.ini");
        writeFile(path, "old\n");
        // The folder can be entered but takes no new files. The file itself is still writable, so
        // writing into it in place would succeed and be noticed below.
        QVERIFY(::chmod(native(dir.path()).constData(), 0555) == 0);
        QString failure;
        try {
            replaceSettingsFile(native(path), "new\n");
        } catch (const std::runtime_error& e) {
            failure = QString::fromLocal8Bit(e.what());
        }
        ::chmod(native(dir.path()).constData(), 0755);
        QVERIFY2(failure.startsWith("Cannot save the settings in the folder"), qPrintable(failure));
        QCOMPARE(readFile(path), Text("old\n"));
    }

    // Opening a FIFO for reading normally waits for a writer, so code that just opened the path
    // could hang here. It has to be refused with an exception instead.
    void notARegularFileIsLeftAlone() {
        QTemporaryDir dir;
        const QString path = dir.filePath("Duskell.ini");
        QVERIFY(::mkfifo(native(path).constData(), 0600) == 0);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, readSettingsForSave(native(path)));
        // A missing file is no error: it gives the empty optional that editSettingsText takes for
        // a new file.
        QCOMPARE(readSettingsForSave(native(dir.filePath("none.ini"))), std::optional<Text>());
    }

    // A plain save to the user's own file: nothing has changed on disk and no conversion is
    // needed, so neither question may be asked.
    void documentSavesTheChangesOnly() {
        QTemporaryDir dir;
        const QString path = dir.filePath("Duskell.ini");
        writeFile(path, "// mine\r\nMESS0=a\r\n");
        SettingsLocation location{SettingsSource::User, native(path), native(path)};
        SettingsDocument document(
            settingsSaveTarget(location, native(path), [](auto&) { return true; }));
        // The settings are there as soon as the document is built, before any save.
        QCOMPARE(document.settings().messages[0].text(), QString("a"));
        int asked = 0;
        // The first callback is asked when the file has changed on disk, the second before a
        // conversion to UTF-8. Both count the call and answer no.
        const SettingsDocument::Questions never{[&] { return ++asked, false; },
                                                [&] {
                                                    return ++asked, false;
                                                }};
        QCOMPARE(document.save(message(2, "c"), never), SettingsDocument::SaveResult::Saved);
        QCOMPARE(readFile(path), Text("// mine\r\nMESS0=a\r\nMESS2=c\r\n"));
        QCOMPARE(asked, 0);
    }

    // The document has to notice that the file is no longer the one it loaded, and a no must leave
    // the other program's version alone.
    void documentAsksBeforeOverwritingAChangedFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("Duskell.ini");
        writeFile(path, "MESS0=a\n");
        SettingsLocation location{SettingsSource::User, native(path), native(path)};
        SettingsDocument document(
            settingsSaveTarget(location, native(path), [](auto&) { return true; }));
        writeFile(path, "MESS0=a\nMESS1=from elsewhere\n"); // another editor saved meanwhile

        bool answer = false;
        int asked = 0;
        // The callback holds answer by reference, so the test can change its mind between the two
        // saves.
        const SettingsDocument::Questions questions{[&] { return ++asked, answer; },
                                                    [] {
                                                        return false;
                                                    }};
        QCOMPARE(document.save(message(0, "b"), questions), SettingsDocument::SaveResult::Declined);
        QCOMPARE(readFile(path), Text("MESS0=a\nMESS1=from elsewhere\n"));
        answer = true;
        // The refusal is not remembered: the same save asks again, which makes two questions in
        // all.
        QCOMPARE(document.save(message(0, "b"), questions), SettingsDocument::SaveResult::Saved);
        QCOMPARE(asked, 2);
        // The lines the person did not touch keep what the other program wrote.
        QCOMPARE(readFile(path), Text("MESS0=b\nMESS1=from elsewhere\n"));
    }

    void documentFromTheSystemFileWritesTheUsersOwn() {
        QTemporaryDir dir;
        const QString system = dir.filePath("etc/Duskell.ini");
        const QString user = dir.filePath("home/duskell/Duskell.ini");
        // Only the system folder is made. The folders home/duskell are left for the save to
        // create.
        QVERIFY(QDir(dir.path()).mkpath("etc"));
        writeFile(system, "// site\nMESS0=Site\n");
        // Read-only, as a system-wide file is for an ordinary user.
        QVERIFY(::chmod(native(system).constData(), 0444) == 0);
        SettingsLocation location{SettingsSource::System, native(system), native(user)};
        SettingsDocument document(
            settingsSaveTarget(location, native(user), [](auto&) { return true; }));
        // Both answers are no, so the save can only succeed if it does not depend on either
        // question.
        const SettingsDocument::Questions no{[] { return false; },
                                             [] {
                                                 return false;
                                             }};
        QCOMPARE(document.save(message(3, "Mine"), no), SettingsDocument::SaveResult::Saved);
        QCOMPARE(readFile(system), Text("// site\nMESS0=Site\n"));
        // The user's file starts as a full copy of the site's, comment included, with the change
        // added. It has to be complete, because the user's file is read in place of the
        // system-wide one.
        QCOMPARE(readFile(user), Text("// site\nMESS0=Site\nMESS3=Mine\n"));
    }

    // MESS1 receives a character that Shift-JIS lacks, so the file can be saved only as UTF-8, and
    // only after a yes.
    void documentAsksBeforeTurningShiftJisIntoUtf8() {
        QTemporaryDir dir;
        const QString path = dir.filePath("Duskell.ini");
        const Text original = "MESS0=" + SarabaSjis + "\r\n";
        writeFile(path, original);
        SettingsLocation location{SettingsSource::User, native(path), native(path)};
        SettingsDocument document(
            settingsSaveTarget(location, native(path), [](auto&) { return true; }));
        bool convert = false;
        // Here the second question matters; the first answers no and would stop the save if it
        // were asked.
        const SettingsDocument::Questions questions{[] { return false; },
                                                    [&] {
                                                        return convert;
                                                    }};
        QCOMPARE(document.save(message(1, "Café"), questions),
                 SettingsDocument::SaveResult::Declined);
        // After a no the file is still the same, byte for byte.
        QCOMPARE(readFile(path), original);
        convert = true;
        QCOMPARE(document.save(message(1, "Café"), questions), SettingsDocument::SaveResult::Saved);
        const Settings read = loadSettingsFile(native(path));
        // This message was not part of the change. Reading it correctly shows that its bytes were
        // converted along with the rest.
        QCOMPARE(read.messages[0].text(), QString("さらば"));
        QCOMPARE(read.messages[1].text(), QString("Café"));
    }
};

// Runs the private slots with a QCoreApplication only, so no display is needed.
QTEST_GUILESS_MAIN(SettingsWriterTest)
#include "tst_settings_writer.moc"
