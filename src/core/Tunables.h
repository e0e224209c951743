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

// The note under the message when the desktop does not end the session: the gap between the
// message's line and the note, its letters (in the interface font, on black), and how many
// holders it names one by one before it only counts the rest ("and 3 more").
constexpr int RefusalNoteGap = 24;
constexpr QRgb RefusalNoteColor = 0xFFE0E0E0; // light grey
constexpr int RefusalNoteHolders = 5;

// X11: the screens copied as the program starts are taken again when the copy is older than
// this once the windows are about to map (Qt took that long to start, and the desktop may
// have changed meanwhile).
constexpr std::chrono::milliseconds HeadStartFreshFor{150};

// X11: the early windows that freeze the screens before Qt has loaded go once our own windows
// are mapped, or after this at the latest (a window manager that never maps ours must not
// leave the screens covered), and each time look again this often meanwhile.
constexpr std::chrono::milliseconds EarlyCoverLongest{3'000};
constexpr std::chrono::milliseconds EarlyCoverLookAgain{50};

// Wayland: how long the screenshot portal may take to answer. The first time, a desktop may
// ask the person whether to allow screenshots: time to read and answer, but never for ever.
constexpr std::chrono::milliseconds PortalTimeLimit{60'000};

// Wayland: a quick question to the portal's side (is GNOME Shell's question still shown, what
// the permission store holds) that should answer at once, but never holds us for ever.
constexpr std::chrono::milliseconds PortalQueryTimeLimit{5'000};

// Wayland, GNOME: GNOME Shell lets its question and our window fade out over a few tenths of a
// second; the picture we keep is taken once they are off the screen.
constexpr std::chrono::milliseconds PortalQuestionFadeOut{600};

// Wayland, GNOME: how long our window that explains the desktop's question waits to be given
// the focus before the question is asked anyway, and that window's size (logical pixels).
constexpr std::chrono::milliseconds PortalQuestionFocusWait{5'000};
constexpr int PortalQuestionWindowWidth = 520;
constexpr int PortalQuestionWindowHeight = 170;

// Plasma: how long KWin may take for its own screenshot of every screen. KWin answers at its
// next frame; generous for a loaded machine, and the portal is still to ask after it.
constexpr std::chrono::milliseconds KWinScreenshotTimeLimit{10'000};

// An error box closes by itself after this long without its OK, so that a farewell started
// with nobody at the screen ends (and leaves the session as it was).
constexpr std::chrono::milliseconds ErrorBoxTimeLimit{60'000};

// The message font's height in pixels on a screen of 96 dots per inch; other screens scale it.
constexpr int MessageDesignPixelHeight = 96;
// Wayland (wlroots): how long the compositor may take to copy every output. It copies at its
// next frame; a generous limit for a loaded machine.
constexpr std::chrono::milliseconds ScreencopyTimeLimit{10'000};
// Desktops without a session manager: each window is asked to close. A question of its program
// ("Save changes?") waits for the person for ever; once it has gone, a window still open this
// much later was kept (Cancel). A window that neither closes nor asks within the time limit
// refuses. The windows are looked at this often meanwhile.
constexpr std::chrono::milliseconds QuestionGoneGrace{1'000};
constexpr std::chrono::milliseconds CloseAnswerTimeLimit{10'000};
constexpr std::chrono::milliseconds CloseRoundPollPeriod{100};
// A wlroots compositor's answer to one look at its list of windows (a round trip).
constexpr std::chrono::milliseconds ForeignToplevelTimeLimit{2'000};
// The window manager's own exit command (openbox --exit, i3-msg exit) may take this long.
constexpr std::chrono::milliseconds LogOffCommandTimeLimit{10'000};
// Wayland: how long the compositor may take to say what its outputs are (a few round trips).
constexpr std::chrono::milliseconds WaylandOutputsTimeLimit{5'000};
// Wayland at a fractional scale: how long a frame may wait for the compositor to give back one
// of the window's buffers (it does once it has read it, within a frame); past that the frame's
// pixels go out with the next one.
constexpr std::chrono::milliseconds OwnBufferReleaseTimeLimit{1'000};
// How long the session and the system bus may take to answer as the program starts. A bus
// answers in milliseconds; one that has not by then is treated as missing.
constexpr std::chrono::milliseconds BusAnswerLimit{3'000};

// The farewell message as drawn: each letter keeps at most this many marks in a row (accents,
// joiners, skin tones), as Unicode's stream-safe text format has it, and no more than this
// many UTF-16 code units of the message are ever laid out: more than a line of any screen
// shows, and a bound on what one step of the message may cost.
constexpr int MessageMarksPerLetter = 30;
constexpr int MessageDrawnLimit = 2048;
// The settings window's previews: the screen they stand for (device pixels, at 96 dots per
// inch) and how many times smaller each is shown, the message large enough to read, the
// picture a thumbnail.
constexpr int PreviewScreenWidth = 1920;
constexpr int PreviewScreenHeight = 1080;
constexpr int MessagePreviewScale = 6;
constexpr int PictureThumbnailScale = 12;

} // namespace duskell
