// Starts Duskell with --dry-run on the current X display and reports how long it takes from
// the start of the process until every monitor shows its frozen picture (what a person sees),
// and until all its own windows are mapped, and the program's peak memory once it has ended
// by itself.
//
// The frozen moment is read from the server: the launcher keeps changing the desktop (a square
// of the root window in the middle of each monitor, a new colour each millisecond) and reads
// back the middle pixel of each monitor; the
// first read in which every monitor no longer shows the colour just painted is the moment the
// screens stopped changing.
//
//   bench_startup [--windows N] PATH/TO/duskell [duskell arguments...]
//   bench_startup --bare [--windows N] PATH/TO/bench_bare_window
//
// --windows: how many windows make the program's start complete (one per screen; default 1).
// --bare: the program is the bare Qt yardstick, started as it is.
//
// Duskell runs as a copy in a temporary folder beside a settings stub, so it asks no first-run
// question and never touches the settings file beside the real executable. Meant for a screen
// without a window manager (scripts/bench.sh uses Xvfb): a window manager would map its own
// frame around each window instead.
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto MapTimeout = std::chrono::seconds(20);  // start-up, snapshot and first paint
constexpr auto ExitTimeout = std::chrono::seconds(60); // the dry run itself takes about 7 s

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "bench_startup: %s\n", message.c_str());
    std::exit(1);
}

// The settings file as the program writes it on its first run (the repository's copy of its
// bytes): no entries, so every message and picture keeps its default, and no question is asked.
void writeSettingsStub(const fs::path& path) {
    std::error_code error;
    if (!fs::copy_file(DUSKELL_SETTINGS_STUB, path, error)) {
        fail("cannot copy " DUSKELL_SETTINGS_STUB " to " + path.string() + ": " + error.message());
    }
}

// A folder with a copy of the program (in bin/, with the program's library at the same place
// relative to it as in the build: the executable loads it from there) and the settings stub
// beside it; removed on exit.
struct ScratchFolder {
    fs::path folder;
    fs::path program;
    explicit ScratchFolder(const fs::path& original) {
        std::string pattern = (fs::temp_directory_path() / "duskell-startup.XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            fail("cannot create a temporary folder: " + std::string(std::strerror(errno)));
        }
        folder = pattern;
        program = folder / "bin" / "duskell";
        copy(original, program);
        fs::permissions(program, fs::perms::owner_all, fs::perm_options::add);
        // An executable built before the program had a library of its own has none.
        const fs::path library = original.parent_path() / DUSKELL_PROGRAM_LIBRARY;
        if (fs::exists(library))
            copy(library, (program.parent_path() / DUSKELL_PROGRAM_LIBRARY).lexically_normal());
        writeSettingsStub(program.parent_path() / "Duskell.ini");
    }
    static void copy(const fs::path& from, const fs::path& to) {
        std::error_code error;
        fs::create_directories(to.parent_path(), error);
        if (!error)
            fs::copy_file(from, to, error);
        if (error) {
            fail("cannot copy " + from.string() + " to " + to.string() + ": " + error.message());
        }
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// The process id a client put on its window (_NET_WM_PID), if any.
std::optional<uint32_t> windowPid(xcb_connection_t* connection, xcb_window_t window,
                                  xcb_atom_t pidAtom) {
    auto cookie = xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    std::optional<uint32_t> pid;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4) {
        pid = *static_cast<uint32_t*>(xcb_get_property_value(reply));
    }
    std::free(reply);
    return pid;
}

std::string windowSize(xcb_connection_t* connection, xcb_window_t window) {
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    std::string size =
        geometry ? std::to_string(geometry->width) + "x" + std::to_string(geometry->height)
                 : "unknown";
    std::free(geometry);
    return size;
}

// The middle of each monitor (RandR 1.5), or of the whole screen where none are listed.
std::vector<std::pair<int16_t, int16_t>> monitorMiddles(xcb_connection_t* connection,
                                                        const xcb_screen_t& screen) {
    std::vector<std::pair<int16_t, int16_t>> middles;
    xcb_randr_query_version_reply_t* version = xcb_randr_query_version_reply(
        connection, xcb_randr_query_version(connection, 1, 5), nullptr);
    std::free(version);
    xcb_randr_get_monitors_reply_t* monitors = xcb_randr_get_monitors_reply(
        connection, xcb_randr_get_monitors(connection, screen.root, 1), nullptr);
    if (monitors) {
        for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors); it.rem;
             xcb_randr_monitor_info_next(&it))
            middles.emplace_back(static_cast<int16_t>(it.data->x + it.data->width / 2),
                                 static_cast<int16_t>(it.data->y + it.data->height / 2));
        std::free(monitors);
    }
    if (middles.empty())
        middles.emplace_back(static_cast<int16_t>(screen.width_in_pixels / 2),
                             static_cast<int16_t>(screen.height_in_pixels / 2));
    return middles;
}

