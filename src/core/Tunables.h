#pragma once
// The values a person might want to tune, in one place: change one here and rebuild. The code
// uses them by name only.
#include <QRgb>
#include <chrono>
#include <cstdint>

namespace duskell {

// The fade takes one step this often: a darkening step, then one more byte of the message.
constexpr std::chrono::milliseconds TickPeriod{300};

// A chosen picture is stretched inside a black border this wide on each screen edge (pixels).
constexpr std::int32_t PictureMarginPixels = 100;

// The farewell message: the top-left corner of its first line on the primary screen, and the
// colour of its letters.
constexpr int MessageLeft = 50;
constexpr int MessageTop = 80;
constexpr QRgb MessageColor = 0xFFFFFF00; // yellow

// The label that says the fade is paused, while the menu is open: the top-left corner of its
// box, its letters and the box behind them (in the interface font).
constexpr int PauseLabelLeft = 10;
constexpr int PauseLabelTop = 10;
constexpr QRgb PauseLabelColor = 0xFFFF0000;      // red
constexpr QRgb PauseLabelBackground = 0xFFFFFFFF; // white

// X11: the screens copied as the program starts are taken again when the copy is older than
// this once the windows are about to map (Qt took that long to start, and the desktop may
// have changed meanwhile).
constexpr std::chrono::milliseconds HeadStartFreshFor{150};

// Wayland: how long the screenshot portal may take to answer. The first time, a desktop may
// ask the person whether to allow screenshots: time to read and answer, but never for ever.
constexpr std::chrono::milliseconds PortalTimeLimit{60'000};

// How long the session and the system bus may take to answer as the program starts. A bus
// answers in milliseconds; one that has not by then is treated as missing.
constexpr std::chrono::milliseconds BusAnswerLimit{3'000};

// The farewell message as drawn: each letter keeps at most this many marks in a row (accents,
// joiners, skin tones), as Unicode's stream-safe text format has it, and no more than this
// many UTF-16 code units of the message are ever laid out: more than a line of any screen
// shows, and a bound on what one step of the message may cost.
constexpr int MessageMarksPerLetter = 30;
constexpr int MessageDrawnLimit = 2048;

} // namespace duskell
