#pragma once
// The farewell message as the fade reveals it, one tick at a time.
#include "Text.h"

#include <QList>
#include <QString>

namespace duskell {

class Farewell {
public:
    Farewell() = default;
    // Shift-JIS bytes (a Shift-JIS settings file, the defaults): one byte a tick, so a Japanese
    // character takes two ticks, and a lead byte still waiting for its trail byte is not drawn.
    Farewell(Text cp932); // implicit: Shift-JIS bytes are a message as they stand

    // Unicode text, as a UTF-8 settings file gives it. Text whose every character Shift-JIS
    // holds (and gives back unchanged) becomes its Shift-JIS bytes, revealed exactly as above.
    // Other text is revealed one character (a letter with its accents, an emoji sequence) at a
    // time: each takes the ticks its Shift-JIS form would take, one for ASCII and half-width
    // katakana, two for everything else, and appears whole on its last tick.
    static Farewell fromUnicode(const QString& text);

    int ticks() const;              // fade steps the whole message takes
    QString shown(int ticks) const; // what stands after `ticks` message steps
    QString text() const;           // the whole message
    bool isCp932() const { return !unicode_; }
    const Text& cp932() const { return cp932_; } // the bytes, when held as Shift-JIS

    friend bool operator==(const Farewell&, const Farewell&) = default;

private:
    struct Character {
        qsizetype end; // where it ends in text_
        int ticks;     // the ticks up to and including it
        bool operator==(const Character&) const = default;
    };
    Text cp932_;
    bool unicode_ = false;
    QString text_;                // held as Unicode: the text
    QList<Character> characters_; // held as Unicode: its characters in order
};

} // namespace duskell
