#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

// Findings print one to a line in a failed EXPECT_EQ(screenFaults(...), QStringList()).
#include "support/Printers.h"

class QWidget;

namespace corvane::testing {

// The faults a user sees in a screenshot. Most are found in the widget tree
// of a laid-out screen rather than in its pixels:
// - a text cut short: a one-line label or button whose text is wider than
//   its room and shows no ellipsis, or a wrapping label shorter than its text;
// - widgets that overlap: two visible siblings whose areas intersect (a
//   widget drawn over its siblings on purpose is named in `floating`, or is
//   left out of its parent's layout and placed by hand);
// - a horizontal scroll bar on a scroll area that is to wrap its content.
// Each finding is one line naming the widgets by object name (or class) and
// their path, so a failure reads as what went wrong where.
struct LayoutCheckOptions {
    // Object names of widgets meant to lie over others (notices, popovers,
    // a modal's backdrop): they and their subtrees are not checked for
    // overlap with their siblings.
    QStringList floating;
    // Object names of scroll areas that may scroll sideways (a code view,
    // a strip of thumbnails); every other one must not.
    QStringList horizontalScrollAllowed;
    // Faults known and being mended elsewhere, each a part of the finding's
    // line (a widget's path and what is wrong): screenFaults leaves them out.
    QStringList known;
};

QStringList cutTexts(const QWidget &root);
QStringList overlappingWidgets(const QWidget &root, const QStringList &floating = {});
QStringList horizontalScrollBars(const QWidget &root, const QStringList &allowed = {});

// All three, in that order.
QStringList layoutFaults(const QWidget &root, const LayoutCheckOptions &options = {});

// The contrast text needs against what lies behind it.
inline constexpr double minimumTextContrast = 4.5;

// Text drawn with less than minimumTextContrast against the colour behind it
// in `picture`, the root as drawn (root.grab(), or renderWidget of it).
// Behind the text is the most common colour of the text's area in the
// picture; the text's colour is its palette's, seen through its alpha, when
// the picture shows it there (a small text's thin strokes show it at 80 %
// cover or more), else the picture's pixel of strongest contrast. Labels, buttons, line edits, combo boxes, tabs and the rows of
// item views are read; disabled controls and placeholders are drawn in the
// tertiary colour on purpose and left out, and so is text covered by a
// widget in front of it (a modal's backdrop, a popover) or scrolled out of
// its view.
QStringList lowContrastTexts(const QWidget &root, const QImage &picture);

// A top-level window that does not fit the available geometry of its screen
// (the screen less its panels): its frame, the window with what the window
// system draws around it, larger than that area or lying outside it, or a
// minimum size that keeps it from fitting. Each finding is one line naming
// the window and the sizes; none when the window fits.
QStringList windowOutsideScreen(const QWidget &window);

// The layout faults and the text of low contrast, without the known ones.
QStringList screenFaults(const QWidget &root, const QImage &picture, const LayoutCheckOptions &options = {});

// WCAG 2 contrast of two opaque colours, 1 to 21, written out from the
// definition rather than taken from the code under test.
double wcagContrast(const QColor &a, const QColor &b);
// `top` (with its alpha) laid over an opaque `bottom`.
QColor over(const QColor &top, const QColor &bottom);

// The widget's name and its ancestors' up to the window: "tasksView/taskDetail/detailScroll".
QString widgetPath(const QWidget &widget);

} // namespace corvane::testing
