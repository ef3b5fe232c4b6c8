/*
 * Turns the appearance choice into a window's scheme with one switch.
 */
#include "ColorScheme.h"

namespace corvane::appearance {

std::optional<ColorScheme> colorScheme(CorvaneAppearance appearance)
{
    switch (appearance) {
    case CorvaneAppearance::system:
        return std::nullopt;
    case CorvaneAppearance::light:
        return ColorScheme::light;
    case CorvaneAppearance::dark:
        return ColorScheme::dark;
    }
    // Reached only by a value outside the enumeration, which is treated like system.
    return std::nullopt;
}

} // namespace corvane::appearance
