#pragma once
// Our own "--" options, told apart from the positional arguments by one rule for the whole
// program. Plain C++: the start-up front, which runs before any toolkit library is loaded,
// decides by it whether this start is a farewell at all.
#include <cstddef>
#include <string_view>
#include <vector>

namespace duskell {

enum class InvocationRequest {
    Run,          // start the farewell
    Help,         // print usage, exit 0
    Version,      // print the version, exit 0
    SettingsPath, // print the settings file this run would use, exit 0
    Settings,     // open the settings window
    UsageError,   // print an error and a hint on stderr, exit 2
};

struct OptionsRead {
    InvocationRequest request = InvocationRequest::Run;
    bool dryRun = false;                 // report the session exit instead of asking for it
    bool ask = false;                    // ask before the first darkening step
    std::size_t unknownOption = 0;       // for UsageError: the index of the option not known
    std::vector<std::size_t> positional; // the indices of the arguments that are not ours
};

// Reads the raw arguments (without the program name). "--help", "--version",
// "--settings-path", "--settings", "--dry-run" and "--ask" are recognised anywhere and taken
// out; a lone "--" ends our options and is taken out; any other argument before that starting
// with "--", or with "-" and a letter and not readable as a number ("-dry-run", not "-5" or
// "-x1F"), is a usage error. The first of --help, --version, --settings-path, --settings or an
// unknown option decides the request; what follows it is not read.
OptionsRead readOptions(const std::vector<std::string_view>& args);

} // namespace duskell
