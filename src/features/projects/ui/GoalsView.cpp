#include "features/projects/ui/GoalsView.h"

#include "app/model/AppModel.h"
#include "ui/kit/CorvaneLayoutMetrics.h"
#include "context/RepositoryContext.h"
#include "context/WorkspaceContext.h"
#include "core/NativeActionMessageMapper.h"
#include "features/projects/GoalsViewModel.h"
#include "features/projects/ui/GoalAddIdeaSheet.h"
#include "features/projects/ui/GoalCreateSheet.h"
#include "features/projects/ui/GoalDetailHost.h"
#include "features/projects/ui/GoalRow.h"
#include "ui/widgets/SegmentedPicker.h"
#include "features/projects/ui/private/GoalViewParts.h"
#include "ui/widgets/AdaptiveCreationSheet.h"
#include "ui/widgets/InWindowCreationModal.h"
#include "ui/kit/ConfirmationDialog.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ProminentButton.h"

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
        return goal.status != GoalStatus::completed;
    case GoalFilter::completed:
        return goal.status == GoalStatus::completed;
    }
    return true;
}

QString segmentTitle(GoalFilter filter, const QList<GoalDTO> &goals)
{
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

// In points times the scale.
constexpr double headerSide = 18;
constexpr double filterBottom = 10;

QCoro::Task<void> loadThrough(QPointer<GoalsViewModel> viewModel, std::optional<QString> repositoryId)
{
    if (viewModel)
        co_await viewModel->load(std::move(repositoryId));
}

QCoro::Task<void> selectThrough(QPointer<GoalsViewModel> viewModel, std::optional<QString> goalID)
{
    if (viewModel)
        co_await viewModel->select(std::move(goalID));
}

QCoro::Task<void> createThrough(QPointer<GoalsView> screen, QPointer<GoalsViewModel> viewModel,
                                GoalCreateRequest request)
{
    if (!screen || !viewModel)
        co_return;
    try {
        co_await viewModel->createGoal(std::move(request));
    } catch (...) {
        if (screen)
            screen->setActionError(NativeActionMessageMapper::message(std::current_exception(),
                                                                      GoalsView::createFallback.toString()));
        co_return;
    }
    if (screen)
        screen->setCreatePresented(false);
}

QCoro::Task<void> addIdeaThrough(QPointer<GoalsView> screen, QPointer<GoalsViewModel> viewModel,
                                 GoalIdeaCreateRequest request)
{
    if (!screen || !viewModel)
        co_return;
    try {
        co_await viewModel->addIdea(std::move(request));
    } catch (...) {
        if (screen)
            screen->setActionError(NativeActionMessageMapper::message(std::current_exception(),
                                                                      GoalsView::addIdeaFallback.toString()));
        co_return;
    }
    if (screen)
        screen->setAddIdeaPresented(false);
}

QCoro::Task<void> deleteThrough(QPointer<GoalsView> screen, QPointer<GoalsViewModel> viewModel)
{
    if (!viewModel)
        co_return;
    try {
        co_await viewModel->deleteGoal();
    } catch (...) {
        if (screen)
            screen->setActionError(NativeActionMessageMapper::message(std::current_exception(),
                                                                      GoalsView::deleteFallback.toString()));
    }
}

QCoro::Task<void> statusThrough(QPointer<GoalsView> screen, GoalStatus status)
{
    if (screen)
        co_await screen->changeStatus(status);
}

} // namespace

GoalsView::GoalsView(AppModel &appModel, GoalsViewModel &viewModel, std::function<void(QString taskID)> onOpenTask,
                     std::function<void(QString ideaID)> onOpenIdea, std::function<void(QString goalID)> onAddTask,
                     QWidget *parent)
    : QWidget(parent),
      m_appModel(appModel),
      m_viewModel(&viewModel),
      m_onOpenTask(std::move(onOpenTask)),
      m_onOpenIdea(std::move(onOpenIdea)),
      m_onAddTask(std::move(onAddTask))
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
    m_frame->addHeaderRow(makeFilterRow());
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
    connect(m_frame, &ListDetailScreen::selectionActivated, this,
            [this](const std::optional<QString> &goalID) { setSelection(goalID); });

    connect(&viewModel, &GoalsViewModel::changed, this, &GoalsView::onModelChanged);
    connect(&viewModel, &GoalsViewModel::goalsChanged, this, &GoalsView::rebuildRows);
    connect(&viewModel, &GoalsViewModel::selectedGoalIDChanged, this, &GoalsView::onModelSelectionChanged);
    m_frame->setRefresh([this] { return refreshKey(); }, [this](CancellationToken cancellation) {
        AppModel::startDetached(runRefresh(std::move(cancellation)), QStringLiteral("GoalsView.refresh"));
    });
    connect(m_frame, &ListDetailScreen::appeared, this, &GoalsView::onModelChanged);
    connect(m_frame, &ListDetailScreen::disappeared, this, [this] {
        setActionError(std::nullopt);
        if (m_viewModel)
            m_viewModel->clearMessages();
    });
    connect(&m_appModel.repositoryContext(), &RepositoryContext::selectedRepositoryChanged, m_frame,
            &ListDetailScreen::refreshScopeChanged);
    connect(&m_appModel.workspaceContext(), &WorkspaceContext::selectedWorkspaceChanged, m_frame,
            &ListDetailScreen::refreshScopeChanged);
    connect(&m_appModel.repositoryContext(), &RepositoryContext::repositoriesChanged, m_detailHost,
            &GoalDetailHost::refresh);
    connect(&m_appModel, &AppModel::userProfileChanged, m_detailHost, &GoalDetailHost::refresh);
    rebuildRows();
    onModelChanged();
}

