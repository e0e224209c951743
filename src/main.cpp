// The entry point: reads our own options, opens the display, shows the screen window and runs
// the event loop.
#include "DuskellUnit.h"
#include "core/CommandLine.h"
#include "core/Settings.h"
#include "platform/ScreenGrabber.h"
#include "platform/SessionExit.h"
#include "ui/DisplayCheck.h"
#include "ui/DuskellApplication.h"

#include <cstdio>
#include <fcntl.h>

namespace {

// Started with stdin, stdout or stderr closed, the next file opened (the X connection, the
// settings file) would take that descriptor, and our messages would be written into it.
// Each closed one is opened on /dev/null first: open() takes the lowest free descriptor.
bool openStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1)
            continue;
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened != fd)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (!openStandardDescriptors())
        return 1; // no /dev/null: nothing safe to write to, so nothing is done
    using namespace duskell;

    // The arguments exactly as the process got them: Qt takes some options out of its copy.
    QList<Text> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(Text(argv[i]));

    const Invocation invocation = parseInvocation(arguments);
    const QString program = QString::fromLocal8Bit(argc > 0 ? argv[0] : "duskell");
    switch (invocation.request) {
    case Invocation::Request::Help:
        std::fputs(usageText(program).toLocal8Bit().constData(), stdout);
        return 0;
    case Invocation::Request::Version:
        std::fputs(versionText().toLocal8Bit().constData(), stdout);
        return 0;
    case Invocation::Request::UsageError:
        std::fprintf(stderr, "%s\nTry '%s --help' for the usage. Nothing was done.\n",
                     invocation.error.toLocal8Bit().constData(), argv[0]);
        return 2;
    case Invocation::Request::Run:
        break;
    }

    // Without a display Qt would abort; say what is wrong in one line instead.
    if (!ensureDisplayCanOpen())
        return 1;

    // Qt sees only the program name: every argument means what Duskell says it means.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    DuskellApplication app(qtArgc, qtArgv);
    displayOpened();

    const auto grabber = chooseScreenGrabber(QGuiApplication::platformName());
    const auto sessionExit = makeSessionExit(invocation.dryRun);

    FormServices services;
    services.screenGrabber = grabber.get();
    services.sessionExit = sessionExit.get();
    services.arguments = invocation.positional;
    try {
        services.settingsPath = settingsFilePath();
    } catch (const std::exception& failure) {
        DuskellApplication::showException(QString::fromUtf8(failure.what()));
        return 1;
    }

    TDuskellForm form(services);
    DuskellForm = &form;
    if (form.creationFailed())
        return 1; // the farewell could not be prepared: end without touching the session
    app.exec();
    DuskellForm = nullptr;
    return 0;
}
