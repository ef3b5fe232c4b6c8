#pragma once

#include <algorithm>
#include <cmath>

namespace corvane {

// The system text size the whole window is set to for a zoom factor.
enum class DynamicTypeSize {
    small,
    medium,
    large,
    extraLarge,
    extraExtraLarge,
};

// Column widths, spacings, sizes and font sizes for one zoom factor (1.0 is
// 100 %). Font sizes and most insets are rounded to the nearest half point;
// widths and plain spacings are the base value times the scale. Computed on
// each read from the one stored number; nothing is allocated.
struct CorvaneLayoutMetrics {
    double scale = 1.0;

    // The length times the scale, to the nearest half point, halves away
    // from zero.
    double scaled(double points) const { return std::round(points * scale * 2.0) / 2.0; }

    double sidebarMinWidth() const { return plain(210); }
    double sidebarIdealWidth() const { return plain(250); }
    double sidebarMaxWidth() const { return plain(340); }
    double contentColumnMinWidth() const { return plain(380); }
    double contentColumnIdealWidth() const { return plain(470); }
    double contentColumnMaxWidth() const { return plain(600); }
    double detailColumnMinWidth() const { return plain(420); }
    // The task screen switches to its narrow layout below this width.
    double wideLayoutWidth() const { return plain(760); }
    double sidebarHeaderSpacing() const { return plain(25); }
    double spacing7() const { return plain(7); }
    double spacing8() const { return plain(8); }
    double spacing10() const { return plain(10); }
    double spacing12() const { return plain(12); }
    double spacing14() const { return plain(14); }
    double spacing16() const { return plain(16); }
    double size24() const { return plain(24); }
    double size40() const { return plain(40); }
    double size56() const { return plain(56); }
    double width340() const { return plain(340); }
    double width560() const { return plain(560); }
    double width1280() const { return plain(1280); }
    double fontSize12() const { return scaled(12); }
    double fontSize14() const { return scaled(14); }
    double fontSize15() const { return scaled(15); }
    double fontSize16() const { return scaled(16); }
    double fontSize28() const { return scaled(28); }
    // Never narrower than at 100 %.
    double mainWindowMinWidth() const { return std::max(plain(900), 900.0); }

    // The first threshold the scale stays below; the comparisons are strict.
    DynamicTypeSize dynamicTypeSize() const
    {
        if (scale < 0.95)
            return DynamicTypeSize::small;
        if (scale < 1.05)
            return DynamicTypeSize::medium;
        if (scale < 1.15)
            return DynamicTypeSize::large;
        if (scale < 1.225)
            return DynamicTypeSize::extraLarge;
        return DynamicTypeSize::extraExtraLarge;
    }

    friend bool operator==(const CorvaneLayoutMetrics &, const CorvaneLayoutMetrics &) = default;

private:
    double plain(double base) const { return base * scale; }
};

} // namespace corvane
