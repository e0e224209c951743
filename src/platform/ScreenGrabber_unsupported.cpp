/*
 * Fails every desktop snapshot with an exception whose text names the display platform and the BMP
 * settings to use instead; the screen list is ignored, even when empty.
 */
#include "ScreenGrabberUnsupported.h"

#include <stdexcept>

namespace duskell {

QList<QImage> ScreenGrabberUnsupported::grab(const QList<QScreen*>&) {
    throw std::runtime_error(
        QStringLiteral(
            "Duskell cannot take a snapshot of the desktop on the \"%1\" display "
            "platform; it needs an X11 or a Wayland session. Name a BMP picture instead: as the "
            "second argument, or as IMG0 to IMG3 in Duskell.ini.")
            .arg(platformName_)
            .toStdString());
}

} // namespace duskell
