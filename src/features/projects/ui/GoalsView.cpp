/*
 * Joins the project view model to a list-and-detail screen with a filter, two sheets, an alert and
 * a delete confirmation. Model signals run refresh methods that copy its state into the widgets;
 * user actions go the other way as detached coroutines, and failed changes come back through
 * setActionError. The selection is held both here and in the model, and setSelection ends the
 * exchange between them by ignoring an id it already has. The view and the model can each
 * disappear while work is pending, so pointers are guarded and tested before use and again after
 * an await.
 */
#include "features/projects/ui/GoalsView.h"

#include "context/RepositoryContext.h"
#include "features/projects/GoalsViewModel.h"
#include "features/projects/ui/GoalAddIdeaSheet.h"
#include "features/projects/ui/GoalCreateSheet.h"
#include "features/projects/ui/GoalDetailHost.h"
#include "features/projects/ui/GoalRow.h"
#include "features/projects/ui/private/GoalViewParts.h"
#include "platform/DetachedTask.h"
#include "platform/SystemLog.h"
#include "ui/kit/CorvaneLayoutMetrics.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ProminentButton.h"
#include "ui/widgets/ActionAlert.h"
#include "ui/widgets/AdaptiveCreationSheet.h"
#include "ui/widgets/DeleteConfirmation.h"
#include "ui/widgets/InWindowCreationModal.h"
#include "ui/widgets/ModalSheetPresenter.h"
#include "ui/widgets/ScreenActions.h"
#include "ui/widgets/ScreenContext.h"
#include "ui/widgets/SegmentedPicker.h"

#include <QHBoxLayout>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace corvane {

// ---- the filter

namespace goalFilter {

QString title(GoalFilter filter)
{
    // There is no default case, so a compiler can warn when a filter is added without a title. The
    // return after the switch serves only values outside the enumeration.
    switch (filter) {
    case GoalFilter::all:
        return QStringLiteral("All");
    case GoalFilter::active:
        return QStringLiteral("Active");
    case GoalFilter::completed:
        return QStringLiteral("Completed");
    }
    return {};
}

bool passes(GoalFilter filter, const GoalDTO &goal)
{
    switch (filter) {
    case GoalFilter::all:
        return true;
    case GoalFilter::active:
        // Active means not completed, so paused projects pass too. One active, one paused and one
        // completed project count as 3 under all, 2 under active and 1 under completed.
        return goal.status != GoalStatus::completed;
    case GoalFilter::completed:
        return goal.status == GoalStatus::completed;
    }
    return true;
}

QString segmentTitle(GoalFilter filter, const QList<GoalDTO> &goals)
{
    // Counts over the list it is given, whichever filter is chosen, so each segment can show its
    // own number, as in "Active 2".
    const auto count = std::count_if(goals.begin(), goals.end(), [&](const GoalDTO &g) { return passes(filter, g); });
    return title(filter) + u' ' + QString::number(count);
}

QString emptyTitle(GoalFilter filter)
{
    switch (filter) {
    case GoalFilter::all:
        return QStringLiteral("No projects yet");
    case GoalFilter::active:
        return QStringLiteral("No active projects");
    case GoalFilter::completed:
        return QStringLiteral("No completed projects");
    }
    return {};
}

QList<GoalDTO> shown(GoalFilter filter, const QList<GoalDTO> &goals)
{
    QList<GoalDTO> ordered;
    // One pass per status puts active projects first, then paused, then completed, and keeps the
    // given order within each. A completed, B active, C paused and D active come out as B, D, C,
    // A. A status missing from this list would never be shown, so a new one has to be added here.
    for (const GoalStatus status : {GoalStatus::active, GoalStatus::paused, GoalStatus::completed}) {
        for (const GoalDTO &goal : goals) {
            if (goal.status == status && passes(filter, goal))
                ordered.append(goal);
        }
    }
    return ordered;
}

} // namespace goalFilter

