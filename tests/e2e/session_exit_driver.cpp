// Runs the platform library's session exit on its own, without a window, so that the
// end-to-end tests can check each request against stand-in desktop services on private buses.
//
//   session_exit_driver [--dry-run] EXIT_MODE   one request; status 0 accepted, 1 not
//   session_exit_driver [--dry-run] -           one request per line of standard input,
//                                               answering "answer: true" or "answer: false"
#include "platform/SessionExit.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

int usage() {
    std::fputs("usage: session_exit_driver [--dry-run] EXIT_MODE|-\n", stderr);
    return 2;
}

bool readMode(const std::string& text, int& mode) {
    try {
        std::size_t used = 0;
        mode = std::stoi(text, &used);
        return used == text.size();
    } catch (const std::exception&) {
        return false;
    }
}

// Runs the requests the command line asks for; answers the exit status.
int runRequests(bool dryRun, const char* what) {
    const std::unique_ptr<duskell::SessionExit> sessionExit = duskell::makeSessionExit(dryRun);
    if (std::strcmp(what, "-") != 0) {
        int mode = 0;
        if (!readMode(what, mode)) {
            return usage();
        }
        return sessionExit->request(mode) ? 0 : 1;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        int mode = 0;
        if (!readMode(line, mode)) {
            return usage();
        }
        const bool accepted = sessionExit->request(mode);
        std::printf("answer: %s\n", accepted ? "true" : "false");
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bool dryRun = false;
    int first = 1;
    if (argc > first && std::strcmp(argv[first], "--dry-run") == 0) {
        dryRun = true;
        ++first;
    }
    if (argc != first + 1) {
        return usage();
    }
    // The requests run from the event loop, as in the program.
    int status = 0;
    QTimer::singleShot(0, &app, [&] {
        status = runRequests(dryRun, argv[first]);
        app.quit();
    });
    app.exec();
    // Qt 6.4 holds back what arrives on a new bus connection until its event loop has had a
    // turn, and hands it out on its D-Bus thread later; when that happens during exit, after
    // Qt's type registry is gone, it prints "Trying to construct an instance of an invalid
    // type". We leave without running static destructors, so that standard error holds only
    // what the library wrote.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
