// Where the settings file is looked for and written, and the folders made for it. Paths are
// bytes throughout, so folder names that are not UTF-8 must come through unchanged.
#include "core/Settings.h"
#include "core/SettingsLocation.h"

#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>
#include <sys/stat.h>

using namespace duskell;

// Checks where the settings file is looked for, and what writing a first-run stub leaves on disk.
// The locate table feeds locateSettings a made-up environment and a callback that says which files
// exist, so its paths need not be on the machine. The later tests use real environment variables
// and temporary folders, and follow the stub from the first look, through the write, to reading it
// back. Environment variables belong to the whole process, so ScopedVariable puts each one back
// before the next test runs.
Q_DECLARE_METATYPE(duskell::SettingsSource)

namespace {

using Paths = QList<Text>;

// A folder name in Latin-1, which is not valid UTF-8.
const Text NotUtf8 = "caf\xE9";

// The path is turned into bytes here so that tests can append names that no QString could carry
// unchanged.
Text temporaryPath(const QTemporaryDir& dir) {
    return QFile::encodeName(dir.path());
}

// lstat does not follow links, so a dangling link counts as there. Any failure of the call counts
// as not there.
bool isThere(const Text& path) {
    struct stat status {};
    return ::lstat(path.constData(), &status) == 0;
}

// The mask drops the file type bits: a folder with st_mode 040700 gives 0700. A failed stat gives
// 0, which equals none of the modes expected below.
mode_t permissions(const Text& path) {
    struct stat status {};
    return ::stat(path.constData(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

// Sets or unsets an environment variable for one test and puts it back afterwards.
class ScopedVariable {
public:
    // The members are initialised before the body runs, so the old value is read before it is
    // overwritten. had_ is needed because qgetenv returns an empty array both for an unset
    // variable and for one set to nothing. With set false, value is ignored.
    ScopedVariable(const char* name, const Text& value, bool set = true)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        if (set)
            qputenv(name_, value);
        else
            qunsetenv(name_);
    }
    // A variable that was unset is unset again, not left empty.
    ~ScopedVariable() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    // A copy would put the old value back a second time, perhaps after another test had set the
    // variable.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    bool had_;
    Text old_;
};

} // namespace

class SettingsLocationTest : public QObject {
    Q_OBJECT

private slots:
    // Each row streams its values in the order of the columns, and the types must match exactly. A
    // bare literal would be stored as a QString, hence the Text(...) around single paths.
    void locate_data() {
        QTest::addColumn<Text>("home");
        QTest::addColumn<Text>("configHome");
        QTest::addColumn<Text>("configDirs");
        // The files the callback in locate() reports as existing.
        QTest::addColumn<Paths>("present");
        QTest::addColumn<SettingsSource>("source");
        QTest::addColumn<Text>("path");
        // Where a first-run stub would go. It differs from path when a system-wide file is read,
        // and is empty when there is nowhere to write.
        QTest::addColumn<Text>("stubPath");

        const Text beside = "/opt/duskell/bin/Duskell.ini";
        const Text user = "/home/u/.config/duskell/Duskell.ini";
        const Text etc = "/etc/xdg/duskell/Duskell.ini";
        using S = SettingsSource;

        QTest::newRow("first run: the user's file, not yet there")
            << Text("/home/u") << Text() << Text() << Paths{} << S::NotYetWritten << user << user;
        QTest::newRow("the user's file")
            << Text("/home/u") << Text() << Text() << Paths{user, etc} << S::User << user << user;
        QTest::newRow("system-wide file when the user has none")
            << Text("/home/u") << Text() << Text() << Paths{etc} << S::System << etc << user;
        QTest::newRow("beside the executable wins over both")
            << Text("/home/u") << Text() << Text() << Paths{beside, user, etc}
            << S::BesideExecutable << beside << beside;
        // The file under ~/.config is present on purpose: falling back to it would give User
        // instead of NotYetWritten.
        QTest::newRow("XDG_CONFIG_HOME honoured, ~/.config then ignored")
            << Text("/home/u") << Text("/cfg") << Text() << Paths{user} << S::NotYetWritten
            << Text("/cfg/duskell/Duskell.ini") << Text("/cfg/duskell/Duskell.ini");
        // Both trailing slashes go, so the expected path has a single one before duskell.
        QTest::newRow("XDG_CONFIG_HOME with a trailing slash")
            << Text("/home/u") << Text("/cfg//") << Text() << Paths{"/cfg/duskell/Duskell.ini"}
            << S::User << Text("/cfg/duskell/Duskell.ini") << Text("/cfg/duskell/Duskell.ini");
        QTest::newRow("relative XDG_CONFIG_HOME is ignored")
            << Text("/home/u") << Text("cfg") << Text() << Paths{} << S::NotYetWritten << user
            << user;
        // Both files exist, and /b is named first among them, so only the order in the variable
        // can make /a win.
        QTest::newRow("XDG_CONFIG_DIRS in order: the first match")
            << Text("/home/u") << Text() << Text("/a:/b")
            << Paths{"/b/duskell/Duskell.ini", "/a/duskell/Duskell.ini"} << S::System
            << Text("/a/duskell/Duskell.ini") << user;
        // The list splits into "/a", an empty entry, "rel" and "/b/". The first has no file, the
        // next two yield nothing, and the last loses its slash.
        QTest::newRow("XDG_CONFIG_DIRS: a later folder")
            << Text("/home/u") << Text() << Text("/a::rel:/b/") << Paths{"/b/duskell/Duskell.ini"}
            << S::System << Text("/b/duskell/Duskell.ini") << user;
        QTest::newRow("XDG_CONFIG_DIRS set: /etc/xdg not read")
            << Text("/home/u") << Text() << Text("/a") << Paths{etc} << S::NotYetWritten << user
            << user;
        // Both files are reported as existing, so a look at either would give System. The variable
        // being set rules out /etc/xdg even though its one entry is unusable.
        QTest::newRow("relative folders are never read")
            << Text("/home/u") << Text() << Text("rel") << Paths{"rel/duskell/Duskell.ini", etc}
            << S::NotYetWritten << user << user;
        QTest::newRow("no home: a system file is still read, nowhere to write")
            << Text() << Text() << Text() << Paths{etc} << S::System << etc << Text();
        QTest::newRow("no home and no file: nothing to name")
            << Text() << Text() << Text() << Paths{} << S::NotYetWritten << Text() << Text();
        // The byte E9 followed by a slash is not valid UTF-8. Decoding the path as UTF-8 on the
        // way would replace that byte, and the comparison would fail.
        QTest::newRow("home that is not UTF-8 kept as bytes")
            << Text("/home/" + NotUtf8) << Text() << Text() << Paths{} << S::NotYetWritten
            << Text("/home/" + NotUtf8 + "/.config/duskell/Duskell.ini")
            << Text("/home/" + NotUtf8 + "/.config/duskell/Duskell.ini");
    }
    // Runs once for each row of locate_data.
    void locate() {
        QFETCH(Text, home);
        QFETCH(Text, configHome);
        QFETCH(Text, configDirs);
        QFETCH(Paths, present);
        QFETCH(SettingsSource, source);
        QFETCH(Text, path);
        QFETCH(Text, stubPath);
        const SettingsEnvironment environment{"/opt/duskell/bin/", home, configHome, configDirs};
        const QSet<Text> there(present.begin(), present.end());
        Paths asked;
        // The callback notes each candidate before answering from the set, so the test can also
        // check the order of the search.
        const SettingsLocation location = locateSettings(environment, [&](const Text& candidate) {
            asked.append(candidate);
            return there.contains(candidate);
        });
        QCOMPARE(location.source, source);
        QCOMPARE(location.path, path);
        QCOMPARE(location.stubPath, stubPath);
        // The place beside the executable is asked about first in every row, also where another
        // file wins.
        QVERIFY2(asked.first() == "/opt/duskell/bin/Duskell.ini", asked.first().constData());
    }

    // The process's own environment, bytes included; without HOME the password database.
    void processEnvironment() {
        {
            const ScopedVariable home("HOME", "/home/" + NotUtf8);
            const ScopedVariable configHome("XDG_CONFIG_HOME", "/x/" + NotUtf8);
            const ScopedVariable configDirs("XDG_CONFIG_DIRS", "/a:/b");
            const SettingsEnvironment environment = processSettingsEnvironment();
            QCOMPARE(environment.home, Text("/home/" + NotUtf8));
            QCOMPARE(environment.configHome, Text("/x/" + NotUtf8));
            QCOMPARE(environment.configDirs, Text("/a:/b"));
            // The same form with a closing slash that locate() passes in by hand.
            QVERIFY(environment.executableDirectory.endsWith("/"));
        }
        {
            // Unset, not empty. The home found then depends on who runs the test, so only its
            // being an absolute path is checked.
            const ScopedVariable home("HOME", {}, false);
            QVERIFY(processSettingsEnvironment().home.startsWith('/'));
        }
    }

    // The whole way on a real file system, in a folder whose name is not UTF-8: the stub is
    // written there with its new folders, the next look finds it, and it reads back exactly.
    void firstRunInAFolderThatIsNotUtf8() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const Text home = temporaryPath(dir) + "/" + NotUtf8;
        QVERIFY(::mkdir(home.constData(), 0755) == 0);
        const ScopedVariable homeVariable("HOME", home);
        const ScopedVariable configHome("XDG_CONFIG_HOME", {}, false);
        // This folder is never made. Setting the variable keeps a real file under /etc/xdg from
        // being found and changing the result.
        const ScopedVariable configDirs("XDG_CONFIG_DIRS", temporaryPath(dir) + "/system");

        SettingsLocation location = currentSettingsLocation();
        QCOMPARE(location.source, SettingsSource::NotYetWritten);
        QCOMPARE(location.path, home + "/.config/duskell/Duskell.ini");
        // A missing file is reported through firstRun, not by an exception.
        QVERIFY(loadSettingsFile(location.path).firstRun);

        writeFirstRunStub(location.stubPath);
        // Both folders above the file are new, and each must be open to its owner only.
        QCOMPARE(permissions(home + "/.config"), mode_t(0700));
        QCOMPARE(permissions(home + "/.config/duskell"), mode_t(0700));
        QCOMPARE(permissions(home), mode_t(0755)); // folders that were there are left alone
        // The environment is the same as before; only the new file turns NotYetWritten into User.
        location = currentSettingsLocation();
        QCOMPARE(location.source, SettingsSource::User);
        const Settings settings = loadSettingsFile(location.path);
        QVERIFY(!settings.firstRun);
        // Reading the stub gives the same messages as having no choices at all.
        QCOMPARE(settings.messages, defaultMessages());
        QVERIFY(isThere(home + "/.config/duskell/Duskell.ini"));

        // A second stub never replaces the first.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, writeFirstRunStub(location.stubPath));
    }

    void folderFailuresNameTheFolder_data() {
        QTest::addColumn<Text>("inTheWay"); // a file where a folder should be, under the temp dir
        QTest::addColumn<Text>("stubUnder");
        QTest::newRow("a file where the folder goes") << Text("cfg") << Text("cfg/duskell");
        QTest::newRow("a file above it") << Text("cfg") << Text("cfg/deeper/duskell");
    }
    // Puts a plain file where a folder is needed and checks that the error names a folder and that
    // the file survives.
    void folderFailuresNameTheFolder() {
        QFETCH(Text, inTheWay);
        QFETCH(Text, stubUnder);
        QTemporaryDir dir;
        const Text root = temporaryPath(dir) + "/";
        QFile blocker(QFile::decodeName(root + inTheWay));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Stays empty if nothing is thrown, and then the checks below fail.
        QString message;
        try {
            writeFirstRunStub(root + stubUnder + "/Duskell.ini");
        } catch (const std::runtime_error& failure) {
            message = QString::fromLocal8Bit(failure.what());
        }
        // Only the start up to the temporary folder is compared, so the message may name any
        // folder below it.
        QVERIFY2(message.startsWith("Cannot create the folder \"" + QFile::decodeName(root)),
                 qPrintable(message));
        QVERIFY2(message.contains("XDG_CONFIG_HOME"), qPrintable(message));
        QCOMPARE(blocker.size(), 0); // what was in the way is left as it was
    }

    // An empty path is what locateSettings gives as stubPath when there is no home, so writing to
    // it has to fail with an exception.
    void noHomeMeansNoStub() {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, writeFirstRunStub(Text()));
    }
};

QTEST_GUILESS_MAIN(SettingsLocationTest)
#include "tst_settings_location.moc"
