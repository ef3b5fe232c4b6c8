/*
 * Renders the pieces of the task list screen to image files and checks each picture for layout
 * faults and for a plausible amount of drawn content. Sample tasks and fixed texts feed small
 * builders that put one component in a plain window; a table names each picture, its size at scale
 * 1 and its builder. One loop then walks that table for both colour schemes and two scales. List
 * pictures also need their model to outlive the window, which is why builders can hand back an
 * object to keep.
 */
#include "ui/kit/KitTesting.h"

#include "features/tasks/TaskListModel.h"
#include "features/tasks/ui/TaskListHeader.h"
#include "features/tasks/ui/TaskListStateViews.h"
#include "features/tasks/ui/TaskListView.h"
#include "features/tasks/ui/TaskStatusBadge.h"
#include "features/tasks/ui/TaskTransientNotice.h"
#include "support/LayoutCheck.h"
#include "support/WidgetTesting.h"

#include <QItemSelectionModel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {
namespace {

using namespace Qt::Literals::StringLiterals;

// Age counts minutes back from 09:59, so age 0 gives 09:59 and age 7 gives 09:52. It has to stay
// within 0 to 59 for the text to remain a valid time.
TaskDTO makeTask(const QString &id, const QString &title, TaskStatus status, std::optional<QString> identifier,
                 int age, std::optional<QString> project = std::nullopt)
{
    TaskDTO task{.id = id, .identifier = std::move(identifier), .title = title, .status = status};
    // The age also picks the executor, which gives the sample a mix: ages 0, 3 and 6 get corvane,
    // the others stay unassigned.
    task.executor.type = age % 3 == 0 ? ExecutorType::corvane : ExecutorType::unassigned;
    task.repository = RepositorySummaryDTO{.id = u"repo"_s, .name = u"web"_s, .fullName = u"acme/web"_s};
    // Without a project the goal is left as it was default-built, so rows with and without a
    // project both occur.
    if (project)
        task.goal = ProjectRelationshipSummaryDTO{.id = u"goal"_s, .name = *project};
    task.createdAt = u"2025-05-01T09:%1:00Z"_s.arg(59 - age, 2, 10, QChar(u'0'));
    task.updatedAt = task.createdAt;
    return task;
}

// Eight tasks with ages 0 to 7, newest first, each with a different status. The second title is
// long on purpose of testing a row that runs out of width, and two tasks have no identifier.
QList<TaskDTO> sampleTasks()
{
    return {
        makeTask(u"t1"_s, u"Fix the login redirect loop"_s, TaskStatus::working, u"COR-141"_s, 0, u"Launch"_s),
        makeTask(u"t2"_s,
                 u"Rework the whole onboarding flow so that invited members land in the right workspace"_s,
                 TaskStatus::readyForReview, u"COR-139"_s, 1, u"Onboarding"_s),
        makeTask(u"t3"_s, u"Explain why the nightly export fails"_s, TaskStatus::needsYou, std::nullopt, 2),
        makeTask(u"t4"_s, u"Add dark mode to the settings page"_s, TaskStatus::todo, u"COR-137"_s, 3),
        makeTask(u"t5"_s, u"Upgrade the payment SDK"_s, TaskStatus::failed, u"COR-136"_s, 4, u"Billing"_s),
        makeTask(u"t6"_s, u"Trim the image cache"_s, TaskStatus::stopped, std::nullopt, 5),
        makeTask(u"t7"_s, u"Ship the release notes page"_s, TaskStatus::done, u"COR-130"_s, 6),
        makeTask(u"t8"_s, u"Old experiment with the sidebar"_s, TaskStatus::archived, u"COR-101"_s, 7),
    };
}

// A column on the window colour holding one widget, as the task screen
// lays it out.
std::unique_ptr<QWidget> column(QWidget *content, bool centred = false)
{
    auto window = std::make_unique<QWidget>();
    // The window paints its own background from its palette, which is the colour the drawn share
    // is later measured against.
    window->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Equal stretches above and below centre the content vertically, and the alignment keeps it at
    // its own width instead of filling the column.
    if (centred) {
        layout->addStretch(1);
        layout->addWidget(content, 0, Qt::AlignHCenter);
        layout->addStretch(1);
    } else {
        layout->addWidget(content);
    }
    // The window is the parent of the content and deletes it, so callers pass a freshly allocated
    // widget and must not delete it themselves.
    content->setParent(window.get());
    return window;
}

// Keeps the model alive as long as the list that shows it.
struct ListShot {
    // Members are destroyed in reverse order, so a window still held here goes before the model
    // its list reads from. Holding the model by pointer also keeps its address fixed when the
    // struct is moved, so the view's pointer to it stays valid.
    std::unique_ptr<TaskListModel> model = std::make_unique<TaskListModel>();
    std::unique_ptr<QWidget> window;
    // Not owned: the window deletes the view, so this pointer is good just as long as the window
    // lives.
    TaskListView *view = nullptr;
};

// The model gets its filtered content before the view is attached, so the view starts out with the
// finished list. The search text is empty, which leaves the mode as the sole variable between list
// pictures.
ListShot listOf(TaskListFilter mode, double scale)
{
    ListShot shot;
    const QList<TaskDTO> tasks = sampleTasks();
    shot.model->setContent(taskListContent::filteredTasks(tasks, mode, QString()), mode, true, std::nullopt);
    shot.view = new TaskListView(CorvaneLayoutMetrics{.scale = scale});
    shot.view->setModel(shot.model.get());
    shot.window = column(shot.view);
    return shot;
}

struct Shot {
    QString name;
    // Size in unscaled units; the loop multiplies it by the scale before rendering.
    QSize size;
    // A builder returns the window and may store in keep whatever the window depends on but does
    // not own. Builders whose widgets stand alone ignore it.
    std::function<std::unique_ptr<QWidget>(double scale, std::shared_ptr<void> &keep)> build;
};

// A selected count above zero switches on three things together: the count itself, permission to
// ship together and a search text. One argument thus turns the plain header into its busiest
// state.
std::unique_ptr<QWidget> header(double scale, int selected, bool refreshing)
{
    auto *view = new TaskListHeader(CorvaneLayoutMetrics{.scale = scale});
    view->setTitle(u"Tasks"_s);
    // These counts are made up for the picture and are not derived from the sample tasks.
    view->setCounts({{TaskListFilter::all, 128}, {TaskListFilter::todo, 12}, {TaskListFilter::working, 19},
                     {TaskListFilter::review, 4}, {TaskListFilter::needsInput, 3}, {TaskListFilter::failed, 2}});
    view->setMode(TaskListFilter::working);
    view->setSelectedTaskCount(selected);
    view->setCanShipTogether(selected > 0);
    view->setIsRefreshing(refreshing);
    if (selected > 0)
        view->setSearchText(u"login"_s);
    auto window = column(view);
    // The expanding spacer takes up the spare height below the header, so it sits at the top as it
    // would above a list. The layout owns the spacer.
    window->layout()->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    return window;
}

TEST(TaskListComponentScreenshots, RendersEachComponentInBothSchemes)
{
    const Shot shots[] = {
        {u"header-full"_s, QSize(620, 190), [](double scale, auto &) { return header(scale, 0, true); }},
        {u"header-compact"_s, QSize(470, 190), [](double scale, auto &) { return header(scale, 0, false); }},
        {u"header-selected"_s, QSize(520, 190), [](double scale, auto &) { return header(scale, 2, false); }},
        {u"rows"_s, QSize(470, 560),
         [](double scale, std::shared_ptr<void> &keep) {
             // The shot moves to shared ownership so that it can outlive this function through
             // keep. The window is then moved out to the caller, leaving the model behind in the
             // shot.
             auto shot = std::make_shared<ListShot>(listOf(TaskListFilter::all, scale));
             shot->model->setShownTaskID(u"t1"_s);
             QItemSelectionModel *selection = shot->view->selectionModel();
             // Selection is separate from the shown task, so this picture holds both kinds of
             // highlighting at once.
             for (const int row : {3, 4})
                 selection->select(shot->model->index(row), QItemSelectionModel::Select);
             keep = shot;
             return std::move(shot->window);
         }},
        {u"rows-sections"_s, QSize(470, 200),
         [](double scale, std::shared_ptr<void> &keep) {
             auto shot = std::make_shared<ListShot>(listOf(TaskListFilter::failed, scale));
             // The shown task is the failed one of the sample, so it belongs to the filter being
             // drawn.
             shot->model->setShownTaskID(u"t5"_s);
             keep = shot;
             return std::move(shot->window);
         }},
        {u"rows-working"_s, QSize(470, 220),
         [](double scale, std::shared_ptr<void> &keep) {
             auto shot = std::make_shared<ListShot>(listOf(TaskListFilter::working, scale));
             shot->model->setShownTaskID(u"t4"_s);
             keep = shot;
             return std::move(shot->window);
         }},
        {u"loading"_s, QSize(470, 240), [](double scale, auto &) { return column(new TaskLoadingView(scale)); }},
        {u"no-results"_s, QSize(470, 240),
         [](double scale, auto &) { return column(new TaskNoResultsView(TaskListFilter::needsInput, {}, scale)); }},
        {u"no-results-search"_s, QSize(470, 240),
         [](double scale, auto &) {
             return column(new TaskNoResultsView(TaskListFilter::all, u"payment"_s, scale));
         }},
        {u"empty"_s, QSize(470, 240), [](double scale, auto &) { return column(new TaskEmptyView(true, scale)); }},
        {u"error"_s, QSize(470, 300),
         [](double scale, auto &) {
             auto *view = new TaskErrorView(scale);
             view->setMessage(u"The service did not answer in time. Check your connection and try again; if this "
                              u"keeps happening, the service may be down for maintenance."_s);
             return column(view);
         }},
        {u"error-retrying"_s, QSize(470, 300),
         [](double scale, auto &) {
             auto *view = new TaskErrorView(scale);
             view->setMessage(u"Tasks could not be loaded."_s);
             view->setIsLoading(true);
             return column(view);
         }},
        {u"inline-error"_s, QSize(470, 60),
         [](double scale, auto &) {
             auto *view = new TaskInlineErrorView(scale);
             view->setMessage(u"The service did not answer in time. Check your connection and try again."_s);
             auto window = column(view);
             // Keeps the inline error at the top and gives the remaining height to empty space, as
             // with the header.
             window->layout()->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
             return window;
         }},
        {u"detail-empty"_s, QSize(520, 240),
         [](double scale, auto &) { return column(new TaskDetailEmptyView(scale)); }},
        {u"notice"_s, QSize(470, 90),
         [](double scale, auto &) {
             auto *notice = new TaskTransientNotice(u"Task archived"_s);
             notice->setScale(scale);
             return column(notice, true);
         }},
    };

    // Fifteen table entries in two schemes and two scales make 60 images. The look is set before
    // anything is built, so widgets that read colours on construction get the right scheme.
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        testing::useLook(scheme);
        for (const double scale : {1.0, 1.25}) {
            for (const Shot &shot : shots) {
                // The last part is empty at scale 1 and -125 at the larger scale; without it the
                // second pass would overwrite the files of the first. Comparing doubles exactly is
                // fine here, since the value comes straight from the list above.
                const QString name = u"tasks/components/%1-%2%3.png"_s.arg(
                    shot.name, testing::schemeName(scheme), scale == 1.0 ? QString() : u"-125"_s);
                SCOPED_TRACE(name.toStdString());
                // Declared before the window so that it is destroyed after it; in the other order
                // the list view would be left pointing at a deleted model while it is torn down.
                std::shared_ptr<void> keep;
                const std::unique_ptr<QWidget> view = shot.build(scale, keep);
                CorvanePalette::applyTo(*view, scheme);
                // Rounded to whole pixels: 470 by 560 at 1.25 is 587.5 by 700, which becomes 588
                // by 700.
                const QSize size(qRound(shot.size.width() * scale), qRound(shot.size.height() * scale));
                const QImage image = testing::renderWidget(*view, size);
                EXPECT_FALSE(testing::saveScreenshot(image, name).isEmpty());
                EXPECT_EQ(testing::screenFaults(*view, image), QStringList());
                const double drawn =
                    testing::shareOfPixelsUnlike(image, CorvanePalette::color(ColorRole::window, scheme));
                // The lower bound catches a component that drew nothing: at 470 by 560 more than
                // 263 pixels must differ from the window colour. The upper bound catches one that
                // flooded the picture, for instance with a background in the wrong scheme.
                EXPECT_GT(drawn, 0.001);
                EXPECT_LT(drawn, 0.6);
            }
        }
    }
}

} // namespace
} // namespace corvane
