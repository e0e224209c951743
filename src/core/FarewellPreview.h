#pragma once
// Small pictures of a farewell for the settings window, drawn by the code that draws the
// farewell itself: the message by the fade's message step, the picture by the scene's stretch
// into its border, each on a screen of PreviewScreenSize and then scaled down.
#include "Farewell.h"
#include "Tunables.h"

#include <QImage>
#include <QSize>

namespace duskell {

// The screen the previews stand for (the sizes are in Tunables.h).
inline constexpr QSize PreviewScreenSize{PreviewScreenWidth, PreviewScreenHeight};

// The message's band of that screen (its whole width, from the top to two character heights
// below MessageTop) once the fade shows the whole message, scaled down.
QImage messagePreview(const Farewell& message);
// The band itself at full size: what the screen shows there.
QRect messagePreviewBand();

// The whole screen with `picture` stretched inside its black border, scaled down; the screen
// all black for a null picture (the frozen desktop is not known here).
QImage pictureThumbnail(const QImage& picture);

// How a preview is made smaller: smooth, to exactly 1/`scale` of `image`'s size.
QImage scaledForPreview(const QImage& image, int scale);

} // namespace duskell