// Paints a small square of the root window (not the windows on it) one colour in the middle of
// each monitor, and reads back its middle pixel: true when none of them shows that colour, i.e.
// every monitor is covered by something that no longer follows the desktop. Small, so that the
// server's work for it stays far below the program's.
bool screensStopped(xcb_connection_t* connection, const xcb_screen_t& screen,
                    xcb_gcontext_t context, const std::vector<std::pair<int16_t, int16_t>>& middles,
                    uint32_t colour) {
    xcb_change_gc(connection, context, XCB_GC_FOREGROUND, &colour);
    for (const auto& [x, y] : middles) {
        const xcb_rectangle_t square{static_cast<int16_t>(x - 4), static_cast<int16_t>(y - 4), 8,
                                     8};
        xcb_poly_fill_rectangle(connection, screen.root, context, 1, &square);
    }
    std::vector<xcb_get_image_cookie_t> asked;
    for (const auto& [x, y] : middles)
        asked.push_back(
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen.root, x, y, 1, 1, ~0u));
    bool stopped = true;
    for (const auto cookie : asked) {
        xcb_get_image_reply_t* reply = xcb_get_image_reply(connection, cookie, nullptr);
        uint32_t pixel = colour;
        if (reply && xcb_get_image_data_length(reply) >= 4)
            std::memcpy(&pixel, xcb_get_image_data(reply), 4);
        std::free(reply);
        if ((pixel & 0xFFFFFF) == colour)
            stopped = false;
    }
    return stopped;
}

pid_t startProgram(const ScratchFolder& scratch, bool bare,
                   const std::vector<std::string>& arguments, int xcbDescriptor) {
    std::vector<std::string> argvStrings{scratch.program.string()};
    if (!bare) {
        argvStrings.push_back("--dry-run");
    }
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : argvStrings) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const std::string outputPath = (scratch.folder / "output.txt").string();

    const pid_t pid = fork();
    if (pid < 0) {
        fail("fork failed: " + std::string(std::strerror(errno)));
    }
    if (pid == 0) {
        close(xcbDescriptor);
        const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (output >= 0) {
            dup2(output, STDOUT_FILENO);
            dup2(output, STDERR_FILENO);
            close(output);
        }
        execv(argv[0], argv.data());
        std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    return pid;
}

// Waits for the child with a deadline; ends it (by its id) when the deadline passes.
int waitForExit(pid_t pid, Clock::time_point deadline, bool& timedOut) {
    int status = 0;
    timedOut = false;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            timedOut = true;
            kill(pid, SIGTERM);
            waitpid(pid, &status, 0);
            break;
        }
        usleep(20'000);
    }
    return status;
}