GoalsView::~GoalsView()
{
    // Closing the window hides the frame after this screen is gone.
    m_frame->disconnect(this);
    if (m_alert)
        delete m_alert;
    if (m_deleteConfirmation)
        delete m_deleteConfirmation;
}

GoalsViewModel *GoalsView::viewModel() const
{
    return m_viewModel;
}

QMessageBox *GoalsView::alert() const
{
    return m_alert;
}

ConfirmationDialog *GoalsView::deleteConfirmation() const
{
    return m_deleteConfirmation;
}

CorvaneLayoutMetrics GoalsView::layoutMetrics() const
{
    return CorvaneLayoutMetrics{.scale = m_appModel.contentZoom()};
}

std::optional<QString> GoalsView::repositoryId() const
{
    return m_appModel.repositoryContext().selectedRepositoryID();
}

QString GoalsView::refreshKey() const
{
    return m_appModel.workspaceContext().selectedWorkspaceID().value_or(QString()) + u':'
        + repositoryId().value_or(QStringLiteral("all"));
}

QWidget *GoalsView::makeFilterRow()
{
    const double scale = layoutMetrics().scale;
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(CorvaneSpacing::pixels(headerSide, scale), 0, CorvaneSpacing::pixels(headerSide, scale),
                               CorvaneSpacing::pixels(filterBottom, scale));
    QStringList titles;
    for (const GoalFilter filter : allGoalFilters)
        titles.append(goalFilter::segmentTitle(filter, {}));
    m_filterPicker = new SegmentedPicker(filterLabel.toString(), titles, scale, row);
    m_filterPicker->setObjectName(QStringLiteral("projectStatusFilter"));
    m_filterPicker->setLabelAbove(true);
    connect(m_filterPicker, &SegmentedPicker::activated, this,
            [this](int index) { setFilter(allGoalFilters.at(std::size_t(index))); });
    layout->addWidget(m_filterPicker);
    return row;
}

// ---- what the screen shows

GoalsView::ListContent GoalsView::listContent() const
{
    if (!m_viewModel)
        return ListContent::loading;
    return ListDetailScreen::listContentFor(m_viewModel->loadState(), m_viewModel->goals().isEmpty());
}

GoalCreateSheet *GoalsView::createSheet() const
{
    return m_isCreatePresented ? m_createSheet.data() : nullptr;
}

GoalAddIdeaSheet *GoalsView::addIdeaSheet() const
{
    return m_isAddIdeaPresented ? m_addIdeaSheet.data() : nullptr;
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
    m_frame->setRefreshing(m_viewModel->isLoading() && !m_viewModel->goals().isEmpty());
    QStringList titles;
    for (const GoalFilter filter : allGoalFilters)
        titles.append(goalFilter::segmentTitle(filter, m_viewModel->goals()));
    m_filterPicker->setTitles(titles);
    m_filterPicker->setCurrentIndex(int(m_filter));
    m_frame->setNotice(m_viewModel->noticeMessage());
}

void GoalsView::refreshList()
{
    if (!m_viewModel)
        return;
    const bool loading = m_viewModel->isLoading();
    m_frame->setListError(m_viewModel->errorMessage().value_or(listFailedText.toString()));
    m_frame->setRetryState(loading, !loading && !m_viewModel->isMutating());
    m_frame->setEmptyText(goalFilter::emptyTitle(m_filter));
    m_frame->setListContent(listContent());
}

