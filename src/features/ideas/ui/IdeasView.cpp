/*
 * Shows the ideas in a list beside the detail of the selected one, and keeps both in step with the
 * view model. The model's signals lead to refresh functions that read its state again and pass it
 * to the frame, the detail pane, the sheets and the confirmation. Selection travels both ways,
 * between m_selection and the model, and an equality check stops the round trip. Requests run as
 * coroutines that hold guarded pointers, since the screen or the model can be destroyed while one
 * is suspended, and they check those pointers again before they touch either.
 */
#include "features/ideas/ui/IdeasView.h"

#include "context/RepositoryContext.h"
#include "features/ideas/IdeasViewModel.h"
#include "features/ideas/ui/IdeaCreateSheet.h"
#include "features/ideas/ui/IdeaDetailContent.h"
#include "features/ideas/ui/IdeaRow.h"
#include "features/ideas/ui/LinkCompletedWorkSheet.h"
#include "features/ideas/ui/private/IdeaViewParts.h"
#include "features/projects/GoalsViewModel.h"
#include "platform/DetachedTask.h"
#include "platform/SystemLog.h"
#include "ui/kit/CorvaneLayoutMetrics.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/TextLabel.h"
#include "ui/kit/TransparentScrollArea.h"
#include "ui/widgets/ActionAlert.h"
#include "ui/widgets/AdaptiveCreationSheet.h"
#include "ui/widgets/DeleteConfirmation.h"
#include "ui/widgets/DetailStateStack.h"
#include "ui/widgets/InWindowCreationModal.h"
#include "ui/widgets/ModalSheetPresenter.h"
#include "ui/widgets/ScreenActions.h"
#include "ui/widgets/ScreenContext.h"

#include <QHBoxLayout>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

// Where a failure of the screen's detached work is written.
const Logger &screenLogger()
{
    // Built on the first call, so its strings are not constructed during static initialisation.
    static const Logger instance(QStringLiteral("com.corvane.Corvane"), QStringLiteral("ideas"));
    return instance;
}

// In points times the scale.
constexpr double detailMinimumWidth = 470;
constexpr double stateSide = 24;
constexpr double errorSpacing = 10;
constexpr double emptyTop = 24;
constexpr double emptyMaximumWidth = 420;
// Shared by the two loading pages, the unavailable page and the error page, so the column does not
// change its minimum height between them.
constexpr double detailStateMinimumHeight = 420;
constexpr double paneSide = 24;
constexpr double paneVertical = 20;
constexpr double paneMaximumWidth = 980;

// A spinner beside its title, centred in a page of at least `minimumHeight`.
QWidget *centredSpinner(const QString &title, int minimumHeight, double scale, QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setMinimumHeight(minimumHeight);
    auto *stack = new QVBoxLayout(page);
    // Equal stretches above and below, and left and right of the row, keep the spinner and its
    // title in the middle however large the page gets.
    stack->addStretch(1);
    auto *row = new QHBoxLayout;
    row->setSpacing(CorvaneSpacing::pixels(8, scale));
    row->addStretch(1);
    row->addWidget(new Spinner(Spinner::smallSize, page));
    row->addWidget(new TextLabel(title, TextStyle::body, ColorRole::secondaryText, scale, page));
    row->addStretch(1);
    stack->addLayout(row);
    stack->addStretch(1);
    return page;
}

// Runs one creation for the create sheet. Success ends the sheet's presentation; a failure leaves
// it presented and hands the message to the alert. The pointers and the request are taken by
// value, so they live in the coroutine's frame for as long as it is suspended.
QCoro::Task<void> createThrough(QPointer<IdeasView> screen, QPointer<IdeasViewModel> viewModel,
                                IdeaCreateRequest request)
{
    if (!screen || !viewModel)
        co_return;
    const std::optional<QString> failure =
        co_await actionFailure(viewModel->createIdea(std::move(request)), IdeasView::createFallback.toString());
    // The screen may have been destroyed during the await, so the earlier check no longer counts.
    if (!screen)
        co_return;
    if (failure)
        screen->setActionError(failure);
    else
        screen->setCreatePresented(false);
}

