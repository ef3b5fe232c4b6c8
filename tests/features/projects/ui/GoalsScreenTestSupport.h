#pragma once

#include "app/model/AppModelScreenContext.h"
#include "app/model/AppModelTestSupport.h"
#include "features/projects/GoalService.h"
#include "records/RecordCodec.h"
#include "features/projects/GoalsViewModel.h"
#include "features/projects/ui/GoalsView.h"
#include "ui/kit/ConfirmationDialog.h"
#include "ui/kit/KitTesting.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

namespace corvane::testing {

using namespace Qt::StringLiterals;

// ---- project records and the service's replies carrying them

inline RepositorySummaryDTO repositorySummary(const QString &name)
{
    return RepositorySummaryDTO{.id = u"repo-"_s + name, .name = name, .fullName = u"acme/"_s + name};
}

inline GoalDTO goalRow(const QString &id, const QString &name = {}, GoalStatus status = GoalStatus::active)
{
    return GoalDTO{.id = id,
                   .name = name.isEmpty() ? u"Project "_s + id : name,
                   .context = u"Why "_s + id,
                   .status = status,
                   .createdAt = u"2026-12-01T09:00:00Z"_s,
                   .updatedAt = u"2026-12-02T09:00:00Z"_s,
                   .progress = GoalProgressDTO{},
                   .repositories = {repositorySummary(u"app"_s)}};
}

inline GoalDetailDTO goalDetail(const GoalDTO &row)
{
    return GoalDetailDTO{.id = row.id,
                         .name = row.name,
                         .context = row.context,
                         .status = row.status,
                         .targetDate = row.targetDate,
                         .createdAt = row.createdAt,
                         .updatedAt = row.updatedAt,
                         .progress = row.progress,
                         .repositoryConnectionId = row.repositoryConnectionId,
                         .repositories = row.repositories};
}

// The list row of a detail: what the service lists for the same project.
inline GoalDTO rowOf(const GoalDetailDTO &detail)
{
    return GoalDTO{.id = detail.id,
                   .name = detail.name,
                   .context = detail.context,
                   .status = detail.status,
                   .targetDate = detail.targetDate,
                   .createdAt = detail.createdAt,
                   .updatedAt = detail.updatedAt,
                   .taskCount = detail.taskCount,
                   .workingCount = detail.workingCount,
                   .needsYouCount = detail.needsYouCount,
                   .reviewCount = detail.reviewCount,
                   .doneCount = detail.doneCount,
                   .progress = detail.progress,
                   .ideaCount = detail.ideaCount,
                   .repositoryConnectionId = detail.repositoryConnectionId,
                   .repositories = detail.repositories};
}

inline GoalTaskSummaryDTO goalTask(const QString &id, TaskStatus status)
{
    return GoalTaskSummaryDTO{.id = id, .title = u"Task "_s + id, .status = status};
}

inline GoalIdeaSummaryDTO goalIdea(const QString &id)
{
    return GoalIdeaSummaryDTO{.id = id, .title = u"Idea "_s + id};
}

inline FakeReply goalListReply(const QList<GoalDTO> &goals)
{
    QByteArray body = "{\"goals\":[";
    for (qsizetype i = 0; i < goals.size(); ++i)
        body += (i ? "," : "") + json::encode(goals[i]);
    return FakeReply::json(200, body + "]}");
}

inline FakeReply goalDetailReply(const GoalDetailDTO &detail)
{
    return FakeReply::json(200, "{\"goal\":" + json::encode(detail) + "}");
}

inline FakeReply goalMutationReply(const GoalDTO &goal)
{
    return FakeReply::json(200, "{\"goal\":" + json::encode(goal) + "}");
}

inline FakeReply ideaCreatedReply(const QString &ideaId, const QString &goalId)
{
    return FakeReply::json(200, "{\"idea\":{\"id\":\"" + ideaId.toUtf8() + "\",\"title\":\"An idea\",\"goalId\":\""
                                    + goalId.toUtf8()
                                    + "\",\"createdAt\":\"2026-12-03T09:00:00Z\",\"updatedAt\":\"2026-12-03T09:00:00Z\"}}");
}

inline FakeReply goalFailureReply(int status, const QByteArray &message)
{
    return FakeReply::json(status, "{\"error\":\"" + message + "\"}");
}

inline QByteArray goalTarget(const QString &goalId)
{
    return GoalService::goalPath(goalId).toUtf8();
}

inline QList<QString> idsOf(const QList<GoalDTO> &goals)
{
    QList<QString> ids;
    for (const GoalDTO &goal : goals)
        ids.append(goal.id);
    return ids;
}

// A signed-in application model on the loopback fakes with two
// repositories (repo-1 acme/app, repo-2 acme/web); the projects the test
// lists are served with their details.
class GoalsScreenTest : public AppModelTest {
protected:
    void SetUp() override
    {
        useLook(ColorScheme::light);
        serveReadyWorkspace();
        serveRepositories({u"acme/app"_s, u"acme/web"_s});
    }

    void serveGoals(const QList<GoalDetailDTO> &details)
    {
        QList<GoalDTO> rows;
        for (const GoalDetailDTO &detail : details) {
            rows.append(rowOf(detail));
            serve("GET", goalTarget(detail.id), goalDetailReply(detail));
        }
        serve("GET", "/api/v1/goals", goalListReply(rows));
    }

    void start()
    {
        makeModel();
        signIn();
        ASSERT_TRUE(eventually([&] { return model->contextLoad().isContextReady(); }));
        ASSERT_NE(model->goalsViewModel(), nullptr);
    }

    GoalsViewModel &viewModel() const { return *model->goalsViewModel(); }

    GoalsView &makeView(QSize size = QSize(1280, 820))
    {
        view.reset();
        screenContext = screenContextOf(*model);
        view = std::make_unique<GoalsView>(
            *screenContext, viewModel(),
            GoalsViewCallbacks{
                .onOpenTask = [this](QString id) { openedTasks.append(id); },
                .onOpenIdea = [this](QString id) { openedIdeas.append(id); },
                .onAddTask = [this](QString id) { addedTasks.append(id); },
                .currentUserID = [this] { return currentUserID(); },
            });
        view->resize(size);
        return *view;
    }

    // Shows the screen and waits for its list and the first project's detail.
    GoalsView &showLoaded(QSize size = QSize(1280, 820))
    {
        GoalsView &shown = makeView(size);
        shown.show();
        EXPECT_TRUE(eventually([&] {
            return viewModel().loadState() != CollectionLoadState::loading && !viewModel().isLoading()
                && viewModel().loadState() != CollectionLoadState::idle
                && (viewModel().goals().isEmpty() || viewModel().selectedGoalDetail().has_value());
        }));
        QTest::qWait(0);
        return shown;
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

    static QJsonObject bodyOf(const RecordedRequest &request)
    {
        return QJsonDocument::fromJson(request.body).object();
    }

    // The signed-in user's id as the shell reads it from the model's profile.
    std::optional<QString> currentUserID() const
    {
        return model->userProfile() ? std::optional<QString>(model->userProfile()->userId) : std::nullopt;
    }

    std::unique_ptr<ScreenContext> screenContext;
    std::unique_ptr<GoalsView> view;
    QStringList openedTasks;
    QStringList openedIdeas;
    QStringList addedTasks;
};

} // namespace corvane::testing
