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

void showMessage(Surface& working, const Text& message, int visibleBytes, const QFont& font) {
    working.setBrushColor(0xFF000000);
    working.fillRect(QRect(0, 0, working.width(), working.height()));
    working.setFont(font);
    working.setFontColor(MessageColor);
    working.textOut(MessageLeft, MessageTop, decodeCp932(message.left(visibleBytes)));
}

} // namespace duskell