// Takes the same course as createThrough, for the link sheet: the presentation ends only when no
// failure comes back.
QCoro::Task<void> linkThrough(QPointer<IdeasView> screen, QPointer<IdeasViewModel> viewModel, QString userID)
{
    if (!screen || !viewModel)
        co_return;
    const std::optional<QString> failure =
        co_await actionFailure(viewModel->linkCompletedWork(std::move(userID)), IdeasView::linkFallback.toString());
    if (!screen)
        co_return;
    if (failure)
        screen->setActionError(failure);
    else
        screen->setLinkCompletedWorkPresented(false);
}

// Needs only the model to start; the screen matters afterwards, for showing the outcome. On
// success the screen takes over whatever selection the model holds after the deletion, so it does
// not go on pointing at the deleted idea.
QCoro::Task<void> deleteThrough(QPointer<IdeasView> screen, QPointer<IdeasViewModel> viewModel)
{
    if (!viewModel)
        co_return;
    const std::optional<QString> failure =
        co_await actionFailure(viewModel->deleteIdea(), IdeasView::deleteFallback.toString());
    if (!screen)
        co_return;
    // A failure can be shown without the model, but the new selection cannot be read without it,
    // so the model is checked again here.
    if (failure)
        screen->setActionError(failure);
    else if (viewModel)
        screen->setSelection(viewModel->selectedIdeaID());
}

} // namespace

