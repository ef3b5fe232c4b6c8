#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace corvane {

// The places the main window can show. The root view owns the selected one;
// the shell's sidebar rows and navigation actions change it. Never stored:
// every launch starts on tasks.
enum class RootDestination { tasks, myTasks, goals, ideas, reviews, codebase, settings };

namespace rootDestination {

// In declaration order, which is the order of the sidebar.
const QList<RootDestination> &allCases();

// The stable identifier ("goals" for the projects destination); also its id.
QString rawValue(RootDestination destination);

// An exact, case-sensitive match of a raw value; titles do not match.
std::optional<RootDestination> fromRawValue(QStringView rawValue);

// The sidebar's text ("Projects" for goals, "My tasks" with a lower-case t).
QString title(RootDestination destination);

} // namespace rootDestination
} // namespace corvane
