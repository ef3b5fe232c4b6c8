#pragma once

#include "records/IdeaDTO.h"
#include "records/IdeaInlineEditField.h"

namespace corvane {

// `target` with the edited field taken exactly from `source`: the project
// link is `goalId` with `goal`, the repository connection is `repository`.
// A merge or a rollback puts back only what its edit is about.
inline IdeaDTO withFieldOf(IdeaDTO target, IdeaInlineEditField field, const IdeaDTO &source)
{
    switch (field) {
    case IdeaInlineEditField::title:
        target.title = source.title;
        break;
    case IdeaInlineEditField::description:
        target.description = source.description;
        break;
    case IdeaInlineEditField::goalId:
        target.goalId = source.goalId;
        target.goal = source.goal;
        break;
    case IdeaInlineEditField::repositoryConnectionId:
        target.repository = source.repository;
        break;
    }
    return target;
}

} // namespace corvane
