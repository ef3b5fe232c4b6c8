#pragma once

#include "records/WireEnum.h"

#include <array>

namespace corvane {

// The project fields that the projects screen edits inline; sent in the
// `field` key of the project inline-edit request.
enum class GoalInlineEditField { name, context, status, repositoryConnectionId };

constexpr std::array<WireCase<GoalInlineEditField>, 4> wireCases(GoalInlineEditField)
{
    return {{
        {GoalInlineEditField::name, "name"},
        {GoalInlineEditField::context, "context"},
        {GoalInlineEditField::status, "status"},
        {GoalInlineEditField::repositoryConnectionId, "repositoryConnectionId"},
    }};
}

} // namespace corvane
