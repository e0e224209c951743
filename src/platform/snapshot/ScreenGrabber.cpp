/*
 * Back ends that don't override showUnder() inherit this no-op, leaving the window untouched.
 */
#include "platform/snapshot/ScreenGrabber.h"

namespace duskell {

void ScreenGrabber::showUnder(qsizetype, QWindow&) {}

} // namespace duskell
