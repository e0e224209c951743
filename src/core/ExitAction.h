#pragma once
// The one typed action a run ends with, from the command line to the session exit request.
#include <cstdint>

namespace duskell {

enum class ExitAction {
    LogOff,   // end the user's session
    ShutDown, // power the machine off
    Restart,  // reboot the machine
};

// The number the program-wide state keeps for `action` (0 log off, 1 shut down, 2 restart).
constexpr std::int32_t exitModeCode(ExitAction action) {
    switch (action) {
    case ExitAction::LogOff:
        return 0;
    case ExitAction::ShutDown:
        return 1;
    case ExitAction::Restart:
        return 2;
    }
    return 1;
}

// "log off", "shut down", "restart": the action in the lines the program prints.
constexpr const char* exitActionVerb(ExitAction action) {
    switch (action) {
    case ExitAction::LogOff:
        return "log off";
    case ExitAction::ShutDown:
        return "shut down";
    case ExitAction::Restart:
        return "restart";
    }
    return "shut down";
}

} // namespace duskell
