// A desktop picture for a Wayland compositor that draws none of its own: one frameless
// full-screen window per screen, each showing its screen's part of the picture named on the
// command line (a PPM or PNG of the whole desktop), pixel for pixel. Prints one line
// "screen NAME X Y WIDTH HEIGHT" per screen, then "shown" once every window has painted; runs
// until it is ended.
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
    PictureWindow(const QImage& picture, QScreen* screen, int* unpainted)
        : picture_(picture), area_(screen->geometry()), unpainted_(unpainted) {
        setFlags(Qt::Window | Qt::FramelessWindowHint);
        setScreen(screen);
        setGeometry(area_);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(QPoint(0, 0), picture_, area_);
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
    QRect area_;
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
    std::vector<std::unique_ptr<PictureWindow>> windows;
    for (QScreen* screen : screens) {
        const QRect area = screen->geometry();
        std::printf("screen %s %d %d %d %d\n", qPrintable(screen->name()), area.x(), area.y(),
                    area.width(), area.height());
        windows.push_back(std::make_unique<PictureWindow>(picture, screen, &unpainted));
        windows.back()->showFullScreen();
    }
    std::fflush(stdout);
    return app.exec();
}
