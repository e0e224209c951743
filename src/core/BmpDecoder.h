#pragma once
// Windows BMP pictures, decoded by our own bounded reader: only what is a BMP by its content
// is read, nothing is guessed from a file name, and no picture costs more memory than the
// limit below.
#include "Text.h"

#include <QImage>
#include <optional>

namespace duskell {

// The largest picture accepted: 64 Mi pixels, 256 MiB as RGB32 (an 8K picture needs 33 Mi).
constexpr qint64 MaxPicturePixels = qint64(64) * 1024 * 1024;
// The largest picture file read: a 32-bit picture at the pixel limit plus its headers.
constexpr qint64 MaxPictureFileBytes = MaxPicturePixels * 4 + 1024 * 1024;

// Decodes the bytes of a Windows BMP file (BITMAPCOREHEADER, BITMAPINFOHEADER and its V2..V5
// successors; 1, 2, 4 and 8 bits with a palette, 16, 24 and 32 bits, RLE4, RLE8 and bit
// fields; bottom-up or top-down) into an opaque Format_RGB32 picture.
//
// Nothing when the bytes are not such a BMP, when the picture is larger than
// MaxPicturePixels, or when the file is too short for the picture its header claims:
// uncompressed pixel data must be at least half there, RLE data at least one byte per 1024
// pixels. Pixels the file does not supply (a cut file, RLE skips and early line ends) are
// black, and 5- and 6-bit channels are widened to the full 0..255 range.
std::optional<QImage> decodeBmp(QByteArrayView bytes);

// The picture file at `path` (the bytes given to open(), not reinterpreted), decoded as
// above. Nothing when it is not a regular file, cannot be read or is not such a BMP. The file
// is opened without blocking.
std::optional<QImage> loadBmpFile(const Text& path);

} // namespace duskell
