#pragma once
// The hand-over from the early windows, which froze the screens before Qt had loaded, to the
// program's own windows: the early ones go only once ours are mapped and show the same scene
// under them, so the screens never show anything else in between (neither black, nor the live
// desktop, nor a half-drawn window). Any other window of ours (a question, an error box, the
// menu) makes them go at once, so that nothing of ours ever opens under them.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>
#include <memory>

namespace duskell::x11 {

class ScreenCopies;

class EarlyCoverHandOver : public QObject {
public:
    // Keeps `copies` (and so its connection and early windows) until the hand-over.
    explicit EarlyCoverHandOver(std::shared_ptr<ScreenCopies> copies);
    ~EarlyCoverHandOver() override;

    // `windows`, about to be shown, cover the screens from now on: the early windows go once
    // they are mapped and cover every monitor where it is.
    void coveredBy(const QList<QWindow*>& windows);
    // The early windows go now.
    void handOver();
    bool done() const { return !copies_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void lookAgain();

    std::shared_ptr<ScreenCopies> copies_;
    QList<QPointer<QWindow>> windows_;
    QSocketNotifier* notifier_ = nullptr; // a child of this object
    QTimer poll_;
    QTimer longest_;
};

} // namespace duskell::x11