namespace {

// Where a failure of the screen's detached work is written.
const Logger &screenLogger()
{
    // Created on first use and kept for the life of the program.
    static const Logger instance(QStringLiteral("com.corvane.Corvane"), QStringLiteral("projects"));
    return instance;
}

// In points times the scale.
constexpr double headerSide = 18;
constexpr double filterBottom = 10;

// The arguments are taken by value because they have to live in the coroutine's frame across the
// await; references to the caller's objects could dangle by then.
QCoro::Task<void> createThrough(QPointer<GoalsView> screen, QPointer<GoalsViewModel> viewModel,
                                GoalCreateRequest request)
{
    if (!screen || !viewModel)
        co_return;
    const std::optional<QString> failure =
        co_await actionFailure(viewModel->createGoal(std::move(request)), GoalsView::createFallback.toString());
    // The screen may have been closed while the request ran, so it is tested again before it is
    // touched.
    if (!screen)
        co_return;
    // A failure leaves the sheet open with what was typed and raises the alert; only success
    // closes it.
    if (failure)
        screen->setActionError(failure);
    else
        screen->setCreatePresented(false);
}

// Runs the same course as createThrough, for the idea sheet: closed on success, left open under
// the alert on failure.
QCoro::Task<void> addIdeaThrough(QPointer<GoalsView> screen, QPointer<GoalsViewModel> viewModel,
                                 GoalIdeaCreateRequest request)
{
    if (!screen || !viewModel)
        co_return;
    const std::optional<QString> failure =
        co_await actionFailure(viewModel->addIdea(std::move(request)), GoalsView::addIdeaFallback.toString());
    if (!screen)
        co_return;
    if (failure)
        screen->setActionError(failure);
    else
        screen->setAddIdeaPresented(false);
}

QCoro::Task<void> deleteThrough(QPointer<GoalsView> screen, QPointer<GoalsViewModel> viewModel)
{
    // Only the model is needed to delete. The screen matters just for reporting a failure, so the
    // request goes ahead without it.
    if (!viewModel)
        co_return;
    const std::optional<QString> failure =
        co_await actionFailure(viewModel->deleteGoal(), GoalsView::deleteFallback.toString());
    if (screen && failure)
        screen->setActionError(failure);
}

} // namespace

