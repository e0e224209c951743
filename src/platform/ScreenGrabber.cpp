#include "ScreenGrabberBackends.h"
#include "ScreenGrabberPortal.h"
#include "core/PictureAdvice.h"

#include <stdexcept>

namespace duskell {

void ScreenGrabber::showUnder(qsizetype, QWindow&) {}

std::unique_ptr<ScreenGrabber> chooseScreenGrabber(const QString& platformName,
                                                   std::unique_ptr<x11::ScreenCopies> headStart) {
    // X11 lets a program read the whole screen; "offscreen" is the platform the window tests
    // run on, which serves the same request. On Wayland the desktop's portal takes the picture.
    if (platformName == QLatin1String("xcb"))
        return std::make_unique<ScreenGrabberX11>(std::move(headStart));
    if (platformName == QLatin1String("offscreen"))
        return std::make_unique<ScreenGrabberX11>();
    if (platformName.startsWith(QLatin1String("wayland")))
        return std::make_unique<ScreenGrabberPortal>();
    return std::make_unique<ScreenGrabberUnsupported>(platformName);
}

QList<QImage> ScreenGrabberUnsupported::grab(const QList<QScreen*>&) {
    throw failureWithPictureAdvice(
        QStringLiteral("Duskell cannot take a snapshot of the desktop on the \"%1\" display "
                       "platform; it needs an X11 or a Wayland session.")
            .arg(platformName_));
}

} // namespace duskell
