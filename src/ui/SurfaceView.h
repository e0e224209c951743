#pragma once
// Shows a Surface one image pixel to one device pixel: no scaling, no smoothing, whatever
// the device pixel ratio, so the dither of the fade stays crisp.
#include "core/Surface.h"

#include <QWidget>

namespace duskell {

class SurfaceView : public QWidget {
    Q_OBJECT
public:
    explicit SurfaceView(QWidget* parent = nullptr);

    Surface& surface() { return surface_; }
    const Surface& surface() const { return surface_; }

    // The widget area, in its own coordinates, that shows the Surface's pixels in
    // `deviceArea` (rounded outwards, so no changed device pixel is left out).
    QRect widgetArea(const QRect& deviceArea) const;

signals:
    // A left click (press and release on the view), like a picture control's click.
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Surface surface_;
    bool leftPressed_ = false;
};

} // namespace duskell
