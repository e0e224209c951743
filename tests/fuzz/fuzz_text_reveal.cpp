// A message of any bytes revealed byte by byte: each prefix decoded from CP932, and drawn.
#include "core/FadeSequence.h"
#include "core/MessageFont.h"
#include "core/Text.h"

#include <QGuiApplication>
#include <cstdint>
#include <cstdlib>

namespace {
// Made once and never destroyed: libFuzzer ends the process from inside exit(), where Qt's
// own globals may already be gone.
QFont* font = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen"); // never a real display
    new QGuiApplication(*argc, *argv);
    font = new QFont(duskell::messageFont(24));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace duskell;
    const Text message(reinterpret_cast<const char*>(data),
                       qsizetype(std::min<std::size_t>(size, 64)));
    for (qsizetype shown = 0; shown <= message.size(); ++shown) {
        const QString text = decodeCp932(message.left(shown));
        // At most one character per byte, and never a replacement for a lead byte still
        // waiting for its trail byte.
        if (text.size() > shown)
            std::abort();
    }
    // Two steps of the reveal: the first blacks the Surface out and draws, the second draws
    // only what changed. What they report as changed lies on the Surface.
    Surface working;
    working.setSize(96, 48);
    MessageStage stage;
    for (const int visible : {int(size % (message.size() + 1)), int(message.size())}) {
        const QRect changed = stage.show(working, message, visible, *font);
        if (!changed.isEmpty() && !QRect(0, 0, 96, 48).contains(changed))
            std::abort();
    }
    return 0;
}
