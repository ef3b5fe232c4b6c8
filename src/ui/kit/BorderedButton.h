#pragma once

#include "ui/kit/CorvaneType.h"

#include <QPushButton>

namespace corvane {

// The style's own padding leaves a push button's title touching its border.
// Sets the button's minimum width to its title with twelve points on each
// side (never less than the style asks for), so that a title is never cut
// short: a row too narrow for its buttons wraps them instead.
void fitButtonToTitle(QPushButton &button, double scale);

// A bordered push button of the app's look in the given text style: at least
// the minimum button height, fitted to its title, never a dialog's default,
// with a pointing-hand cursor.
QPushButton *makeBorderedButton(const QString &title, TextStyle style, double scale, QWidget *parent);

inline constexpr double borderedButtonPadding = 12;

} // namespace corvane
