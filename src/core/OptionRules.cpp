#include "OptionRules.h"

#include "WholeNumber.h"

namespace duskell {
namespace {

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "--word", and "-word" too: a single dash before a letter is a mistyped option, never a
// mode ("-dry-run" must not shut down). A negative or hexadecimal number ("-5", "-x1F")
// stays a mode.
bool looksLikeOption(std::string_view arg) {
    if (arg.starts_with("--"))
        return true;
    constexpr int Unreadable = -1, AlsoUnreadable = 0;
    const bool isNumber = readWholeNumber(arg, Unreadable) != Unreadable ||
                          readWholeNumber(arg, AlsoUnreadable) != AlsoUnreadable;
    return arg.size() > 1 && arg[0] == '-' && isAsciiLetter(arg[1]) && !isNumber;
}

} // namespace

OptionsRead readOptions(const std::vector<std::string_view>& args) {
    OptionsRead read;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (optionsEnded || !looksLikeOption(arg)) {
            read.positional.push_back(i);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--dry-run") {
            read.dryRun = true;
        } else if (arg == "--ask") {
            read.ask = true;
        } else {
            read.request = arg == "--help"            ? InvocationRequest::Help
                           : arg == "--version"       ? InvocationRequest::Version
                           : arg == "--settings-path" ? InvocationRequest::SettingsPath
                           : arg == "--settings"      ? InvocationRequest::Settings
                                                      : InvocationRequest::UsageError;
            read.unknownOption = i;
            return read;
        }
    }
    return read;
}

} // namespace duskell
