/*
 * Builds the reviews screen, a list frame beside a stacked detail pane, and keeps it in step with
 * the view model. State flows in through the view model's changed signal, which runs refresh and
 * redraws header, list and detail from scratch. Actions flow out through startLoad, startSelect
 * and the closures made by changesInputs, as coroutines that may outlast the screen and so hold it
 * and the view model by QPointer. The selection lives in two places, m_selection and the view
 * model: setSelection carries a user's choice to the view model, and refreshListContent carries
 * the view model's own changes back. The constructor must build the labels and pages before its
 * closing refresh, which writes to them.
 */
#include "features/review/ui/ReviewsView.h"

#include "context/RepositoryContext.h"
#include "context/WorkspaceContext.h"
#include "features/review/ReviewsViewModel.h"
#include "features/review/ui/ReviewListModel.h"
#include "features/review/ui/ReviewRow.h"
#include "platform/DetachedTask.h"
#include "platform/SystemLog.h"
#include "ui/kit/CorvaneLayoutMetrics.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"
#include "ui/widgets/ScreenActions.h"
#include "ui/widgets/ScreenContext.h"

#include <QHBoxLayout>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Where a failure of the screen's detached work is written.
const Logger &screenLogger()
{
    // Built on the first call rather than at program start, so it does not depend on the order in
    // which static objects are set up.
    static const Logger instance(QStringLiteral("com.corvane.Corvane"), QStringLiteral("reviews"));
    return instance;
}

// In points times the scale.
constexpr double listMinimumWidth = 300;
constexpr double listIdealWidth = 360;
constexpr double listMaximumWidth = 440;
// Beside the sidebar and the list in the app's first window (1280 by 800)
// at 125 %, the pane has about 590 pixels.
constexpr double detailMinimumWidth = 440;
// Handed to the frame unscaled next to the scale, but scaled here for the sides of the repository
// row.
constexpr int headerPadding = 18;
constexpr double lineSpacing = 8;
constexpr double repositoryBottomPadding = 12;
constexpr double blockPadding = 24;
constexpr double blockSpacing = 10;
constexpr double listInset = 6;
constexpr double captionSymbolPoints = 13;

// Word wrap lets a long message grow downwards instead of widening the pane. The alignment centres
// the text only sideways; callers centre it vertically with a stretch above and below.
TextLabel *centredText(const QString &text, TextStyle style, double scale, QWidget *parent)
{
    auto *label = new TextLabel(text, style, ColorRole::secondaryText, scale, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

QPushButton *makeButton(const QString &title, double scale, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setFont(CorvaneType::font(TextStyle::body, scale));
    button->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, scale));
    // In a dialog an auto-default button can be pressed by the Enter key; this keeps the button
    // out of that.
    button->setAutoDefault(false);
    return button;
}

// A spinner over its title, centred in all the space it is given.
QWidget *makeProgress(const QString &title, double scale, QWidget *parent)
{
    auto *view = new QWidget(parent);
    auto *layout = new QVBoxLayout(view);
    layout->setSpacing(CorvaneSpacing::pixels(CorvaneSpacing::s, scale));
    // This stretch and the equal one at the end share the spare height, which holds spinner and
    // title in the middle.
    layout->addStretch(1);
    auto *spinner = new Spinner(CorvaneSpacing::pixels(Spinner::smallSize, scale), view);
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    auto *label = new TextLabel(title, TextStyle::body, ColorRole::secondaryText, scale, view);
    label->setAlignment(Qt::AlignHCenter);
    layout->addWidget(label, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return view;
}

// The merge closure of the review changes view: a free coroutine, so
// nothing it needs lives in a lambda object that may be gone when it
// resumes.
QCoro::Task<void> mergeThrough(QPointer<ReviewsViewModel> viewModel, QPointer<ReviewsView> view)
{
    // The pointers are parameters taken by value, so they are copied into the coroutine's frame
    // and stay readable after the wait. A view model that is already gone makes the merge a no-op.
    if (!viewModel)
        co_return;
    // Either object may be destroyed while the merge runs, hence the second check of both. The id
    // handed to setSelection is the view model's own, so it updates the list without starting
    // another select.
    co_await viewModel->mergePullRequest();
    if (view && viewModel)
        view->setSelection(viewModel->selectedReviewID());
}

} // namespace

