// Darkening, copying and stretching on Surfaces of any size (within a small bound).
#include "core/FadeSequence.h"
#include "core/Pattern.h"

#include <array>
#include <cstdint>
#include <cstdlib>

namespace {
const std::array<duskell::Pattern, duskell::PatternCount>& patterns() {
    static const auto loaded = duskell::loadPatterns();
    return loaded;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace duskell;
    if (size < 8)
        return 0;
    const int width = data[0] % (data[1] == 0xFF ? 256 : 64); // now and then a large one
    const int height = data[2] % (data[3] == 0xFF ? 256 : 64);
    const int pattern = data[4] % PatternCount;
    const int x = std::int8_t(data[5]) * 4, y = std::int8_t(data[6]) * 4;
    const std::uint8_t* fill = data + 7;
    const std::size_t fillSize = size - 7;

    QImage before(width, height, QImage::Format_RGB32);
    for (int row = 0; row < before.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(before.scanLine(row));
        for (int col = 0; col < before.width(); ++col)
            line[col] = 0xFF000000u | (fill[(row * width + col) % fillSize] * 0x010305u);
    }
    Surface working;
    working.assign(before.copy()); // its own pixels, not shared with `before`
    darken(working, patterns()[pattern]);
    const QImage& image = working.image();
    // Darkening only ever clears bits.
    for (int row = 0; row < image.height(); ++row) {
        const auto* now = reinterpret_cast<const QRgb*>(image.constScanLine(row));
        const auto* was = reinterpret_cast<const QRgb*>(before.constScanLine(row));
        for (int col = 0; col < image.width(); ++col)
            if (now[col] & ~was[col])
                std::abort();
    }

    // The working Surface copied onto a display of another size, at an offset.
    Surface display;
    display.setSize(height, width);
    display.setCopyMode(CopyMode::SrcCopy);
    display.draw(x, y, working);
    // A picture stretched into a rectangle of any size and place, as the scene is composed.
    display.stretchDraw(QRect(x, y, width - x, height - y), before);
    return 0;
}
