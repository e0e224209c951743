#include "FadeSequence.h"

#include <QFontInfo>
#include <algorithm>

namespace duskell {

FadeStepPlan planFadeStep(int fadeStep, int messageTicks) {
    FadeStepPlan plan;
    plan.nextFadeStep = fadeStep + 1;
    if (fadeStep < PatternCount) {
        plan.phase = FadeStepPlan::Phase::Darken;
        plan.pattern = fadeStep;
        return plan;
    }
    plan.phase = FadeStepPlan::Phase::Message;
    plan.visibleTicks = plan.nextFadeStep - PatternCount;
    if (plan.visibleTicks > messageTicks) {
        // The whole message stood on the step before: show it once more and end the fade.
        plan.visibleTicks = messageTicks;
        plan.requestExit = true;
    }
    return plan;
}

void darken(Surface& working, const Pattern& pattern) {
    working.setBrushPattern(pattern);
    working.setCopyMode(CopyMode::MergeCopy);
    working.draw(0, 0, working);
}

QRect MessageStage::show(Surface& working, const Farewell& message, int visibleTicks,
                         const QFont& font) {
    glyphsTouched_ = 0;
    const bool sameFont = black_ && font == font_;
    if (sameFont && visible_.closed())
        return {}; // nothing more of the message can show
    QString text = message.shown(visibleTicks);
    if (sameFont && text == shown_)
        return {}; // a lone lead byte, or the whole message once more: nothing to draw
    if (!sameFont || !text.startsWith(shown_))
        visible_.reset(); // another font may show more or less of the line: take it afresh
    if (!sameFont)
        fallback_ = UprightFallback(font);
    const bool grew = visible_.take(text);
    shown_ = std::move(text);
    if (sameFont && !grew)
        return {}; // only marks past the limit came: they are never drawn
    const QString& drawn = visible_.drawn();
    const FontRanges ranges = fallback_.ranges(drawn);
    std::vector<PlacedGlyph> glyphs = placeGlyphs(drawn, font, ranges);
    glyphsTouched_ = glyphs.size() + (sameFont ? glyphs_.size() : 0);
    const QPoint origin(MessageLeft, MessageTop);
    working.setFont(font);
    working.setFontColor(MessageColor);
    working.setBrushColor(0xFF000000);
    QRect changed;
    if (!sameFont) {
        // Everything black, the text drawn whole.
        changed = black_ ? inkPixels(glyphs_).translated(origin) : working.image().rect();
        working.fillRect(changed);
        changed |= working.textOut(MessageLeft, MessageTop, drawn, ranges);
    } else {
        // Only where a glyph came or went can a pixel differ from the step before. There the
        // whole text is drawn again on black, clipped, so that overlapping neighbours and
        // smoothed edges come out exactly as in a drawing of the whole text.
        changed = differingPixels(glyphs_, glyphs).translated(origin) & working.image().rect();
        if (!changed.isEmpty()) {
            working.fillRect(changed);
            working.textOut(MessageLeft, MessageTop, drawn, changed, ranges);
        }
    }
    // Once a letter starts past the right edge (with room for the slant of the next one),
    // later letters cannot show.
    const auto rightmost = std::max_element(
        glyphs.begin(), glyphs.end(),
        [](const PlacedGlyph& a, const PlacedGlyph& b) { return a.position.x() < b.position.x(); });
    if (rightmost != glyphs.end() &&
        MessageLeft + rightmost->position.x() >= working.width() + QFontInfo(font).pixelSize())
        visible_.closeAtEdge();
    black_ = true;
    font_ = font;
    glyphs_ = std::move(glyphs);
    return changed & working.image().rect();
}

} // namespace duskell
