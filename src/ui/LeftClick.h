#pragma once
// A left click as a picture control knows it: the left button pressed, then released over the
// same area.
#include <QMouseEvent>
#include <QRect>

namespace duskell {

class LeftClick {
public:
    void pressed(const QMouseEvent& event) {
        if (event.button() == Qt::LeftButton)
            down_ = true;
    }

    // Whether this release ends a click inside `area` (the receiver's own coordinates).
    bool released(const QMouseEvent& event, const QRect& area) {
        if (event.button() != Qt::LeftButton)
            return false;
        const bool click = down_ && area.contains(event.position().toPoint());
        down_ = false;
        return click;
    }

private:
    bool down_ = false;
};

} // namespace duskell