GoalsView::GoalsView(ScreenContext &context, GoalsViewModel &viewModel, GoalsViewCallbacks callbacks, QWidget *parent)
    : QWidget(parent), m_context(context), m_viewModel(&viewModel), m_callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("goalsView"));
    const double scale = layoutMetrics().scale;
    m_frame = new ListDetailScreen(
        {
            .objectName = QStringLiteral("goalsFrame"),
            .listColumnName = QStringLiteral("goalsListColumn"),
            .listViewName = QStringLiteral("goalsList"),
            .title = titleText.toString(),
            .refreshHelp = refreshingHelp.toString(),
            .primaryTitle = newProjectTitle.toString(),
            .primarySymbol = QStringLiteral("plus"),
            .primaryName = QStringLiteral("newProject"),
            .loadingText = loadingText.toString(),
            .retryName = QStringLiteral("retryProjects"),
            .emptyPlacement = ListDetailScreen::Placement::top,
            .idRole = ListModel::idRole,
        },
        scale, this);
    // This also creates m_filterPicker, which refreshHeader and setFilter use without a null test,
    // so it has to come before either can run.
    m_frame->addHeaderRow(makeFilterRow());
    // The delegate paints the rows itself, so the model is also given accessibleText to put each
    // row into words.
    m_listModel = new ListModel([](const GoalDTO &goal) { return goal.name; }, &goalRow::accessibleText, this);
    m_frame->setModel(m_listModel, new GoalRowDelegate(scale, m_frame->listView()));
    m_detailHost = new GoalDetailHost(*this);
    m_frame->setDetail(m_detailHost);
    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(m_frame);
    connect(m_frame, &ListDetailScreen::primaryClicked, this, &GoalsView::startNewProject);
    connect(m_frame, &ListDetailScreen::retryClicked, this, &GoalsView::startRetry);
    // A click takes the same way as a selection made by the model, so both end in one place.
    connect(m_frame, &ListDetailScreen::selectionActivated, this,
            [this](const std::optional<QString> &goalID) { setSelection(goalID); });

    // changed refreshes everything around the rows, while the rows themselves are rebuilt on
    // goalsChanged only. A change of loading or mutating state thus leaves the list's records
    // alone.
    connect(&viewModel, &GoalsViewModel::changed, this, &GoalsView::onModelChanged);
    connect(&viewModel, &GoalsViewModel::goalsChanged, this, &GoalsView::rebuildRows);
    connect(&viewModel, &GoalsViewModel::selectedGoalIDChanged, this, &GoalsView::onModelSelectionChanged);
    // The token belongs to one refresh run; runRefresh tests it before it starts and again after
    // waiting.
    m_frame->setScopedRefresh(m_context, [this](CancellationToken cancellation) {
        startDetached(runRefresh(std::move(cancellation)), QStringLiteral("GoalsView.refresh"), screenLogger());
    });
    connect(m_frame, &ListDetailScreen::appeared, this, &GoalsView::onModelChanged);
    // Leaving the screen drops its error and the model's messages, so old ones do not greet the
    // user on return.
    connect(m_frame, &ListDetailScreen::disappeared, this, [this] {
        setActionError(std::nullopt);
        if (m_viewModel)
            m_viewModel->clearMessages();
    });
    // The detail host is the receiver, so the connection ends with it.
    connect(&m_context.repositoryContext(), &RepositoryContext::repositoriesChanged, m_detailHost,
            &GoalDetailHost::refresh);

    m_alert = new ActionAlert({.title = alertTitle.toString(),
                               .fallback = alertFallback.toString(),
                               .okTitle = okTitle.toString(),
                               .objectName = QStringLiteral("projectActionAlert")},
                              *this);
    m_deleteConfirmation = new DeleteConfirmation({.question = deleteQuestion.toString(),
                                                   .message = deleteMessage.toString(),
                                                   .actionTitle = deleteTitle.toString(),
                                                   .busyTitle = {},
                                                   .objectName = QStringLiteral("deleteProjectConfirmation"),
                                                   .actionName = QStringLiteral("confirmDeleteProject"),
                                                   .cancelName = QStringLiteral("cancelDeleteProject")},
                                                  m_context, [this] { startDelete(); }, *this);
    // The presenters get functions rather than finished sheets, so a sheet takes the repository,
    // the detail and the mutating state of the moment it is made.
    m_create = new ModalSheetPresenter(QStringLiteral("newProjectModal"), [this] { return makeCreateSheet(); }, *this);
    m_addIdea = new ModalSheetPresenter(QStringLiteral("addIdeaModal"), [this] { return makeAddIdeaSheet(); }, *this);
    // Last in the constructor, because these calls reach the picker, the list model, the detail
    // host and the add-idea presenter. They show what the model already holds, without waiting for
    // its first signal.
    rebuildRows();
    onModelChanged();
}

GoalsViewModel *GoalsView::viewModel() const
{
    return m_viewModel;
}

QMessageBox *GoalsView::alert() const
{
    return m_alert->box();
}

ConfirmationDialog *GoalsView::deleteConfirmation() const
{
    return m_deleteConfirmation->dialog();
}

InWindowCreationModal *GoalsView::createModal() const
{
    return m_create->modal();
}

InWindowCreationModal *GoalsView::addIdeaModal() const
{
    return m_addIdea->modal();
}

CorvaneLayoutMetrics GoalsView::layoutMetrics() const
{
    return m_context.layoutMetrics();
}

std::optional<QString> GoalsView::currentUserID() const
{
    // Without a callback the user counts as unknown.
    return m_callbacks.currentUserID ? m_callbacks.currentUserID() : std::nullopt;
}

void GoalsView::refreshDetail()
{
    m_detailHost->refresh();
}

std::optional<QString> GoalsView::repositoryId() const
{
    return m_context.repositoryContext().selectedRepositoryID();
}

QString GoalsView::refreshKey() const
{
    return ListDetailScreen::scopeKey(m_context);
}