void GoalsView::rebuildRows()
{
    if (!m_viewModel)
        return;
    m_listModel->setRecords(goalFilter::shown(m_filter, m_viewModel->goals()));
    m_frame->setSelectedID(m_selection);
    refreshList();
}

void GoalsView::refreshSheets()
{
    if (!m_viewModel)
        return;
    const bool mutating = m_viewModel->isMutating();
    if (m_createSheet)
        m_createSheet->setSubmitting(mutating);
    if (m_addIdeaSheet)
        m_addIdeaSheet->setSubmitting(mutating);
    // The add-idea sheet belongs to the detail it was opened on.
    if (m_isAddIdeaPresented && m_addIdeaModal && m_addIdeaModal->modal() && !m_viewModel->selectedGoalDetail())
        m_addIdeaModal->setModal(nullptr);
}

// ---- view state

void GoalsView::setSelection(const std::optional<QString> &goalID)
{
    if (m_selection == goalID)
        return;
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
    setDetailTab(GoalDetailTab::overview);
    setSelection(m_viewModel->selectedGoalID());
}

void GoalsView::setFilter(GoalFilter filter)
{
    if (m_filter == filter)
        return;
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
    Q_EMIT detailTabChanged(tab);
}

void GoalsView::setActionError(std::optional<QString> message)
{
    if (m_actionError == message)
        return;
    m_actionError = std::move(message);
    refreshAlert();
}

void GoalsView::refreshAlert()
{
    if (!m_actionError) {
        if (m_alert) {
            QMessageBox *alert = m_alert;
            m_alert = nullptr;
            alert->hide();
            alert->deleteLater();
        }
        return;
    }
    if (!m_alert) {
        auto *alert = new QMessageBox(QMessageBox::Warning, alertTitle.toString(), QString(), QMessageBox::NoButton,
                                      window());
        alert->setObjectName(QStringLiteral("projectActionAlert"));
        alert->setTextFormat(Qt::PlainText);
        alert->setWindowModality(Qt::WindowModal);
        QPushButton *ok = alert->addButton(okTitle.toString(), QMessageBox::AcceptRole);
        ok->setObjectName(QStringLiteral("alertOK"));
        alert->setDefaultButton(ok);
        // Any way out of the alert clears the message, so the same one can
        // be shown again later.
        connect(alert, &QMessageBox::finished, this, [this, alert] {
            if (m_alert == alert)
                setActionError(std::nullopt);
        });
        m_alert = alert;
        alert->setText(m_actionError->isEmpty() ? alertFallback.toString() : *m_actionError);
        alert->open();
        return;
    }
    m_alert->setText(m_actionError->isEmpty() ? alertFallback.toString() : *m_actionError);
}

void GoalsView::setCreatePresented(bool presented)
{
    if (m_isCreatePresented == presented)
        return;
    m_isCreatePresented = presented;
    if (presented)
        presentCreateSheet();
    else if (m_createModal)
        m_createModal->setPresented(false);
}

void GoalsView::presentCreateSheet()
{
    const QPointer<GoalsView> self(this);
    auto *sheet = new GoalCreateSheet(
        layoutMetrics(), repositoryId(), m_viewModel && m_viewModel->isMutating(),
        [self] { if (self) self->setCreatePresented(false); },
        [self](GoalCreateRequest request) {
            return createThrough(self, self ? self->m_viewModel : QPointer<GoalsViewModel>(), std::move(request));
        });
    m_createSheet = sheet;
    QWidget *sized = AdaptiveCreationSheetModifier(layoutMetrics()).apply(sheet);
    if (!m_createModal) {
        m_createModal = new InWindowCreationModal(false, [self] { if (self) self->setCreatePresented(false); }, sized,
                                                  *window());
        m_createModal->setObjectName(QStringLiteral("newProjectModal"));
    } else {
        m_createModal->setModal(sized);
    }
    m_createModal->setPresented(true);
}

void GoalsView::setAddIdeaPresented(bool presented)
{
    if (m_isAddIdeaPresented == presented)
        return;
    m_isAddIdeaPresented = presented;
    if (presented)
        presentAddIdeaSheet();
    else if (m_addIdeaModal)
        m_addIdeaModal->setPresented(false);
}

