#pragma once
// What the Wayland compositor says of each of its outputs, asked on a connection of our own:
// Qt's screens give the logical geometry and one integer ratio, which say neither an output's
// native size at a fractional scale nor, on GNOME's default layout, its logical size. The
// connection the program makes before Qt starts usually has the answer already; this asks
// only where it has not.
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

// What the compositor said of its outputs: the report kept by keepCompositorOutputs(), or
// else, asked once on a connection of its own (askWaylandOutputs); empty where the program
// does not run on Wayland or the compositor did not answer.
const QList<OutputReport>& compositorOutputs();

// Keeps `outputs` as the compositor's word on its outputs from now on: the report of the
// connection the program made before Qt started (the screen copy's), so that none is opened
// again. Main thread only.
void keepCompositorOutputs(const QList<OutputReport>& outputs);

// The size in device pixels of the picture the program shows on `screen`: screenDeviceSize()
// with the compositor's word on that screen's output.
QSize screenDeviceSize(const QScreen& screen);

// Device pixels per logical pixel on `screen`, as screenDeviceSize() counts them: the output's
// own scale (1.5) where our windows draw its device pixels themselves, Qt's ratio otherwise.
qreal screenDeviceRatio(const QScreen& screen);

} // namespace duskell