QWidget *GoalsView::makeFilterRow()
{
    const double scale = layoutMetrics().scale;
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(CorvaneSpacing::pixels(headerSide, scale), 0, CorvaneSpacing::pixels(headerSide, scale),
                               CorvaneSpacing::pixels(filterBottom, scale));
    QStringList titles;
    // Starts with counts of zero, "All 0" and so on; refreshHeader puts in the real ones.
    for (const GoalFilter filter : allGoalFilters)
        titles.append(goalFilter::segmentTitle(filter, {}));
    m_filterPicker = new SegmentedPicker(filterLabel.toString(), titles, scale, row);
    m_filterPicker->setObjectName(QStringLiteral("projectStatusFilter"));
    m_filterPicker->setLabelAbove(true);
    // The index is a position in allGoalFilters, from which the titles were made in the same
    // order.
    connect(m_filterPicker, &SegmentedPicker::activated, this,
            [this](int index) { setFilter(allGoalFilters.at(std::size_t(index))); });
    layout->addWidget(m_filterPicker);
    return row;
}

// ---- what the screen shows

GoalsView::ListContent GoalsView::listContent() const
{
    // Without a model there is nothing to report, and the list stays in its loading state.
    if (!m_viewModel)
        return ListContent::loading;
    return ListDetailScreen::listContentFor(m_viewModel->loadState(), m_viewModel->goals().isEmpty());
}

GoalCreateSheet *GoalsView::createSheet() const
{
    // Gives the sheet only while it is both presented and alive, so a caller does not get one that
    // has been dismissed but not yet deleted.
    return isCreatePresented() ? m_createSheet.data() : nullptr;
}

GoalAddIdeaSheet *GoalsView::addIdeaSheet() const
{
    return isAddIdeaPresented() ? m_addIdeaSheet.data() : nullptr;
}

// ---- rendering

void GoalsView::onModelChanged()
{
    refreshHeader();
    refreshList();
    refreshSheets();
    m_detailHost->refresh();
}

void GoalsView::refreshHeader()
{
    if (!m_viewModel)
        return;
    // The refreshing sign is for reloading a list that already has projects. A first load has none
    // yet and is shown by the list area itself.
    m_frame->setRefreshing(m_viewModel->isLoading() && !m_viewModel->goals().isEmpty());
    QStringList titles;
    for (const GoalFilter filter : allGoalFilters)
        titles.append(goalFilter::segmentTitle(filter, m_viewModel->goals()));
    m_filterPicker->setTitles(titles);
    // The filter's numeric value is used as the segment's position, so the enumerators have to
    // stay in the order of allGoalFilters.
    m_filterPicker->setCurrentIndex(int(m_filter));
    m_frame->setNotice(m_viewModel->noticeMessage());
}

void GoalsView::refreshList()
{
    if (!m_viewModel)
        return;
    const bool loading = m_viewModel->isLoading();
    // The texts and the retry state are put in place before setListContent chooses what to show,
    // so a state does not appear with the words of an earlier one.
    m_frame->setListError(m_viewModel->errorMessage().value_or(listFailedText.toString()));
    // Retry is open only while the model is neither loading nor carrying out a change.
    m_frame->setRetryState(loading, !loading && !m_viewModel->isMutating());
    m_frame->setEmptyText(goalFilter::emptyTitle(m_filter));
    m_frame->setListContent(listContent());
}

void GoalsView::rebuildRows()
{
    if (!m_viewModel)
        return;
    // The records go in before the selection is set, so that the id is looked up among the new
    // rows. m_selection itself is not changed here, even when the filter leaves its project out.
    m_listModel->setRecords(goalFilter::shown(m_filter, m_viewModel->goals()));
    m_frame->setSelectedID(m_selection);
    // Needed after a change of filter too, since the text for an empty list depends on it.
    refreshList();
}

void GoalsView::refreshSheets()
{
    if (!m_viewModel)
        return;
    // The model has one flag for all its changes, so a delete or a status change under way also
    // marks an open sheet as submitting.
    const bool mutating = m_viewModel->isMutating();
    if (m_createSheet)
        m_createSheet->setSubmitting(mutating);
    if (m_addIdeaSheet)
        m_addIdeaSheet->setSubmitting(mutating);
    // The add-idea sheet belongs to the detail it was opened on.
    if (isAddIdeaPresented() && addIdeaModal() && addIdeaModal()->modal() && !m_viewModel->selectedGoalDetail())
        addIdeaModal()->setModal(nullptr);
}

