#pragma once

#include "records/CorvaneAppearance.h"

#include <optional>

namespace corvane {

enum class ColorScheme {
    light,
    dark,
};

namespace appearance {

// The scheme a window is set to; none follows the system.
std::optional<ColorScheme> colorScheme(CorvaneAppearance appearance);

} // namespace appearance

} // namespace corvane