void relayOutput(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::fprintf(stderr, "    duskell> %s\n", line.c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    bool bare = false;
    int expectedWindows = 1;
    int next = 1;
    for (; next < argc; ++next) {
        const std::string option = argv[next];
        if (option == "--bare") {
            bare = true;
        } else if (option == "--windows" && next + 1 < argc) {
            expectedWindows = std::atoi(argv[++next]);
        } else {
            break;
        }
    }
    if (next >= argc || expectedWindows < 1) {
        std::fprintf(stderr,
                     "usage: %s [--bare] [--windows N] PATH/TO/program [program arguments...]\n",
                     argv[0]);
        return 2;
    }
    const fs::path original = fs::absolute(argv[next]);
    if (access(original.c_str(), X_OK) != 0) {
        fail(original.string() + " is not an executable; build it first (scripts/build.sh)");
    }
    const std::vector<std::string> arguments(argv + next + 1, argv + argc);

    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        fail("cannot open the X display named by DISPLAY; run this under Xvfb (scripts/bench.sh)");
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&screens);
    }
    const xcb_screen_t& screen = *screens.data;
    const xcb_window_t root = screen.root;
    const uint32_t eventMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    if (xcb_generic_error_t* error =
            xcb_request_check(connection, xcb_change_window_attributes_checked(
                                              connection, root, XCB_CW_EVENT_MASK, &eventMask))) {
        std::free(error);
        fail("cannot watch the root window for new windows");
    }
    const xcb_atom_t pidAtom = internAtom(connection, "_NET_WM_PID");

    // The desktop is repainted with the root window's children left out (ClipByChildren):
    // whatever covers a monitor stays as it is.
    const auto middles = monitorMiddles(connection, screen);
    const xcb_gcontext_t context = xcb_generate_id(connection);
    const uint32_t noExposures = 0;
    xcb_create_gc(connection, context, root, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    uint32_t painted = 0;

    ScratchFolder scratch(original);
    const auto start = Clock::now();
    const pid_t pid = startProgram(scratch, bare, arguments, xcb_get_file_descriptor(connection));

    std::optional<Clock::time_point> mappedAt; // when the last expected window was mapped
    std::optional<Clock::time_point> frozenAt; // when every monitor stopped changing
    if (bare)
        frozenAt = start; // not asked: the yardstick's figure is its window mapped
    std::string mappedSize;
    int mapped = 0;
    bool exitedEarly = false;
    int status = 0;
    const auto mapDeadline = start + MapTimeout;
    while (!(mappedAt && frozenAt) && Clock::now() < mapDeadline) {
        pollfd descriptor{xcb_get_file_descriptor(connection), POLLIN, 0};
        // While the screens still change, a new colour every millisecond: finer than a frame,
        // and leaves the processors to the program.
        poll(&descriptor, 1, frozenAt ? 50 : 1);
        if (!frozenAt) {
            painted = (painted + 1) * 2654435761u & 0xFFFFFF; // never the colour before
            if (screensStopped(connection, screen, context, middles, painted))
                frozenAt = Clock::now();
        }
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const auto now = Clock::now();
            if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY && !mappedAt) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                // The program's own top-level windows: they carry the program's process id.
                if (!map->override_redirect &&
                    windowPid(connection, map->window, pidAtom) == static_cast<uint32_t>(pid)) {
                    mappedSize +=
                        (mappedSize.empty() ? "" : " ") + windowSize(connection, map->window);
                    if (++mapped == expectedWindows) {
                        mappedAt = now;
                    }
                }
            }
            std::free(event);
        }
        if (xcb_connection_has_error(connection)) {
            kill(pid, SIGTERM);
            waitpid(pid, &status, 0);
            fail("lost the connection to the X display");
        }
        if (!(mappedAt && frozenAt) && waitpid(pid, &status, WNOHANG) == pid) {
            exitedEarly = true;
            break;
        }
    }

    bool timedOut = false;
    if (!exitedEarly) {
        status = waitForExit(pid, mappedAt ? Clock::now() + ExitTimeout : Clock::now(), timedOut);
    }
    relayOutput(scratch.folder / "output.txt");
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    xcb_disconnect(connection);

    if (!mappedAt || !frozenAt) {
        fail(exitedEarly ? "the program ended before it mapped all its windows (its output is "
                           "above)"
                         : "the program did not freeze the screens and map all its windows "
                           "within 20 s; it was stopped");
    }
    const double mappedMs = std::chrono::duration<double, std::milli>(*mappedAt - start).count();
    std::printf("mapped_ms=%.1f\n", mappedMs);
    if (!bare) {
        const double frozenMs =
            std::chrono::duration<double, std::milli>(*frozenAt - start).count();
        std::printf("frozen_ms=%.1f\n", frozenMs);
    }
    std::printf("window_sizes=%s\n", mappedSize.c_str());
    std::printf("peak_rss_kib=%ld\n", usage.ru_maxrss); // Linux reports kibibytes
    if (timedOut) {
        fail("the program did not end within 60 s after its windows were mapped; it was stopped");
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fail("the program did not exit with status 0");
    }
    return 0;
}
