/*
 * Turns model values into what the shell displays and into the starting values of the task
 * composer. The functions keep no state and touch no widget: each works from its arguments alone
 * and returns a new value. Absent data is handled by falling back step by step, for instance from
 * a project's loaded detail to the project list, and then to an empty list.
 */
#include "app/ui/ShellPresentation.h"

#include "features/tasks/TasksViewModel.h"

#include <algorithm>

namespace corvane::shell {

namespace {

// attentionBadgeText spells this limit out again in its "99+" text, so the two must change
// together.
constexpr int largestShownCount = 99;

QList<RepositorySummaryDTO> projectRepositories(const QString &goalID, const std::optional<GoalDetailDTO> &detail,
                                                const QList<GoalDTO> &goals)
{
    // The detail may belong to another project than the one asked for, so its id is checked before
    // its repositories are used.
    if (detail && detail->id == goalID)
        return detail->repositories;
    const auto goal = std::find_if(goals.begin(), goals.end(), [&](const GoalDTO &g) { return g.id == goalID; });
    return goal != goals.end() ? goal->repositories : QList<RepositorySummaryDTO>();
}

} // namespace

int attentionCount(const QList<TaskDTO> &tasks)
{
    return static_cast<int>(std::count_if(tasks.begin(), tasks.end(), &TasksViewModel::needsAttention));
}

QString attentionBadgeText(int count)
{
    // Zero and negative counts give an empty string, which SidebarRow takes as no badge. At the
    // limit, 99 still shows as "99" and 100 becomes "99+".
    if (count <= 0)
        return {};
    return count > largestShownCount ? QStringLiteral("99+") : QString::number(count);
}

std::optional<QString> contextErrorText(const std::optional<QString> &workspaceSetupError,
                                        const std::optional<QString> &workspaceError,
                                        const std::optional<QString> &repositoryError)
{
    // Presence decides, not content: an error that is set but empty still hides the ones after it.
    if (workspaceSetupError)
        return workspaceSetupError;
    if (workspaceError)
        return workspaceError;
    return repositoryError;
}

Placeholder placeholderFor(RootDestination destination)
{
    switch (destination) {
    case RootDestination::tasks:
    case RootDestination::myTasks:
        return {QStringLiteral("Tasks"),
                QStringLiteral("Task workflows will be implemented after the native foundation is in place.")};
    case RootDestination::goals:
        return {QStringLiteral("Projects"), QStringLiteral("Projects are not configured.")};
    case RootDestination::ideas:
        return {QStringLiteral("Ideas"), QStringLiteral("Ideas are not configured.")};
    case RootDestination::reviews:
        return {QStringLiteral("Reviews"), QStringLiteral("Reviews are not configured.")};
    case RootDestination::codebase:
        return {QStringLiteral("Codebase"), QStringLiteral("Codebase is not configured.")};
    case RootDestination::settings:
        return {QStringLiteral("Settings"), QStringLiteral("Settings are not available in this version yet.")};
    }
    // Reached only for a value that matches none of the cases above; title and message are then
    // both empty.
    return {};
}

ComposerInputs composerForIdea(const IdeaDTO &idea, const std::optional<QString> &currentRepositoryID)
{
    ComposerInputs inputs;
    inputs.repositoryID = idea.repository ? std::optional<QString>(idea.repository->id) : currentRepositoryID;
    inputs.ideaID = idea.id;
    inputs.goalID = idea.goalId;
    inputs.title = idea.title;
    inputs.description = idea.description.value_or(QStringLiteral("Explore this idea: ") + idea.title);
    return inputs;
}

ComposerInputs composerForProject(const QString &goalID, const std::optional<GoalDetailDTO> &selectedDetail,
                                  const QList<GoalDTO> &goals, const std::optional<QString> &currentRepositoryID)
{
    const QList<RepositorySummaryDTO> repositories = projectRepositories(goalID, selectedDetail, goals);
    ComposerInputs inputs;
    inputs.goalID = goalID;
    const bool currentInProject =
        currentRepositoryID && std::any_of(repositories.begin(), repositories.end(), [&](const auto &repository) {
            return repository.id == *currentRepositoryID;
        });
    // With the filter on C, a project holding only A presets A, while one holding A and B, or
    // nothing, leaves C. With the filter on B, the project holding A and B keeps B. Without a
    // filter, only a single-repository project presets one.
    if (currentInProject)
        inputs.repositoryID = currentRepositoryID;
    else if (repositories.size() == 1)
        inputs.repositoryID = repositories.front().id;
    else
        inputs.repositoryID = currentRepositoryID;
    return inputs;
}

QString questionAboutIdea(const IdeaDTO &idea)
{
    // Without a description the text would end in the line break after the title; trimming removes
    // it and leaves the blank line in the middle alone.
    return (QStringLiteral("Help me understand this idea in the repository.\n\nIdea: ") + idea.title + u'\n'
            + idea.description.value_or(QString()))
        .trimmed();
}

} // namespace corvane::shell
