#pragma once
// Something on the screen that shows a Surface: the screen window's view, or the window of
// another screen. The fade tells each what changed, and they all show it together.
#include <QRect>

namespace duskell {

class SurfacePresenter {
public:
    // Shows what the Surface holds inside `deviceArea` (device pixels) now, or as soon as the
    // window is on the screen; the Surface may be drawn on again once this returns.
    virtual void present(const QRect& deviceArea) = 0;
    // Whether it is shown at all: a hidden one has nothing to repaint.
    virtual bool isShowing() const = 0;

protected:
    ~SurfacePresenter() = default;
};

} // namespace duskell
