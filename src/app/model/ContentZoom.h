#pragma once

#include <QStringView>

namespace corvane {

class UserDefaults;

// The interface scale of every window and its steps. The zoom is always
// finite and within minimum..maximum.
namespace contentZoom {

inline constexpr QStringView storageKey = u"corvane.contentZoom";
inline constexpr double minimum = 0.9;
inline constexpr double maximum = 1.25;
inline constexpr double standard = 1.0;
inline constexpr double step = 0.1;

// Not finite: the standard zoom; otherwise clamped to minimum..maximum.
double clamped(double zoom);

// The stored zoom, clamped; the standard zoom when nothing usable is stored
// (absent, not a number, not finite). The clamped value is not written back.
double stored(const UserDefaults &defaults);

// One step in or out, clamped. Steps are rounded to two decimals, so that a
// zoom shown as the same percentage is the same number, whichever way it was
// reached, and gives the same text size.
double zoomedIn(double zoom);
double zoomedOut(double zoom);

} // namespace contentZoom

} // namespace corvane
