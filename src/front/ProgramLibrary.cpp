#include "front/ProgramLibrary.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace duskell {

namespace {

// The executable's own folder, as the kernel names it (links resolved); empty when it cannot.
std::string executableFolder() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path)
        return {};
    const std::string executable(path, static_cast<std::size_t>(length));
    return executable.substr(0, executable.rfind('/'));
}

} // namespace

DuskellProgramEntry loadProgramLibrary() {
    const std::string folder = executableFolder();
    if (folder.empty()) {
        std::fprintf(stderr,
                     "duskell: cannot find the program's own folder: reading /proc/self/exe "
                     "failed: %s. Is /proc mounted?\n",
                     std::strerror(errno));
        return nullptr;
    }
    const std::string library = folder + "/" DUSKELL_PROGRAM_LIBRARY;
    // Bound lazily, as the dynamic loader binds an executable's libraries: resolving every
    // symbol of Qt's libraries at once would cost the start-up milliseconds.
    void* handle = ::dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
    void* entry = handle ? ::dlsym(handle, DUSKELL_PROGRAM_ENTRY) : nullptr;
    if (!entry) {
        std::fprintf(stderr,
                     "duskell: cannot load the program's library %s: %s. Reinstall Duskell; a "
                     "copy of the executable needs its library at " DUSKELL_PROGRAM_LIBRARY
                     " from the executable's folder.\n",
                     library.c_str(), ::dlerror());
        return nullptr;
    }
    return reinterpret_cast<DuskellProgramEntry>(entry);
}

} // namespace duskell
