#include "platform/display/DisplayPlatform.h"

namespace duskell {

DisplayPlatform displayPlatformNamed(QStringView qtPlatformName) {
    if (qtPlatformName.isEmpty())
        return DisplayPlatform::None;
    if (qtPlatformName.startsWith(u"xcb"))
        return DisplayPlatform::X11;
    // "wayland", and the variants a compositor may name ("wayland-egl", "wayland-brcm").
    if (qtPlatformName.startsWith(u"wayland"))
        return DisplayPlatform::Wayland;
    if (qtPlatformName == u"offscreen")
        return DisplayPlatform::Offscreen;
    return DisplayPlatform::Other;
}

} // namespace duskell