IdeasView::IdeasView(ScreenContext &context, IdeasViewModel &viewModel, GoalsViewModel &goalsViewModel,
                     IdeasViewCallbacks callbacks, QWidget *parent)
    : QWidget(parent),
      m_context(context),
      m_viewModel(&viewModel),
      m_goalsViewModel(&goalsViewModel),
      m_callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("ideasView"));
    // Read once: the frame and the row delegate keep this scale, while the sheets and each new
    // detail pane ask layoutMetrics() when they are made.
    const double scale = layoutMetrics().scale;
    m_frame = new ListDetailScreen(
        {
            .objectName = QStringLiteral("ideasFrame"),
            .listColumnName = QStringLiteral("ideasListColumn"),
            .listViewName = QStringLiteral("ideasList"),
            .title = titleText.toString(),
            .refreshHelp = refreshingHelp.toString(),
            .primaryTitle = newIdeaTitle.toString(),
            .primaryName = QStringLiteral("newIdea"),
            .loadingText = loadingText.toString(),
            .retryName = QStringLiteral("retryIdeas"),
            .statePlacement = ListDetailScreen::Placement::top,
            .emptyPlacement = std::nullopt,
            .idRole = ListModel::idRole,
            .detailMinimumWidth = detailMinimumWidth,
        },
        scale, this);
    m_listModel = new ListModel([](const IdeaDTO &idea) { return idea.title; },
                                [](const IdeaDTO &idea) {
                                    // The time is read on each call of this function, not fixed
                                    // when the list model is built.
                                    return ideaRow::accessibleText(idea, std::chrono::system_clock::now());
                                },
                                this);
    m_frame->setModel(m_listModel, new IdeaRowDelegate(scale, m_frame->listView()));
    m_frame->setDetail(makeDetailColumn());
    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(m_frame);
    connect(m_frame, &ListDetailScreen::primaryClicked, this, &IdeasView::startNewIdea);
    connect(m_frame, &ListDetailScreen::retryClicked, this, &IdeasView::startRetry);
    connect(m_frame, &ListDetailScreen::selectionActivated, this,
            [this](const std::optional<QString> &ideaID) { setSelection(ideaID); });

    // changed refreshes the states around the rows, and only ideasChanged replaces the rows
    // themselves, so a change such as the start of a mutation does not rebuild the list.
    connect(&viewModel, &IdeasViewModel::changed, this, &IdeasView::onModelChanged);
    connect(&viewModel, &IdeasViewModel::ideasChanged, this, &IdeasView::rebuildRows);
    connect(&viewModel, &IdeasViewModel::selectedIdeaIDChanged, this, &IdeasView::onModelSelectionChanged);
    // Each run carries its own cancellation token into the coroutine, which checks it before it
    // applies results to the screen.
    m_frame->setScopedRefresh(m_context, [this](CancellationToken cancellation) {
        startDetached(runRefresh(std::move(cancellation)), QStringLiteral("IdeasView.refresh"), screenLogger());
    });
    connect(m_frame, &ListDetailScreen::appeared, this, &IdeasView::onModelChanged);
    // Leaving the screen drops its own error and the model's messages, so old ones do not greet
    // the user on return.
    connect(m_frame, &ListDetailScreen::disappeared, this, [this] {
        setActionError(std::nullopt);
        if (m_viewModel)
            m_viewModel->clearMessages();
    });
    // The pane's repository choices come from this context rather than from the ideas model, so
    // the model's signals alone would not bring them up to date.
    connect(&m_context.repositoryContext(), &RepositoryContext::repositoriesChanged, this, &IdeasView::refreshDetail);

    m_alert = new ActionAlert({.title = alertTitle.toString(),
                               .fallback = alertFallback.toString(),
                               .okTitle = okTitle.toString(),
                               .objectName = QStringLiteral("ideaActionAlert")},
                              *this);
    m_deleteConfirmation = new DeleteConfirmation({.question = deleteQuestion.toString(),
                                                   .message = deleteMessage.toString(),
                                                   .actionTitle = deleteTitle.toString(),
                                                   .busyTitle = deletingTitle.toString(),
                                                   .objectName = QStringLiteral("deleteIdeaConfirmation"),
                                                   .actionName = QStringLiteral("confirmDeleteIdea"),
                                                   .cancelName = QStringLiteral("cancelDeleteIdea")},
                                                  m_context, [this] { startDelete(); }, *this);
    // Both sheets are made when the presenter calls these functions, so they start from the
    // projects, repository and idea of that moment.
    m_create = new ModalSheetPresenter(QStringLiteral("newIdeaModal"), [this] { return makeCreateSheet(); }, *this);
    m_link = new ModalSheetPresenter(QStringLiteral("linkCompletedWorkModal"), [this] { return makeLinkSheet(); },
                                     *this);
    // The first fill. onModelChanged asks m_link and m_deleteConfirmation for their state, so it
    // can run only after both have been made.
    rebuildRows();
    onModelChanged();
}

IdeasViewModel *IdeasView::viewModel() const
{
    return m_viewModel;
}

CorvaneLayoutMetrics IdeasView::layoutMetrics() const
{
    return m_context.layoutMetrics();
}

// No value means that no repository is selected. startNewIdea then refuses to open the sheet, and
// showsRepositoryMetadata then answers true for every idea.
std::optional<QString> IdeasView::repositoryId() const
{
    return m_context.repositoryContext().selectedRepositoryID();
}

QString IdeasView::refreshKey() const
{
    return ListDetailScreen::scopeKey(m_context);
}

QMessageBox *IdeasView::alert() const
{
    return m_alert->box();
}

ConfirmationDialog *IdeasView::deleteConfirmation() const
{
    return m_deleteConfirmation->dialog();
}

InWindowCreationModal *IdeasView::createModal() const
{
    return m_create->modal();
}

InWindowCreationModal *IdeasView::linkModal() const
{
    return m_link->modal();
}

IdeaCreateSheet *IdeasView::createSheet() const
{
    // Nothing here resets m_createSheet when the presentation ends, so the presented flag is asked
    // before the pointer is handed out. linkSheet does the same.
    return isCreatePresented() ? m_createSheet.data() : nullptr;
}

