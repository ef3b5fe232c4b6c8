#pragma once

#include "../IdeaRecordsTestSupport.h"
#include "context/WorkspaceMembersService.h"
#include "features/ideas/IdeaService.h"
#include "features/ideas/IdeasViewModel.h"
#include "features/projects/GoalService.h"
#include "features/projects/GoalsViewModel.h"
#include "features/ideas/ui/IdeaDetailContent.h"
#include "features/ideas/ui/IdeasView.h"
#include "support/RecordScreenTesting.h"
#include "ui/kit/ConfirmationDialog.h"

#include <QTest>

namespace corvane::testing {

using namespace Qt::StringLiterals;

// The ideas model's tests make their records beside the task model's
// helpers, whose fixture clashes with the application model's: these few
// records are the screen's; the replies are IdeaRecordsTestSupport.h's.

inline IdeaDTO ideaRow(const QString &id, const QString &title = {})
{
    return IdeaDTO{.id = id,
                   .title = title.isEmpty() ? u"Idea "_s + id : title,
                   .description = u"About "_s + id,
                   .createdAt = u"2026-12-01T09:00:00Z"_s,
                   .updatedAt = u"2026-12-02T09:00:00Z"_s};
}

inline IdeaTaskSummaryDTO ideaTask(const QString &id, TaskStatus status, std::optional<QString> identifier = {})
{
    return IdeaTaskSummaryDTO{.id = id, .identifier = std::move(identifier), .title = u"Task "_s + id, .status = status};
}

inline GoalDTO project(const QString &id, const QString &name)
{
    return GoalDTO{.id = id,
                   .name = name,
                   .status = GoalStatus::active,
                   .createdAt = u"2026-12-01T09:00:00Z"_s,
                   .updatedAt = u"2026-12-01T09:00:00Z"_s,
                   .progress = GoalProgressDTO{}};
}

// The sidebar's repositories: repo-1 acme/app and repo-2 acme/web.
inline RepositorySummaryDTO appRepository()
{
    return RepositorySummaryDTO{.id = u"repo-1"_s, .name = u"app"_s, .fullName = u"acme/app"_s};
}

inline RepositorySummaryDTO webRepository()
{
    return RepositorySummaryDTO{.id = u"repo-2"_s, .name = u"web"_s, .fullName = u"acme/web"_s};
}

// An idea of acme/app; `tasks` when given.
inline IdeaDTO idea(const QString &id, const QString &title, std::optional<QList<IdeaTaskSummaryDTO>> tasks = {})
{
    IdeaDTO made = ideaRow(id, title);
    made.repository = appRepository();
    made.tasks = std::move(tasks);
    return made;
}

// The Ideas screen on the record screens' contexts, with its model, the
// projects' model and the workspace's members on the service; the ideas the
// test lists are served with their details, beside the projects it serves.
class IdeasScreenTest : public RecordScreenTest<IdeasView> {
protected:
    void SetUp() override
    {
        RecordScreenTest::SetUp();
        serve("GET", "/api/v1/goals", goalListReply({}));
    }

    void serveIdeas(const QList<IdeaDTO> &ideas)
    {
        for (const IdeaDTO &listed : ideas)
            serve("GET", ideaTarget(listed.id), ideaReply(listed));
        serve("GET", "/api/v1/ideas", ideaListReply(ideas));
    }

    void serveProjects(const QList<GoalDTO> &goals) { serve("GET", "/api/v1/goals", goalListReply(goals)); }

    // Loads the contexts and makes the screen's models afresh.
    void start()
    {
        ASSERT_NO_FATAL_FAILURE(startSignedIn());
        makeModels();
    }

    // The models, in place of any made before.
    void makeModels()
    {
        view.reset();
        ideas = std::make_unique<IdeasViewModel>(ideaService,
                                                 IdeasViewModelEnvironment{.monotonicClock = monotonic.clock()});
        goals = std::make_unique<GoalsViewModel>(goalService,
                                                 GoalsViewModelEnvironment{.monotonicClock = monotonic.clock()});
        members = std::make_unique<WorkspaceMembersService>(client, WorkspaceMembersService::defaultCacheTTL,
                                                            monotonic.clock());
    }

    // The screen goes before the models it reads.
    ~IdeasScreenTest() override { view.reset(); }

    IdeasViewModel &viewModel() const { return *ideas; }

    IdeasView &makeView(QSize size = screenSize)
    {
        return makeScreen(size, viewModel(), *goals,
                          IdeasViewCallbacks{
                              .onOpenTask = [this](QString id) { openedTasks.append(id); },
                              .onCreateTask = [this](IdeaDTO made) { createdFrom.append(made); },
                              .onAskCodebase = [this](IdeaDTO asked) { askedAbout.append(asked); },
                              .completedWorkPeople = {.session = &session, .members = members.get()},
                          });
    }

    // Shows the screen and waits for its list and the first idea's detail.
    IdeasView &showLoaded(QSize size = screenSize)
    {
        return showSettled(makeView(size), viewModel(), [this] {
            return viewModel().ideas().isEmpty() || viewModel().selectedIdeaDetail().has_value();
        });
    }

    // Waits until the model shows that idea's detail.
    bool showsDetailOf(const QString &ideaId)
    {
        return eventually([&] {
            return view && view->detail() && view->detail()->inputs().idea.id == ideaId && !viewModel().isDetailLoading();
        });
    }

    IdeaService ideaService{client};
    GoalService goalService{client};
    std::unique_ptr<IdeasViewModel> ideas;
    std::unique_ptr<GoalsViewModel> goals;
    std::unique_ptr<WorkspaceMembersService> members;
    QStringList openedTasks;
    QList<IdeaDTO> createdFrom;
    QList<IdeaDTO> askedAbout;
};

} // namespace corvane::testing
