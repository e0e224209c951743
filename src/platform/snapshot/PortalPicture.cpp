/*
 * Cuts a whole-desktop picture into one image per screen, in the order of `screens`; areas[i] must
 * therefore belong to screens[i].
 */
#include "platform/snapshot/PortalPicture.h"

#include "core/OutputLayout.h"

namespace duskell {

QList<QImage> cutScreens(const QImage& whole, const QRect& extent,
                         const QList<ScreenPlace>& screens) {
    QImage picture = whole.convertToFormat(QImage::Format_RGB32);
    // From here on sizes are plain pixels, whatever ratio the picture came with; copies would
    // otherwise inherit it.
    picture.setDevicePixelRatio(1.0);
    QList<QRect> layout;
    for (const ScreenPlace& screen : screens)
        layout.append(screen.layout);
    const QList<QRect> areas = areasOnPicture(extent, picture.size(), layout);

    QList<QImage> cut;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        // One screen is the whole picture: share it rather than copy it.
        QImage own = areas[i] == picture.rect() ? picture : picture.copy(areas[i]);
        own = toNativeSize(own, screens[i].native);
        own.setDevicePixelRatio(1.0);
        cut.append(own);
    }
    return cut;
}

} // namespace duskell
