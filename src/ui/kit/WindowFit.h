#pragma once

#include <QSize>

class QWidget;

namespace corvane {

// Keeps a top-level window within the available area of its screen (the
// screen less its panels and docks), at every zoom: a window opens no
// larger than that room, and a minimum size that would need more gives way
// to it, so that nothing at a window's edge is ever out of reach.
class WindowFit final {
public:
    WindowFit() = delete;

    // The room for a window's own area on the screen `widget` is on (its
    // window's, else the primary screen): the available geometry less the
    // frame the window system draws around the window, once it is known.
    static QSize room(const QWidget &widget);
    // `size` no larger than the room on either side.
    static QSize within(const QWidget &widget, QSize size);
    // Resizes the top-level `window` to `size` within the room. When it is
    // first shown and its frame is known, it is fitted again and moved
    // inside the available area.
    static void resize(QWidget &window, QSize size);
    // Gives `widget` (a window, or the content that sets its window's least
    // size) the minimum `size` within the room, measured again each time
    // the widget is shown, once the window system has framed its window.
    static void setMinimumSize(QWidget &widget, QSize size);
};

} // namespace corvane
