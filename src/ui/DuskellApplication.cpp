#include "DuskellApplication.h"

#include "core/BuiltInTexts.h"
#include "core/Tunables.h"

#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <exception>

namespace duskell {

DuskellApplication::DuskellApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("duskell"));
    setApplicationVersion(QStringLiteral(DUSKELL_VERSION));
    // The title names the program's taskbar entry and captions the about box.
    setApplicationDisplayName(decodeCp932(texts::applicationTitle()));
    // The app id our windows carry on Wayland: the desktop links them to the installed
    // launcher by it, and GNOME Shell shows its questions only for the app it sees focused.
    setDesktopFileName(QStringLiteral("org.duskell.Duskell"));
}

bool DuskellApplication::notify(QObject* receiver, QEvent* event) {
    // The last line of defence: handlers catch their own failures at the top, but nothing may
    // unwind into the event loop.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& failure) {
        showException(QString::fromUtf8(failure.what()));
    } catch (...) {
        showException(QStringLiteral("An unexpected error occurred."));
    }
    return false;
}

void DuskellApplication::showException(const QString& message) {
    std::fprintf(stderr, "duskell: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    QWidget* over = QApplication::activeWindow();
    if (!over) {
        const auto windows = QApplication::topLevelWidgets();
        for (QWidget* w : windows)
            if (w->isVisible() && w->isWindow() && !w->inherits("QMenu"))
                over = w;
    }
    QMessageBox box(QMessageBox::Critical, decodeCp932(texts::applicationTitle()), message,
                    QMessageBox::Ok, over);
    box.setTextFormat(Qt::PlainText);
    // Started with nobody at the screen (a timer, a script), the message must not keep the
    // process alive for ever: it goes away by itself, as if answered.
    QTimer::singleShot(ErrorBoxTimeLimit, &box, &QMessageBox::accept);
    box.exec();
}

} // namespace duskell
