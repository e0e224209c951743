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

// The settings window's previews: the screen they stand for (device pixels, at 96 dots per
// inch) and how many times smaller each is shown, the message large enough to read, the
// picture a thumbnail.
constexpr int PreviewScreenWidth = 1920;
constexpr int PreviewScreenHeight = 1080;
constexpr int MessagePreviewScale = 6;
constexpr int PictureThumbnailScale = 12;

} // namespace duskell
