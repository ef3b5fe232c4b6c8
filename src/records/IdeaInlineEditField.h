#pragma once

#include "records/WireEnum.h"

#include <array>

namespace corvane {

// The idea fields that the ideas screen edits inline; sent in the `field`
// key of the idea inline-edit request.
enum class IdeaInlineEditField { title, description, goalId, repositoryConnectionId };

constexpr std::array<WireCase<IdeaInlineEditField>, 4> wireCases(IdeaInlineEditField)
{
    return {{
        {IdeaInlineEditField::title, "title"},
        {IdeaInlineEditField::description, "description"},
        {IdeaInlineEditField::goalId, "goalId"},
        {IdeaInlineEditField::repositoryConnectionId, "repositoryConnectionId"},
    }};
}

} // namespace corvane
