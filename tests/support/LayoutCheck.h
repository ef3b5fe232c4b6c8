#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace corvane::testing {

// The layout faults a user sees in a screenshot, found in the widget tree
// of a laid-out screen rather than in its pixels:
// - a text cut short: a one-line label or button whose text is wider than
//   its room and shows no ellipsis, or a wrapping label shorter than its text;
// - widgets that overlap: two visible siblings whose areas intersect (a
//   widget drawn over its siblings on purpose is named in `floating`);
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
};

QStringList cutTexts(const QWidget &root);
QStringList overlappingWidgets(const QWidget &root, const QStringList &floating = {});
QStringList horizontalScrollBars(const QWidget &root, const QStringList &allowed = {});

// All three, in that order.
QStringList layoutFaults(const QWidget &root, const LayoutCheckOptions &options = {});

// The widget's name and its ancestors' up to the window: "tasksView/taskDetail/detailScroll".
QString widgetPath(const QWidget &widget);

} // namespace corvane::testing
