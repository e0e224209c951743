// A desktop picture for a Wayland compositor that draws none of its own: one frameless
// full-screen window per screen, each showing its screen's part of the picture named on the
// command line (a PPM or PNG of the whole desktop at the largest ratio of its screens), one
// picture pixel on each device pixel. A screen at logical X, Y shows the picture from X and Y
// times that largest ratio: at ratio 1 everywhere, its own logical area; with a screen at ratio
// 2 beside one at 1, the pictures of the two never share a pixel. Prints one line
// "screen NAME X Y WIDTH HEIGHT" per screen (its device area on the picture), then "shown"
// once every window has painted; runs until it is ended.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

class PictureWindow : public QRasterWindow {
public:
    PictureWindow(const QImage& picture, QScreen* screen, const QRect& area, int* unpainted)
        : picture_(picture.copy(area)), unpainted_(unpainted) {
        picture_.setDevicePixelRatio(screen->devicePixelRatio());
        setFlags(Qt::Window | Qt::FramelessWindowHint);
        setScreen(screen);
        setGeometry(screen->geometry());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(QPoint(0, 0), picture_);
        if (!painted_) {
            painted_ = true;
            if (--*unpainted_ == 0) {
                std::puts("shown");
                std::fflush(stdout);
            }
        }
    }

private:
    QImage picture_;
    int* unpainted_;
    bool painted_ = false;
};

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QImage picture =
        argc == 2 ? QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32)
                  : QImage();
    if (picture.isNull()) {
        std::fprintf(stderr, "usage: %s PICTURE (a picture of the whole desktop)\n", argv[0]);
        return 2;
    }
    const QList<QScreen*> screens = QGuiApplication::screens();
    int unpainted = int(screens.size());
    qreal largest = 1;
    for (QScreen* screen : screens)
        largest = qMax(largest, screen->devicePixelRatio());
    std::vector<std::unique_ptr<PictureWindow>> windows;
    for (QScreen* screen : screens) {
        const QRect logical = screen->geometry();
        const qreal ratio = screen->devicePixelRatio();
        const QRect area(qRound(logical.x() * largest), qRound(logical.y() * largest),
                         qRound(logical.width() * ratio), qRound(logical.height() * ratio));
        std::printf("screen %s %d %d %d %d\n", qPrintable(screen->name()), area.x(), area.y(),
                    area.width(), area.height());
        windows.push_back(std::make_unique<PictureWindow>(picture, screen, area, &unpainted));
        windows.back()->showFullScreen();
    }
    std::fflush(stdout);
    return app.exec();
}