// ---- view state

void GoalsView::setSelection(const std::optional<QString> &goalID)
{
    if (m_selection == goalID)
        return;
    // Stored before the frame and the model are told, so if either reports the same id back, the
    // test above ends the round.
    m_selection = goalID;
    m_frame->setSelectedID(goalID);
    // The model answers a selection it already holds without a change, so
    // this never comes back here.
    startSelect(goalID);
}

void GoalsView::onModelSelectionChanged()
{
    if (!m_viewModel)
        return;
    // The tab is reset before the selection is passed on, so another project opens on its
    // overview. After a click the id is already stored here, and the call below returns at once;
    // it does its work when the model picked the project itself.
    setDetailTab(GoalDetailTab::overview);
    setSelection(m_viewModel->selectedGoalID());
}

void GoalsView::setFilter(GoalFilter filter)
{
    if (m_filter == filter)
        return;
    // Stored before the picker is moved, so a report from the picker about the same filter would
    // stop at the test above.
    m_filter = filter;
    m_filterPicker->setCurrentIndex(int(filter));
    rebuildRows();
}

void GoalsView::setDetailTab(GoalDetailTab tab)
{
    if (m_detailTab == tab)
        return;
    m_detailTab = tab;
    m_detailHost->refresh();
    // Sent after the detail has been refreshed, so listeners find the new tab already in place.
    Q_EMIT detailTabChanged(tab);
}

const std::optional<QString> &GoalsView::actionError() const
{
    return m_alert->message();
}

void GoalsView::setActionError(std::optional<QString> message)
{
    m_alert->setMessage(std::move(message));
}

bool GoalsView::isCreatePresented() const
{
    return m_create->isPresented();
}

void GoalsView::setCreatePresented(bool presented)
{
    m_create->setPresented(presented);
}

QWidget *GoalsView::makeCreateSheet()
{
    // The sheet's callbacks hold a guarded pointer instead of this, since they may be called after
    // the view is gone.
    const QPointer<GoalsView> self(this);
    auto *sheet = new GoalCreateSheet(
        layoutMetrics(), repositoryId(), m_viewModel && m_viewModel->isMutating(),
        [self] { if (self) self->setCreatePresented(false); },
        [self](GoalCreateRequest request) {
            // With the view gone both pointers are null, and createThrough returns without sending
            // anything.
            return createThrough(self, self ? self->m_viewModel : QPointer<GoalsViewModel>(), std::move(request));
        });
    // Kept so that refreshSheets can pass on the submitting state while the sheet is open.
    m_createSheet = sheet;
    return AdaptiveCreationSheetModifier(layoutMetrics()).apply(sheet);
}

bool GoalsView::isAddIdeaPresented() const
{
    return m_addIdea->isPresented();
}

void GoalsView::setAddIdeaPresented(bool presented)
{
    m_addIdea->setPresented(presented);
}

QWidget *GoalsView::makeAddIdeaSheet()
{
    // An idea is added to the project in the detail, so without a loaded detail no sheet is made.
    if (!m_viewModel || !m_viewModel->selectedGoalDetail())
        return nullptr;
    const QPointer<GoalsView> self(this);
    // Its name is only shown if the record is there; otherwise the sheet gets an empty string. The
    // id is read separately and falls back in the same way.
    const std::optional<RepositoryDTO> &repository = m_context.repositoryContext().selectedRepository();
    auto *sheet = new GoalAddIdeaSheet(
        layoutMetrics(), *m_viewModel->selectedGoalDetail(), repositoryId().value_or(QString()),
        repository ? repository->fullName : QString(), m_viewModel->isMutating(),
        [self] { if (self) self->setAddIdeaPresented(false); },
        [self](GoalIdeaCreateRequest request) {
            return addIdeaThrough(self, self ? self->m_viewModel : QPointer<GoalsViewModel>(), std::move(request));
        });
    m_addIdeaSheet = sheet;
    return AdaptiveCreationSheetModifier(layoutMetrics()).apply(sheet);
}

