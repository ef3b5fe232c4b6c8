#pragma once

#include "records/TaskChecksAndActivity.h"

#include <QString>
#include <QStringView>

namespace corvane::taskActivity {

// The sentences that stand in for a raw failure payload.
inline constexpr QStringView noUsageMessage =
    u"Corvane couldn’t run because the configured execution service has no available usage.";
inline constexpr QStringView authenticationMessage =
    u"Corvane couldn’t authenticate with the configured local coding service.";
inline constexpr QStringView genericFailureMessage = u"Corvane couldn’t complete the task.";

// Where the task's work ran: on the service, or on this computer, where the
// user chose the coding agent by its name.
enum class RunPlace { service, thisComputer };

// The message line of an event: a raw payload becomes one sentence, a
// failure names the kind of check, a known runner progress sentence becomes
// a short phrase, and anything else is shown as sent with the names of the
// coding services replaced by Corvane.
QString displayMessage(const TaskActivityDTO &event, RunPlace place = RunPlace::service);

// The short title of an event kind ("pull-request-created" reads
// "Pull request"); an unknown kind is shown as capitalised words.
QString eventTitle(const QString &kind);

// Whether a diagnostic detail only repeats what the event's message says.
bool isRedundantDetail(const QString &detail, const TaskActivityDTO &event);

// Whether the event's details hold anything to show behind "View details".
bool hasDetailsToShow(const TaskActivityDTO &event);

// Each white-space separated word with its first letter upper case and the
// rest lower case ("in progress" reads "In Progress").
QString capitalizedWords(const QString &text);

} // namespace corvane::taskActivity
