#pragma once

#include <QString>

class QHBoxLayout;
class QPushButton;
class QWidget;

namespace corvane {

class ProminentButton;

// The closing row of a creation sheet: a stretch, then "Cancel" (never the
// default button) and the sheet's prominent action, both at least the
// minimum button height. The sheet connects both and may add to the row's
// end (a spinner).
struct SheetButtonRow {
    struct Titles {
        QString cancelTitle;
        QString cancelName;
        QString actionTitle;
        QString actionName;
    };

    // `spacing` in pixels; the buttons are children of `sheet`.
    static SheetButtonRow make(const Titles &titles, int spacing, double scale, QWidget &sheet);

    QHBoxLayout *layout = nullptr;
    QPushButton *cancel = nullptr;
    ProminentButton *action = nullptr;
};

} // namespace corvane
