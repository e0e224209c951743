#include "FadeSequence.h"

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
    const QString text = message.shown(visibleTicks);
    if (black_ && text == shown_ && font == font_)
        return {}; // a lone lead byte, or the whole message once more: nothing to draw
    std::vector<PlacedGlyph> glyphs = placeGlyphs(text, font);
    const QPoint origin(MessageLeft, MessageTop);
    working.setFont(font);
    working.setFontColor(MessageColor);
    working.setBrushColor(0xFF000000);
    QRect changed;
    if (!black_ || font != font_) {
        // Everything black, the text drawn whole.
        changed = black_ ? inkPixels(glyphs_).translated(origin) : working.image().rect();
        working.fillRect(changed);
        changed |= working.textOut(MessageLeft, MessageTop, text);
    } else {
        // Only where a glyph came or went can a pixel differ from the step before. There the
        // whole text is drawn again on black, clipped, so that overlapping neighbours and
        // smoothed edges come out exactly as in a drawing of the whole text.
        changed = differingPixels(glyphs_, glyphs).translated(origin) & working.image().rect();
        if (!changed.isEmpty()) {
            working.fillRect(changed);
            working.textOut(MessageLeft, MessageTop, text, changed);
        }
    }
    black_ = true;
    shown_ = text;
    font_ = font;
    glyphs_ = std::move(glyphs);
    return changed & working.image().rect();
}

} // namespace duskell
