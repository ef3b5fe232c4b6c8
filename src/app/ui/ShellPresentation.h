#pragma once

#include "app/ui/RootDestination.h"
#include "features/tasks/TaskCreateRequest.h"
#include "records/GoalDTO.h"
#include "records/GoalDetailDTO.h"
#include "records/IdeaDTO.h"
#include "records/TaskDTO.h"

#include <QList>
#include <QString>

#include <optional>

// What the main shell shows and presets, worked out from the model's values
// so that it can be checked without a window.
namespace corvane::shell {

// Tasks that wait on the user: needs you, ready for review, failed.
int attentionCount(const QList<TaskDTO> &tasks);

// The Tasks row's badge: empty for no task, the count up to 99, then "99+".
QString attentionBadgeText(int count);

// The sentence behind the sidebar's retry control: the first error that is
// present, the model's set-up error before the two contexts' errors.
std::optional<QString> contextErrorText(const std::optional<QString> &workspaceSetupError,
                                        const std::optional<QString> &workspaceError,
                                        const std::optional<QString> &repositoryError);

// The placeholder a destination shows while its screen has no model.
struct Placeholder {
    QString title;
    QString message;
};
Placeholder placeholderFor(RootDestination destination);

// What the task composer opens with. The resting values are the defaults.
struct ComposerInputs {
    std::optional<QString> repositoryID;
    std::optional<QString> goalID;
    std::optional<QString> ideaID;
    QString title;
    QString description;
    std::optional<TaskSourceContext> sourceContext;

    friend bool operator==(const ComposerInputs &, const ComposerInputs &) = default;
};

// A task from an idea: the idea's repository (else the current filter), its
// project, its title, and its description when it has one, even an empty
// one; without one, "Explore this idea: " and the title.
ComposerInputs composerForIdea(const IdeaDTO &idea, const std::optional<QString> &currentRepositoryID);

// A task for a project: the current filter when it is one of the project's
// repositories, else the project's only repository, else the current filter
// unchanged. The project's repositories come from its selected detail when
// that is the project, else from the loaded list.
ComposerInputs composerForProject(const QString &goalID, const std::optional<GoalDetailDTO> &selectedDetail,
                                  const QList<GoalDTO> &goals, const std::optional<QString> &currentRepositoryID);

// The question Ask Codebase is prepared with for an idea, trimmed.
QString questionAboutIdea(const IdeaDTO &idea);

} // namespace corvane::shell
