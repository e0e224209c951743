#include "platform/snapshot/X11EarlyCover.h"
#include "core/Tunables.h"
#include "platform/snapshot/X11ScreenCopies.h"

#include <QCoreApplication>
#include <QEvent>
#include <vector>

namespace duskell::x11 {

EarlyCoverHandOver::EarlyCoverHandOver(std::shared_ptr<ScreenCopies> copies)
    : copies_(std::move(copies)) {
    if (!copies_ || !copies_->covering()) {
        copies_.reset();
        return;
    }
    // Every window of ours that is shown passes here first.
    QCoreApplication::instance()->installEventFilter(this);
}

EarlyCoverHandOver::~EarlyCoverHandOver() {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void EarlyCoverHandOver::coveredBy(const QList<QWindow*>& windows) {
    if (done())
        return;
    std::vector<uint32_t> ids;
    for (QWindow* window : windows) {
        windows_.append(window);
        ids.push_back(static_cast<uint32_t>(window->winId()));
    }
    copies_->watchMaps(ids);
    notifier_ = new QSocketNotifier(copies_->fileDescriptor(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { lookAgain(); });
    // The descriptor may stay quiet while the events wait in the connection's queue (read with
    // an answer): looked at again now and then too.
    poll_.setInterval(EarlyCoverLookAgain);
    connect(&poll_, &QTimer::timeout, this, [this] { lookAgain(); });
    poll_.start();
    longest_.setSingleShot(true);
    longest_.setInterval(EarlyCoverLongest);
    connect(&longest_, &QTimer::timeout, this, [this] { handOver(); });
    longest_.start();
}

void EarlyCoverHandOver::lookAgain() {
    if (done())
        return;
    copies_->readEvents();
    for (const QPointer<QWindow>& window : windows_)
        if (!window) // gone before it was ever mapped: nothing of ours will take over
            return handOver();
    if (copies_->watchedCoverTheScreens())
        handOver();
}

void EarlyCoverHandOver::handOver() {
    if (done())
        return;
    copies_->uncover();
    copies_.reset(); // the connection closes here unless the snapshot still uses its copies
    if (notifier_) {
        // This may run inside the notifier's own signal: it goes once that is over.
        notifier_->setEnabled(false);
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
    poll_.stop();
    longest_.stop();
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool EarlyCoverHandOver::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWindowType() && !done() &&
        static_cast<QWindow*>(watched)->isTopLevel()) {
        const auto* window = static_cast<QWindow*>(watched);
        bool ours = false;
        for (const QPointer<QWindow>& screenWindow : windows_)
            ours = ours || screenWindow == window;
        // Another window (a question, an error box, the menu) would open under the early
        // windows, which a window manager cannot stack.
        if (!ours)
            handOver();
    }
    return false;
}

} // namespace duskell::x11
