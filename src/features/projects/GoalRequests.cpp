#include "features/projects/GoalRequests.h"

namespace corvane {

QString GoalCreateRequest::wireDate(QDate date)
{
    if (!date.isValid())
        return {};
    // Built from the numbers, not through a locale: the service reads only
    // Gregorian ASCII digits.
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

} // namespace corvane
