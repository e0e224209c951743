#include "core/PictureAdvice.h"
#include "platform/display/WaylandOutputs.h"
#include "platform/snapshot/ScreenGrabberScreencopy.h"
#include "platform/snapshot/WlrScreenCopies.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QScreen>
#include <cstdio>
#include <optional>
#include <stdexcept>

namespace duskell {

namespace {

// Whether the desktop's screenshot portal runs, or the bus would start it.
bool portalAvailable() {
    const QString portal = QStringLiteral("org.freedesktop.portal.Desktop");
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (!bus)
        return false;
    if (bus->isServiceRegistered(portal).value())
        return true;
    return bus->activatableServiceNames().value().contains(portal);
}

// Each screen's picture from `copies`, in the order of `screens`; none where a screen has no
// copy (an output that came after the copies were asked for).
std::optional<QList<QImage>> screenPictures(QList<OutputCopy> copies,
                                            const QList<QScreen*>& screens) {
    QList<QImage> pictures;
    for (QScreen* screen : screens) {
        const qsizetype index = copyForScreen(copies, screen->name(), screen->geometry().topLeft());
        if (index < 0)
            return std::nullopt;
        const QSize device = screenDeviceSize(*screen);
        QImage picture = copies[index].picture;
        // The output's native pixels; a screen whose device size Qt rounded another way (a
        // fractional scale) gets them stretched to its own.
        if (picture.size() != device)
            picture = picture.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        pictures.append(picture);
    }
    return pictures;
}

} // namespace

ScreenGrabberScreencopy::ScreenGrabberScreencopy(std::unique_ptr<WlrScreenCopies> begun,
                                                 std::unique_ptr<ScreenGrabber> fallback,
                                                 std::chrono::milliseconds timeLimit)
    : begun_(std::move(begun)), fallback_(std::move(fallback)), timeLimit_(timeLimit) {}

ScreenGrabberScreencopy::~ScreenGrabberScreencopy() = default;

void ScreenGrabberScreencopy::noSnapshotNeeded() {
    begun_.reset(); // the copies still under way stop
}

QList<QImage> ScreenGrabberScreencopy::grab(const QList<QScreen*>& screens) {
    QString failure;
    try {
        std::unique_ptr<WlrScreenCopies> copies = std::move(begun_);
        if (copies)
            if (auto pictures = screenPictures(copies->take(), screens))
                return *pictures;
        // No copies yet, or not of every screen (an output came meanwhile): once more, now.
        copies = WlrScreenCopies::begin(timeLimit_);
        if (!copies->offered())
            throw std::runtime_error("the compositor no longer offers its screen copy");
        // The outputs changed since the program started: the sizes go by the new word.
        if (const auto outputs = copies->outputs())
            keepCompositorOutputs(*outputs);
        if (auto pictures = screenPictures(copies->take(), screens))
            return *pictures;
        throw std::runtime_error("the compositor's outputs do not match the screens Qt shows");
    } catch (const std::exception& why) {
        failure = QString::fromStdString(why.what());
    }
    if (!fallback_ || !portalAvailable())
        throw failureWithPictureAdvice(
            QStringLiteral("Duskell could not take a snapshot of the desktop: %1.").arg(failure));
    std::fprintf(stderr,
                 "duskell: %s; the desktop's screenshot portal takes the picture instead.\n",
                 failure.toLocal8Bit().constData());
    std::fflush(stderr);
    fallback_->freeze(screens);
    return fallback_->takeImages();
}

} // namespace duskell
