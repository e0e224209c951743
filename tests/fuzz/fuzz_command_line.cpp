// Raw arguments (NUL-separated in the input): options, mode and picture path.
#include "core/CommandLine.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace duskell;
    const QList<Text> args = Text(reinterpret_cast<const char*>(data), qsizetype(size)).split('\0');
    const Invocation invocation = parseInvocation(args);
    if (invocation.request == Invocation::Request::UsageError && invocation.error.isEmpty())
        std::abort();
    if (invocation.positional.size() > args.size())
        std::abort();
    // An argument taken as a mode never looks like an option of ours.
    if (invocation.request == Invocation::Request::Run && !args.contains("--")) {
        for (const Text& arg : invocation.positional)
            if (arg.startsWith("--"))
                std::abort();
    }
    const ModeChoice choice = modeChoice(modeArgument(invocation.positional));
    if (choice.slot < 0 || choice.slot > 3)
        std::abort();
    const Text picture = picturePath(invocation.positional, args.value(0));
    if (!picture.isEmpty() && (quint8(picture.front()) <= 0x20 || quint8(picture.back()) <= 0x20))
        std::abort(); // trimmed at both ends
    return 0;
}
