/*
 * Answers a grab by throwing an error that names the display platform and the sessions Duskell
 * needs; no picture comes back.
 */
#include "core/PictureAdvice.h"
#include "platform/snapshot/ScreenGrabberUnsupported.h"

namespace duskell {

QList<QImage> ScreenGrabberUnsupported::grab(const QList<QScreen*>&) {
    throw failureWithPictureAdvice(
        QStringLiteral("Duskell cannot take a snapshot of the desktop on the \"%1\" display "
                       "platform; it needs an X11 or a Wayland session.")
            .arg(platformName_));
}

} // namespace duskell
