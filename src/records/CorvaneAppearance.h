#pragma once

#include "records/WireEnum.h"

#include <QStringView>

#include <array>
#include <optional>

namespace corvane {

class UserDefaults;

// The user's choice of colour scheme, stored under storageKey as its raw
// value ("system", "light" or "dark", letter case counting).
enum class CorvaneAppearance {
    system,
    light,
    dark,
};

// The raw values; WireEnum's wireValue, fromWireValue and allCases read
// them in this order.
constexpr std::array<WireCase<CorvaneAppearance>, 3> wireCases(CorvaneAppearance)
{
    return {{
        {CorvaneAppearance::system, "system"},
        {CorvaneAppearance::light, "light"},
        {CorvaneAppearance::dark, "dark"},
    }};
}

namespace appearance {

inline constexpr QStringView storageKey = u"corvane.appearance";
// A fresh installation starts dark.
inline constexpr CorvaneAppearance defaultAppearance = CorvaneAppearance::dark;

// "System", "Light" and "Dark", as the settings picker shows them.
QString title(CorvaneAppearance appearance);

// The case of an exact raw value; none for any other text.
std::optional<CorvaneAppearance> fromRawValue(QStringView rawValue);

// The stored choice: the default when nothing is stored, system for a
// stored value that is not one of the raw values.
CorvaneAppearance stored(const UserDefaults &defaults);

} // namespace appearance

} // namespace corvane