// ---- the empty state

ReviewTextEmptyState::ReviewTextEmptyState(const QString &title, CorvaneLayoutMetrics metrics, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    const int side = CorvaneSpacing::pixels(blockPadding, metrics.scale);
    layout->setContentsMargins(side, 0, side, 0);
    m_title = centredText(title, TextStyle::callout, metrics.scale, this);
    layout->addStretch(1);
    layout->addWidget(m_title);
    layout->addStretch(1);
}

QString ReviewTextEmptyState::title() const
{
    return m_title->text();
}

// ---- the screen

ReviewsView::ReviewsView(ScreenContext &context, ReviewsViewModel &viewModel,
                         std::function<void(QString taskId)> onOpenTask, QWidget *parent)
    : QWidget(parent), m_context(context), m_viewModel(&viewModel), m_onOpenTask(std::move(onOpenTask))
{
    setObjectName(QStringLiteral("reviewsView"));
    const CorvaneLayoutMetrics layout = metrics();
    // The review list's inset grows with the scale, unlike the other lists'.
    const int inset = CorvaneSpacing::pixels(listInset, layout.scale);
    // The frame comes first because the header row, the list model and the detail pane are all
    // hung into it below.
    m_frame = new ListDetailScreen(
        {
            .objectName = QStringLiteral("reviewsFrame"),
            .listColumnName = QStringLiteral("reviewsListColumn"),
            .listViewName = QStringLiteral("reviewsList"),
            .title = titleText,
            .subtitle = subtitleText,
            .refresh = ListDetailScreen::RefreshControl::button,
            .refreshHelp = refreshHelp,
            .refreshButtonName = QStringLiteral("refreshReviews"),
            .loadingText = loadingReviewsText,
            .retryName = QStringLiteral("retryReviews"),
            .idRole = ReviewListModel::reviewIdRole,
            .headerMargins = {headerPadding, headerPadding, headerPadding, headerPadding},
            .noticeSymbolPoints = captionSymbolPoints,
            .listMinimumWidth = listMinimumWidth,
            .listIdealWidth = listIdealWidth,
            .listMaximumWidth = listMaximumWidth,
            .detailMinimumWidth = detailMinimumWidth,
            .listMargins = QMargins(inset, inset, inset, inset),
        },
        layout.scale, this);
    m_frame->setEmptyText(noReviewsText);
    m_frame->addHeaderRow(makeRepositoryRow());
    m_listModel = new ReviewListModel(this);
    // The delegate's parent is the list view, so it is deleted together with the view it draws
    // for.
    m_frame->setModel(m_listModel, new ReviewRowDelegate(layout, m_frame->listView()));
    m_frame->setDetail(makeDetailPane());
    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(m_frame);
    connect(m_frame, &ListDetailScreen::refreshClicked, this, &ReviewsView::startLoad);
    connect(m_frame, &ListDetailScreen::retryClicked, this, &ReviewsView::startLoad);
    // A choice in the list goes through setSelection, which decides whether the view model has to
    // be told.
    connect(m_frame, &ListDetailScreen::selectionActivated, this,
            [this](const std::optional<QString> &reviewId) { setSelection(reviewId); });

    connect(&viewModel, &ReviewsViewModel::changed, this, &ReviewsView::refresh);
    // The header names the repository before a new scope's refresh starts.
    connect(&m_context.repositoryContext(), &RepositoryContext::selectedRepositoryChanged, this,
            &ReviewsView::refreshHeader);
    connect(&m_context.workspaceContext(), &WorkspaceContext::selectedWorkspaceChanged, this,
            &ReviewsView::refreshHeader);
    // The frame supplies a token for each run, and the task checks it before and after its wait.
    // Moving it into the coroutine's parameter keeps it alive for the whole run.
    m_frame->setScopedRefresh(m_context, [this](CancellationToken cancellation) {
        startDetached(runAppearanceTask(std::move(cancellation)), QStringLiteral("reviewsAppearance"), screenLogger());
    });
    connect(m_frame, &ListDetailScreen::appeared, this, &ReviewsView::refresh);
    connect(m_frame, &ListDetailScreen::disappeared, this, [this] {
        if (m_viewModel)
            m_viewModel->clearMessages();
    });
    // The signals above only report later changes, so the state that already exists is drawn here
    // once. This has to stay after makeRepositoryRow, setModel and makeDetailPane, whose widgets
    // and model it fills.
    refresh();
}

