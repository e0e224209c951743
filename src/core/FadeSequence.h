#pragma once
// The fade: eight darkening steps, then the message one byte per step, then the session exit.
#include "Farewell.h"
#include "Pattern.h"
#include "PlacedGlyphs.h"
#include "Surface.h"
#include "Text.h"
#include "Tunables.h"
#include "UprightFallback.h"
#include "VisibleMessage.h"

#include <QRect>
#include <array>
#include <vector>

namespace duskell {

struct FadeStepPlan {
    enum class Phase {
        Darken,  // AND the working Surface with patterns[pattern]
        Message, // black, then what visibleTicks ticks of the message show
    };
    Phase phase = Phase::Darken;
    int pattern = 0;          // Darken: which pattern
    int visibleTicks = 0;     // Message: how many ticks of the message to show
    bool requestExit = false; // Message: the whole message stood already; stop and ask to exit
    int nextFadeStep = 0;     // the fade step count after this step
};

// What the step taken with `fadeStep` steps behind it does, for a message of
// `messageTicks` ticks (Farewell::ticks).
FadeStepPlan planFadeStep(int fadeStep, int messageTicks);

// Darkening: the working Surface drawn onto itself with MergeCopy and the pattern as brush.
void darken(Surface& working, const Pattern& pattern);

// The message steps on one working Surface. Each step leaves it black with what
// `visibleTicks` ticks of `message` show at (MessageLeft, MessageTop) in `font`, yellow on black,
// exactly as drawing that text afresh on black would. Only the first step blacks out the
// whole Surface and draws the text whole; every later one redraws just the pixels of the
// glyphs that came or went since the step before, so a step costs about one letter rather
// than the screen or the line. Only the part of the message that can show is laid out
// (VisibleMessage): a step never costs more than a line, however long the message.
// Nothing else may draw on the Surface between steps.
class MessageStage {
public:
    // Draws one step; answers the area of `working` that changed (empty when none did).
    QRect show(Surface& working, const Farewell& message, int visibleTicks, const QFont& font);

    // The glyphs the last step placed and compared: the work it did on the text.
    qsizetype glyphsTouched() const { return glyphsTouched_; }

private:
    bool black_ = false;              // the whole Surface was blacked out once
    QString shown_;                   // the message as the previous step showed it
    VisibleMessage visible_;          // the part of it that can show
    UprightFallback fallback_;        // what the font lacks, drawn upright
    QFont font_;                      // in this font
    std::vector<PlacedGlyph> glyphs_; // with these glyphs
    qsizetype glyphsTouched_ = 0;
};

} // namespace duskell
