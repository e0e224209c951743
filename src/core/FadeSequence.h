#pragma once
// The fade: eight darkening steps, then the message one byte per step, then the session exit.
#include "Pattern.h"
#include "Surface.h"
#include "Text.h"

#include <array>

namespace duskell {

constexpr int MessageLeft = 50; // top-left corner of the farewell message
constexpr int MessageTop = 80;
constexpr QRgb MessageColor = 0xFFFFFF00; // yellow

struct FadeStepPlan {
    enum class Phase {
        Darken,  // AND the working Surface with patterns[pattern]
        Message, // black, then the first visibleBytes bytes of the message
    };
    Phase phase = Phase::Darken;
    int pattern = 0;          // Darken: which pattern
    int visibleBytes = 0;     // Message: how many bytes of the message to draw
    bool requestExit = false; // Message: the whole message stood already; stop and ask to exit
    int nextFadeStep = 0;     // the fade step count after this step
};

// What the step taken with `fadeStep` steps behind it does, for a message of
// `messageLength` bytes.
FadeStepPlan planFadeStep(int fadeStep, int messageLength);

// Darkening: the working Surface drawn onto itself with MergeCopy and the pattern as brush.
void darken(Surface& working, const Pattern& pattern);

// Message: the working Surface filled black and the first `visibleBytes` bytes of `message`
// drawn at (MessageLeft, MessageTop) in `font`, yellow on black.
void showMessage(Surface& working, const Text& message, int visibleBytes, const QFont& font);

} // namespace duskell