// Read from the context on each call: parts built in the constructor get the scale of that moment,
// while a changes view made later gets the scale current then.
CorvaneLayoutMetrics ReviewsView::metrics() const
{
    return m_context.layoutMetrics();
}

// An empty result is passed on as it is to the view model's load and refreshIfStale.
std::optional<QString> ReviewsView::repositoryId() const
{
    return m_context.repositoryContext().selectedRepositoryID();
}

QString ReviewsView::appearanceKey() const
{
    return ListDetailScreen::scopeKey(m_context);
}

// The row is made without a parent, and the constructor hands it straight to the frame. Its two
// labels start empty and get their text from refreshHeader.
QWidget *ReviewsView::makeRepositoryRow()
{
    const CorvaneLayoutMetrics layout = metrics();
    const double scale = layout.scale;
    auto *repository = new QWidget;
    auto *repositoryRow = new QHBoxLayout(repository);
    const int side = CorvaneSpacing::pixels(headerPadding, scale);
    repositoryRow->setContentsMargins(side, 0, side, CorvaneSpacing::pixels(repositoryBottomPadding, scale));
    repositoryRow->setSpacing(CorvaneSpacing::pixels(lineSpacing, scale));
    repositoryRow->addWidget(new SymbolView(QStringLiteral("folder"), CorvaneSpacing::pixels(captionSymbolPoints, scale),
                                            ColorRole::secondaryText, repository));
    // Eliding in the middle keeps the beginning and the end of a long repository name readable.
    m_repositoryLabel = new ElidedLabel(QString(), Qt::ElideMiddle, TextStyle::caption, ColorRole::secondaryText,
                                        scale, repository);
    // The expanding policy and the stretch of 1 below give the name all the spare width, which
    // pushes the count to the far edge.
    m_repositoryLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    repositoryRow->addWidget(m_repositoryLabel, 1);
    m_countLabel = new TextLabel(QString(), TextStyle::caption, ColorRole::secondaryText, scale, repository);
    repositoryRow->addWidget(m_countLabel);
    return repository;
}

// Creates every page up front except the changes view itself, which refreshDetail puts into the
// empty first page when a review is selected. Later only the current page is switched.
QWidget *ReviewsView::makeDetailPane()
{
    const CorvaneLayoutMetrics layout = metrics();
    const double scale = layout.scale;

    m_detailStack = new QStackedWidget(this);
    m_detailStack->setObjectName(QStringLiteral("reviewsDetail"));

    // This page must be added first: refreshDetail reaches it as index 0, both to place the
    // changes view in it and to show it. The other pages are found by their pointers, so their
    // order is free.
    auto *changesPage = new QWidget(m_detailStack);
    auto *changesLayout = new QVBoxLayout(changesPage);
    changesLayout->setContentsMargins(0, 0, 0, 0);
    m_detailStack->addWidget(changesPage);

    m_detailLoading = makeProgress(loadingReviewText, scale, m_detailStack);
    m_detailStack->addWidget(m_detailLoading);

    m_detailError = new QWidget(m_detailStack);
    auto *errorColumn = new QVBoxLayout(m_detailError);
    errorColumn->setSpacing(CorvaneSpacing::pixels(blockSpacing, scale));
    errorColumn->addStretch(1);
    m_detailErrorLabel = centredText(QString(), TextStyle::body, scale, m_detailError);
    errorColumn->addWidget(m_detailErrorLabel);
    m_detailRetry = makeButton(retryTitle, scale, m_detailError);
    m_detailRetry->setObjectName(QStringLiteral("retryReview"));
    // The id is read at the moment of the click, so a retry asks for whichever review is selected
    // by then. It calls startSelect directly because setSelection ignores an id that has not
    // changed.
    connect(m_detailRetry, &QPushButton::clicked, this, [this] {
        if (m_viewModel)
            startSelect(m_viewModel->selectedReviewID());
    });
    errorColumn->addWidget(m_detailRetry, 0, Qt::AlignHCenter);
    errorColumn->addStretch(1);
    m_detailStack->addWidget(m_detailError);

    // An empty widget for a loaded list without reviews, where a prompt to select one would make
    // no sense.
    m_detailBlank = new QWidget(m_detailStack);
    m_detailStack->addWidget(m_detailBlank);

    m_detailPlaceholder = new ReviewTextEmptyState(selectReviewText, layout, m_detailStack);
    m_detailStack->addWidget(m_detailPlaceholder);
    return m_detailStack;
}