IdeaDetailContent *IdeasView::detail() const
{
    return m_detail;
}

LinkCompletedWorkSheet *IdeasView::linkSheet() const
{
    return isLinkCompletedWorkPresented() ? m_linkSheet.data() : nullptr;
}

// ---- building

QWidget *IdeasView::makeDetailColumn()
{
    const double scale = layoutMetrics().scale;
    m_detailStack = new DetailStateStack(this);
    m_detailStack->setObjectName(QStringLiteral("ideaDetailColumn"));

    auto *noIdeasPage = new QWidget(m_detailStack);
    auto *noIdeas = new QVBoxLayout(noIdeasPage);
    noIdeas->setContentsMargins(CorvaneSpacing::pixels(stateSide, scale), CorvaneSpacing::pixels(emptyTop, scale),
                                CorvaneSpacing::pixels(stateSide, scale), 0);
    auto *emptyLabel = new TextLabel(emptyText.toString(), TextStyle::callout, ColorRole::secondaryText, scale, noIdeasPage);
    emptyLabel->setMaximumWidth(CorvaneSpacing::pixels(emptyMaximumWidth, scale));
    noIdeas->addWidget(emptyLabel);
    noIdeas->addStretch(1);
    m_detailStack->setPage(DetailContent::noIdeas, noIdeasPage);

    const int stateHeight = CorvaneSpacing::pixels(detailStateMinimumHeight, scale);
    m_detailStack->setPage(DetailContent::loadingIdeas,
                           centredSpinner(loadingText.toString(), stateHeight, scale, m_detailStack));

    auto *unavailablePage = new QWidget(m_detailStack);
    unavailablePage->setMinimumHeight(stateHeight);
    auto *unavailable = new QVBoxLayout(unavailablePage);
    auto *unavailableLabel =
        new TextLabel(unavailableText.toString(), TextStyle::body, ColorRole::secondaryText, scale, unavailablePage);
    unavailableLabel->setWordWrap(true);
    unavailableLabel->setAlignment(Qt::AlignCenter);
    unavailable->addWidget(unavailableLabel, 0, Qt::AlignCenter);
    m_detailStack->setPage(DetailContent::unavailable, unavailablePage);

    m_detailStack->setPage(DetailContent::loadingIdea,
                           centredSpinner(loadingIdeaText.toString(), stateHeight, scale, m_detailStack));

    // The label and the button are kept because refreshDetail writes the message and enables the
    // retry each time the model changes.
    const DetailStateStack::ErrorPage error =
        m_detailStack->addErrorPage(retryTitle.toString(), QStringLiteral("retryIdea"), errorSpacing, scale);
    error.page->setMinimumHeight(stateHeight);
    m_detailErrorLabel = error.label;
    m_detailRetry = error.retry;
    connect(m_detailRetry, &QPushButton::clicked, this, &IdeasView::startDetailRetry);
    m_detailStack->setPage(DetailContent::detailError, error.page);

    auto *placeholderPage = new QWidget(m_detailStack);
    auto *placeholder = new QVBoxLayout(placeholderPage);
    placeholder->addWidget(
        new TextLabel(selectIdeaText.toString(), TextStyle::callout, ColorRole::secondaryText, scale, placeholderPage), 0,
        Qt::AlignCenter);
    m_detailStack->setPage(DetailContent::placeholder, placeholderPage);

    auto *page = new QWidget;
    auto *centring = new QHBoxLayout(page);
    centring->setContentsMargins(CorvaneSpacing::pixels(paneSide, scale), CorvaneSpacing::pixels(paneVertical, scale),
                                 CorvaneSpacing::pixels(paneSide, scale), CorvaneSpacing::pixels(paneVertical, scale));
    auto *column = new QWidget(page);
    column->setMaximumWidth(CorvaneSpacing::pixels(paneMaximumWidth, scale));
    // Starts empty. refreshDetail keeps at most one IdeaDetailContent in it and takes the old one
    // out before adding another.
    m_detailLayout = new QVBoxLayout(column);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    centring->addWidget(column, 1);
    centring->addStretch(0);
    m_detailScroll = makeTransparentScrollArea(page, m_detailStack);
    m_detailScroll->setObjectName(QStringLiteral("ideaDetailScroll"));
    m_detailStack->setPage(DetailContent::detail, m_detailScroll);
    return m_detailStack;
}

