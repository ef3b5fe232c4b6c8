#pragma once

#include "app/model/AppModelScreenContext.h"
#include "app/model/AppModelTestSupport.h"
#include "../IdeaRecordsTestSupport.h"
#include "features/ideas/IdeasViewModel.h"
#include "features/ideas/ui/IdeaDetailContent.h"
#include "features/ideas/ui/IdeasView.h"
#include "ui/kit/ConfirmationDialog.h"
#include "ui/kit/KitTesting.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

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

// A signed-in application model on the loopback fakes with two repositories
// and the projects the test serves; the ideas the test lists are served
// with their details.
class IdeasScreenTest : public AppModelTest {
protected:
    void SetUp() override
    {
        useLook(ColorScheme::light);
        serveReadyWorkspace();
        serveRepositories({u"acme/app"_s, u"acme/web"_s});
        serve("GET", "/api/v1/goals", goalListReply({}));
    }

    void serveIdeas(const QList<IdeaDTO> &ideas)
    {
        for (const IdeaDTO &listed : ideas)
            serve("GET", ideaTarget(listed.id), ideaReply(listed));
        serve("GET", "/api/v1/ideas", ideaListReply(ideas));
    }

    void serveProjects(const QList<GoalDTO> &goals) { serve("GET", "/api/v1/goals", goalListReply(goals)); }

    void start()
    {
        makeModel();
        signIn();
        ASSERT_TRUE(eventually([&] { return model->contextLoad().isContextReady(); }));
        ASSERT_NE(model->ideasViewModel(), nullptr);
    }

    IdeasViewModel &viewModel() const { return *model->ideasViewModel(); }

    IdeasView &makeView(QSize size = QSize(1280, 820))
    {
        view.reset();
        screenContext = screenContextOf(*model);
        view = std::make_unique<IdeasView>(
            *screenContext, viewModel(), *model->goalsViewModel(),
            IdeasViewCallbacks{
                .onOpenTask = [this](QString id) { openedTasks.append(id); },
                .onCreateTask = [this](IdeaDTO made) { createdFrom.append(made); },
                .onAskCodebase = [this](IdeaDTO asked) { askedAbout.append(asked); },
                .completedWorkPeople = {.session = model->sessionProvider(),
                                        .members = model->workspaceMembersService()},
            });
        view->resize(size);
        return *view;
    }

    // Shows the screen and waits for its list and the first idea's detail.
    IdeasView &showLoaded(QSize size = QSize(1280, 820))
    {
        IdeasView &shown = makeView(size);
        shown.show();
        EXPECT_TRUE(eventually([&] {
            return viewModel().loadState() != CollectionLoadState::idle
                && viewModel().loadState() != CollectionLoadState::loading && !viewModel().isLoading()
                && (viewModel().ideas().isEmpty() || viewModel().selectedIdeaDetail().has_value());
        }));
        QTest::qWait(0);
        return shown;
    }

    // Waits until the model shows that idea's detail.
    bool showsDetailOf(const QString &ideaId)
    {
        return eventually([&] {
            return view && view->detail() && view->detail()->inputs().idea.id == ideaId && !viewModel().isDetailLoading();
        });
    }

    QList<RecordedRequest> requests(const QByteArray &method, const QByteArray &pathPrefix) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : service.requests()) {
            if (request.method == method && request.path.startsWith(pathPrefix))
                found.append(request);
        }
        return found;
    }

    static QJsonObject bodyOf(const RecordedRequest &request) { return QJsonDocument::fromJson(request.body).object(); }

    std::unique_ptr<ScreenContext> screenContext;
    std::unique_ptr<IdeasView> view;
    QStringList openedTasks;
    QList<IdeaDTO> createdFrom;
    QList<IdeaDTO> askedAbout;
};

} // namespace corvane::testing