// ---- what the screen shows

ReviewsView::ListContent ReviewsView::listContent() const
{
    // A view model that is gone counts as loading, so neither an error nor the empty text is
    // claimed for it.
    if (!m_viewModel)
        return ListContent::loading;
    return ListDetailScreen::listContentFor(m_viewModel->loadState(), m_viewModel->reviews().isEmpty());
}

ReviewsView::DetailContent ReviewsView::detailContent() const
{
    // The first match wins, so the order of the checks is the rule. A selected review stays on
    // show while it reloads or after a reload failed; its loading flag and error then reach the
    // changes view through changesInputs. The loading and error pages therefore appear only while
    // there is no review to show.
    if (!m_viewModel)
        return DetailContent::placeholder;
    if (m_viewModel->selectedReview())
        return DetailContent::changes;
    if (m_viewModel->isDetailLoading())
        return DetailContent::loading;
    if (m_viewModel->detailErrorMessage())
        return DetailContent::error;
    // Blank needs a finished load with no reviews. While the list is still loading and nothing is
    // selected, the placeholder is shown instead.
    if (m_viewModel->loadState() == CollectionLoadState::loaded && m_viewModel->reviews().isEmpty())
        return DetailContent::blank;
    return DetailContent::placeholder;
}

// Takes a snapshot of the selected review and adds the closures through which the changes view
// acts. The values do not update by themselves: refreshDetail calls this again on each refresh and
// passes the new set on.
std::optional<NativeReviewChangesInputs> ReviewsView::changesInputs() const
{
    if (!m_viewModel || !m_viewModel->selectedReview())
        return std::nullopt;
    // A reference into the view model's state, good only during this call. The closures below must
    // not capture it; they take weak pointers or copies.
    const ReviewDTO &review = *m_viewModel->selectedReview();
    const QPointer<ReviewsViewModel> viewModel = m_viewModel;
    // The method is const, but reload and merge later call non-const methods of the screen, so the
    // weak pointer needs a non-const target.
    const QPointer<ReviewsView> self(const_cast<ReviewsView *>(this));

    NativeReviewChangesInputs inputs;
    inputs.title = review.pullRequest.title;
    inputs.pullRequestNumber = review.pullRequest.number;
    inputs.pullRequestState = review.pullRequest.state;
    inputs.branchOnly = false;
    // An empty function, so choosing a repository from the changes view has no effect on this
    // screen.
    inputs.onSelectRepository = [](const QString &) {};
    inputs.review = review;
    inputs.isLoading = m_viewModel->isDetailLoading();
    inputs.errorMessage = m_viewModel->detailErrorMessage();
    inputs.isMutating = m_viewModel->isMutating();
    // A blocker overrides the flag: canMerge true with mergeBlocker set still gives false.
    inputs.canMerge = review.canMerge && !review.mergeBlocker;
    // Selects the current id again to fetch it anew. This bypasses setSelection, which would
    // return early for the same id.
    inputs.reload = [self, viewModel] {
        if (self && viewModel)
            self->startSelect(viewModel->selectedReviewID());
    };
    inputs.onFeedback = [viewModel](QString instructions) {
        return whileAlive(viewModel, &ReviewsViewModel::sendFeedback, std::move(instructions));
    };
    inputs.onConflict = [viewModel](QString instructions) {
        return whileAlive(viewModel, &ReviewsViewModel::repairConflict, std::move(instructions));
    };
    inputs.onMerge = [viewModel, self] { return mergeThrough(viewModel, self); };
    inputs.linkedTask = review.task;
    // Without a linked task onOpenTask is not assigned here. With one, the id is copied into the
    // closure, so it does not depend on the review staying in the view model.
    if (review.task) {
        inputs.onOpenTask = [self, taskId = review.task->id] {
            if (self && self->m_onOpenTask)
                self->m_onOpenTask(taskId);
        };
    }
    inputs.closeTitle = changesCloseTitle;
    return inputs;
}

