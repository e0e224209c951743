/*
 * Chooses the settings file a run reads and the path a first-run stub would take, and writes that
 * stub when asked. The choice depends only on a SettingsEnvironment and a test for whether a path
 * exists: one function gathers the environment, locateSettings tries the candidates in order of
 * rank, and currentSettingsLocation joins the two on the real file system. Locating creates
 * nothing. Folders and the stub appear only when writeFirstRunStub or createSettingsFolder is
 * called, and what they cannot do ends in a std::runtime_error worded for the user.
 */
#include "SettingsLocation.h"

#include "PlatformStrings.h"
#include "Settings.h"

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace duskell {
namespace {

const char* const FileName = "Duskell.ini";
const char* const DefaultConfigDirs = "/etc/xdg";

// False for an empty text too, so an unset variable and a relative path are turned down by the
// same test.
bool isAbsolute(const Text& path) {
    return path.startsWith('/');
}

// `folder` + "/duskell/Duskell.ini", without doubling a slash the folder ends in.
Text settingsFileIn(Text folder) {
    // "/home/a//" becomes "/home/a", and "/" becomes empty, which still gives
    // "/duskell/Duskell.ini".
    while (folder.endsWith('/'))
        folder.chop(1);
    return folder + "/duskell/" + FileName;
}

Text homeFromPasswordDatabase() {
    // sysconf gives -1 when the system names no limit; 16384 bytes are the first try then.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE means the entry did not fit, so the buffer doubles and the call is repeated. Any
    // other result ends the loop; `found` stays null when the user has no entry, and the home
    // folder is then empty.
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    return found && found->pw_dir ? Text(found->pw_dir) : Text();
}

// lstat does not follow links, so a link to nothing still counts as there and ends the search at
// its rank instead of letting a lower one take over.
bool somethingIsAt(const Text& path) {
    struct stat status {};
    return ::lstat(path.constData(), &status) == 0;
}

std::string shown(const Text& path) {
    return '"' + std::string(path.constData(), static_cast<size_t>(path.size())) + '"';
}

[[noreturn]] void throwCannotCreateFolder(const Text& folder, const char* reason) {
    throw std::runtime_error(
        "Cannot create the folder " + shown(folder) + " for the settings file: " + reason +
        ". Make sure your home folder (HOME) is the right one and writable, or point "
        "XDG_CONFIG_HOME at a folder you can write to, then start Duskell again.");
}

// Climbs to the nearest folder that exists, then creates the missing ones on the way back down.
// With only /home/a there, "/home/a/.config/duskell" makes .config first and duskell second.
// EEXIST from mkdir is accepted because another process may have made the folder since the stat.
void createFolder(const Text& folder) {
    struct stat status {};
    if (::stat(folder.constData(), &status) == 0) {
        if (!S_ISDIR(status.st_mode))
            throwCannotCreateFolder(folder, "something that is not a folder is in the way");
        return;
    }
    // Only a missing folder can be cured by creating it; a denied or broken path is reported at
    // once.
    if (errno != ENOENT)
        throwCannotCreateFolder(folder, std::strerror(errno));
    const qsizetype slash = folder.lastIndexOf('/');
    if (slash > 0)
        createFolder(folder.left(slash));
    // New folders are the user's alone, as the XDG base directory rules ask.
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        throwCannotCreateFolder(folder, std::strerror(errno));
}

} // namespace

Text userSettingsPath(const SettingsEnvironment& environment) {
    if (isAbsolute(environment.configHome))
        return settingsFileIn(environment.configHome);
    if (isAbsolute(environment.home))
        return settingsFileIn(environment.home + "/.config");
    return {};
}

// "/a:b:/c/" gives the files under /a and /c. A variable that holds relative entries only gives an
// empty list, not the default folder.
QList<Text> systemSettingsPaths(const SettingsEnvironment& environment) {
    const Text dirs =
        environment.configDirs.isEmpty() ? Text(DefaultConfigDirs) : environment.configDirs;
    QList<Text> paths;
    for (const Text& folder : dirs.split(':')) {
        if (isAbsolute(folder)) // relative entries are invalid and ignored
            paths.append(settingsFileIn(folder));
    }
    return paths;
}

SettingsLocation locateSettings(const SettingsEnvironment& environment,
                                const std::function<bool(const Text&)>& isThere) {
    const Text beside = environment.executableDirectory + FileName;
    // The stub path is this same file: should it be unreadable, writing the stub fails on the
    // existing file and the user is told, rather than another file being used.
    if (isThere(beside))
        return {SettingsSource::BesideExecutable, beside, beside};
    const Text user = userSettingsPath(environment);
    // Without a home folder `user` is empty, and an empty path must not reach the test.
    if (!user.isEmpty() && isThere(user))
        return {SettingsSource::User, user, user};
    for (const Text& system : systemSettingsPaths(environment)) {
        // Read only: should it be unreadable, the stub goes to the user's own file.
        if (isThere(system))
            return {SettingsSource::System, system, user};
    }
    return {SettingsSource::NotYetWritten, user, user};
}

SettingsEnvironment processSettingsEnvironment() {
    SettingsEnvironment environment;
    environment.executableDirectory = executableDirectory();
    environment.home = qgetenv("HOME");
    // A relative HOME is replaced like a missing one. The database's answer is not checked here;
    // userSettingsPath tests it again.
    if (!isAbsolute(environment.home))
        environment.home = homeFromPasswordDatabase();
    environment.configHome = qgetenv("XDG_CONFIG_HOME");
    environment.configDirs = qgetenv("XDG_CONFIG_DIRS");
    return environment;
}

SettingsLocation currentSettingsLocation() {
    return locateSettings(processSettingsEnvironment(), somethingIsAt);
}

QString settingsLocationSummary(const SettingsLocation& location) {
    // For display only: bytes that do not decode in the locale are lost, so the result must not be
    // used as a path.
    const QString path = QString::fromLocal8Bit(location.path);
    switch (location.source) {
    case SettingsSource::BesideExecutable:
        return QStringLiteral("%1 (beside the executable)").arg(path);
    case SettingsSource::User:
        return path;
    case SettingsSource::System:
        return QStringLiteral("%1 (system-wide; yours would be %2)")
            .arg(path, QString::fromLocal8Bit(location.stubPath));
    case SettingsSource::NotYetWritten:
        if (location.path.isEmpty())
            return QStringLiteral("none (no home folder: set HOME or XDG_CONFIG_HOME)");
        return QStringLiteral("%1 (not there yet: the first run writes it)").arg(path);
    }
    return path;
}

void createSettingsFolder(const Text& filePath) {
    const qsizetype slash = filePath.lastIndexOf('/');
    if (slash > 0)
        createFolder(filePath.left(slash));
}

void writeFirstRunStub(const Text& stubPath) {
    if (stubPath.isEmpty()) {
        throw std::runtime_error("Cannot find your home folder, so there is nowhere to write the "
                                 "settings file. Set HOME or XDG_CONFIG_HOME, then start Duskell "
                                 "again.");
    }
    // The folder must come first, since opening a file for creation does not make its parents.
    createSettingsFolder(stubPath);
    writeSettingsStub(stubPath);
}

} // namespace duskell
