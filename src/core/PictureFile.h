#pragma once
// A picture file as the farewell shows it: BMP through our own reader, PNG, JPEG and WebP
// through Qt's image readers, each recognised by its content (never its name) and held to the
// same limits.
#include "Text.h"

#include <QImage>
#include <QString>
#include <optional>

namespace duskell {

// The types read, for the usage text, the file dialog and messages.
inline constexpr char PictureTypesText[] = "BMP, PNG, JPEG or WebP";

struct LoadedPicture {
    std::optional<QImage> image; // opaque Format_RGB32 (transparent parts on black)
    QString failure;             // when there is no image: what is wrong, as a sentence
};

// The picture in `bytes`: a BMP decoded as decodeBmp does, byte for byte; a PNG, JPEG or WebP
// decoded by Qt; anything else refused. A picture of more than MaxPicturePixels is refused
// before any of its pixels are decoded.
LoadedPicture decodePicture(const QByteArray& bytes);

// The picture file at `path` (the bytes given to open()): a regular file of at most
// MaxPictureFileBytes, opened without blocking, then decoded as above.
LoadedPicture loadPictureFile(const Text& path);

} // namespace duskell
