/*
 * Explains the coming permission question in a plain painted window and holds the caller until
 * that window has the focus or the time is up. The text is fixed at construction, and painting
 * takes its colours from the application palette.
 */
#include "platform/snapshot/PortalQuestionWindow.h"

#include "core/Tunables.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QTimer>

namespace duskell {

PortalQuestionWindow::PortalQuestionWindow(QString question)
    : text_(QStringLiteral("Duskell darkens a picture of your desktop for its farewell. Your "
                           "desktop asks now: \"%1\"\n\nChoose Allow to go on; the desktop "
                           "remembers the answer, and Duskell will not ask again. Deny ends "
                           "Duskell and leaves your session as it is.")
                .arg(question)) {
    setTitle(QStringLiteral("Duskell"));
    resize(PortalQuestionWindowWidth, PortalQuestionWindowHeight);
}

// Returns nothing about the outcome: after the time limit the caller goes on even without focus.
// Events are handled while it waits, so other code of the program can run meanwhile.
void PortalQuestionWindow::showAndWaitForFocus(std::chrono::milliseconds limit) {
    show();
    if (isActive())
        return;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // With `loop` as context the connection ends with it, so the captured reference cannot outlive
    // this call.
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, &loop, [this, &loop] {
        if (isActive())
            loop.quit();
    });
    timer.start(limit);
    loop.exec();
}

void PortalQuestionWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette colours = QGuiApplication::palette();
    const QRect area(QPoint(0, 0), size());
    painter.fillRect(area, colours.window());
    painter.setPen(colours.windowText().color());
    // A margin of 16 on each side; the text wraps inside it.
    painter.drawText(area.adjusted(16, 16, -16, -16), Qt::TextWordWrap | Qt::AlignVCenter, text_);
}

} // namespace duskell
