#pragma once
// Where the settings file "Duskell.ini" lives. A file beside the executable (a portable copy)
// wins; otherwise the user's own file in the XDG config folder; otherwise the first system-wide
// one in the XDG config folders; when there is none at all, the user's file, which the first
// run writes. Paths are bytes from start to end: folder names need not be UTF-8.
#include "Text.h"

#include <QList>
#include <QString>
#include <functional>

namespace duskell {

// What the location depends on, as the process found it (environment values as set; an unset
// variable is empty).
struct SettingsEnvironment {
    Text executableDirectory; // the folder of the running executable, ending in '/'
    Text home;                // the user's home folder; empty when it cannot be found
    Text configHome;          // $XDG_CONFIG_HOME
    Text configDirs;          // $XDG_CONFIG_DIRS
};

enum class SettingsSource {
    BesideExecutable, // Duskell.ini in the executable's folder
    User,             // the user's own file
    System,           // a system-wide file, read only
    NotYetWritten,    // none exists: the user's file, written on the first run
};

struct SettingsLocation {
    SettingsSource source = SettingsSource::NotYetWritten;
    Text path;     // the file to read
    Text stubPath; // where the first-run stub goes should reading fail; empty when nowhere
};

// $XDG_CONFIG_HOME/duskell/Duskell.ini, or ~/.config/duskell/Duskell.ini when that variable
// is unset, empty or relative; empty when there is no home folder either.
Text userSettingsPath(const SettingsEnvironment& environment);

// duskell/Duskell.ini in each absolute folder of $XDG_CONFIG_DIRS, in order; /etc/xdg when
// the variable is unset or empty.
QList<Text> systemSettingsPaths(const SettingsEnvironment& environment);

// The location, given a test of whether something is at a path (a file, a folder, a link).
SettingsLocation locateSettings(const SettingsEnvironment& environment,
                                const std::function<bool(const Text&)>& isThere);

// The environment of this process: /proc/self/exe, $HOME (or the password database),
// $XDG_CONFIG_HOME and $XDG_CONFIG_DIRS. Throws std::runtime_error when the executable's
// folder cannot be found.
SettingsEnvironment processSettingsEnvironment();

// The location for this process, looking at the file system.
SettingsLocation currentSettingsLocation();

// One line for the usage text: the path and where it comes from.
QString settingsLocationSummary(const SettingsLocation& location);

// Creates the folders missing above `filePath`, each new one readable by its owner only
// (0700). Throws std::runtime_error naming the folder and what to do.
void createSettingsFolder(const Text& filePath);

// Writes the first-run stub at `stubPath`, creating its folder as needed; never replaces a
// file. Throws std::runtime_error with a message for the user.
void writeFirstRunStub(const Text& stubPath);

} // namespace duskell
