/*
 * Carries an idea through an inline edit in two steps, each returning a changed copy of the idea
 * it is called on. The first puts in the values the user chose, and the second takes the edited
 * field from the service's reply. Neither switch has a default, so a field added to the enum needs
 * a case in both or its edit changes nothing.
 */
#include "records/IdeaDTO.h"

namespace corvane {

bool IdeaDTO::isCompleted() const
{
    return tasks && !tasks->isEmpty() && tasks->constFirst().status == TaskStatus::done;
}

IdeaDTO IdeaDTO::applyingInlineEditValue(IdeaInlineEditField field, const std::optional<QString> &value,
                                         const std::optional<IdeaRelationshipSummaryDTO> &goal,
                                         const std::optional<RepositorySummaryDTO> &repository) const
{
    IdeaDTO copy = *this;
    switch (field) {
    case IdeaInlineEditField::title:
        if (value)
            copy.title = *value;
        break;
    case IdeaInlineEditField::description:
        copy.description = value;
        break;
    case IdeaInlineEditField::goalId:
        // Id and summary both come from `goal`, so they cannot disagree; an absent `goal` clears
        // both.
        copy.goalId = goal ? std::optional(goal->id) : std::nullopt;
        copy.goal = goal;
        break;
    case IdeaInlineEditField::repositoryConnectionId:
        copy.repository = repository;
        break;
    }
    return copy;
}

IdeaDTO IdeaDTO::applyingInlineEdit(const IdeaDTO &returned, IdeaInlineEditField field) const
{
    IdeaDTO copy = *this;
    switch (field) {
    case IdeaInlineEditField::title:
        copy.title = returned.title;
        break;
    case IdeaInlineEditField::description:
        copy.description = returned.description;
        break;
    case IdeaInlineEditField::goalId:
        copy.goalId = returned.goalId;
        copy.goal = returned.goal;
        break;
    case IdeaInlineEditField::repositoryConnectionId:
        copy.repository = returned.repository;
        break;
    }
    if (!returned.createdAt.isEmpty())
        copy.createdAt = returned.createdAt;
    copy.updatedAt = returned.updatedAt;
    // An empty list in the reply still replaces the current one; only an absent list keeps it.
    if (returned.tasks)
        copy.tasks = returned.tasks;
    return copy;
}

} // namespace corvane
