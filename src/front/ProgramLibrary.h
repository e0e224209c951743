#pragma once
// Finds and loads the program's own library, which holds everything but the start-up front:
// in a private folder at the same place relative to the executable in an install and in a
// build tree (DUSKELL_PROGRAM_LIBRARY, from the build).
#include "ProgramEntry.h"

namespace duskell {

// The program's entry, or null after one line on standard error saying what is wrong.
DuskellProgramEntry loadProgramLibrary();

} // namespace duskell
