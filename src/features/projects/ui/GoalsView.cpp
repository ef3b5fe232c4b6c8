#include "features/projects/ui/GoalsView.h"

#include "app/model/AppModel.h"
#include "context/RepositoryContext.h"
#include "context/WorkspaceContext.h"
#include "core/NativeActionMessageMapper.h"
#include "features/projects/GoalsViewModel.h"
#include "features/projects/ui/GoalAddIdeaSheet.h"
#include "features/projects/ui/GoalCreateSheet.h"
#include "features/projects/ui/GoalDetailHost.h"
#include "features/projects/ui/GoalRow.h"
#include "features/widgets/ui/SegmentedPicker.h"
#include "features/projects/ui/private/GoalViewParts.h"
#include "features/widgets/ui/AdaptiveCreationSheet.h"
#include "features/widgets/ui/InWindowCreationModal.h"
#include "ui/kit/ColumnSplitter.h"
#include "ui/kit/ConfirmationDialog.h"
#include "ui/kit/NoticeStrip.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/SeparatorLine.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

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
constexpr double listMinimumWidth = 280;
constexpr double listIdealWidth = 330;
constexpr double listMaximumWidth = 400;
constexpr double headerSide = 18;
constexpr double headerTop = 14;
constexpr double headerBottom = 10;
constexpr double headerSpacing = 12;
constexpr double titleSpacing = 8;
constexpr double filterBottom = 10;
constexpr double noticeVertical = 8;
constexpr double noticeSpacing = 4;
constexpr double captionSymbol = 12;
constexpr double blockPadding = 24;
constexpr double blockSpacing = 10;
constexpr double emptySpacing = 6;
// Fixed.
constexpr int rowInsetVertical = 2;
constexpr int rowInsetHorizontal = 4;
constexpr int listInset = 6;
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
    const CorvaneLayoutMetrics layout = layoutMetrics();
    auto *split = new ColumnSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    split->addWidget(makeListColumn());
    m_detailHost = new GoalDetailHost(*this, split);
    split->addWidget(m_detailHost);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({goalView::px(listIdealWidth, layout.scale), 100000});
    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(split);

    connect(&viewModel, &GoalsViewModel::changed, this, &GoalsView::onModelChanged);
    connect(&viewModel, &GoalsViewModel::goalsChanged, this, &GoalsView::rebuildRows);
    connect(&viewModel, &GoalsViewModel::selectedGoalIDChanged, this, &GoalsView::onModelSelectionChanged);
    const auto keyChanged = [this] {
        if (isVisible() && m_refreshKey != refreshKey())
            startRefreshRun();
    };
    connect(&m_appModel.repositoryContext(), &RepositoryContext::selectedRepositoryChanged, this, keyChanged);
    connect(&m_appModel.workspaceContext(), &WorkspaceContext::selectedWorkspaceChanged, this, keyChanged);
    connect(&m_appModel.repositoryContext(), &RepositoryContext::repositoriesChanged, m_detailHost,
            &GoalDetailHost::refresh);
    connect(&m_appModel, &AppModel::userProfileChanged, m_detailHost, &GoalDetailHost::refresh);
    rebuildRows();
    onModelChanged();
}

