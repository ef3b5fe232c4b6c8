#pragma once

#include "support/LayoutCheck.h"

namespace corvane::testing {

// Faults the screenshot check finds in the task screens that are known and
// reported, each with why it stays for now.
inline const LayoutCheckOptions knownTaskScreenFaults{
    .known = {
        // The Primary badge: accent text on its 12 % accent fill, 3.6 to 4.0:1.
        QStringLiteral("/primaryBadge"),
        // The needs-you card: secondary text on its orange tint, 4.35:1.
        QStringLiteral("needsUserCard/"),
    },
};

} // namespace corvane::testing