bool GoalsView::isDeleteConfirmationPresented() const
{
    return m_deleteConfirmation->isPresented();
}

void GoalsView::setDeleteConfirmationPresented(bool presented)
{
    m_deleteConfirmation->setPresented(presented);
}

// ---- actions

void GoalsView::startNewProject()
{
    // An error left from an earlier attempt is cleared first, so it does not stand over the new
    // sheet.
    setActionError(std::nullopt);
    setCreatePresented(true);
}

void GoalsView::startAddIdea()
{
    // An idea needs a selected repository, so without one the alert says so and the sheet stays
    // closed. Creating a project has no such condition and passes the repository on as optional.
    if (!repositoryId()) {
        setActionError(selectRepositoryFirst.toString());
        return;
    }
    setActionError(std::nullopt);
    setAddIdeaPresented(true);
}

void GoalsView::startStatusChange(GoalStatus status)
{
    startDetached(whileAlive(QPointer(this), &GoalsView::changeStatus, status), QStringLiteral("GoalsView.statusChange"),
                  screenLogger());
}

QCoro::Task<void> GoalsView::changeStatus(GoalStatus status)
{
    // The view may be destroyed during the await, after which no member can be used. These local
    // copies live in the coroutine's frame: one keeps the model in reach, the other tells whether
    // the view is still there.
    const QPointer<GoalsView> self(this);
    const QPointer<GoalsViewModel> viewModel = m_viewModel;
    if (!viewModel)
        co_return;
    const std::optional<QString> failure = co_await actionFailure(viewModel->updateStatus(status), statusFallback.toString());
    if (self && failure)
        self->setActionError(failure);
}

void GoalsView::startDelete()
{
    startDetached(deleteThrough(QPointer(this), m_viewModel), QStringLiteral("GoalsView.delete"), screenLogger());
}

void GoalsView::startRetry()
{
    // The repository is read at the moment of the click and travels with the task, so a later
    // change of repository does not alter this load.
    startDetached(whileAlive(m_viewModel, &GoalsViewModel::load, repositoryId()), QStringLiteral("GoalsView.retry"),
                  screenLogger());
}

void GoalsView::startSelect(std::optional<QString> goalID)
{
    // The caller does not wait: m_selection is already set, and the detail follows when the model
    // sends its signals.
    startDetached(whileAlive(m_viewModel, &GoalsViewModel::select, std::move(goalID)), QStringLiteral("GoalsView.select"),
                  screenLogger());
}

void GoalsView::openTask(const QString &taskID) const
{
    // The callbacks are optional, here and in the two methods below; without one the action does
    // nothing.
    if (m_callbacks.onOpenTask)
        m_callbacks.onOpenTask(taskID);
}

void GoalsView::openIdea(const QString &ideaID) const
{
    if (m_callbacks.onOpenIdea)
        m_callbacks.onOpenIdea(ideaID);
}

void GoalsView::addTask(const QString &goalID) const
{
    if (m_callbacks.onAddTask)
        m_callbacks.onAddTask(goalID);
}

// ---- the refresh run

QCoro::Task<void> GoalsView::runRefresh(CancellationToken cancellation)
{
    const QPointer<GoalsView> self(this);
    const QPointer<GoalsViewModel> viewModel = m_viewModel;
    if (!viewModel || cancellation.isCancelled())
        co_return;
    // Takes over the model's selection before waiting, so the list marks the right project while
    // the refresh runs.
    setSelection(viewModel->selectedGoalID());
    co_await viewModel->refreshIfStale(repositoryId());
    // Any of three things may have happened in the meantime: the view closed, the model went away,
    // or the run was cancelled. A cancelled run must not go on to set the selection, which by then
    // may belong to a newer one.
    if (!self || !viewModel || cancellation.isCancelled())
        co_return;
    // Read again because the refresh may have changed what the model has selected. If it did not,
    // setSelection returns at once.
    setSelection(viewModel->selectedGoalID());
}

} // namespace corvane
