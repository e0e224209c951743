#include "platform/snapshot/PortalPicture.h"

#include <QtMath>

namespace duskell {

QRect deviceArea(const QRect& logicalGeometry, qreal devicePixelRatio) {
    const QPoint topLeft(qRound(logicalGeometry.x() * devicePixelRatio),
                         qRound(logicalGeometry.y() * devicePixelRatio));
    const QSize size(qRound(logicalGeometry.width() * devicePixelRatio),
                     qRound(logicalGeometry.height() * devicePixelRatio));
    return QRect(topLeft, size);
}

QList<QImage> cutScreens(const QImage& whole, const QRect& desktop, const QList<QRect>& areas) {
    QImage picture = whole.convertToFormat(QImage::Format_RGB32);
    picture.setDevicePixelRatio(1.0);
    if (picture.size() != desktop.size())
        picture = picture.scaled(desktop.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    QList<QImage> screens;
    for (const QRect& area : areas) {
        const QRect onPicture = area.translated(-desktop.topLeft());
        // One screen is the whole picture: share it rather than copy it.
        QImage cut = onPicture == picture.rect() ? picture : picture.copy(onPicture);
        cut.setDevicePixelRatio(1.0);
        screens.append(cut);
    }
    return screens;
}

} // namespace duskell