// ---- what the screen shows

IdeasView::ListContent IdeasView::listContent() const
{
    if (!m_viewModel)
        return ListContent::loading;
    return ListDetailScreen::listContentFor(m_viewModel->loadState(), m_viewModel->ideas().isEmpty());
}

// The first match wins, so the order is the rule. An empty loaded list comes before a detail the
// model may still hold, and a held detail comes before the list's loading and failed states, so a
// reload leaves the pane in place.
IdeasView::DetailContent IdeasView::detailContent() const
{
    if (!m_viewModel)
        return DetailContent::placeholder;
    const CollectionLoadState state = m_viewModel->loadState();
    const bool empty = m_viewModel->ideas().isEmpty();
    if (state == CollectionLoadState::loaded && empty)
        return DetailContent::noIdeas;
    if (m_viewModel->selectedIdeaDetail())
        return DetailContent::detail;
    if (state == CollectionLoadState::idle || state == CollectionLoadState::loading)
        return DetailContent::loadingIdeas;
    // A failed load that still has ideas falls through to the detail's own states. With three
    // ideas and a detail on its way, for example, the result is loadingIdea, not unavailable.
    if (state == CollectionLoadState::failed && empty)
        return DetailContent::unavailable;
    if (m_viewModel->isDetailLoading())
        return DetailContent::loadingIdea;
    if (m_viewModel->detailErrorMessage())
        return DetailContent::detailError;
    return DetailContent::placeholder;
}

// Hides the repository only when it would repeat the filter. With "r1" selected, an idea in "r1"
// gives false, while an idea in "r2" or one without a repository gives true.
bool IdeasView::showsRepositoryMetadata(const IdeaDTO &idea) const
{
    const std::optional<QString> selected = repositoryId();
    if (!selected)
        return true;
    return !idea.repository || idea.repository->id != *selected;
}

QString IdeasView::detailErrorText() const
{
    return m_detailErrorLabel->text();
}

// ---- rendering

void IdeasView::onModelChanged()
{
    refreshHeader();
    refreshList();
    refreshDetail();
    refreshSheets();
    refreshDeleteConfirmation();
}

void IdeasView::refreshHeader()
{
    if (!m_viewModel)
        return;
    // Refreshing means loading over ideas that are already there; a load that starts with no ideas
    // leaves this off.
    m_frame->setRefreshing(m_viewModel->isLoading() && !m_viewModel->ideas().isEmpty());
    m_frame->setPrimaryEnabled(!m_viewModel->isMutating());
    m_frame->setNotice(m_viewModel->noticeMessage());
}

void IdeasView::refreshList()
{
    if (!m_viewModel)
        return;
    // Set in every state and before the content, so the text is already in place if setListContent
    // switches to the error.
    m_frame->setListError(m_viewModel->errorMessage().value_or(listFailedText.toString()));
    m_frame->setListContent(listContent());
}

void IdeasView::rebuildRows()
{
    if (!m_viewModel)
        return;
    m_listModel->setRecords(m_viewModel->ideas());
    // Put back after the records are replaced, because the selected id has to be looked up among
    // the new rows.
    m_frame->setSelectedID(m_selection);
    refreshList();
}

