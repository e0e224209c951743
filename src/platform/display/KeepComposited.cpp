#include "platform/display/KeepComposited.h"

#include <QBackingStore>
#include <QExposeEvent>
#include <QLatin1String>
#include <QPainter>
#include <QWindow>

namespace duskell {
namespace {

constexpr char Name[] = "duskell-keep-composited";

// A native child window, which Qt makes a subsurface of its parent's surface on Wayland.
class TransparentPixel : public QWindow {
public:
    explicit TransparentPixel(QWindow* parent) : QWindow(parent), store_(this) {
        setSurfaceType(QSurface::RasterSurface);
        QSurfaceFormat withAlpha = format();
        withAlpha.setAlphaBufferSize(8);
        setFormat(withAlpha);
        setFlag(Qt::WindowTransparentForInput);
        setObjectName(QLatin1String(Name));
        setGeometry(0, 0, 1, 1);
    }

protected:
    void exposeEvent(QExposeEvent*) override {
        // A surface without a buffer counts for nothing: it gets its one transparent pixel.
        if (!isExposed())
            return;
        const QRect all(QPoint(0, 0), size());
        store_.resize(size());
        store_.beginPaint(all);
        {
            QPainter painter(store_.paintDevice());
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(all, Qt::transparent);
        }
        store_.endPaint();
        store_.flush(all);
    }

private:
    QBackingStore store_;
};

} // namespace

void keepComposited(QWindow& window, DisplayPlatform platform) {
    if (platform != DisplayPlatform::Wayland)
        return;
    if (window.findChild<QWindow*>(QLatin1String(Name), Qt::FindDirectChildrenOnly))
        return;
    // The window's child: it goes with the window.
    (new TransparentPixel(&window))->show();
}

} // namespace duskell
