#pragma once
// Puts one fade step on every screen at the same moment.
#include <QList>
#include <QRect>

namespace duskell {

class SurfacePresenter;

struct RepaintArea {
    SurfacePresenter* view = nullptr;
    QRect area; // in the view's device pixels
};

// Shows each view's area now. On X11 the display server holds back every other client
// meanwhile, so neither a screenshot nor the eye ever sees one screen a step ahead of another.
void repaintTogether(const QList<RepaintArea>& areas);

} // namespace duskell
