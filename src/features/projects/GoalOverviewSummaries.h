#pragma once

#include "records/GoalDetailDTO.h"
#include "records/TaskEnumerations.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <QTimeZone>

#include <array>
#include <optional>

// What the project overview and tasks tabs show of a project, derived from
// its detail. Pure functions of their arguments: no state, no requests, safe
// on any thread, recomputed whenever a tab is drawn.
namespace corvane::GoalOverviewSummaries {

// The colour a task status is drawn in; secondary is the palette's
// secondary text colour, the others its named colours.
enum class StatusColour { secondary, blue, orange, purple, green, red };

// The order of urgency of the current-work list and of the tasks tab's
// groups; archived tasks are never shown.
inline constexpr std::array<TaskStatus, 7> currentWorkStatusOrder{
    TaskStatus::needsYou, TaskStatus::working, TaskStatus::readyForReview, TaskStatus::failed,
    TaskStatus::done,     TaskStatus::todo,    TaskStatus::stopped,
};

// The statuses counted in the overview, in this order.
inline constexpr std::array<TaskStatus, 5> statusCountOrder{
    TaskStatus::needsYou, TaskStatus::working, TaskStatus::readyForReview, TaskStatus::failed, TaskStatus::done,
};

inline constexpr QStringView unknownDateText = u"Unknown date";

struct StatusCount {
    TaskStatus status = TaskStatus::todo;
    qsizetype count = 0; // above zero

    friend bool operator==(const StatusCount &, const StatusCount &) = default;
};

// One line of the recent-activity feed. `id` is unique within one feed;
// `date` is the timestamp text as the service sent it, or empty.
struct RecentActivityEntry {
    QString id;
    QString text;
    QString date;

    friend bool operator==(const RecentActivityEntry &, const RecentActivityEntry &) = default;
};

// The tasks of one status, in the project's order; never empty. Identified
// by the status's wire value ("needs_you").
struct TaskStatusGroup {
    TaskStatus status = TaskStatus::todo;
    QList<GoalTaskSummaryDTO> tasks;

    QString id() const;
    friend bool operator==(const TaskStatusGroup &, const TaskStatusGroup &) = default;
};

// "Review" for readyForReview; as rowLabel otherwise.
QString countLabel(TaskStatus status);
// "To do", "Working", "Needs input", "Ready for review", "Done", "Failed",
// "Stopped", "Archived".
QString rowLabel(TaskStatus status);
StatusColour colour(TaskStatus status);

// The repositories' full names joined by ", "; empty without repositories.
QString repositoryNamesText(const GoalDetailDTO &goal);

// Every task but the archived ones, by currentWorkStatusOrder, the
// project's order kept within a status. Unlimited; the tab shows five.
QList<GoalTaskSummaryDTO> currentWorkTasks(const GoalDetailDTO &goal);

// Up to five counts above zero, in statusCountOrder.
QList<StatusCount> statusCounts(const GoalDetailDTO &goal);

// The non-empty groups in currentWorkStatusOrder.
QList<TaskStatusGroup> taskStatusGroups(const GoalDetailDTO &goal);

// The three latest of the tasks ("<assignee> completed|updated <title>",
// by updatedAt) and the ideas ("New idea linked: <title>", by createdAt).
// Newest first: two timestamps that both parse are compared as instants,
// whatever their zone or fraction; a text that does not parse is compared
// as text; empty dates go last. Equal dates keep tasks before ideas, each in
// the project's order.
QList<RecentActivityEntry> recentActivity(const GoalDetailDTO &goal, const std::optional<QString> &currentUserId);

// The project's target date in the locale's medium date style, Gregorian:
// a bare "yyyy-MM-dd" is that calendar day as written, whatever the time
// zone; a service timestamp (fractions of a second allowed; without a zone
// it is UTC, as CorvaneDateFormatting::parseDate reads it) is the day of
// that instant in `timeZone`. "Unknown date" for an empty or unreadable
// text.
QString targetDateText(const QString &targetDate, const QLocale &locale = QLocale(),
                       const QTimeZone &timeZone = QTimeZone::systemTimeZone());

} // namespace corvane::GoalOverviewSummaries