// Brings the detail column in line with detailContent(). Any state other than detail removes the
// pane and shows that state's page. For detail, a new record of the same idea goes into the
// existing pane through setInputs, which keeps an open edit, while a different id gets a new pane.
void IdeasView::refreshDetail()
{
    if (!m_viewModel)
        return;
    const DetailContent shown = detailContent();
    m_detailErrorLabel->setText(m_viewModel->detailErrorMessage().value_or(QString()));
    m_detailRetry->setEnabled(!m_viewModel->isMutating());
    if (shown != DetailContent::detail) {
        if (m_detail) {
            m_detailLayout->removeWidget(m_detail);
            m_detail->hide();
            // deleteLater rather than delete, because this can run while one of the pane's own
            // handlers is still on the stack, for example when an edit makes the model change.
            // Clearing m_detail at once keeps the dying pane from being used or returned by
            // detail().
            m_detail->deleteLater();
            m_detail = nullptr;
        }
        m_detailStack->showState(shown);
        return;
    }

    const IdeaDTO &idea = *m_viewModel->selectedIdeaDetail();
    // The pane stores the callbacks below and calls them later, so they capture guarded pointers
    // instead of this and the raw model.
    const QPointer<IdeasViewModel> model(m_viewModel);
    const QPointer<IdeasView> screen(this);
    IdeaDetailInputs inputs{
        .idea = idea,
        .goals = m_goals,
        .repositories = m_context.repositoryContext().repositories(),
        .isMutating = m_viewModel->isMutating(),
        .showRepositoryMetadata = showsRepositoryMetadata(idea),
        .onInlineUpdate =
            [model](IdeaInlineEditField field, std::optional<QString> value,
                    std::optional<IdeaRelationshipSummaryDTO> goal, std::optional<RepositorySummaryDTO> repository) {
                // Returned without actionFailure around it, so a failed edit is left to the pane
                // that awaits the task and does not open the screen's alert.
                return whileAlive(model, &IdeasViewModel::updateInline, field, std::move(value), std::move(goal),
                                  std::move(repository));
            },
        .onOpenTask =
            [screen](QString taskID) {
                if (screen && screen->m_callbacks.onOpenTask)
                    screen->m_callbacks.onOpenTask(taskID);
            },
        // The record the pane shows at the moment of the click.
        .onCreateTask =
            [screen] {
                if (screen && screen->m_callbacks.onCreateTask && screen->m_detail)
                    screen->m_callbacks.onCreateTask(screen->m_detail->inputs().idea);
            },
        .onLinkCompletedWork = [screen] { if (screen) screen->setLinkCompletedWorkPresented(true); },
        .onAskCodebase =
            [screen] {
                if (screen && screen->m_callbacks.onAskCodebase && screen->m_detail)
                    screen->m_callbacks.onAskCodebase(screen->m_detail->inputs().idea);
            },
        .onDelete = [screen] { if (screen) screen->setDeleteConfirmationPresented(true); },
        .now = {},
    };
    if (!m_detail || m_detail->inputs().idea.id != idea.id) {
        // Another idea starts the pane over, its view state included.
        if (m_detail) {
            m_detailLayout->removeWidget(m_detail);
            m_detail->hide();
            m_detail->deleteLater();
        }
        // Made without a parent; adding it to the layout gives it to the column widget.
        m_detail = new IdeaDetailContent(layoutMetrics(), std::move(inputs));
        m_detailLayout->addWidget(m_detail);
    } else {
        m_detail->setInputs(std::move(inputs));
    }
    m_detailStack->showState(DetailContent::detail);
}

void IdeasView::refreshSheets()
{
    if (!m_viewModel)
        return;
    // One flag serves both sheets, so a mutation started elsewhere, such as an inline edit, also
    // marks an open sheet as submitting.
    const bool mutating = m_viewModel->isMutating();
    if (m_createSheet)
        m_createSheet->setSubmitting(mutating);
    if (m_linkSheet)
        m_linkSheet->setSubmitting(mutating);
    // The link sheet belongs to the detail it was opened on; without one the
    // modal stays, empty, until dismissed.
    if (isLinkCompletedWorkPresented() && linkModal() && linkModal()->modal() && !m_viewModel->selectedIdeaDetail())
        linkModal()->setModal(nullptr);
}

