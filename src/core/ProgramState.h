#pragma once
// The program-wide state of one run. One instance lives for the whole process
// (DuskellUnit.cpp); tests make their own.
#include "ExitAction.h"
#include "Farewell.h"
#include "Text.h"
#include "Tunables.h"

#include <array>
#include <cstdint>

namespace duskell {

struct ProgramState {
    std::int32_t ExitMode = 0;        // the run's ExitAction as its number (exitModeCode)
    std::int32_t FadeStep = 0;        // fade steps taken so far; never reset
    Farewell ActiveMessage;           // farewell message of this run
    Text ActivePicture;               // picture path the settings give for this run
    std::array<Farewell, 4> Messages; // MESS0..MESS3 or their defaults
    std::array<Text, 4> Pictures;     // IMG0..IMG3
    bool FirstRun = false;            // the settings file could not be read at start-up
    std::int32_t ScreenWidth = 800;   // replaced by the real size before use
    std::int32_t ScreenHeight = 600;  // replaced by the real size before use
    static constexpr std::int32_t PictureMargin = PictureMarginPixels; // inset of a picture
};

} // namespace duskell
