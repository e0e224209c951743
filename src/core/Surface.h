#pragma once
// A Surface: a screen-sized picture in device pixels plus the canvas state the fade uses.
#include "Pattern.h"
#include "PlacedGlyphs.h"

#include <QFont>
#include <QImage>
#include <array>
#include <optional>

namespace duskell {

// How another Surface is drawn onto this one.
enum class CopyMode {
    SrcCopy,   // plain copy
    MergeCopy, // source AND the brush pattern at the destination pixel
};

class Surface {
public:
    // Resizes to width x height (Format_RGB32), black.
    void setSize(int width, int height);
    int width() const { return image_.width(); }
    int height() const { return image_.height(); }

    const QImage& image() const { return image_; }

    // Canvas brush: a solid colour, or a pattern tiled from the Surface's top-left corner.
    void setBrushColor(QRgb color);
    void setBrushPattern(const Pattern& pattern);
    void setCopyMode(CopyMode mode) { copyMode_ = mode; }
    void setFont(const QFont& font) { font_ = font; }
    void setFontColor(QRgb color) { fontColor_ = color; }

    // Fills `rect` (clipped to the Surface) with the solid brush colour.
    void fillRect(const QRect& rect);

    // Makes this Surface an independent copy of `other`'s picture (size included).
    void assign(const Surface& other);
    void assign(const QImage& picture);

    // Makes this Surface `size` big, showing `scene` from the top-left on black, never scaled:
    // a scene of that very size is taken as it is (its own pixels, no copy).
    void placeOnBlack(QSize size, QImage scene);

    // Draws `source` with its top-left at (x, y) in the current copy mode. The two draws the
    // program makes: SrcCopy of another Surface (clipped to this one), and MergeCopy of this
    // Surface onto itself at (0, 0) with a pattern brush, every pixel ANDed with the pattern
    // pixel at its position. Any other combination throws std::logic_error.
    void draw(int x, int y, const Surface& source);

    // Copies the pixels of `source` inside `area` to the same place here (plain copy, clipped
    // to both): what a whole-Surface copy does, limited to the part known to have changed.
    void copyArea(const QRect& area, const Surface& source);

    // Stretches `picture` to fill `target` exactly (aspect ratio not kept), nearest pixel.
    void stretchDraw(const QRect& target, const QImage& picture);

    // Draws one line of text with the top of its character cell at (x, y), in the font and
    // font colour, on an opaque background of the brush colour; not wrapped, clipped at the
    // edges. Answers the area the drawing may have touched (clipped to the Surface): the
    // background box and the letters, with room for strokes that reach past their cell.
    // `ranges`: parts of the text in another font (as placeGlyphs lays them out).
    QRect textOut(int x, int y, const QString& text, const FontRanges& ranges = {});

    // The same drawing, but only the pixels inside `clip` change, each exactly as textOut
    // sets it (a rectangular clip cuts the painter's spans without touching their coverage).
    void textOut(int x, int y, const QString& text, const QRect& clip,
                 const FontRanges& ranges = {});

private:
    QRect drawText(int x, int y, const QString& text, const QRect* clip, const FontRanges& ranges);
    // Called by every draw other than the pattern merge: the pixels may hold any colour again.
    void forgetMerges();

    QImage image_;
    // For each pattern position (x mod 8, y mod 8): the AND of the patterns merged into the
    // picture since anything else last drew on it. A pattern that clears no bit these left
    // set changes nothing on the lines it would touch, so those lines are skipped: as the
    // fade's patterns nest, each step only works on the lines where it blackens new pixels.
    std::array<QRgb, 64> merged_ = allWhite();
    static constexpr std::array<QRgb, 64> allWhite() {
        std::array<QRgb, 64> white{};
        white.fill(0xFFFFFFFF);
        return white;
    }
    QRgb brushColor_ = 0xFFFFFFFF; // canvases start with a solid white brush
    std::optional<Pattern> brushPattern_;
    CopyMode copyMode_ = CopyMode::SrcCopy;
    QFont font_;
    QRgb fontColor_ = 0xFF000000;
};

} // namespace duskell
