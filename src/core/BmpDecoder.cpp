#include "BmpDecoder.h"

#include "RegularFile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace duskell {
namespace {

constexpr QRgb Black = 0xFF000000;

enum Compression : std::uint32_t {
    Rgb = 0,
    Rle8 = 1,
    Rle4 = 2,
    BitFields = 3,
    AlphaBitFields = 6,
};

// Little-endian fields at byte offsets, each read only where the bytes are there.
class Bytes {
public:
    explicit Bytes(QByteArrayView view)
        : data_(reinterpret_cast<const uchar*>(view.data())), size_(view.size()) {}
    qint64 size() const { return size_; }
    const uchar* at(qint64 offset) const { return data_ + offset; }
    bool has(qint64 offset, qint64 length) const {
        return offset >= 0 && length >= 0 && offset <= size_ && length <= size_ - offset;
    }
    std::uint32_t u16(qint64 offset) const { return data_[offset] | data_[offset + 1] << 8; }
    std::uint32_t u32(qint64 offset) const {
        return std::uint32_t(data_[offset]) | std::uint32_t(data_[offset + 1]) << 8 |
               std::uint32_t(data_[offset + 2]) << 16 | std::uint32_t(data_[offset + 3]) << 24;
    }

private:
    const uchar* data_;
    qint64 size_;
};

// One colour channel of a 16- or 32-bit pixel, given by its bit mask.
class Channel {
public:
    Channel() = default;
    explicit Channel(std::uint32_t mask) : mask_(mask) {
        if (mask == 0)
            return;
        shift_ = std::countr_zero(mask);
        bits_ = 32 - std::countl_zero(mask >> shift_);
    }
    // The channel's value widened to 8 bits by repeating its bits, so that a full 5-bit
    // value gives 255, not 248.
    std::uint32_t expand(std::uint32_t pixel) const {
        if (bits_ == 0)
            return 0;
        const std::uint32_t value = (pixel & mask_) >> shift_;
        if (bits_ >= 8)
            return value >> (bits_ - 8);
        std::uint32_t widened = 0;
        int filled = 0;
        while (filled < 8) {
            widened = widened << bits_ | value;
            filled += bits_;
        }
        return widened >> (filled - 8);
    }

private:
    std::uint32_t mask_ = 0;
    int shift_ = 0;
    int bits_ = 0;
};

struct Header {
    qint64 width = 0;
    qint64 height = 0; // rows, always positive
    bool topDown = false;
    int bitsPerPixel = 0;
    std::uint32_t compression = Rgb;
    std::array<Channel, 3> channels; // red, green, blue
    std::array<QRgb, 256> palette{};
    qint64 dataOffset = 0;
};

bool readHeader(const Bytes& file, Header& header) {
    if (!file.has(0, 18) || file.at(0)[0] != 'B' || file.at(0)[1] != 'M')
        return false;
    header.dataOffset = file.u32(10);
    const qint64 headerSize = file.u32(14);
    const bool core = headerSize == 12;
    if ((!core && (headerSize < 16 || headerSize > 124)) || !file.has(14, headerSize))
        return false;
    // Fields past the end of a short OS/2 2.x header count as zero.
    auto field32 = [&](qint64 offset) {
        return offset + 4 <= 14 + headerSize ? file.u32(offset) : 0;
    };

    std::uint32_t planes = 0;
    std::uint32_t colorsUsed = 0;
    if (core) {
        header.width = file.u16(18);
        header.height = file.u16(20);
        planes = file.u16(22);
        header.bitsPerPixel = int(file.u16(24));
    } else {
        header.width = std::int32_t(file.u32(18));
        const std::int32_t height = std::int32_t(file.u32(22));
        header.topDown = height < 0;
        header.height = height < 0 ? -qint64(height) : qint64(height);
        planes = file.u16(26);
        header.bitsPerPixel = int(file.u16(28));
        header.compression = field32(30);
        colorsUsed = field32(46);
    }
    if (planes != 1 || header.width <= 0 || header.height <= 0 ||
        header.width * header.height > MaxPicturePixels)
        return false;

    const int bpp = header.bitsPerPixel;
    const bool paletted = bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8;
    switch (header.compression) {
    case Rgb:
        if (!paletted && bpp != 16 && bpp != 24 && bpp != 32)
            return false;
        break;
    case Rle8:
    case Rle4:
        if (bpp != (header.compression == Rle8 ? 8 : 4) || header.topDown)
            return false;
        break;
    case BitFields:
    case AlphaBitFields:
        if (bpp != 16 && bpp != 32)
            return false;
        break;
    default: // JPEG, PNG and OS/2's own codings are not Windows BMP pixels
        return false;
    }

    qint64 paletteStart = 14 + headerSize;
    if (header.compression == BitFields || header.compression == AlphaBitFields) {
        // Version 2 and later headers hold the masks; a plain info header is followed by them.
        const qint64 masksAt = headerSize >= 52 ? 54 : 14 + headerSize;
        if (!file.has(masksAt, 12))
            return false;
        for (int i = 0; i < 3; ++i)
            header.channels[i] = Channel(file.u32(masksAt + 4 * i));
        if (headerSize < 52)
            paletteStart += header.compression == AlphaBitFields ? 16 : 12;
    } else if (bpp == 16) {
        header.channels = {Channel(0x7C00), Channel(0x03E0), Channel(0x001F)};
    } else if (bpp == 32) {
        header.channels = {Channel(0xFF0000), Channel(0x00FF00), Channel(0x0000FF)};
    }

    if (paletted) {
        const qint64 entrySize = core ? 3 : 4;
        qint64 entries = qint64(1) << bpp;
        if (colorsUsed != 0)
            entries = std::min<qint64>(entries, colorsUsed);
        qint64 room = file.size() - paletteStart;
        if (header.dataOffset >= paletteStart)
            room = std::min(room, header.dataOffset - paletteStart);
        entries = std::clamp<qint64>(room / entrySize, 0, entries);
        for (qint64 i = 0; i < entries; ++i) {
            const uchar* bgr = file.at(paletteStart + i * entrySize);
            header.palette[i] = qRgb(bgr[2], bgr[1], bgr[0]);
        }
        // Entries the file leaves out stay black.
        std::fill(header.palette.begin() + entries, header.palette.end(), Black);
    }
    return true;
}

class Canvas {
public:
    Canvas(QImage& image, bool topDown) : image_(image), topDown_(topDown) {}
    // `row` counts in file order.
    QRgb* line(qint64 row) {
        return reinterpret_cast<QRgb*>(
            image_.scanLine(int(topDown_ ? row : image_.height() - 1 - row)));
    }
    void put(qint64 x, qint64 row, QRgb color) {
        if (x >= 0 && x < image_.width() && row >= 0 && row < image_.height())
            line(row)[x] = color;
    }

private:
    QImage& image_;
    bool topDown_;
};

QRgb fromMasks(const Header& header, std::uint32_t pixel) {
    return qRgb(int(header.channels[0].expand(pixel)), int(header.channels[1].expand(pixel)),
                int(header.channels[2].expand(pixel)));
}

// One row of uncompressed pixels, of which `available` bytes are in the file.
void decodeRow(const Header& header, const uchar* row, qint64 available, QRgb* out) {
    const int bpp = header.bitsPerPixel;
    const qint64 width = header.width;
    if (bpp <= 8) {
        const qint64 whole = std::min(width, available * 8 / bpp);
        const int mask = (1 << bpp) - 1;
        for (qint64 x = 0; x < whole; ++x) {
            const qint64 bit = x * bpp;
            out[x] = header.palette[(row[bit / 8] >> (8 - bpp - bit % 8)) & mask];
        }
        return;
    }
    const int bytesPerPixel = bpp / 8;
    const qint64 whole = std::min(width, available / bytesPerPixel);
    for (qint64 x = 0; x < whole; ++x) {
        const uchar* p = row + x * bytesPerPixel;
        switch (bpp) {
        case 16:
            out[x] = fromMasks(header, std::uint32_t(p[0] | p[1] << 8));
            break;
        case 24:
            out[x] = qRgb(p[2], p[1], p[0]);
            break;
        default:
            out[x] = fromMasks(header, std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                                           std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24);
            break;
        }
    }
}

qint64 rowStride(const Header& header) {
    return (header.width * header.bitsPerPixel + 31) / 32 * 4;
}

bool isRle(const Header& header) {
    return header.compression == Rle8 || header.compression == Rle4;
}

// Whether `size` bytes of pixel data can stand for the picture the header claims, checked
// before the picture is allocated: a few bytes never cost a screen-sized allocation.
bool dataCanHoldPicture(const Header& header, qint64 size) {
    if (isRle(header)) // a run of two bytes covers at most 255 pixels; skips cover more
        return size * 1024 >= header.width * header.height;
    return size * 2 >= rowStride(header) * header.height; // at least half of it is there
}

void decodeUncompressed(const Header& header, const uchar* data, qint64 size, Canvas& canvas) {
    const qint64 stride = rowStride(header);
    for (qint64 row = 0; row < header.height && row * stride < size; ++row)
        decodeRow(header, data + row * stride, std::min(stride, size - row * stride),
                  canvas.line(row));
}

// RLE8 and RLE4: runs, absolute stretches, line ends, skips and the end of the picture.
// Decoding stops where the data ends; what it has not reached stays black.
void decodeRle(const Header& header, const uchar* data, qint64 size, Canvas& canvas) {
    const bool four = header.compression == Rle4;
    qint64 x = 0, row = 0, i = 0;
    while (i + 1 < size && row < header.height) {
        const int count = data[i], value = data[i + 1];
        i += 2;
        if (count > 0) { // a run of one index (RLE4: two alternating indexes)
            for (int k = 0; k < count && x + k < header.width; ++k) {
                const int index = four ? (k % 2 == 0 ? value >> 4 : value & 15) : value;
                canvas.put(x + k, row, header.palette[index]);
            }
            x += count;
        } else if (value == 0) { // end of line
            x = 0;
            ++row;
        } else if (value == 1) { // end of picture
            break;
        } else if (value == 2) { // skip right and up
            if (i + 1 >= size)
                break;
            x += data[i];
            row += data[i + 1];
            i += 2;
        } else { // `value` indexes as they are, padded to a 16-bit boundary
            const qint64 length = four ? (value + 1) / 2 : value;
            for (int k = 0; k < value && i + (four ? k / 2 : k) < size; ++k) {
                const int byte = data[i + (four ? k / 2 : k)];
                const int index = four ? (k % 2 == 0 ? byte >> 4 : byte & 15) : byte;
                canvas.put(x + k, row, header.palette[index]);
            }
            x += value;
            i += (length + 1) & ~qint64(1);
        }
    }
}

} // namespace

std::optional<QImage> decodeBmp(QByteArrayView bytes) {
    const Bytes file(bytes);
    Header header;
    if (!readHeader(file, header))
        return std::nullopt;
    const qint64 offset = std::min(header.dataOffset, file.size());
    const uchar* data = file.at(offset);
    const qint64 size = file.size() - offset;
    if (!dataCanHoldPicture(header, size))
        return std::nullopt;

    QImage image(int(header.width), int(header.height), QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;
    image.fill(Black);

    Canvas canvas(image, header.topDown);
    if (isRle(header))
        decodeRle(header, data, size, canvas);
    else
        decodeUncompressed(header, data, size, canvas);
    return image;
}

std::optional<QImage> loadBmpFile(const Text& path) {
    if (path.isEmpty() || path.contains('\0'))
        return std::nullopt;
    const std::optional<Text> bytes = readRegularFile(path.constData(), MaxPictureFileBytes);
    if (!bytes)
        return std::nullopt;
    return decodeBmp(*bytes);
}

} // namespace duskell
