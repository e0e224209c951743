#include "RepaintTogether.h"

#include "SurfacePresenter.h"
#include "platform/x11/X11WindowPainter.h"

#include <optional>

namespace duskell {

void repaintTogether(const QList<RepaintArea>& areas) {
    QList<RepaintArea> due;
    for (const RepaintArea& each : areas) {
        if (each.view && each.view->isShowing() && !each.area.isEmpty())
            due.append(each);
    }
    // A server grab only orders requests: ours go on, and the others wait the milliseconds
    // the repaints take. Releasing the grab is queued behind our last picture.
    std::optional<x11::ServerGrab> grab;
    if (due.size() > 1)
        grab.emplace();
    for (const RepaintArea& each : due)
        each.view->present(each.area);
}

} // namespace duskell
