/*
 * Watches Qt's start-up through a message handler, since Qt reports a display it cannot open by a
 * fatal message, not an error code. ensureDisplayCanOpen() installs startupHandler(), which holds
 * back platform messages and turns a fatal one into a single line and an exit. displayOpened()
 * must follow to restore the earlier handler and drop what was held.
 */
#include "DisplayCheck.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cstdio>
#include <unistd.h>

namespace duskell {

namespace {

QtMessageHandler previousHandler = nullptr;
QStringList heldMessages; // Qt's start-up messages, held until we know whether it failed

void printOneLineAndExit(const QString& reason) {
    const QByteArray display = qgetenv("DISPLAY");
    std::fprintf(stderr,
                 "duskell: cannot open the display%s%s: %s. Start Duskell from inside your "
                 "desktop session.\n",
                 display.isEmpty() ? "" : " ", display.isEmpty() ? "" : display.constData(),
                 reason.toLocal8Bit().constData());
    std::fflush(stderr);
    _exit(1); // an abort would leave a core dump for a plain "no display"
}

void startupHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // The earliest held message gives the reason, and the fatal text serves only if none was held.
    // The call does not return, so Qt never reaches its abort.
    if (type == QtFatalMsg)
        printOneLineAndExit(heldMessages.isEmpty() ? message : heldMessages.first());
    const QString category = QString::fromLatin1(context.category ? context.category : "");
    if (category.startsWith(QLatin1String("qt.qpa"))) {
        heldMessages.append(message);
        return;
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

bool ensureDisplayCanOpen() {
    // A chosen platform, such as offscreen, may need no display, so the variables are not checked
    // then.
    const bool platformChosen = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (!platformChosen && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fputs("duskell: no display to show the farewell on (DISPLAY is not set). Start "
                   "Duskell from inside your desktop session.\n",
                   stderr);
        return false;
    }
    previousHandler = qInstallMessageHandler(startupHandler);
    return true;
}

void displayOpened() {
    qInstallMessageHandler(previousHandler);
    heldMessages.clear();
}

} // namespace duskell
