// The executable: a front that loads no toolkit library. Qt and its fifty-odd libraries take
// tens of milliseconds to load, and the screens would wait for them; so a farewell on X11
// freezes the screens here first (X11EarlyScreens), then the program's own library is loaded
// and takes over the same connection, early windows and all, in this one process.
#include "ProgramEntry.h"
#include "core/OptionRules.h"
#include "front/ProgramLibrary.h"
#include "platform/display/DisplayPlatform.h"
#include "platform/snapshot/X11EarlyScreens.h"

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <unistd.h>
#include <vector>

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

// Whether this start is a farewell: --help, --version, --settings-path, --settings and a usage
// error freeze nothing. The program reads the arguments by the same rule.
bool startsFarewell(int argc, char** argv) {
    std::vector<std::string_view> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return duskell::readOptions(arguments).request == duskell::InvocationRequest::Run;
}

} // namespace

int main(int argc, char** argv) {
    if (!openStandardDescriptors())
        return 1; // no /dev/null: nothing safe to write to, so nothing is done
    // A peer that has gone (a session manager that ended the session at once, a script that
    // stopped reading our output) makes a write fail with EPIPE, which is harmless to us; the
    // signal would kill the process and turn a run that went well into a failure.
    std::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<duskell::x11::EarlyScreens> early;
    if (startsFarewell(argc, argv) &&
        duskell::namedDisplay().platform == duskell::DisplayPlatform::X11)
        early = duskell::x11::EarlyScreens::begin();

    // Without the library nothing more can be done; the early windows go with the process.
    const DuskellProgramEntry program = duskell::loadProgramLibrary();
    if (!program)
        return 1;
    return program(argc, argv, early.release());
}
