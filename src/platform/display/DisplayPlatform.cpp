#include "platform/display/DisplayPlatform.h"

#include <cstdlib>

namespace duskell {

namespace {

bool isSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

} // namespace

DisplayPlatform displayPlatformNamed(std::string_view qtPlatformName) {
    if (qtPlatformName.empty())
        return DisplayPlatform::None;
    if (qtPlatformName.starts_with("xcb"))
        return DisplayPlatform::X11;
    // "wayland", and the variants a compositor may name ("wayland-egl", "wayland-brcm").
    if (qtPlatformName.starts_with("wayland"))
        return DisplayPlatform::Wayland;
    if (qtPlatformName == "offscreen")
        return DisplayPlatform::Offscreen;
    return DisplayPlatform::Other;
}

NamedDisplay namedDisplay() {
    if (isSet("QT_QPA_PLATFORM"))
        return {displayPlatformNamed(std::getenv("QT_QPA_PLATFORM")), true};
    if (isSet("WAYLAND_DISPLAY"))
        return {DisplayPlatform::Wayland, false};
    if (isSet("DISPLAY"))
        return {DisplayPlatform::X11, false};
    return {};
}

} // namespace duskell
