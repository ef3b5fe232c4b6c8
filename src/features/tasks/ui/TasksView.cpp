/*
 * Shows the task list and the task detail side by side when there is room and one at a time when
 * there is not. It follows the view model, the chosen repository and the application's activation.
 * User actions change the mode, search, ownership or selection held here and may start loads
 * nobody awaits; results return through the view model's signals, which refill the list, prune the
 * selection and then redraw the pane and the notices. The selection has two parts, the one task in
 * the pane and the set of marked rows, which setSelection() and setSelectedTaskIDs() bring into
 * agreement with the list view.
 */
#include "features/tasks/ui/TasksView.h"

#include "ui/widgets/ScreenContext.h"
#include "platform/AppActivation.h"
#include "platform/DetachedTask.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"
#include "ui/kit/CorvaneLayoutMetrics.h"
#include "context/RepositoryContext.h"
#include "features/releases/ui/ShipTogetherSheet.h"
#include "features/tasks/TaskListModel.h"
#include "features/tasks/TasksViewModel.h"
#include "features/tasks/ui/TaskDetailActionsMenu.h"
#include "features/tasks/ui/TaskDetailHeader.h"
#include "features/tasks/ui/TaskDetailView.h"
#include "features/tasks/ui/TaskListHeader.h"
#include "features/tasks/ui/TaskListStateViews.h"
#include "features/tasks/ui/TaskListView.h"
#include "features/tasks/ui/TaskStatusBadge.h"
#include "features/tasks/ui/TaskTransientNotice.h"
#include "ui/widgets/MacInlineEditableText.h"
#include "ui/widgets/SegmentedPicker.h"
#include "platform/AppActivation.h"
#include "platform/UserDefaults.h"
#include "ui/kit/ColumnSplitter.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/Spinner.h"

#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvane {
namespace {

// The screen's own work that nobody awaits: a failure is written here.
const Logger &screenLogger()
{
    static const Logger instance(QStringLiteral("com.corvane.Corvane"), QStringLiteral("tasks-screen"));
    return instance;
}

// The notices' position: 12 points below the top, 18 in from the trailing
// edge, 8 between two notices.
constexpr int noticeTopInset = 12;
constexpr int noticeTrailingInset = 18;
constexpr int noticeSpacing = 8;

// A refresh nobody awaits; its outcome arrives through the model's state.
QCoro::Task<void> refreshList(QPointer<TasksViewModel> viewModel, std::optional<QString> repositoryId, bool archived,
                              TaskOwnershipFilter ownership)
{
    // The view model is held weakly, and the arguments are taken by value because a coroutine may
    // outlive the caller's variables.
    if (viewModel)
        co_await viewModel->refreshAll(std::move(repositoryId), archived, ownership);
}

QCoro::Task<void> loadListIfNeeded(QPointer<TasksViewModel> viewModel, std::optional<QString> repositoryId,
                                   bool archived, TaskOwnershipFilter ownership)
{
    if (viewModel)
        co_await viewModel->loadIfNeeded(std::move(repositoryId), archived, ownership);
}

QCoro::Task<void> dismissFeedbackLater(QPointer<TasksViewModel> viewModel, Sleeper sleeper,
                                       CancellationToken cancellation)
{
    try {
        co_await sleeper(TasksView::feedbackConfirmationDuration, cancellation);
    } catch (const CancellationError &) {
        // A cancelled wait is a normal end, so it is not passed on to be logged as a failure.
        co_return;
    }
    // The cancellation can also come after the sleep has ended but before this resumes. Without
    // the second test an old wait could dismiss a newer message.
    if (viewModel && !cancellation.isCancelled())
        viewModel->dismissFeedbackConfirmation();
}

} // namespace

TasksView::TasksView(ScreenContext &context, TasksViewModel &viewModel, TaskScreenServices services,
                     TasksViewOptions options, QWidget *parent)
    : QWidget(parent),
      m_context(context),
      m_services(std::move(services)),
      m_viewModel(&viewModel),
      m_options(std::move(options))
{
    setObjectName(QStringLiteral("tasksView"));
    if (!m_options.sleeper)
        m_options.sleeper = sleepFor;
    // The picker has no segment for all tasks, so that option starts as "Assigned to me"; the
    // other two values are kept as given.
    m_myTasksOwnership = m_options.ownershipFilter == TaskOwnershipFilter::all ? TaskOwnershipFilter::assignedToMe
                                                                               : m_options.ownershipFilter;

    m_splitter = new ColumnSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("tasksSplit"));
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(makeListColumn());
    m_detailPane = new TaskDetailView(m_context, m_services.detail, m_splitter);
    m_detailPane->setObjectName(QStringLiteral("taskDetail"));
    m_splitter->addWidget(m_detailPane);
    // Extra width goes to the detail pane, and the list keeps the width it was given.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    // Only a drag in the wide layout says something about the preferred list width. In the narrow
    // layout a column fills the whole screen, and storing that would spoil the saved width.
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
        if (m_isWide)
            reportListWidth(m_listColumn->width());
    });

    // The overlay is a child of the screen but in no layout. It floats over both columns, and
    // layoutNoticeOverlay() places it by hand.
    m_noticeOverlay = new QWidget(this);
    m_noticeOverlay->setObjectName(QStringLiteral("taskNotices"));
    m_noticeOverlay->setAttribute(Qt::WA_TranslucentBackground);
    m_noticeLayout = new QVBoxLayout(m_noticeOverlay);
    m_noticeLayout->setContentsMargins(0, 0, 0, 0);
    m_noticeLayout->setSpacing(noticeSpacing);
    m_noticeLayout->setAlignment(Qt::AlignTop | Qt::AlignRight);

    connectViewModel();
    // Needs the list header and the detail pane, so it comes after both are built.
    watchCorner();
    // The signals report only later changes, so what the view model already holds is drawn once
    // here.
    refreshContent();
    refreshDetail();
    refreshNotices();
}

