// The picture file as the program loads it (by path, from a file: BMP by our own reader, PNG,
// JPEG and WebP by Qt's) and stretches it inside the border of a small screen.
#include "core/BmpDecoder.h"
#include "core/PictureFile.h"
#include "core/Surface.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace {
int pictureFile = -1;
duskell::Text picturePath;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pictureFile = ::memfd_create("picture.bmp", MFD_CLOEXEC);
    if (pictureFile < 0)
        std::abort();
    picturePath = "/proc/self/fd/" + QByteArray::number(pictureFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace duskell;
    if (::ftruncate(pictureFile, 0) != 0 ||
        ::pwrite(pictureFile, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    const LoadedPicture loaded = loadPictureFile(picturePath);
    if (!loaded.image) {
        if (loaded.failure.isEmpty())
            std::abort(); // every refusal says why
        return 0;
    }
    const std::optional<QImage>& picture = loaded.image;
    if (picture->isNull() || picture->format() != QImage::Format_RGB32 ||
        qint64(picture->width()) * picture->height() > MaxPicturePixels)
        std::abort();
    // Opaque everywhere: pixels the file leaves out are black, never left over memory.
    for (int y = 0; y < picture->height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture->constScanLine(y));
        for (int x = 0; x < picture->width(); ++x)
            if (qAlpha(line[x]) != 0xFF)
                std::abort();
    }
    Surface screen;
    screen.setSize(64, 48);
    screen.stretchDraw(QRect(8, 8, 48, 32), *picture);
    return 0;
}
