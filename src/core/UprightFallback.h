#pragma once
// Characters an italic message font cannot draw, taken from an upright face that can. Asked for
// italic, the font system falls back only to italic or oblique faces: with DejaVu Sans Oblique
// installed (which has no Arabic) beside DejaVu Sans (which has), Arabic came out as boxes.
#include "PlacedGlyphs.h"

#include <QFont>
#include <QHash>
#include <QString>

namespace duskell {

class UprightFallback {
public:
    UprightFallback() = default;
    explicit UprightFallback(const QFont& font);

    // The parts of `text` to draw upright: each character (a letter with its marks) that
    // `font` draws as a box or as nothing while the same font upright, with every face it
    // falls back to, draws it. Neighbours join one range, so that a script's letters are
    // shaped together. Empty where the font is not italic or draws everything.
    FontRanges ranges(const QString& text);

private:
    bool needsUpright(const QString& character);

    QFont font_;
    QFont upright_;
    QHash<QString, bool> known_; // per character, once
};

} // namespace duskell