void GoalsView::presentAddIdeaSheet()
{
    const QPointer<GoalsView> self(this);
    QWidget *sized = nullptr;
    if (m_viewModel && m_viewModel->selectedGoalDetail()) {
        const std::optional<RepositoryDTO> &repository = m_appModel.repositoryContext().selectedRepository();
        auto *sheet = new GoalAddIdeaSheet(
            layoutMetrics(), *m_viewModel->selectedGoalDetail(), repositoryId().value_or(QString()),
            repository ? repository->fullName : QString(), m_viewModel->isMutating(),
            [self] { if (self) self->setAddIdeaPresented(false); },
            [self](GoalIdeaCreateRequest request) {
                return addIdeaThrough(self, self ? self->m_viewModel : QPointer<GoalsViewModel>(), std::move(request));
            });
        m_addIdeaSheet = sheet;
        sized = AdaptiveCreationSheetModifier(layoutMetrics()).apply(sheet);
    }
    if (!m_addIdeaModal) {
        m_addIdeaModal = new InWindowCreationModal(false, [self] { if (self) self->setAddIdeaPresented(false); },
                                                   sized, *window());
        m_addIdeaModal->setObjectName(QStringLiteral("addIdeaModal"));
    } else {
        m_addIdeaModal->setModal(sized);
    }
    m_addIdeaModal->setPresented(true);
}

void GoalsView::setDeleteConfirmationPresented(bool presented)
{
    if (m_isDeleteConfirmationPresented == presented)
        return;
    m_isDeleteConfirmationPresented = presented;
    if (presented) {
        presentDeleteConfirmation();
    } else if (m_deleteConfirmation) {
        ConfirmationDialog *box = m_deleteConfirmation;
        m_deleteConfirmation = nullptr;
        box->hide();
        box->deleteLater();
    }
}

void GoalsView::presentDeleteConfirmation()
{
    auto *box = new ConfirmationDialog(deleteQuestion.toString(), deleteMessage.toString(), deleteTitle.toString(),
                                       layoutMetrics().scale, window());
    box->setObjectName(QStringLiteral("deleteProjectConfirmation"));
    box->actionButton()->setObjectName(QStringLiteral("confirmDeleteProject"));
    box->cancelButton()->setObjectName(QStringLiteral("cancelDeleteProject"));
    connect(box, &ConfirmationDialog::confirmed, this, &GoalsView::startDelete);
    connect(box, &QDialog::finished, this, [this, box] {
        if (m_deleteConfirmation == box)
            setDeleteConfirmationPresented(false);
    });
    m_deleteConfirmation = box;
    box->open();
}

// ---- actions

void GoalsView::startNewProject()
{
    setActionError(std::nullopt);
    setCreatePresented(true);
}

void GoalsView::startAddIdea()
{
    if (!repositoryId()) {
        setActionError(selectRepositoryFirst.toString());
        return;
    }
    setActionError(std::nullopt);
    setAddIdeaPresented(true);
}

void GoalsView::startStatusChange(GoalStatus status)
{
    AppModel::startDetached(statusThrough(QPointer(this), status), QStringLiteral("GoalsView.statusChange"));
}

QCoro::Task<void> GoalsView::changeStatus(GoalStatus status)
{
    const QPointer<GoalsView> self(this);
    const QPointer<GoalsViewModel> viewModel = m_viewModel;
    if (!viewModel)
        co_return;
    try {
        co_await viewModel->updateStatus(status);
    } catch (...) {
        if (self)
            self->setActionError(
                NativeActionMessageMapper::message(std::current_exception(), statusFallback.toString()));
    }
}

void GoalsView::startDelete()
{
    AppModel::startDetached(deleteThrough(QPointer(this), m_viewModel), QStringLiteral("GoalsView.delete"));
}

void GoalsView::startRetry()
{
    AppModel::startDetached(loadThrough(m_viewModel, repositoryId()), QStringLiteral("GoalsView.retry"));
}

void GoalsView::startSelect(std::optional<QString> goalID)
{
    AppModel::startDetached(selectThrough(m_viewModel, std::move(goalID)), QStringLiteral("GoalsView.select"));
}

void GoalsView::openTask(const QString &taskID) const
{
    if (m_onOpenTask)
        m_onOpenTask(taskID);
}

void GoalsView::openIdea(const QString &ideaID) const
{
    if (m_onOpenIdea)
        m_onOpenIdea(ideaID);
}

void GoalsView::addTask(const QString &goalID) const
{
    if (m_onAddTask)
        m_onAddTask(goalID);
}

// ---- the refresh run

QCoro::Task<void> GoalsView::runRefresh(CancellationToken cancellation)
{
    const QPointer<GoalsView> self(this);
    const QPointer<GoalsViewModel> viewModel = m_viewModel;
    if (!viewModel || cancellation.isCancelled())
        co_return;
    setSelection(viewModel->selectedGoalID());
    co_await viewModel->refreshIfStale(repositoryId());
    if (!self || !viewModel || cancellation.isCancelled())
        co_return;
    setSelection(viewModel->selectedGoalID());
}

} // namespace corvane
