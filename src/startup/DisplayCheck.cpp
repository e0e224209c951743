#include "DisplayCheck.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <unistd.h>

namespace duskell {

namespace {

QtMessageHandler previousHandler = nullptr;
// Qt's start-up messages, held until we know whether it failed: the first one says why.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString message;
};
QList<HeldMessage> heldMessages;
// The display Qt is opening, for the line that says why it could not.
DisplayPlatform opening = DisplayPlatform::None;

void printOneLineAndExit(const QString& reason) {
    // Name the display Qt tried: the Wayland one, or the X11 one.
    const bool wayland = opening == DisplayPlatform::Wayland;
    const QByteArray display = qgetenv(wayland ? "WAYLAND_DISPLAY" : "DISPLAY");
    std::fprintf(stderr,
                 "duskell: cannot open the %sdisplay%s%s: %s. Start Duskell from inside your "
                 "desktop session.\n",
                 wayland ? "Wayland " : "", display.isEmpty() ? "" : " ",
                 display.isEmpty() ? "" : display.constData(), reason.toLocal8Bit().constData());
    std::fflush(stderr);
    _exit(1); // an abort would leave a core dump for a plain "no display"
}

void startupHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg)
        printOneLineAndExit(heldMessages.isEmpty() ? message : heldMessages.first().message);
    heldMessages.append({type, QByteArray(context.category ? context.category : ""), message});
}

} // namespace

SessionDisplay sessionDisplay() {
    const NamedDisplay named = namedDisplay();
    if (named.platform == DisplayPlatform::Wayland && !named.chosen)
        return {named.platform, QByteArrayLiteral("wayland")};
    return {named.platform, {}};
}

bool ensureDisplayCanOpen(const SessionDisplay& display) {
    if (display.platform == DisplayPlatform::None) {
        std::fputs("duskell: no display to show the farewell on (neither DISPLAY nor "
                   "WAYLAND_DISPLAY is set). Start Duskell from inside your desktop session.\n",
                   stderr);
        return false;
    }
    opening = display.platform;
    previousHandler = qInstallMessageHandler(startupHandler);
    return true;
}

void displayOpened(SessionDisplay& display) {
    display.platform = displayPlatformNamed(QGuiApplication::platformName().toStdString());
    qInstallMessageHandler(previousHandler);
    // The platform's own chatter about opening the display is no news once it is open.
    for (const HeldMessage& held : std::as_const(heldMessages)) {
        if (held.category.startsWith("qt.qpa"))
            continue;
        const QMessageLogContext context(nullptr, 0, nullptr, held.category.constData());
        if (previousHandler)
            previousHandler(held.type, context, held.message);
        else
            qt_message_output(held.type, context, held.message);
    }
    heldMessages.clear();
}

} // namespace duskell
