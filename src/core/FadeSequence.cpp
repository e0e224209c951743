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
    const QRect whole(0, 0, working.width(), working.height());
    // Outside the previous text the Surface is black already.
    const QRect cleared = black_ ? textArea_ : whole;
    working.setBrushColor(0xFF000000);
    working.fillRect(cleared);
    black_ = true;
    working.setFont(font);
    working.setFontColor(MessageColor);
    textArea_ = working.textOut(MessageLeft, MessageTop, decodeCp932(message.left(visibleBytes)));
    return cleared.united(textArea_);
}

} // namespace duskell
