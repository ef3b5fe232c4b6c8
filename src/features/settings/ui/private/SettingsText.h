#pragma once

#include "ui/kit/CorvaneType.h"
#include "ui/kit/TextLabel.h"

#include <QFont>

#include <cmath>

namespace corvane::settingsText {

// The text styles the settings pages name beyond the kit's, in points
// before scaling: headline 13 semibold, title3 15 semibold, subheadline 11
// semibold, the page title 26 bold.
inline QFont headline(double scale)
{
    return CorvaneType::systemFont(13, QFont::DemiBold, scale);
}

inline QFont title3(double scale)
{
    return CorvaneType::systemFont(15, QFont::DemiBold, scale);
}

inline QFont subheadline(double scale)
{
    return CorvaneType::systemFont(11, QFont::DemiBold, scale);
}

inline QFont pageTitle(double scale)
{
    return CorvaneType::systemFont(26, QFont::Bold, scale);
}

// Wraps the label across whatever width its column gives it. A wrapping
// TextLabel without a maximum width measures its height at a narrower width
// of its own choosing; a bound wider than any page makes it measure at the
// width it gets.
inline TextLabel *wrapAcross(TextLabel *label)
{
    constexpr int widerThanAnyPage = 8192;
    label->setWordWrap(true);
    label->setMaximumWidth(widerThanAnyPage);
    return label;
}

} // namespace corvane::settingsText