GoalsView::~GoalsView()
{
    m_refreshRun.cancel();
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
    return m_appModel.layoutMetrics();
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

QWidget *GoalsView::makeListColumn()
{
    const double scale = layoutMetrics().scale;
    const auto px = [scale](double points) { return goalView::px(points, scale); };

    auto *column = new QWidget(this);
    column->setObjectName(QStringLiteral("goalsListColumn"));
    column->setMinimumWidth(px(listMinimumWidth));
    column->setMaximumWidth(px(listMaximumWidth));
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // Header.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(px(headerSide), px(headerTop), px(headerSide), px(headerBottom));
    header->setSpacing(px(headerSpacing));
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(px(titleSpacing));
    auto *title = new TextLabel(titleText.toString(), TextStyle::title2, ColorRole::primaryText, scale, column);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    titleRow->addWidget(title);
    m_refreshSpinner = new Spinner(px(12), column);
    m_refreshSpinner->setToolTip(refreshingHelp.toString());
    m_refreshSpinner->setAccessibleName(refreshingHelp.toString());
    m_refreshSpinner->hide();
    titleRow->addWidget(m_refreshSpinner);
    header->addLayout(titleRow);
    header->addStretch(1);
    auto *newProject = new ProminentButton(newProjectTitle.toString(), scale, column);
    newProject->setSymbol(QStringLiteral("plus"));
    newProject->setDefault(false);
    newProject->setObjectName(QStringLiteral("newProject"));
    m_newProject = newProject;
    connect(m_newProject, &QPushButton::clicked, this, &GoalsView::startNewProject);
    header->addWidget(m_newProject);
    stack->addLayout(header);

    // Filter.
    auto *filterRow = new QHBoxLayout;
    filterRow->setContentsMargins(px(headerSide), 0, px(headerSide), px(filterBottom));
    QStringList titles;
    for (const GoalFilter filter : allGoalFilters)
        titles.append(goalFilter::segmentTitle(filter, {}));
    m_filterPicker = new SegmentedPicker(filterLabel.toString(), titles, scale, column);
    m_filterPicker->setObjectName(QStringLiteral("projectStatusFilter"));
    m_filterPicker->setLabelAbove(true);
    connect(m_filterPicker, &SegmentedPicker::activated, this,
            [this](int index) { setFilter(allGoalFilters.at(std::size_t(index))); });
    filterRow->addWidget(m_filterPicker);
    stack->addLayout(filterRow);
    stack->addWidget(new SeparatorLine(column));

    // Notice.
    auto *notice = new NoticeStrip(QStringLiteral("checkmark.circle.fill"), ColorRole::green, TextStyle::caption,
                                   captionSymbol, noticeSpacing, scale, column);
    notice->setContentsMargins(px(headerSide), px(noticeVertical), px(headerSide), px(noticeVertical));
    m_notice = notice;
    m_noticeLabel = notice->label();
    m_notice->hide();
    stack->addWidget(m_notice);

    // Content.
    m_listStack = new QStackedWidget(column);
    m_listLoading = new QWidget(m_listStack);
    auto *loading = new QVBoxLayout(m_listLoading);
    loading->setSpacing(px(CorvaneSpacing::s));
    loading->addStretch(1);
    loading->addWidget(new Spinner(px(Spinner::smallSize), m_listLoading), 0, Qt::AlignHCenter);
    loading->addWidget(new TextLabel(loadingText.toString(), TextStyle::body, ColorRole::secondaryText, scale,
                                     m_listLoading),
                       0, Qt::AlignHCenter);
    loading->addStretch(1);
    m_listStack->addWidget(m_listLoading);

    m_listError = new QWidget(m_listStack);
    auto *error = new QVBoxLayout(m_listError);
    error->setContentsMargins(px(blockPadding), px(blockPadding), px(blockPadding), px(blockPadding));
    error->setSpacing(px(blockSpacing));
    error->addStretch(1);
    m_listErrorLabel = new TextLabel(QString(), TextStyle::callout, ColorRole::secondaryText, scale, m_listError);
    m_listErrorLabel->setWordWrap(true);
    m_listErrorLabel->setAlignment(Qt::AlignHCenter);
    error->addWidget(m_listErrorLabel);
    m_listRetry = new QPushButton(retryTitle.toString(), m_listError);
    m_listRetry->setObjectName(QStringLiteral("retryProjects"));
    m_listRetry->setAutoDefault(false);
    m_listRetry->setMinimumHeight(px(CorvaneSpacing::minimumButtonHeight));
    connect(m_listRetry, &QPushButton::clicked, this, &GoalsView::startRetry);
    error->addWidget(m_listRetry, 0, Qt::AlignHCenter);
    error->addStretch(1);
    m_listStack->addWidget(m_listError);

    m_listEmpty = new QWidget(m_listStack);
    auto *empty = new QVBoxLayout(m_listEmpty);
    empty->setContentsMargins(px(blockPadding), px(blockPadding), px(blockPadding), 0);
    empty->setSpacing(px(emptySpacing));
    m_emptyLabel = new TextLabel(QString(), TextStyle::callout, ColorRole::secondaryText, scale, m_listEmpty);
    empty->addWidget(m_emptyLabel);
    empty->addStretch(1);
    m_listStack->addWidget(m_listEmpty);

    m_listScroll = new QScrollArea(m_listStack);
    m_listScroll->setObjectName(QStringLiteral("goalsList"));
    m_listScroll->setWidgetResizable(true);
    m_listScroll->setFrameShape(QFrame::NoFrame);
    m_listScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listScroll->viewport()->setAutoFillBackground(false);
    m_listScroll->setAutoFillBackground(false);
    auto *rows = new QWidget;
    rows->setAutoFillBackground(false);
    m_rowsLayout = new QVBoxLayout(rows);
    m_rowsLayout->setContentsMargins(listInset, listInset, listInset, listInset);
    m_rowsLayout->setSpacing(0);
    m_rowsLayout->addStretch(1);
    m_listScroll->setWidget(rows);
    m_listStack->addWidget(m_listScroll);
    stack->addWidget(m_listStack, 1);
    return column;
}

// ---- what the screen shows

GoalsView::ListContent GoalsView::listContent() const
{
    if (!m_viewModel)
        return ListContent::loading;
    const bool empty = m_viewModel->goals().isEmpty();
    switch (m_viewModel->loadState()) {
    case CollectionLoadState::idle:
        return ListContent::loading;
    case CollectionLoadState::loading:
        return empty ? ListContent::loading : ListContent::list;
    case CollectionLoadState::failed:
        return empty ? ListContent::error : ListContent::list;
    case CollectionLoadState::loaded:
        return empty ? ListContent::empty : ListContent::list;
    }
    return ListContent::list;
}

QString GoalsView::listErrorText() const
{
    return m_listErrorLabel->text();
}

QString GoalsView::emptyText() const
{
    return m_emptyLabel->text();
}

QString GoalsView::noticeText() const
{
    return m_notice->isHidden() ? QString() : m_noticeLabel->text();
}

GoalRow *GoalsView::row(const QString &goalID) const
{
    const auto found = std::find_if(m_rows.begin(), m_rows.end(), [&](const GoalRow *r) { return r->goal().id == goalID; });
    return found != m_rows.end() ? *found : nullptr;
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
    m_refreshSpinner->setVisible(m_viewModel->isLoading() && !m_viewModel->goals().isEmpty());
    QStringList titles;
    for (const GoalFilter filter : allGoalFilters)
        titles.append(goalFilter::segmentTitle(filter, m_viewModel->goals()));
    m_filterPicker->setTitles(titles);
    m_filterPicker->setCurrentIndex(int(m_filter));
    const std::optional<QString> &notice = m_viewModel->noticeMessage();
    m_noticeLabel->setText(notice.value_or(QString()));
    m_notice->setVisible(notice.has_value());
}

void GoalsView::refreshList()
{
    if (!m_viewModel)
        return;
    const bool loading = m_viewModel->isLoading();
    m_listErrorLabel->setText(m_viewModel->errorMessage().value_or(listFailedText.toString()));
    m_listRetry->setText((loading ? refreshingTitle : retryTitle).toString());
    m_listRetry->setEnabled(!loading && !m_viewModel->isMutating());
    m_emptyLabel->setText(goalFilter::emptyTitle(m_filter));
    switch (listContent()) {
    case ListContent::loading:
        m_listStack->setCurrentWidget(m_listLoading);
        break;
    case ListContent::error:
        m_listStack->setCurrentWidget(m_listError);
        break;
    case ListContent::empty:
        m_listStack->setCurrentWidget(m_listEmpty);
        break;
    case ListContent::list:
        m_listStack->setCurrentWidget(m_shownGoals.isEmpty() ? m_listEmpty : static_cast<QWidget *>(m_listScroll));
        break;
    }
}

void GoalsView::rebuildRows()
{
    if (!m_viewModel)
        return;
    const QList<GoalDTO> shown = goalFilter::shown(m_filter, m_viewModel->goals());
    const CorvaneLayoutMetrics layout = layoutMetrics();
    // Rows of projects still shown are kept and updated; the list is laid
    // out again in the new order.
    QList<GoalRow *> rows;
    for (const GoalDTO &goal : shown) {
        GoalRow *existing = row(goal.id);
        if (existing) {
            m_rows.removeOne(existing);
            existing->setGoal(goal);
        } else {
            existing = new GoalRow(layout, goal, m_selection == goal.id);
            connect(existing, &QAbstractButton::clicked, this, [this, id = goal.id] { setSelection(id); });
        }
        rows.append(existing);
    }
    for (GoalRow *gone : std::as_const(m_rows)) {
        m_rowsLayout->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    for (GoalRow *kept : std::as_const(rows))
        m_rowsLayout->removeWidget(kept);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        m_rowsLayout->insertWidget(int(i), rows.at(i));
    }
    m_rowsLayout->setSpacing(2 * rowInsetVertical);
    m_rowsLayout->setContentsMargins(listInset + rowInsetHorizontal, listInset, listInset + rowInsetHorizontal,
                                     listInset);
    m_rows = rows;
    m_shownGoals = shown;
    applySelectionToRows();
    refreshList();
}

void GoalsView::applySelectionToRows()
{
    for (GoalRow *r : std::as_const(m_rows))
        r->setSelected(m_selection == r->goal().id);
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
    applySelectionToRows();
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
    QWidget *sized = AdaptiveCreationSheetModifier(m_appModel).apply(sheet);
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
        sized = AdaptiveCreationSheetModifier(m_appModel).apply(sheet);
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

void GoalsView::startRefreshRun()
{
    m_refreshKey = refreshKey();
    m_refreshRun.cancel();
    m_refreshRun = CancellationToken::create();
    AppModel::startDetached(runRefresh(m_refreshRun), QStringLiteral("GoalsView.refresh"));
}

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

void GoalsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window coming back from minimised is not the screen appearing again.
    if (event->spontaneous())
        return;
    onModelChanged();
    startRefreshRun();
}

void GoalsView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    m_refreshRun.cancel();
    m_refreshKey.reset();
    setActionError(std::nullopt);
    if (m_viewModel)
        m_viewModel->clearMessages();
}

void GoalsView::keyPressEvent(QKeyEvent *event)
{
    // Up and down move the list's selection through the rows shown.
    if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && !m_rows.isEmpty()) {
        qsizetype at = -1;
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            if (m_selection == m_rows.at(i)->goal().id)
                at = i;
        }
        const qsizetype next = event->key() == Qt::Key_Down ? std::min(at + 1, m_rows.size() - 1)
                                                            : std::max<qsizetype>(at - 1, 0);
        setSelection(m_rows.at(next)->goal().id);
        m_listScroll->ensureWidgetVisible(m_rows.at(next));
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace corvane
