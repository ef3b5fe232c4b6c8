/*
 * Ties each destination to a stable identifier and a display title through one table, which
 * answers the lookups in both directions by a linear scan. The row order is also the order of
 * allCases().
 */
#include "app/ui/RootDestination.h"

#include <array>

namespace corvane::rootDestination {

namespace {

struct Entry {
    RootDestination destination;
    QStringView rawValue;
    QStringView title;
};

// A new enum value needs a row here: without one allCases() leaves it out and entry() answers with
// the first row. Identifier and title are independent, as "goals" with "Projects" shows.
constexpr std::array entries{
    Entry{RootDestination::tasks, u"tasks", u"Tasks"},
    Entry{RootDestination::myTasks, u"myTasks", u"My tasks"},
    Entry{RootDestination::goals, u"goals", u"Projects"},
    Entry{RootDestination::ideas, u"ideas", u"Ideas"},
    Entry{RootDestination::reviews, u"reviews", u"Reviews"},
    Entry{RootDestination::codebase, u"codebase", u"Codebase"},
    Entry{RootDestination::settings, u"settings", u"Settings"},
};

const Entry &entry(RootDestination destination)
{
    for (const Entry &candidate : entries) {
        if (candidate.destination == destination)
            return candidate;
    }
    // Reached only by a value without a row; falling back to tasks keeps the returned reference
    // valid.
    return entries.front();
}

} // namespace

const QList<RootDestination> &allCases()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const QList<RootDestination> cases = [] {
        QList<RootDestination> list;
        for (const Entry &candidate : entries)
            list.append(candidate.destination);
        return list;
    }();
    return cases;
}

QString rawValue(RootDestination destination)
{
    return entry(destination).rawValue.toString();
}

std::optional<RootDestination> fromRawValue(QStringView rawValue)
{
    for (const Entry &candidate : entries) {
        if (candidate.rawValue == rawValue)
            return candidate.destination;
    }
    return std::nullopt;
}

QString title(RootDestination destination)
{
    return entry(destination).title.toString();
}

} // namespace corvane::rootDestination