void IdeasView::setGoals(QList<GoalDTO> goals)
{
    // An equal list ends here, so a refresh that brings no new projects does not redraw the
    // detail.
    if (m_goals == goals)
        return;
    m_goals = std::move(goals);
    refreshDetail();
}

// ---- view state

void IdeasView::setSelection(const std::optional<QString> &ideaID)
{
    if (m_selection == ideaID)
        return;
    m_selection = ideaID;
    m_frame->setSelectedID(ideaID);
    // A selection the model already holds needs no second request.
    if (m_viewModel && m_viewModel->selectedIdeaID() != ideaID)
        startSelect(ideaID);
}

void IdeasView::onModelSelectionChanged()
{
    if (!m_viewModel)
        return;
    setSelection(m_viewModel->selectedIdeaID());
}

// Sends the request without comparing ids, even for the idea the model already holds.
// startDetailRetry and runRefresh depend on this.
void IdeasView::startSelect(std::optional<QString> ideaID)
{
    startDetached(whileAlive(m_viewModel, &IdeasViewModel::select, std::move(ideaID)), QStringLiteral("IdeasView.select"),
                  screenLogger());
}

const std::optional<QString> &IdeasView::actionError() const
{
    return m_alert->message();
}

void IdeasView::setActionError(std::optional<QString> message)
{
    m_alert->setMessage(std::move(message));
}

bool IdeasView::isCreatePresented() const
{
    return m_create->isPresented();
}

void IdeasView::setCreatePresented(bool presented)
{
    m_create->setPresented(presented);
}

QWidget *IdeasView::makeCreateSheet()
{
    const QPointer<IdeasView> self(this);
    // Without a selected repository the sheet gets an empty id and an empty name.
    const std::optional<RepositoryDTO> &repository = m_context.repositoryContext().selectedRepository();
    auto *sheet = new IdeaCreateSheet(
        layoutMetrics(), m_goals, repositoryId().value_or(QString()), repository ? repository->fullName : QString(),
        m_viewModel && m_viewModel->isMutating(), [self] { if (self) self->setCreatePresented(false); },
        [self](IdeaCreateRequest request) {
            // If the screen is gone, a null model is passed and createThrough ends at its first
            // check, so the sheet still receives a task it can await.
            return createThrough(self, self ? self->m_viewModel : QPointer<IdeasViewModel>(), std::move(request));
        });
    // Remembers the sheet itself, not the widget that apply returns, because refreshSheets calls
    // setSubmitting on it.
    m_createSheet = sheet;
    return AdaptiveCreationSheetModifier(layoutMetrics()).apply(sheet);
}

bool IdeasView::isLinkCompletedWorkPresented() const
{
    return m_link->isPresented();
}

void IdeasView::setLinkCompletedWorkPresented(bool presented)
{
    m_link->setPresented(presented);
}

QWidget *IdeasView::makeLinkSheet()
{
    // The sheet is made for one loaded idea, so without the model or its detail there is nothing
    // to build.
    if (!m_viewModel || !m_viewModel->selectedIdeaDetail())
        return nullptr;
    const QPointer<IdeasView> self(this);
    auto *sheet = new LinkCompletedWorkSheet(
        m_context, m_callbacks.completedWorkPeople, *m_viewModel->selectedIdeaDetail(), m_viewModel->isMutating(),
        [self] { if (self) self->setLinkCompletedWorkPresented(false); },
        [self](QString userID) {
            return linkThrough(self, self ? self->m_viewModel : QPointer<IdeasViewModel>(), std::move(userID));
        });
    m_linkSheet = sheet;
    return sheet;
}