// Ends the waits this screen started and takes its traces out of the view model, which may outlive
// it: the polling registration under this screen's ID, and the messages, which would otherwise
// still be there for the next screen.
TasksView::~TasksView()
{
    m_keyedLoad.cancel();
    m_feedbackDismissal.cancel();
    if (m_viewModel) {
        m_viewModel->removePollingRegistration(m_pollingOwnerID);
        m_viewModel->clearMessages();
    }
}

// ---- construction

QWidget *TasksView::makeListColumn()
{
    // Builds the list column from top to bottom: the ownership picker when the screen shows "My
    // tasks", the header, then a stack with one page per content state. refreshContent() chooses
    // the page.
    const CorvaneLayoutMetrics layout = metrics();
    m_listColumn = new QWidget(this);
    m_listColumn->setObjectName(QStringLiteral("taskListColumn"));
    auto *column = new QVBoxLayout(m_listColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    if (m_options.showsMyTasks)
        column->addWidget(makeOwnershipPicker());

    m_header = new TaskListHeader(layout, m_listColumn);
    m_header->setTitle(m_options.showsMyTasks ? std::nullopt : std::optional<QString>(QStringLiteral("Tasks")));
    // Without a release service (an incomplete configuration) there is no
    // sheet to present.
    m_header->setShipTogetherAvailable(m_services.releases != nullptr);
    connect(m_header, &TaskListHeader::modeRequested, this, [this](TaskListFilter mode) { setListMode(mode); });
    connect(m_header, &TaskListHeader::searchTextEdited, this, [this](const QString &text) { setSearchText(text); });
    connect(m_header, &TaskListHeader::shipTogetherRequested, this, &TasksView::presentShipTogether);
    column->addWidget(m_header);

    m_contentStack = new QStackedWidget(m_listColumn);
    m_contentStack->setObjectName(QStringLiteral("taskListContent"));

    m_loadingView = new TaskLoadingView(layout.scale, m_contentStack);
    m_contentStack->addWidget(m_loadingView);

    m_errorView = new TaskErrorView(layout.scale, m_contentStack);
    connect(m_errorView, &TaskErrorView::retryRequested, this, &TasksView::refreshTasks);
    m_contentStack->addWidget(m_errorView);

    // The page is told whether a task can be created here, which depends on the owner having
    // passed a closure for it.
    m_emptyView = new TaskEmptyView(static_cast<bool>(m_options.onCreateTask), layout.scale, m_contentStack);
    connect(m_emptyView, &TaskEmptyView::createTaskRequested, this, [this] {
        if (m_options.onCreateTask)
            m_options.onCreateTask();
    });
    m_contentStack->addWidget(m_emptyView);

    m_noResultsView = new TaskNoResultsView(m_listMode, m_searchText, layout.scale, m_contentStack);
    m_contentStack->addWidget(m_noResultsView);

    m_listPage = new QWidget(m_contentStack);
    auto *page = new QVBoxLayout(m_listPage);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    // Sits above the rows on the list page, so an error met while rows are there is shown without
    // taking them away.
    m_inlineErrorView = new TaskInlineErrorView(layout.scale, m_listPage);
    connect(m_inlineErrorView, &TaskInlineErrorView::retryRequested, this, &TasksView::refreshTasks);
    page->addWidget(m_inlineErrorView);
    m_listModel = new TaskListModel(this);
    m_listView = new TaskListView(layout, m_listPage);
    m_listView->setObjectName(QStringLiteral("taskList"));
    // Must come before the connection below. Setting a model gives the view a new selection model,
    // and a connection to the earlier one would no longer hear the user's choices.
    m_listView->setModel(m_listModel);
    connect(m_listView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TasksView::onListSelectionChanged);
    page->addWidget(m_listView, 1);
    m_contentStack->addWidget(m_listPage);

    column->addWidget(m_contentStack, 1);
    return m_listColumn;
}

QWidget *TasksView::makeOwnershipPicker()
{
    const CorvaneLayoutMetrics layout = metrics();
    m_ownershipPicker = new QWidget(m_listColumn);
    m_ownershipPicker->setObjectName(QStringLiteral("ownershipPicker"));
    m_ownershipPicker->setAccessibleName(QStringLiteral("Task filter"));
    auto *row = new QHBoxLayout(m_ownershipPicker);
    const int inset = CorvaneSpacing::pixels(layout.spacing12());
    row->setContentsMargins(inset, inset, inset, 0);
    row->setSpacing(0);
    // A segmented control: the chosen segment is raised on its track.
    m_ownershipSegments = new SegmentedPicker(QStringLiteral("Task filter"),
                                              {QStringLiteral("Assigned to me"), QStringLiteral("Created by me")},
                                              layout.scale, m_ownershipPicker);
    m_ownershipSegments->setLabelVisible(false);
    // Index 0 is "Assigned to me" and 1 is "Created by me". The same order is relied on in the
    // handler below, in ownershipButton() and in setMyTasksOwnership().
    m_ownershipSegments->setCurrentIndex(m_myTasksOwnership == TaskOwnershipFilter::createdByMe ? 1 : 0);
    m_ownershipSegments->segment(0)->setObjectName(QStringLiteral("assignedToMe"));
    m_ownershipSegments->segment(1)->setObjectName(QStringLiteral("createdByMe"));
    connect(m_ownershipSegments, &SegmentedPicker::activated, this, [this](int index) {
        setMyTasksOwnership(index == 1 ? TaskOwnershipFilter::createdByMe : TaskOwnershipFilter::assignedToMe);
    });
    row->addWidget(m_ownershipSegments, 1);
    return m_ownershipPicker;
}

// Null on a screen without the picker, and for the value that has no segment.
QAbstractButton *TasksView::ownershipButton(TaskOwnershipFilter ownership) const
{
    if (!m_ownershipSegments)
        return nullptr;
    switch (ownership) {
    case TaskOwnershipFilter::assignedToMe:
        return m_ownershipSegments->segment(0);
    case TaskOwnershipFilter::createdByMe:
        return m_ownershipSegments->segment(1);
    case TaskOwnershipFilter::all:
        break;
    }
    return nullptr;
}

void TasksView::connectViewModel()
{
    TasksViewModel *model = m_viewModel.data();
    // A new list may no longer hold the selected rows; its rows must be in
    // the list view first, which the changed() that follows a new list
    // does. The list polled follows the list shown.
    connect(model, &TasksViewModel::tasksChanged, this, [this] { m_listReplaced = true; });
    // A selection made on this screen comes back here too, and setSelection() ends the round trip
    // because m_selection already holds the same task.
    connect(model, &TasksViewModel::selectedTaskIDChanged, this, [this] {
        if (m_viewModel)
            setSelection(m_viewModel->selectedTaskID());
        updatePollingRegistration();
    });
    // Each sentence of feedback gets its own dismissal wait.
    connect(model, &TasksViewModel::feedbackConfirmationMessageChanged, this, &TasksView::startFeedbackDismissal);
    connect(model, &TasksViewModel::changed, this, [this] {
        refreshContent();
        // The flag is cleared before the pruning, so a changed() raised by the pruning itself does
        // not prune a second time.
        if (std::exchange(m_listReplaced, false)) {
            pruneSelection();
            updatePollingRegistration();
        }
        refreshDetail();
        refreshRefreshButtons();
        refreshNotices();
    });

    // The rows are refilled even before the new repository's tasks arrive, because the list model
    // is told whether a repository is chosen.
    connect(&m_context.repositoryContext(), &RepositoryContext::selectedRepositoryChanged, this, [this] {
        updatePollingRegistration();
        refreshContent();
        startKeyedLoadIfNeeded();
    });
    // Losing activation only updates the polling registration. Coming back also asks for the list,
    // which the view model loads if needed.
    connect(&m_services.activation, &AppActivation::activeChanged, this, [this](bool active) {
        updatePollingRegistration();
        if (active && m_viewModel)
            startDetached(loadListIfNeeded(m_viewModel, repositoryId(), isArchivedMode(),
                                                     effectiveOwnership()),
                                    QStringLiteral("tasksSceneActivation"), screenLogger());
    });
}

// refreshContent() asks for the current user's ID each time it runs, so running it again is enough
// to pick up another user.
void TasksView::refreshUserProfile() { refreshContent(); }

// ---- derived values

CorvaneLayoutMetrics TasksView::metrics() const
{
    return m_context.layoutMetrics();
}

TaskOwnershipFilter TasksView::effectiveOwnership() const
{
    // The picker's choice counts only on the "My tasks" screen. Elsewhere the ownership is the
    // fixed one from the options.
    return m_options.showsMyTasks ? m_myTasksOwnership : m_options.ownershipFilter;
}

std::optional<QString> TasksView::repositoryId() const
{
    return m_context.repositoryContext().selectedRepositoryID();
}

// Names the list to load: repository, archived or not, and ownership. The search text is not part
// of it, and of the mode only the archived part is, so changing either of those otherwise does not
// make another keyed load.
QString TasksView::reloadKey() const
{
    return taskListReloadKey(repositoryId(), isArchivedMode(), effectiveOwnership());
}

// Returns positions in the view model's task list, not tasks, so they are valid only for the list
// they were computed from. The view model must exist, which callers check first. The reference is
// to a cached member that a later call may refill.
const QList<qsizetype> &TasksView::visibleTasks() const
{
    // Filtered once per change of the list, the mode or the search, however
    // many parts of the screen ask.
    const TaskListIndex &index = m_viewModel->taskListIndex();
    // The generation stands for the list's contents, so a new list makes the cache stale even when
    // the mode and the search text are the same.
    const VisibleKey key{.generation = index.generation(), .mode = m_listMode, .searchText = m_searchText};
    if (m_visibleKey != key) {
        m_visibleTasks = index.visibleTasks(m_listMode, m_searchText);
        m_visibleKey = key;
    }
    return m_visibleTasks;
}

QList<TaskDTO> TasksView::filteredTasks() const
{
    if (!m_viewModel)
        return {};
    QList<TaskDTO> visible;
    for (const qsizetype position : visibleTasks())
        visible.append(m_viewModel->tasks()[position]);
    return visible;
}

bool TasksView::canShipTogether() const
{
    return m_viewModel && taskListSelection::canShipTogether(m_viewModel->tasks(), m_selectedTaskIDs);
}

// The total comes from the view model and the number of shown rows from the list model, so the
// rows must have been set before this is asked. Without a view model the screen counts as loading.
TaskListContentState TasksView::contentState() const
{
    if (!m_viewModel)
        return TaskListContentState::loading;
    return taskListContent::contentState(m_viewModel->loadState(), static_cast<int>(m_viewModel->tasks().size()),
                                         static_cast<int>(m_listModel->taskCount()));
}

bool TasksView::isSceneActive() const
{
    return m_services.activation.isActive();
}

// ---- list width

double TasksView::persistedTaskListWidth() const
{
    return m_services.defaults.number(listWidthKey).value_or(defaultListWidth);
}

double TasksView::idealListWidth() const
{
    const CorvaneLayoutMetrics layout = metrics();
    // Clamped on reading as well as on writing, because a stored width may lie outside the limits
    // of the present metrics.
    return std::clamp(persistedTaskListWidth(), layout.contentColumnMinWidth(), layout.contentColumnMaxWidth());
}

void TasksView::reportListWidth(double width)
{
    // Written as a negation so that a width that is not a number is turned away as well as zero
    // and negative ones.
    if (!(width > 0))
        return;
    const CorvaneLayoutMetrics layout = metrics();
    const double clamped = std::clamp(width, layout.contentColumnMinWidth(), layout.contentColumnMaxWidth());
    // Differences of up to one point are not written, which spares the store during a drag. Within
    // the limits and with 300 stored, 301 is left out and 302 is saved.
    if (std::abs(clamped - persistedTaskListWidth()) > 1.0)
        m_services.defaults.setValue(listWidthKey, clamped);
}

// ---- polling and loading

void TasksView::updatePollingRegistration()
{
    // Called after anything that changes the list shown or whether the application is active. It
    // uses the owner ID that the destructor removes.
    if (!m_viewModel)
        return;
    // Each screen polls the list it shows; the window shows one at a time,
    // so "My tasks" keeps its working tasks current as "Tasks" does.
    m_viewModel->setPollingRegistration(m_pollingOwnerID, repositoryId(), isArchivedMode(), effectiveOwnership(),
                                        isSceneActive());
}

// Asks for the current list without regard to m_loadedKey, unlike startKeyedLoadIfNeeded(). Retry,
// the refresh buttons and changes of the mode or ownership come here.
void TasksView::refreshTasks()
{
    startDetached(refreshList(m_viewModel, repositoryId(), isArchivedMode(), effectiveOwnership()),
                            QStringLiteral("refreshTasks"), screenLogger());
}

void TasksView::startKeyedLoadIfNeeded()
{
    // Only a shown screen loads; showing it starts the first load.
    if (!isVisible() && !m_loadedKey)
        return;
    // A hidden screen that has loaded before still gets here, so it follows a change of repository
    // while out of sight.
    const QString key = reloadKey();
    if (m_loadedKey == key)
        return;
    // Stored when the load starts, not when it ends, so repeated calls for the same list do not
    // start it again.
    m_loadedKey = key;
    // The earlier load is not interrupted by this screen. It sees the cancelled token after its
    // wait and leaves the selection alone.
    m_keyedLoad.cancel();
    m_keyedLoad = CancellationToken::create();
    startDetached(keyedLoad(m_keyedLoad), QStringLiteral("tasksKeyedLoad"), screenLogger());
}

QCoro::Task<void> TasksView::keyedLoad(CancellationToken cancellation)
{
    // Weak pointers kept in the coroutine, because both the screen and the view model can go away
    // during the wait, and then no member can be read to find out.
    const QPointer<TasksView> self(this);
    const QPointer<TasksViewModel> viewModel = m_viewModel;
    if (!viewModel)
        co_return;
    setSelection(viewModel->selectedTaskID());
    co_await viewModel->loadIfNeeded(repositoryId(), isArchivedMode(), effectiveOwnership());
    // A newer key, or a closed screen, takes it from here.
    if (!self || !viewModel || cancellation.isCancelled())
        co_return;
    // Taken again because the view model's selection may have changed while the list was loading.
    setSelection(viewModel->selectedTaskID());
}

// ---- selection

void TasksView::setSelection(const std::optional<QString> &taskID)
{
    // Makes this the one task in the pane and the only marked row, or clears both for none. The
    // early return also ends the echo from the view model's signal.
    if (m_selection == taskID)
        return;
    // Set before the view model is told. Its selectedTaskIDChanged can lead straight back here,
    // and must find the new value to stop.
    m_selection = taskID;
    QSet<QString> ids;
    if (taskID)
        ids.insert(*taskID);
    setSelectedTaskIDs(ids);
    m_listModel->setShownTaskID(m_selection);
    if (m_viewModel && m_viewModel->selectedTaskID() != taskID)
        m_viewModel->selectTask(taskID);
    // In the narrow layout the selection decides which column is visible, so a new one needs a
    // layout pass.
    applyLayout();
    refreshDetail();
}

void TasksView::setSelectedTaskIDs(const QSet<QString> &ids)
{
    if (m_selectedTaskIDs != ids) {
        m_selectedTaskIDs = ids;
        refreshHeader();
    }
    // Done even when the set is the same, since the rows may have been refilled and have lost
    // their marks.
    applySelectionToList();
}

// Marks the rows of the chosen tasks in the list view. A task without a row is skipped but stays
// in m_selectedTaskIDs: with A and B chosen and only B listed, one row is marked and the set still
// holds both.
void TasksView::applySelectionToList()
{
    QItemSelectionModel *selectionModel = m_listView->selectionModel();
    QItemSelection rows;
    for (const QString &id : std::as_const(m_selectedTaskIDs)) {
        const int row = m_listModel->rowOfTask(id);
        if (row >= 0)
            rows.select(m_listModel->index(row), m_listModel->index(row));
    }
    // While this is set, onListSelectionChanged() ignores the list view's signals. Otherwise a
    // mark set by the program would be read as the user's choice, and a chosen task without a row
    // would drop out of the set.
    m_applyingSelection = true;
    if (rows != selectionModel->selection())
        selectionModel->select(rows, QItemSelectionModel::ClearAndSelect);
    // The keyboard goes on from the task the pane shows.
    if (m_selection) {
        const int row = m_listModel->rowOfTask(*m_selection);
        // NoUpdate moves the current row without touching the marks, so several marked rows stay
        // marked.
        if (row >= 0 && selectionModel->currentIndex().row() != row)
            selectionModel->setCurrentIndex(m_listModel->index(row), QItemSelectionModel::NoUpdate);
    }
    m_applyingSelection = false;
}

// Takes over what the user marked in the list. It reads the whole selection and not the difference
// the signal carries, so the set is right whatever it held before.
void TasksView::onListSelectionChanged()
{
    if (m_applyingSelection)
        return;
    QSet<QString> ids;
    for (const QModelIndex &index : m_listView->selectionModel()->selectedIndexes()) {
        if (const TaskDTO *task = m_listModel->taskAt(index.row()))
            ids.insert(task->id);
    }
    if (m_selectedTaskIDs != ids) {
        m_selectedTaskIDs = ids;
        refreshHeader();
    }
    // One row or none: the pane follows. More: the pane keeps its task.
    if (ids.size() <= 1) {
        // With two rows marked and one then released, the remaining row becomes the pane's task.
        // With no row left the pane is cleared.
        const std::optional<QString> single = ids.isEmpty() ? std::nullopt : std::optional<QString>(*ids.cbegin());
        if (m_selection != single)
            setSelection(single);
    }
}

// Drops from the selection what the current list and filter no longer show. It must run after
// refreshContent(), since the marks are applied to the rows the list model then holds.
void TasksView::pruneSelection()
{
    if (!m_viewModel)
        return;
    const taskListSelection::PrunedSelection pruned =
        taskListSelection::prune(m_selection, m_selectedTaskIDs, m_viewModel->tasks(), visibleTasks());
    // A task just acted on stays in the pane when its new status takes it
    // out of the filter, until the user chooses another; so does one opened
    // from elsewhere while the list of its repository is on its way.
    const bool kept = m_selection
        && (m_viewModel->actedOnTaskID() == m_selection || m_viewModel->keptSelectionTaskID() == m_selection);
    if (pruned.selection != m_selection && !kept) {
        // This also reduces the marked rows to the new task or to none, so the rest of the method
        // has nothing left to do.
        setSelection(pruned.selection);
        return;
    }
    QSet<QString> selectedTaskIDs = pruned.selectedTaskIDs;
    // Its row is selected again once the list holds it.
    if (kept && m_selectedTaskIDs.contains(*m_selection))
        selectedTaskIDs.insert(*m_selection);
    // If A is kept and was marked together with B, and pruning leaves only B, the set becomes A
    // and B again. The list marks B alone until A has a row.
    setSelectedTaskIDs(selectedTaskIDs);
}

void TasksView::setListMode(TaskListFilter mode)
{
    if (m_listMode == mode)
        return;
    m_listMode = mode;
    // The order matters from here: first the new rows, then the pruning that marks them, then the
    // scroll to their top. A reset is asked for because the rows belong to another list.
    refreshContent(TaskListModel::Transition::reset);
    pruneSelection();
    showTopOfList();
    updatePollingRegistration();
    // Each change of mode asks for fresh data. The keyed load below adds to it only when the
    // reload key differs, as it does between archived and other tasks.
    refreshTasks();
    startKeyedLoadIfNeeded();
}

// Searching filters tasks already loaded, so neither a load nor the polling follows, only the
// rows, the selection and the scroll position.
void TasksView::setSearchText(const QString &text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    refreshContent(TaskListModel::Transition::reset);
    pruneSelection();
    showTopOfList();
}

void TasksView::showTopOfList()
{
    // Another list, not the old one moved: it starts at its first row (or
    // its first section's header), wherever the old one was scrolled to.
    m_listView->scrollToTop();
}

void TasksView::setMyTasksOwnership(TaskOwnershipFilter ownership)
{
    if (m_myTasksOwnership == ownership)
        return;
    m_myTasksOwnership = ownership;
    // Brings the picker along when the call did not come from it.
    if (m_ownershipSegments)
        m_ownershipSegments->setCurrentIndex(ownership == TaskOwnershipFilter::createdByMe ? 1 : 0);
    // On other screens effectiveOwnership() does not use this value, so the list stays the same
    // and nothing needs loading.
    if (!m_options.showsMyTasks)
        return;
    setSelection(std::nullopt);
    // Needed besides the line above, which returns early when the pane is already empty. Two rows
    // marked with no task in the pane would otherwise stay marked in the new list.
    setSelectedTaskIDs({});
    updatePollingRegistration();
    refreshTasks();
    startKeyedLoadIfNeeded();
}

// ---- what the screen shows

void TasksView::refreshContent(TaskListModel::Transition transition)
{
    // Refills the rows, puts the marks back and picks the page to show. The default transition
    // serves updates of the same list; changes of mode or search pass a reset.
    if (!m_viewModel)
        return;
    const TasksViewModel &model = *m_viewModel;
    const std::optional<QString> userID =
        m_services.detail.currentUserID ? m_services.detail.currentUserID() : std::nullopt;

    // Replacing rows can make the list view drop marks by itself. The flag keeps that from being
    // taken for the user clearing the selection.
    m_applyingSelection = true;
    const TaskListIndex &index = model.taskListIndex();
    m_listModel->setContent(index.tasks(), visibleTasks(), m_listMode, !repositoryId().has_value(), userID, transition,
                            index.revisions());
    m_listModel->setShownTaskID(m_selection);
    // Cleared before the marks are put back, since applySelectionToList() sets and clears the same
    // flag itself.
    m_applyingSelection = false;
    applySelectionToList();

    // Asked only now because it counts the rows just given to the list model. Asked earlier, it
    // would judge the new tasks by the old rows.
    switch (contentState()) {
    case TaskListContentState::loading:
        m_contentStack->setCurrentWidget(m_loadingView);
        break;
    case TaskListContentState::error:
        m_errorView->setMessage(taskListContent::errorViewMessage(model.errorMessage()));
        m_errorView->setIsLoading(model.isLoading());
        m_contentStack->setCurrentWidget(m_errorView);
        break;
    case TaskListContentState::empty:
        m_contentStack->setCurrentWidget(m_emptyView);
        break;
    case TaskListContentState::noResults:
        m_noResultsView->setContent(m_listMode, m_searchText);
        m_contentStack->setCurrentWidget(m_noResultsView);
        break;
    case TaskListContentState::list:
        m_contentStack->setCurrentWidget(m_listPage);
        break;
    }
    // Set in every state, but it is part of the list page and so is seen only while that page is
    // the current one.
    m_inlineErrorView->setVisible(model.errorMessage().has_value());
    if (model.errorMessage()) {
        m_inlineErrorView->setMessage(*model.errorMessage());
        m_inlineErrorView->setIsLoading(model.isLoading());
    }
    refreshHeader();
}

// Passes the mode, counts, search text and selection to the header. It runs after each refill and
// whenever the set of marked tasks changes, because the count and the shipping button depend on
// that set.
void TasksView::refreshHeader()
{
    if (!m_viewModel)
        return;
    m_header->setMode(m_listMode);
    m_header->setCounts(m_viewModel->taskListIndex().counts());
    // When the user is typing, the field already has this text. Leaving it alone avoids disturbing
    // the field being edited.
    if (m_header->searchText() != m_searchText)
        m_header->setSearchText(m_searchText);
    m_header->setSelectedTaskCount(static_cast<int>(m_selectedTaskIDs.size()));
    m_header->setCanShipTogether(canShipTogether());
    // Counts as refreshing only when there are tasks already. A first load with nothing listed
    // does not show in the header.
    m_header->setIsRefreshing(m_viewModel->isLoading() && !m_viewModel->tasks().isEmpty());
}

// ---- shipping together

ShipTogetherSheet *TasksView::shipTogetherSheet() const
{
    return m_shipTogetherSheet;
}

void TasksView::presentShipTogether()
{
    if (m_isShipTogetherPresented || !m_viewModel)
        return;
    m_isShipTogetherPresented = true;
    ReleaseService *service = m_services.releases;
    if (!service)
        return;
    // Only marked tasks that are ready for review go into the sheet, in the order of the list and
    // as copies, so a later refresh does not change what the sheet works on.
    QList<TaskDTO> tasks;
    for (const TaskDTO &task : m_viewModel->tasks()) {
        if (m_selectedTaskIDs.contains(task.id) && task.status == TaskStatus::readyForReview)
            tasks.append(task);
    }
    const QPointer<TasksView> self(this);
    // The closure holds the screen weakly, since the sheet's work may end after the screen has
    // gone.
    std::function<void()> onFinished = [self] {
        if (self)
            self->finishShipTogether();
    };
    m_shipTogetherSheet = new ShipTogetherSheet(std::move(tasks), *service, std::move(onFinished), metrics(),
                                                m_context.urlOpener(),
                                                ShipTogetherModelEnvironment{.sleep = m_options.sleeper}, this);
    // Cancel and Done close the sheet; so does the completion closure.
    connect(m_shipTogetherSheet, &QDialog::finished, this, &TasksView::dismissShipTogether);
    // Opens the sheet modally and returns at once. The outcome arrives through the closure or the
    // finished signal.
    m_shipTogetherSheet->open();
}

void TasksView::dismissShipTogether()
{
    m_isShipTogetherPresented = false;
    if (!m_shipTogetherSheet)
        return;
    ShipTogetherSheet *sheet = m_shipTogetherSheet;
    // The member is cleared and the signal disconnected before the sheet is hidden, so this sheet
    // cannot bring the control back here a second time.
    m_shipTogetherSheet = nullptr;
    disconnect(sheet, &QDialog::finished, this, &TasksView::dismissShipTogether);
    sheet->hide();
    // The closure may run inside the sheet's own work, which must end first.
    sheet->deleteLater();
}

// Runs when the sheet reports completion. The marks shrink to the task in the pane, and the list
// is fetched again because shipping may have changed the statuses.
void TasksView::finishShipTogether()
{
    dismissShipTogether();
    QSet<QString> single;
    if (m_selection)
        single.insert(*m_selection);
    setSelectedTaskIDs(single);
    refreshTasks();
}

TaskDetailPaneInputs TasksView::detailInputs(bool narrow)
{
    const QPointer<TasksView> self(this);
    // A restored task may not belong to the mode now shown, so the list goes over to all tasks.
    std::function<void()> onRestored = [self] {
        if (self)
            self->setListMode(TaskListFilter::all);
    };
    // Left empty in the wide layout, where the list stands beside the pane and there is nothing to
    // go back to. In the narrow one, going back means clearing the selection, which shows the list
    // again.
    std::function<void()> onBack;
    if (narrow) {
        onBack = [self] {
            if (self)
                self->setSelection(std::nullopt);
        };
    }
    return taskDetailPane::make(m_services.detail.actions, *m_viewModel, std::move(onRestored), std::move(onBack));
}

// Builds the pane's inputs from the current layout, so m_isWide has to be up to date before this
// runs.
void TasksView::refreshDetail()
{
    if (!m_viewModel)
        return;
    m_detailPane->setInputs(detailInputs(!m_isWide));
}

void TasksView::refreshNotices()
{
    if (!m_viewModel)
        return;
    // Brings one notice in line with its message: no message removes it, an existing notice is
    // given the new text, and otherwise one is created. The two notices differ only in the member,
    // the dismissing method and the position.
    const auto place = [this](QPointer<TaskTransientNotice> &notice, const std::optional<QString> &message,
                              void (TasksViewModel::*dismiss)(), int position) {
        if (!message) {
            // The message is often cleared from within the notice's own dismissRequested, so the
            // notice must not be deleted before that signal has returned.
            if (notice)
                notice->deleteLater();
            notice = nullptr;
            return;
        }
        if (notice) {
            // Setting a message restarts the notice's wait. Doing so on each change of the view
            // model, with the same text, could keep the notice on screen for as long as changes
            // come in.
            if (notice->message() != *message)
                notice->setMessage(*message);
            return;
        }
        notice = new TaskTransientNotice(*message, m_options.sleeper, m_noticeOverlay);
        notice->setScale(metrics().scale);
        connect(notice, &TaskTransientNotice::dismissRequested, this, [this, dismiss] {
            if (m_viewModel)
                (m_viewModel->*dismiss)();
        });
        // The position is limited to the number of items there. With an empty layout the second
        // notice asks for 1 and gets 0, and a feedback notice that comes later is inserted at 0,
        // above it.
        m_noticeLayout->insertWidget(std::min(position, m_noticeLayout->count()), notice, 0, Qt::AlignRight);
        notice->show();
    };
    place(m_feedbackNotice, m_viewModel->feedbackConfirmationMessage(), &TasksViewModel::dismissFeedbackConfirmation,
          0);
    place(m_transientNotice, m_viewModel->transientNoticeMessage(), &TasksViewModel::dismissTransientNotice, 1);
    // Last, because the overlay's size depends on the notices just added, changed or removed.
    layoutNoticeOverlay();
}

QList<TaskTransientNotice *> TasksView::notices() const
{
    QList<TaskTransientNotice *> shown;
    for (const auto &notice : {m_feedbackNotice, m_transientNotice}) {
        if (notice)
            shown.append(notice.data());
    }
    return shown;
}

void TasksView::startFeedbackDismissal()
{
    const std::optional<QString> message =
        m_viewModel ? m_viewModel->feedbackConfirmationMessage() : std::optional<QString>();
    // The wait belongs to one message: a new one starts it afresh.
    if (message == m_feedbackDismissalMessage)
        return;
    m_feedbackDismissal.cancel();
    // No message is recorded as well. The same sentence shown again after it was cleared therefore
    // differs from the recorded value and gets a wait of its own.
    m_feedbackDismissalMessage = message;
    if (!message)
        return;
    // Each wait has its own token, so cancelling an old one leaves the new one running.
    m_feedbackDismissal = CancellationToken::create();
    startDetached(dismissFeedbackLater(m_viewModel, m_options.sleeper, m_feedbackDismissal),
                            QStringLiteral("dismissFeedbackConfirmation"), screenLogger());
}

// The part of a widget that can be seen, in this screen's coordinates, or nothing for a null,
// hidden or fully cut off one.
std::optional<QRect> TasksView::shownRect(const QWidget *widget) const
{
    if (!widget || !widget->isVisibleTo(this))
        return std::nullopt;
    // Cut by every parent on the way, so a control scrolled out of the
    // pane's view is no longer in the corner.
    QRect shown(widget->mapTo(this, QPoint(0, 0)), widget->size());
    // A control 30 high whose top is 40 above its parent's edge has no part inside the parent, so
    // the intersection is empty and it does not count as shown.
    for (const QWidget *parent = widget->parentWidget(); parent && parent != this; parent = parent->parentWidget())
        shown &= QRect(parent->mapTo(this, QPoint(0, 0)), parent->size());
    if (shown.isEmpty())
        return std::nullopt;
    return shown;
}

QList<QRect> TasksView::cornerControls() const
{
    QList<const QWidget *> controls{m_header->moreButton(), m_header->shipTogetherButton()};
    // In the narrow layout the pane may be hidden, and then only the list header's buttons can be
    // in the corner.
    if (m_detailPane->isVisible()) {
        const TaskDetailHeader &header = *m_detailPane->header();
        controls += {m_detailPane->backButton(), header.statusMenuButton(), header.statusBadge(),
                     header.loadingIndicator(), header.actionsMenu()};
    }
    QList<QRect> shown;
    for (const QWidget *control : std::as_const(controls)) {
        if (const std::optional<QRect> rect = shownRect(control))
            shown.append(*rect);
    }
    return shown;
}

void TasksView::layoutNoticeOverlay()
{
    // Based on the members and not on the layout, where a notice waiting for its deletion may
    // still be.
    m_noticeOverlay->setVisible(!notices().isEmpty());
    if (notices().isEmpty())
        return;
    // Brings the overlay's layout up to date with its notices before the size hint is read.
    m_noticeOverlay->adjustSize();
    const QSize size = m_noticeOverlay->sizeHint();
    const QList<QRect> controls = cornerControls();
    // The title's first line, which a notice short enough to stand beside
    // the pane's "⋯" leaves readable.
    std::optional<QRect> titleLine;
    if (m_detailPane->isVisible()) {
        if (const QLabel *title = m_detailPane->titleLabel()) {
            // Only the height of one text line is kept, so the further lines of a wrapped title do
            // not push the notice away.
            if (const std::optional<QRect> shown = shownRect(title))
                titleLine = QRect(shown->topLeft(), QSize(shown->width(), title->fontMetrics().height()));
        }
    }
    // Two tests for a possible place: the controls it would cover, and whether it is free of both
    // the controls and the title line.
    const auto blockers = [&](const QRect &placed) {
        QList<QRect> met;
        for (const QRect &control : controls) {
            if (control.intersects(placed))
                met.append(control);
        }
        return met;
    };
    const auto clear = [&](const QRect &placed) {
        return blockers(placed).isEmpty() && !(titleLine && titleLine->intersects(placed));
    };

    // At the top trailing corner when nothing is there; else beside what is
    // there, in the same band; else, a long notice, below it.
    QRect placed(QPoint(width() - noticeTrailingInset - size.width(), noticeTopInset), size);
    if (!clear(placed)) {
        const QList<QRect> met = blockers(placed);
        // A notice moved to the left must stay over the detail pane when that is visible, and not
        // reach into the list.
        const int leftBound = m_detailPane->isVisible() ? m_detailPane->mapTo(this, QPoint(0, 0)).x() : 0;
        bool beside = false;
        if (!met.isEmpty()) {
            int left = width();
            for (const QRect &control : met)
                left = std::min(left, control.left());
            // If the leftmost control in the way starts at 900, the notice of 300 moves to x = 900
            // - 8 - 300 = 592. The place is taken only if it is within the bound and free itself.
            const QRect candidate(QPoint(left - noticeSpacing - size.width(), noticeTopInset), size);
            beside = candidate.left() >= leftBound && clear(candidate);
            if (beside)
                placed = candidate;
        }
        if (!beside) {
            // Past every control in its way, which are few and near the top.
            for (QList<QRect> inTheWay = blockers(placed); !inTheWay.isEmpty(); inTheWay = blockers(placed)) {
                int bottom = placed.top();
                // QRect::bottom() is the last row inside the rectangle, hence the 1. A control at
                // y = 10 with a height of 30 has bottom() 39, so the notice goes to 40 + 8 = 48.
                for (const QRect &control : inTheWay)
                    bottom = std::max(bottom, control.bottom() + 1);
                // Each pass puts the notice below all the controls it met, so it only moves down
                // and meets none of them again. With a fixed set of controls the loop ends.
                placed.moveTop(bottom + noticeSpacing);
            }
        }
    }
    m_noticeOverlay->setGeometry(placed);
    // The overlay shares its parent with the splitter, so it is raised to be drawn over the
    // columns.
    m_noticeOverlay->raise();
}

// Places the notices again when something in the corner appears, disappears or moves. The overlay
// is not among the watched objects, so placing it does not call for another pass.
bool TasksView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
        // The pane finished loading, laid itself out or scrolled: what is
        // in the corner may have changed under the notices.
        if (!notices().isEmpty())
            layoutNoticeOverlay();
        break;
    default:
        break;
    }
    // The event is only observed; the watched widget still receives it.
    return QWidget::eventFilter(watched, event);
}

