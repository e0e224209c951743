#include "RepaintTogether.h"

#include "SurfacePresenter.h"
#include "platform/X11Display.h"

namespace duskell {

void repaintTogether(const QList<RepaintArea>& areas) {
    QList<RepaintArea> due;
    for (const RepaintArea& each : areas) {
        if (each.view && each.view->isShowing() && !each.area.isEmpty())
            due.append(each);
    }
    xcb_connection_t* connection = x11::connection();
    // A server grab only orders requests: ours go on, and the others wait the milliseconds
    // the repaints take. Releasing the grab is queued behind our last picture.
    const bool grab = connection && due.size() > 1;
    if (grab)
        xcb_grab_server(connection);
    for (const RepaintArea& each : due)
        each.view->present(each.area);
    if (grab) {
        xcb_ungrab_server(connection);
        xcb_flush(connection);
    }
}

} // namespace duskell
