#pragma once

#include "app/model/AppModelScreenContext.h"
#include "app/model/AppModelTestSupport.h"
#include "../GoalRecordsTestSupport.h"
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
