#pragma once

#include <QColor>

// The fixed colours of the sign-in and e-mail confirmation screens. They do
// not follow the app's appearance: these screens are always dark.
namespace corvane::AuthenticationPalette {

inline QColor rgb(double red, double green, double blue)
{
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue));
}

inline const QColor background = rgb(0.035, 0.039, 0.047);
inline const QColor primaryText = rgb(0.957, 0.957, 0.961);
inline const QColor secondaryText = rgb(0.631, 0.631, 0.667);
inline const QColor border = rgb(0.153, 0.153, 0.165);
inline const QColor providerButtonBackground = rgb(0.067, 0.071, 0.086);
inline const QColor secondaryButtonBackground = rgb(0.094, 0.098, 0.118);
inline const QColor fieldBackground = rgb(0.059, 0.063, 0.075);
inline const QColor accent = rgb(0.655, 0.545, 0.98);
inline const QColor accentForeground = rgb(0.035, 0.039, 0.047);
// The error line's red, legible on the page background.
inline const QColor error = rgb(1.0, 0.271, 0.227);

// A palette for the widgets of these screens: window, base, text and
// highlight from the colours above, whatever the app's appearance.
QPalette palette();

} // namespace corvane::AuthenticationPalette
