#include "ScreenGrabberBackends.h"

#include <QPixmap>
#include <QScreen>
#include <stdexcept>

namespace duskell {

QList<QImage> ScreenGrabberX11::grab(const QList<QScreen*>& screens) {
    QList<QImage> shots;
    for (QScreen* screen : screens)
        shots.append(grabOne(*screen));
    return shots;
}

QImage ScreenGrabberX11::grabOne(QScreen& screen) {
    // Window id 0 is the root window: the desktop as it is on screen now, in device pixels.
    const QPixmap shot = screen.grabWindow(0);
    if (shot.isNull())
        throw std::runtime_error(
            "Duskell could not take a snapshot of the desktop: the display server refused it. "
            "Name a BMP picture instead: as the second argument, or as IMG0 to IMG3 in "
            "Duskell.ini.");
    QImage image = shot.toImage().convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(1.0);
    return image;
}

} // namespace duskell
