#pragma once
// sway's tree of containers (swaymsg -t get_tree, or GET_TREE on its IPC socket), read for the
// views a person works in. Internal to the platform library.
#include "core/CloseRound.h"

#include <QByteArray>
#include <optional>

namespace duskell::sessionexit {

// Every view (an application's window) of the tree, tiled or floating, except those of
// `ownPid`; null when the text is no tree. `id` is the container's con_id; an Xwayland view
// carries its X window, and whether it can be asked is left to the caller.
std::optional<QList<SessionWindow>> swayViews(const QByteArray& treeJson, std::int64_t ownPid);

// What a window event of sway's IPC (after SUBSCRIBE ["window"]) says of one view.
struct SwayWindowEvent {
    enum class Change { New, Close, Other } change = Change::Other;
    SessionWindow view; // the event's container, as swayViews() reads it
};
// Null when the text is no window event with a view of another process than `ownPid`.
std::optional<SwayWindowEvent> swayWindowEvent(const QByteArray& eventJson, std::int64_t ownPid);

} // namespace duskell::sessionexit
