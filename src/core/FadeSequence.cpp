#include "FadeSequence.h"

namespace duskell {

FadeStepPlan planFadeStep(int fadeStep, int messageLength) {
    FadeStepPlan plan;
    plan.nextFadeStep = fadeStep + 1;
    if (fadeStep < PatternCount) {
        plan.phase = FadeStepPlan::Phase::Darken;
        plan.pattern = fadeStep;
        return plan;
    }
    plan.phase = FadeStepPlan::Phase::Message;
    plan.visibleBytes = plan.nextFadeStep - PatternCount;
    if (plan.visibleBytes > messageLength) {
        // The whole message stood on the step before: show it once more and end the fade.
        plan.visibleBytes = messageLength;
        plan.requestExit = true;
    }
    return plan;
}

void darken(Surface& working, const Pattern& pattern) {
    working.setBrushPattern(pattern);
    working.setCopyMode(CopyMode::MergeCopy);
    working.draw(0, 0, working);
}

QRect MessageStage::show(Surface& working, const Text& message, int visibleBytes,
                         const QFont& font) {
    const QString text = decodeCp932(message.left(visibleBytes));
    if (black_ && text == shown_)
        return {}; // a lone lead byte, or the whole message once more: nothing to draw
    // Outside the text drawn so far the Surface is black already. The text is drawn whole,
    // not letter by letter, so each frame is exactly the text drawn afresh on black.
    const QRect cleared = black_ ? textArea_ : QRect(0, 0, working.width(), working.height());
    working.setBrushColor(0xFF000000);
    working.fillRect(cleared);
    working.setFont(font);
    working.setFontColor(MessageColor);
    textArea_ = working.textOut(MessageLeft, MessageTop, text);
    black_ = true;
    shown_ = text;
    return cleared.united(textArea_);
}

} // namespace duskell
