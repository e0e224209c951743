#pragma once
// What the Wayland compositor says of each of its outputs, asked on a connection of our own:
// Qt's screens give the logical geometry and one integer ratio, which say neither an output's
// native size at a fractional scale nor, on GNOME's default layout, its logical size.
#include "core/OutputLayout.h"

#include <QList>
#include <chrono>

class QScreen;

namespace duskell {

// Every output of the compositor named by WAYLAND_DISPLAY, with xdg_output's names and logical
// rectangles where the compositor offers them; empty when it cannot be reached or does not
// answer within `timeLimit`.
QList<OutputReport> askWaylandOutputs(std::chrono::milliseconds timeLimit);

// The report of the output that `screen` shows, matched by name (Qt names a Wayland screen as
// the compositor names its output) or else by the logical rectangle; null when none matches.
const OutputReport* reportOf(const QScreen& screen, const QList<OutputReport>& outputs);

// What the compositor said of its outputs when first asked in this process; empty where the
// program does not run on Wayland or the compositor did not answer.
const QList<OutputReport>& compositorOutputs();

// The size in device pixels of the picture the program shows on `screen`: screenDeviceSize()
// with the compositor's word on that screen's output.
QSize screenDeviceSize(const QScreen& screen);

// Device pixels per logical pixel on `screen`, as screenDeviceSize() counts them: the output's
// own scale (1.5) where our windows draw its device pixels themselves, Qt's ratio otherwise.
qreal screenDeviceRatio(const QScreen& screen);

} // namespace duskell
