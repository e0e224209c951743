// Preloaded into a real session manager by the tests (LD_PRELOAD): notes each variable the
// program sets in its own environment, and whether it was new while more than one of its
// threads ran. glibc moves the environment's array to make room for a new name, and another
// thread reading the environment at that moment reads freed memory (cinnamon-session ended with
// SIGSEGV so, now and then). A variable that is already there is changed in place.
//
// One line per call goes to the file $DUSKELL_ENV_WATCH_LOG: "changed NAME", "added NAME"
// (new, other threads running) or "added-alone NAME" (new, the program still one thread). The
// program's children do not inherit the preload.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// Set before any static object is made (the constructor below may run first): a plain pointer.
const char* logPath = nullptr;

int threadCount() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return -1;
    int count = 0;
    while (dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(tasks);
    return count;
}

void note(const std::string& name) {
    if (!logPath)
        return;
    const int saved = errno;
    const char* kind = std::getenv(name.c_str()) ? "changed "
                       : threadCount() != 1      ? "added "
                                                 : "added-alone ";
    const int fd = open(logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        const std::string line = kind + name + "\n";
        if (write(fd, line.data(), line.size()) < 0) {
            // Nothing to be done: the test then misses the line and says so.
        }
        close(fd);
    }
    errno = saved;
}

template <typename Function> Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Runs while the program is still one thread: its children start without the preload.
__attribute__((constructor)) void start() {
    if (const char* path = std::getenv("DUSKELL_ENV_WATCH_LOG"))
        logPath = strdup(path);
    unsetenv("LD_PRELOAD");
}

} // namespace

extern "C" int setenv(const char* name, const char* value, int overwrite) {
    static const auto real = next<int (*)(const char*, const char*, int)>("setenv");
    note(name);
    return real(name, value, overwrite);
}

extern "C" int putenv(char* assignment) {
    static const auto real = next<int (*)(char*)>("putenv");
    if (const char* equals = std::strchr(assignment, '='))
        note(std::string(assignment, size_t(equals - assignment)));
    return real(assignment);
}
