#pragma once
// Shows a Surface one image pixel to one device pixel: no scaling, no smoothing, whatever
// the device pixel ratio, so the dither of the fade stays crisp. A view without a picture
// shows black.
//
// On X11 with shared memory the view puts its Surface on its window itself, and Qt paints
// nothing of that window: no second screen-sized copy of the picture is kept for it.
// On Wayland at a fractional scale the view shows its Surface through buffers of its own
// (wayland::OwnBuffersPainter), which Qt's 6.4 buffers cannot be there; Qt's surface under them
// is painted black. Elsewhere (Wayland at whole scales, the offscreen test platform) Qt paints
// the view from the Surface.
#include "LeftClick.h"
#include "SurfacePresenter.h"
#include "core/Surface.h"
#include "platform/wayland/OwnBuffers.h"
#include "platform/x11/X11WindowPainter.h"

#include <QWidget>

namespace duskell {

class SurfaceView : public QWidget, public SurfacePresenter {
    Q_OBJECT
public:
    explicit SurfaceView(QWidget* parent = nullptr);

    Surface& surface() { return surface_; }
    const Surface& surface() const { return surface_; }

    // The whole view in device pixels.
    QRect deviceRect() const;

    // The widget area, in its own coordinates, that shows the Surface's pixels in
    // `deviceArea` (rounded outwards, so no changed device pixel is left out).
    QRect widgetArea(const QRect& deviceArea) const;

    void present(const QRect& deviceArea) override;
    bool isShowing() const override { return isVisible(); }

    // Settles whether the view puts its pixels on its window itself (it falls back to Qt's
    // painting at the first put if that turns out not to work). Done when the view is first
    // shown at the latest, before its window maps.
    void settlePainting();

signals:
    // A left click (press and release on the view), like a picture control's click.
    void clicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void handBackWindow();
    void putOwnBuffers(const QRect& deviceArea);
    void putOnWindow(const QRect& deviceArea);

    Surface surface_;
    x11::WindowPainter painter_;
    wayland::OwnBuffersPainter ownBuffers_;
    LeftClick click_;
};

} // namespace duskell
