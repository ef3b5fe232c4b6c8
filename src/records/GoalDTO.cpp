/*
 * Applies one inline edit to a copy of a goal, and words statuses and task assignees for display.
 * The list row and the detail both pass through one template, so an edit changes them alike and
 * the original stays untouched.
 */
#include "records/GoalDTO.h"

#include "records/GoalDetailDTO.h"
#include "records/TaskAssigneePresentation.h"

namespace corvane {

namespace {

// A list row and a detail carry the editable fields under the same names.
template <typename Goal>
Goal applyingGoalEdit(Goal goal, GoalInlineEditField field, const std::optional<QString> &value,
                      const std::optional<QList<RepositorySummaryDTO>> &repositories)
{
    switch (field) {
    case GoalInlineEditField::name:
        // A missing value keeps the name, whereas it empties the context and clears the repository
        // connection.
        if (value)
            goal.name = *value;
        break;
    case GoalInlineEditField::context:
        goal.context = value.value_or(QString());
        break;
    case GoalInlineEditField::status:
        // Text that names no status keeps the current one. The view is into a temporary string
        // that lasts until this initialiser ends.
        if (const std::optional<GoalStatus> status = fromWireValue<GoalStatus>(QStringView(value.value_or(QString()))))
            goal.status = *status;
        break;
    case GoalInlineEditField::repositoryConnectionId:
        goal.repositoryConnectionId = value;
        break;
    }
    // Applies whichever field was edited. None keeps the current list, while an empty list
    // replaces it.
    if (repositories)
        goal.repositories = *repositories;
    return goal;
}

} // namespace

QString displayName(GoalStatus status)
{
    switch (status) {
    case GoalStatus::active:
        return QStringLiteral("Active");
    case GoalStatus::paused:
        return QStringLiteral("Paused");
    case GoalStatus::completed:
        return QStringLiteral("Completed");
    }
    return {};
}

QString GoalTaskSummaryDTO::assigneeLabel(const std::optional<QString> &signedInUserId) const
{
    // Repacks the task's flat executor fields, so the wording stays with TaskAssigneePresentation.
    const TaskExecutorDTO executor{
        .type = executorType,
        .userId = executorUserId,
        .displayName = executorDisplayName,
        .email = executorEmail,
    };
    return TaskAssigneePresentation::label(executor, signedInUserId);
}

GoalDTO GoalDTO::applyingInlineEditValue(GoalInlineEditField field, const std::optional<QString> &value,
                                         const std::optional<QList<RepositorySummaryDTO>> &repositories) const
{
    return applyingGoalEdit(*this, field, value, repositories);
}

GoalDetailDTO GoalDetailDTO::applyingInlineEditValue(GoalInlineEditField field, const std::optional<QString> &value,
                                                     const std::optional<QList<RepositorySummaryDTO>> &repositories) const
{
    return applyingGoalEdit(*this, field, value, repositories);
}

} // namespace corvane