QString ReviewsView::detailErrorText() const
{
    return m_detailErrorLabel->text();
}

QString ReviewsView::repositoryText() const
{
    return m_repositoryLabel->text();
}

QString ReviewsView::countText() const
{
    return m_countLabel->text();
}

// ---- rendering

void ReviewsView::refresh()
{
    refreshHeader();
    refreshListContent();
    refreshDetail();
}

void ReviewsView::refreshHeader()
{
    // Also called directly when the repository or workspace changes. Without a view model the last
    // drawn header stays as it is.
    if (!m_viewModel)
        return;
    const bool loading = m_viewModel->isLoading();
    // Off during a load and during a mutation, so the button cannot start a load on top of either.
    m_frame->setRefreshEnabled(!loading && !m_viewModel->isMutating());
    m_frame->setRefreshing(loading);

    const std::optional<RepositoryDTO> &repository = m_context.repositoryContext().selectedRepository();
    m_repositoryLabel->setText(repository ? repository->fullName : allRepositoriesText);
    // Counts the reviews held now, so it reads 0 before any have arrived.
    m_countLabel->setText(QString::number(m_viewModel->reviews().size()));

    m_frame->setNotice(m_viewModel->noticeMessage());
}

void ReviewsView::refreshListContent()
{
    if (!m_viewModel)
        return;
    // The new reviews go in before the selection is applied, so the id is set against the current
    // rows.
    m_listModel->setReviews(m_viewModel->reviews());
    // A selection the view model makes or clears itself shows in the list.
    if (m_selection != m_viewModel->selectedReviewID())
        m_selection = m_viewModel->selectedReviewID();
    // Runs even when the id is unchanged, because the reviews under it have just been replaced.
    // Assigning m_selection above, instead of calling setSelection, keeps a redraw from ever
    // starting a select.
    applySelectionToList();

    const bool loading = m_viewModel->isLoading();
    // The text is set whether or not there is an error; listContent decides below what the list
    // area shows.
    m_frame->setListError(m_viewModel->errorMessage().value_or(listFailedText));
    m_frame->setRetryState(loading, !loading && !m_viewModel->isMutating());
    m_frame->setListContent(listContent());
}