bool IdeasView::isDeleteConfirmationPresented() const
{
    return m_deleteConfirmation->isPresented();
}

void IdeasView::setDeleteConfirmationPresented(bool presented)
{
    m_deleteConfirmation->setPresented(presented);
    // Sets the busy state straight away, so a confirmation opened during a mutation does not have
    // to wait for the model's next signal.
    refreshDeleteConfirmation();
}

void IdeasView::refreshDeleteConfirmation()
{
    if (m_viewModel)
        m_deleteConfirmation->setBusy(m_viewModel->isMutating());
}

// ---- actions

void IdeasView::startNewIdea()
{
    // An earlier error is cleared first, so the alert afterwards holds either nothing or the
    // message about the repository.
    setActionError(std::nullopt);
    if (!repositoryId()) {
        setActionError(selectRepositoryFirst.toString());
        return;
    }
    setCreatePresented(true);
}

void IdeasView::startDelete()
{
    startDetached(deleteThrough(QPointer(this), m_viewModel), QStringLiteral("IdeasView.delete"), screenLogger());
}

// Uses load, where the refresh run uses refreshIfStale, and takes the repository selected at the
// moment of the click.
void IdeasView::startRetry()
{
    startDetached(whileAlive(m_viewModel, &IdeasViewModel::load, repositoryId()), QStringLiteral("IdeasView.retry"),
                  screenLogger());
}

// Goes to startSelect directly: the id is unchanged, so setSelection would return before making a
// request.
void IdeasView::startDetailRetry()
{
    if (m_viewModel)
        startSelect(m_viewModel->selectedIdeaID());
}

// ---- the refresh run

QCoro::Task<void> IdeasView::refreshProjects(CancellationToken cancellation, std::optional<QString> repositoryID)
{
    const QPointer<IdeasView> self(this);
    const QPointer<GoalsViewModel> goals = m_goalsViewModel;
    if (!goals)
        co_return;
    co_await goals->refreshIfStale(std::move(repositoryID));
    // A cancelled run may have been asked for a repository that is no longer selected, so its
    // projects are dropped.
    if (self && goals && !cancellation.isCancelled())
        self->setGoals(goals->goals());
}

QCoro::Task<void> IdeasView::runRefresh(CancellationToken cancellation)
{
    const QPointer<IdeasView> self(this);
    const QPointer<IdeasViewModel> viewModel = m_viewModel;
    if (!viewModel || cancellation.isCancelled())
        co_return;
    // Read once, so both refreshes below work on the same repository even if the selection changes
    // while they run.
    const std::optional<QString> repository = repositoryId();
    // The list shows the model's selection at once; a selection the screen
    // did not hold yet is selected again, which fetches a stale detail.
    const std::optional<QString> selected = viewModel->selectedIdeaID();
    // Written to m_selection directly: the model already holds this id, so setSelection would skip
    // the request that is wanted here.
    if (m_selection != selected) {
        m_selection = selected;
        m_frame->setSelectedID(selected);
        startSelect(selected);
    }
    // Both refreshes run side by side; the run ends when both have.
    QCoro::Task<void> projects = refreshProjects(cancellation, repository);
    QCoro::Task<void> ideas = whileAlive(viewModel, &IdeasViewModel::refreshIfStale, repository);
    // A QCoro task starts running when it is created, so both refreshes are under way by now, and
    // waiting for the projects first does not delay the ideas.
    co_await std::move(projects);
    co_await std::move(ideas);
    // Checked before the member call below, since the screen may have been destroyed during either
    // await. A cancelled run leaves the selection alone.
    if (!self || !viewModel || cancellation.isCancelled())
        co_return;
    // Follows the model in case the refresh changed its selection. The id comes from the model
    // itself, so this updates the list without another request.
    setSelection(viewModel->selectedIdeaID());
}

} // namespace corvane
