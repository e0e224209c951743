// The first-run stub's bytes live once, in res/settings-stub.ini, compiled into the program.
#include "Settings.h"

#include <QFile>
#include <stdexcept>

// The stub is compiled into duskell_core, a static library: its resources must be registered
// once by hand, from outside any namespace.
static void registerSettingsStubResource() {
    Q_INIT_RESOURCE(settings_stub);
}

namespace duskell {

const Text& settingsStub() {
    static const Text stub = [] {
        registerSettingsStubResource();
        QFile file(QStringLiteral(":/settings-stub.ini"));
        if (!file.open(QIODevice::ReadOnly)) {
            throw std::runtime_error("The settings stub is missing from the program's resources: "
                                     "the build is broken; rebuild or reinstall Duskell.");
        }
        return file.readAll();
    }();
    return stub;
}

} // namespace duskell
