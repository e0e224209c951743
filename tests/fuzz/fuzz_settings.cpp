// The settings text as any bytes: every message ends up set, pictures as written.
#include "core/Settings.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace duskell;
    const Text bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const Settings settings = settingsFromBytes(bytes);
    for (int k = 0; k < 4; ++k) {
        // A message is never empty (its default stands in), and nothing read can be longer
        // than the text it came from.
        if (settings.messages[k].ticks() == 0 || settings.firstRun ||
            settings.pictures[k].size() > bytes.size())
            std::abort();
    }
    const QList<Text> lines = splitSettingsLines(bytes);
    for (const Text& line : lines)
        if (line.contains('\r') || line.contains('\n') || line.contains('\0'))
            std::abort();
    return 0;
}
