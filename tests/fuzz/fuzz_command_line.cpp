// Raw arguments (NUL-separated in the input): options, mode and picture path.
#include "core/CommandLine.h"
#include "core/RunPlan.h"
#include "core/Settings.h"

#include <algorithm>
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
    // The run planned from these arguments, with the first argument as every picture setting.
    Settings settings;
    settings.messages = defaultMessages();
    settings.pictures.fill(args.value(0));
    const RunPlan plan = planRun(invocation.positional, settings, invocation.ask);
    if (!std::count(settings.messages.begin(), settings.messages.end(), plan.message))
        std::abort();
    const Text& picture = plan.picturePath;
    if (!picture.isEmpty() && (quint8(picture.front()) <= 0x20 || quint8(picture.back()) <= 0x20))
        std::abort(); // trimmed at both ends
    return 0;
}