void ReviewsView::refreshDetail()
{
    if (!m_viewModel)
        return;
    const DetailContent content = detailContent();
    if (content == DetailContent::changes) {
        // The dereference holds because detailContent gives changes only when a review is
        // selected, and nothing between the two calls can alter that.
        NativeReviewChangesInputs inputs = *changesInputs();
        // Matching by id lets a reload of the same review update the existing view in place, which
        // keeps what the user has open or typed there.
        const bool sameReview = m_changesView && m_changesView->inputs().review
            && m_changesView->inputs().review->id == inputs.review->id;
        if (sameReview) {
            m_changesView->setInputs(std::move(inputs));
        } else {
            // Another review starts the changes view over: its open file,
            // sheet and text belong to the review it showed.
            if (m_changesView) {
                // Deletion waits for the event loop, since this refresh may have been set off by
                // one of that view's own closures. Hiding it at once takes it out of the page's
                // layout, so the old and new views do not share the space meanwhile.
                m_changesView->hide();
                m_changesView->deleteLater();
            }
            QWidget *page = m_detailStack->widget(0);
            m_changesView = new NativeReviewChangesView(metrics(), std::move(inputs), page);
            m_changesView->setObjectName(QStringLiteral("reviewChanges"));
            // Beside the sidebar and the list the pane is narrower and lower
            // than the review window: the changes view takes the pane's own
            // minimum width and its layout's height instead of the window's,
            // so nothing is cut off at the edges.
            m_changesView->setMinimumSize(CorvaneSpacing::pixels(detailMinimumWidth, metrics().scale), 0);
            page->layout()->addWidget(m_changesView);
        }
        m_detailStack->setCurrentIndex(0);
        return;
    }
    if (m_changesView) {
        m_changesView->hide();
        m_changesView->deleteLater();
        // Cleared by hand because the QPointer turns null only when the deferred deletion happens.
        // Until then a newly selected review with the same id would be given to a view about to
        // disappear.
        m_changesView = nullptr;
    }
    const bool detailLoading = m_viewModel->isDetailLoading();
    m_detailErrorLabel->setText(m_viewModel->detailErrorMessage().value_or(QString()));
    m_detailRetry->setText(detailLoading ? refreshingTitle : retryTitle);
    m_detailRetry->setEnabled(!detailLoading && !m_viewModel->isMutating());
    // The changes case has already returned above; it is listed so that the switch names every
    // enumerator.
    switch (content) {
    case DetailContent::loading:
        m_detailStack->setCurrentWidget(m_detailLoading);
        break;
    case DetailContent::error:
        m_detailStack->setCurrentWidget(m_detailError);
        break;
    case DetailContent::blank:
        m_detailStack->setCurrentWidget(m_detailBlank);
        break;
    case DetailContent::placeholder:
    case DetailContent::changes:
        m_detailStack->setCurrentWidget(m_detailPlaceholder);
        break;
    }
}

// ---- selection

void ReviewsView::setSelection(const std::optional<QString> &reviewId)
{
    // An unchanged id ends here, so choosing the selected review again starts no second request.
    if (m_selection == reviewId)
        return;
    // Stored before startSelect, because a QCoro task runs at once up to its first suspension and
    // may already cause a refresh that compares against this field. For example, with "a"
    // selected, choosing "b" stores and marks "b", finds "a" in the view model and starts the
    // select; if the view model already has "b", only the list is updated.
    m_selection = reviewId;
    applySelectionToList();
    // A value that came from the view model is already its selection.
    if (m_viewModel && m_viewModel->selectedReviewID() != reviewId)
        startSelect(reviewId);
}

// The list model and the frame each keep a selected id, so the two are set together here to stay
// equal. An empty value clears both.
void ReviewsView::applySelectionToList()
{
    m_listModel->setSelectedReviewID(m_selection);
    m_frame->setSelectedID(m_selection);
}

// ---- tasks

void ReviewsView::startLoad()
{
    // The repository is read now, so a change of filter during the load does not alter the request
    // already under way.
    startDetached(whileAlive(m_viewModel, &ReviewsViewModel::load, repositoryId()), QStringLiteral("reviewsLoad"),
                  screenLogger());
}

// Sends the id without comparing it, which retry and reload rely on to fetch the same review
// again. An empty id is passed on too.
void ReviewsView::startSelect(std::optional<QString> reviewId)
{
    startDetached(whileAlive(m_viewModel, &ReviewsViewModel::select, std::move(reviewId)), QStringLiteral("reviewsSelect"),
                  screenLogger());
}

QCoro::Task<void> ReviewsView::runAppearanceTask(CancellationToken cancellation)
{
    // The coroutine does not keep the screen alive, so after the wait no member may be touched
    // before this pointer is checked.
    const QPointer<ReviewsView> self(this);
    const QPointer<ReviewsViewModel> viewModel = m_viewModel;
    if (!viewModel || cancellation.isCancelled())
        co_return;
    // Shows the view model's present selection right away instead of leaving the list unmarked
    // until the refresh is done.
    setSelection(viewModel->selectedReviewID());
    // The refresh can change the selection, so it is read again afterwards. A cancelled run stops
    // before that and leaves the selection alone.
    co_await viewModel->refreshIfStale(repositoryId());
    if (!self || !viewModel || cancellation.isCancelled())
        co_return;
    setSelection(viewModel->selectedReviewID());
}

} // namespace corvane
