// Preloaded into the installed program by the install test: the process stops itself
// (SIGSTOP) at its first dlopen(), so that the test sees it just as it was before that library
// was loaded, for as long as it looks, whatever the machine's speed.
#include <csignal>
#include <dlfcn.h>

extern "C" __attribute__((visibility("default"))) void* dlopen(const char* file, int mode) {
    static bool stopped = false;
    if (!stopped) {
        stopped = true;
        std::raise(SIGSTOP);
    }
    using Open = void* (*)(const char*, int);
    static const Open open = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
    return open(file, mode);
}
