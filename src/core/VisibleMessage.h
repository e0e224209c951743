#pragma once
// The part of a growing message that can show on one line: what a message step lays out and
// draws, so that a step costs about what it adds, however long the message is.
#include <QString>

namespace duskell {

class VisibleMessage {
public:
    // Takes the characters `shown` has past those taken before; `shown` must begin with the text
    // taken before (reset() first where it does not). Each letter keeps at most
    // MessageMarksPerLetter marks in a row (accents, joiners, skin tones); more are never drawn,
    // as Unicode's stream-safe text has it. Nothing is taken past MessageDrawnLimit code units.
    // Answers whether drawn() changed.
    bool take(const QString& shown);

    // The text to lay out and draw: the message as shown, less what can never be seen.
    const QString& drawn() const { return drawn_; }

    // Whether nothing more of the message can show: the limit is reached, or closeAtEdge()
    // found the line past the right edge.
    bool closed() const { return closed_; }

    // Called once the last letter drawn starts past the right edge: unless a right-to-left
    // character or a direction control was drawn (later text could then be placed further
    // left), everything after it stands further right still, unseen, and nothing more is taken.
    void closeAtEdge();

    // Starts again from nothing.
    void reset() { *this = VisibleMessage(); }

private:
    QString drawn_;
    qsizetype taken_ = 0;      // the code units of the shown text taken so far
    int marksInARow_ = 0;      // marks after the last letter taken
    bool rightToLeft_ = false; // a right-to-left character, or a direction control, was drawn
    bool closed_ = false;
};

} // namespace duskell
