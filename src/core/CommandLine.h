#pragma once
// The command line: our own "--" options, then the positional arguments read as the
// mode table says.
#include "Text.h"

#include <QList>
#include <QString>

namespace duskell {

struct Invocation {
    enum class Request {
        Run,          // start the farewell
        Help,         // print usage, exit 0
        Version,      // print the version, exit 0
        SettingsPath, // print the settings file this run would use, exit 0
        Settings,     // open the settings window
        UsageError,   // print `error` and a hint on stderr, exit 2
    };
    Request request = Request::Run;
    bool dryRun = false;    // report the session exit instead of asking for it
    bool ask = false;       // ask before the first darkening step, as a first run does
    QList<Text> positional; // the arguments left once our options are taken out
    QString error;          // for UsageError: what was wrong
};

// Reads the raw arguments (without the program name). "--help", "--version",
// "--settings-path", "--settings", "--dry-run" and "--ask" are recognised anywhere and removed; a
// lone "--" ends our options and is removed; any other argument before that starting with "--", or
// with "-" and a letter and not readable as a number ("-dry-run", not "-5" or "-x1F"), is a usage
// error. Everything else is positional.
Invocation parseInvocation(const QList<Text>& args);

// The texts printed for --help and --version, each ending in a line feed. `settingsFile`
// names the settings file this run would use (see settingsLocationSummary).
QString usageText(const QString& programName, const QString& settingsFile);
QString versionText();

// The first positional argument read as a whole integer (strToIntDef), -1 when absent,
// empty or unreadable.
int modeArgument(const QList<Text>& positional);

} // namespace duskell