void TasksView::watchCorner()
{
    // The scroll area's content widget is watched because scrolling moves it, which takes the
    // pane's controls into or out of the corner.
    const TaskDetailHeader &header = *m_detailPane->header();
    for (QObject *watched : std::initializer_list<QObject *>{
             m_detailPane, m_detailPane->scrollArea(), m_detailPane->scrollArea()->widget(), m_detailPane->backButton(),
             header.statusMenuButton(), header.statusBadge(), header.loadingIndicator(), header.actionsMenu(),
             header.titleEditor(), m_header->moreButton(), m_header->shipTogetherButton()})
        watched->installEventFilter(this);
}

QToolButton *TasksView::makeRefreshButton(QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("refreshTasks"));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIcon(CorvaneIcons::icon(u"arrow.clockwise", ColorRole::primaryText));
    button->setAutoRaise(true);
    connect(button, &QToolButton::clicked, this, &TasksView::refreshTasks);
    // The button lives in the window's toolbar; it goes with this screen.
    connect(this, &QObject::destroyed, button, &QObject::deleteLater);
    // The list holds weak pointers, because the toolbar may delete its button before this screen
    // goes.
    m_refreshButtons.append(button);
    // Gives the new button its title and enabled state at once, without waiting for the next
    // change of the view model.
    refreshRefreshButtons();
    return button;
}

