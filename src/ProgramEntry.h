#pragma once
// The one door between the start-up front (the executable, which loads no toolkit library) and
// the program's own library, which the front loads once it has done what cannot wait.
namespace duskell::x11 {
class EarlyScreens;
}

// The name the front finds the entry by in the library.
#define DUSKELL_PROGRAM_ENTRY "duskell_program_main"

// Runs the program with the arguments the process got and answers its exit status. `early` is
// what the front began on X11 for a farewell (the frozen screens), or null; the program owns it
// from here.
extern "C" __attribute__((visibility("default"))) int
duskell_program_main(int argc, char** argv, duskell::x11::EarlyScreens* early);

using DuskellProgramEntry = decltype(&duskell_program_main);
