#pragma once

#include "ui/kit/KitTesting.h"
#include "ui/kit/CorvaneType.h"

#include "app/model/AppModelScreenContext.h"
#include "app/model/AppModelTestSupport.h"
#include "app/ui/TaskScreens.h"
#include "features/tasks/TaskListModel.h"
#include "features/tasks/TasksViewModel.h"
#include "features/tasks/ui/TaskDetailView.h"
#include "features/tasks/ui/TasksView.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <memory>
#include <vector>

namespace corvane::testing {

using namespace Qt::StringLiterals;

// One task of the list as the service sends it.
struct ListedTask {
    QString id;
    QString title;
    QString status = u"todo"_s;
    QString createdAt = u"2026-12-01T09:00:00Z"_s;
    QString identifier{};
    QString repository = u"acme/app"_s; // full name; empty: none
    QString project{};                  // name; empty: none
    QString executor = u"corvane"_s;
    bool attentionRequired = false;

    QJsonObject json() const
    {
        QJsonObject task{
            {u"id"_s, id},
            {u"title"_s, title},
            {u"status"_s, status},
            {u"executor"_s, QJsonObject{{u"type"_s, executor}}},
            {u"attentionRequired"_s, attentionRequired},
            {u"validationStatus"_s, u"none"_s},
            {u"priority"_s, u"normal"_s},
            {u"createdAt"_s, createdAt},
            {u"updatedAt"_s, createdAt},
        };
        if (!identifier.isEmpty())
            task.insert(u"identifier"_s, identifier);
        if (!repository.isEmpty()) {
            task.insert(u"repository"_s, QJsonObject{{u"id"_s, u"repo-"_s + repository.section(u'/', 1)},
                                                      {u"name"_s, repository.section(u'/', 1)},
                                                      {u"fullName"_s, repository}});
        }
        if (!project.isEmpty())
            task.insert(u"goal"_s, QJsonObject{{u"id"_s, u"goal-"_s + project}, {u"name"_s, project}});
        return task;
    }

    // The detail the service answers for the task.
    QJsonObject detailJSON() const
    {
        QJsonObject detail = json();
        detail.insert(u"progress"_s, QJsonObject{});
        detail.insert(u"checks"_s, QJsonArray{});
        detail.insert(u"activity"_s, QJsonArray{});
        detail.insert(u"description"_s, u"What "_s + title + u" is about."_s);
        return detail;
    }
};

// The room the task screen has in a 1280 × 800 window at the zoom: beside
// the sidebar at its opening width and the splitter's line.
inline QSize smallWindowScreen(double zoom)
{
    return QSize(1280 - CorvaneSpacing::pixels(CorvaneLayoutMetrics{.scale = zoom}.sidebarIdealWidth()) - 1, 800);
}

// The detail pane's part of that, beside the list column at its opening
// width (470 points, within its bounds at the zoom).
inline QSize smallWindowPane(double zoom)
{
    const CorvaneLayoutMetrics metrics{.scale = zoom};
    const int list = CorvaneSpacing::pixels(
        std::clamp(TasksView::defaultListWidth, metrics.contentColumnMinWidth(), metrics.contentColumnMaxWidth()));
    const QSize screen = smallWindowScreen(zoom);
    return QSize(screen.width() - list - 1, screen.height());
}

// The shell's services of the task detail pane over a test's model, with
// `actions` in place of the model's when given.
inline TaskDetailServices taskDetailServicesOf(AppModel &model, TaskDetailActions *actions = nullptr)
{
    TaskDetailServices services = taskScreens::detailServicesOf(model);
    if (actions)
        services.actions = actions;
    return services;
}

// A signed-in model on the loopback fakes whose task list the test sets;
// each task's detail is served too.
class TasksViewTest : public AppModelTest {
protected:
    void SetUp() override
    {
        useLook(ColorScheme::light);
        serveReadyWorkspace();
        // Two repositories: the shell's filter starts on all of them.
        serveRepositories({u"acme/app"_s, u"acme/web"_s});
    }

    void serveTasks(const QList<ListedTask> &tasks)
    {
        QJsonArray list;
        for (const ListedTask &task : tasks) {
            list.append(task.json());
            serve("GET", "/api/v1/tasks/" + task.id.toUtf8(), jsonReply(200, task.detailJSON()));
        }
        serve("GET", "/api/v1/tasks", jsonReply(200, QJsonObject{{u"tasks"_s, list}}));
    }

    // Signs in and waits for the workspace context.
    void start()
    {
        makeModel();
        signIn();
        ASSERT_TRUE(eventually([&] { return model->contextLoad().isContextReady(); }));
    }

    TasksViewModel &viewModel() const { return *model->tasksViewModel(); }

    TasksView &showView(TasksViewOptions options = {}, QSize size = QSize(1100, 720))
    {
        view.reset(taskScreens::make(*model, screenContext(), viewModel(), std::move(options)));
        view->resize(size);
        view->show();
        return *view;
    }

    // Shows the screen and waits for its list.
    TasksView &showLoaded(TasksViewOptions options = {}, QSize size = QSize(1100, 720))
    {
        TasksView &shown = showView(std::move(options), size);
        EXPECT_TRUE(eventually([&] { return viewModel().loadState() == CollectionLoadState::loaded; }));
        return shown;
    }

    qsizetype listRequests() const { return countOf("GET", "/api/v1/tasks"); }

    // A context over the model as it is now, at its zoom; it lasts as long
    // as the test.
    ScreenContext &screenContext()
    {
        contexts.push_back(screenContextOf(*model));
        return *contexts.back();
    }

    // A detail pane of its own, as the task screen builds it; with
    // `actions` in place of the model's when given.
    std::unique_ptr<TaskDetailView> makePane(TaskDetailActions *actions = nullptr)
    {
        return std::make_unique<TaskDetailView>(screenContext(), taskDetailServicesOf(*model, actions));
    }

    std::vector<std::unique_ptr<ScreenContext>> contexts;
    std::unique_ptr<TasksView> view;
};

} // namespace corvane::testing