void TasksView::refreshRefreshButtons()
{
    if (!m_viewModel)
        return;
    const bool loading = m_viewModel->isLoading();
    const QString title = (loading ? refreshingTitle : refreshTitle).toString();
    // Entries whose button has been deleted are now null. Removing them first lets the loop use
    // each pointer without a test.
    m_refreshButtons.removeAll(nullptr);
    for (const QPointer<QToolButton> &button : std::as_const(m_refreshButtons)) {
        button->setText(title);
        button->setToolTip(title);
        button->setAccessibleName(title);
        // Disabled during a load of the detail as well, although the title changes only for a load
        // of the list.
        button->setEnabled(!loading && !m_viewModel->isDetailLoading());
    }
}

// ---- layout

void TasksView::applyLayout()
{
    const CorvaneLayoutMetrics layout = metrics();
    const bool wide = width() >= layout.wideLayoutWidth();
    // True for the first layout and whenever the width crosses the limit. Resizing within one
    // layout is not a switch.
    const bool switched = !m_hasLaidOut || wide != m_isWide;
    m_isWide = wide;
    m_hasLaidOut = true;
    // The screen has no layout of its own, so the splitter is fitted to it by hand on each pass.
    m_splitter->setGeometry(rect());

    if (wide) {
        m_listColumn->setMinimumWidth(CorvaneSpacing::pixels(layout.contentColumnMinWidth()));
        m_listColumn->setMaximumWidth(CorvaneSpacing::pixels(layout.contentColumnMaxWidth()));
        m_detailPane->setMinimumWidth(CorvaneSpacing::pixels(layout.detailColumnMinWidth()));
        m_listColumn->show();
        m_detailPane->show();
        if (switched) {
            // The stored width is applied on a switch only. Applied on each resize, it would undo
            // where the user has dragged the handle.
            const int list = CorvaneSpacing::pixels(idealListWidth());
            // The pane gets what is left. With a width of 1000, a list of 300 and a handle of 1,
            // that is 699, and never less than zero.
            m_splitter->setSizes({list, std::max(0, width() - list - m_splitter->handleWidth())});
        }
    } else {
        // The limits of the wide layout are lifted, so that the one visible column can fill a
        // narrow screen.
        m_listColumn->setMinimumWidth(0);
        m_listColumn->setMaximumWidth(QWIDGETSIZE_MAX);
        m_detailPane->setMinimumWidth(0);
        // The two conditions are opposites, so exactly one column is shown: the pane with a
        // selection, the list without.
        m_listColumn->setVisible(!m_selection.has_value());
        m_detailPane->setVisible(m_selection.has_value());
    }
    // Whether the pane gets a way back depends on the layout, so its inputs are made again after a
    // switch, with m_isWide already set above.
    if (switched)
        refreshDetail();
}

void TasksView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyLayout();
    // After the columns have their new geometry, because the place of the notices depends on where
    // the controls are now.
    layoutNoticeOverlay();
}

void TasksView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The keyboard starts in the list, where the arrows move the selection.
    if (!isAncestorOf(QApplication::focusWidget()))
        m_listView->setFocus(Qt::OtherFocusReason);
    applyLayout();
    updatePollingRegistration();
    // The screen is visible by now, so the first load that startKeyedLoadIfNeeded() held back
    // while it was hidden can start.
    startKeyedLoadIfNeeded();
}

} // namespace corvane
