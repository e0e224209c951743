/*
 * Draws preview images off screen at the full size of the assumed screen, then shrinks them. Both
 * preview functions follow the same path: size a Surface of their own, draw on it, and pass its
 * image to the shared scaler, so no state outlives a call.
 */
#include "FarewellPreview.h"

#include "FadeSequence.h"
#include "MessageFont.h"
#include "Surface.h"
#include "Tunables.h"

namespace duskell {

QRect messagePreviewBand() {
    const int height = MessageTop + 2 * messageFontPixelHeight(96);
    return QRect(0, 0, PreviewScreenSize.width(), height);
}

// Integer division drops any remainder: 101 pixels at scale 4 become 25.
QImage scaledForPreview(const QImage& image, int scale) {
    return image.scaled(image.width() / scale, image.height() / scale, Qt::IgnoreAspectRatio,
                        Qt::SmoothTransformation);
}

QImage messagePreview(const Farewell& message) {
    const QRect band = messagePreviewBand();
    Surface working;
    working.setSize(band.width(), band.height());
    // A new stage has no earlier step to compare with, so a single call with the full tick count
    // draws the whole text.
    MessageStage stage;
    stage.show(working, message, message.ticks(),
               messageFont(messageFontPixelHeight(96), message.text()));
    return scaledForPreview(working.image(), MessagePreviewScale);
}

QImage pictureThumbnail(const QImage& picture) {
    const int width = PreviewScreenSize.width(), height = PreviewScreenSize.height();
    Surface scene;
    scene.setSize(width, height);
    const int margin = PictureMarginPixels;
    // The same rectangle as the farewell's scene.
    const QRect target(QPoint(margin, margin), QPoint(width - margin - 1, height - margin - 1));
    if (!picture.isNull())
        scene.stretchDraw(target, picture);
    return scaledForPreview(scene.image(), PictureThumbnailScale);
}

} // namespace duskell
