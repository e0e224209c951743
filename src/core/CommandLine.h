#pragma once
// The command line: our own "--" options, then the positional arguments read as the
// mode table says.
#include "OptionRules.h"
#include "Text.h"

#include <QList>
#include <QString>

namespace duskell {

struct Invocation {
    using Request = InvocationRequest;
    Request request = Request::Run;
    bool dryRun = false;    // report the session exit instead of asking for it
    bool ask = false;       // ask before the first darkening step, as a first run does
    QList<Text> positional; // the arguments left once our options are taken out
    QString error;          // for UsageError: what was wrong
};

// Reads the raw arguments (without the program name) as readOptions() does (OptionRules.h).
Invocation parseInvocation(const QList<Text>& args);

// The texts printed for --help and --version, each ending in a line feed. `settingsFile`
// names the settings file this run would use (see settingsLocationSummary).
QString usageText(const QString& programName, const QString& settingsFile);
QString versionText();

// The first positional argument read as a whole integer (strToIntDef), -1 when absent,
// empty or unreadable.
int modeArgument(const QList<Text>& positional);

} // namespace duskell
