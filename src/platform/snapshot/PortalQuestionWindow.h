#pragma once
// A small window of ours that stands beside the desktop's "may Duskell take screenshots?"
// question. GNOME Shell shows that question only for the program whose window has the focus,
// so the window must be up, and focused, before the portal is asked; it also tells the person
// why the question comes.
#include <QRasterWindow>
#include <chrono>

namespace duskell {

class PortalQuestionWindow : public QRasterWindow {
public:
    explicit PortalQuestionWindow(QString question);

    // Shows the window and waits, at most `limit`, until it has the focus.
    void showAndWaitForFocus(std::chrono::milliseconds limit);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

} // namespace duskell
