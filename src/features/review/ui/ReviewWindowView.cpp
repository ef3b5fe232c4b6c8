/*
 * Shows the coordinator's review context in a window, or a placeholder when there is none. The
 * coordinator's changed signal leads to refresh, which takes a new snapshot through changesInputs
 * and swaps or updates the page in the stacked layout. Showing, hiding and a new request key drive
 * one cancellable load, with restartLoad and cancelLoad keeping its key and token in step. User
 * actions travel back through the callbacks placed in the inputs.
 */
#include "features/review/ui/ReviewWindowView.h"

#include "features/review/ReviewWindowCoordinator.h"
#include "features/tasks/TaskActionAvailability.h"
#include "platform/DetachedTask.h"
#include "platform/SystemLog.h"
#include "ui/kit/CorvaneLayoutMetrics.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/WindowFit.h"
#include "ui/widgets/PlaceholderView.h"
#include "ui/widgets/ScreenContext.h"

#include <QStackedLayout>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Where a failure of the screen's detached work is written.
const Logger &screenLogger()
{
    static const Logger instance(QStringLiteral("com.corvane.Corvane"), QStringLiteral("reviews"));
    return instance;
}

// Both heights are in points before the scale: at 1.5 the least becomes 975 and the ideal 1275.
constexpr double minimumContentHeight = 650;
constexpr double idealContentHeight = 850;

// The placeholder centred in the window's content.
QWidget *makePlaceholderPage(const QString &title, const QString &message, double scale, QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // This stretch and the equal one below the placeholder share the spare height, which centres
    // it.
    column->addStretch(1);
    column->addWidget(new PlaceholderView(title, message, scale, page));
    column->addStretch(1);
    return page;
}

} // namespace

ReviewWindowView::ReviewWindowView(const ScreenContext &context, ReviewWindowCoordinator &coordinator,
                                   std::function<void()> dismiss, QWidget *parent)
    : QWidget(parent), m_coordinator(coordinator), m_dismiss(std::move(dismiss)),
      m_scale(context.layoutMetrics().scale)
{
    setObjectName(QStringLiteral("reviewWindowView"));
    // The content's least size gives way to a smaller screen, so that the
    // footer can always be seen whole.
    WindowFit::setMinimumSize(*this, toPixels(minimumContentSize()));

    // The layout and its placeholder page must exist before the first refresh, which switches the
    // stack to a page at once.
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_placeholder = makePlaceholderPage(placeholderTitle, placeholderMessage, m_scale, this);
    m_stack->addWidget(m_placeholder);

    connect(&m_coordinator, &ReviewWindowCoordinator::changed, this, &ReviewWindowView::refresh);
    refresh();
}

ReviewWindowView::~ReviewWindowView()
{
    // The load is detached, so destroying the view would not end it.
    cancelLoad();
}

QSizeF ReviewWindowView::minimumContentSize() const
{
    const CorvaneLayoutMetrics metrics{.scale = m_scale};
    // Only the height is multiplied here; the metrics were given the scale for the widths.
    return {metrics.contentColumnMinWidth() + metrics.detailColumnMinWidth(), minimumContentHeight * m_scale};
}

QSizeF ReviewWindowView::idealContentSize() const
{
    const CorvaneLayoutMetrics metrics{.scale = m_scale};
    return {metrics.width1280(), idealContentHeight * m_scale};
}

QSize ReviewWindowView::sizeHint() const
{
    return toPixels(idealContentSize());
}

QSize ReviewWindowView::toPixels(QSizeF points)
{
    // The sizes passed in already hold the scale, so none is given here.
    return {CorvaneSpacing::pixels(points.width()), CorvaneSpacing::pixels(points.height())};
}

std::optional<NativeReviewChangesInputs> ReviewWindowView::changesInputs() const
{
    const std::optional<TaskDetailDTO> &detail = m_coordinator.detail();
    const std::optional<TaskDetailPullRequestDTO> &pullRequest = m_coordinator.pullRequest();
    if (!detail || !pullRequest)
        return std::nullopt;

    // The callbacks can be called after the view is gone. The coordinator outlives it and is held
    // by plain pointer, while the view itself goes through a QPointer that turns null.
    ReviewWindowCoordinator *coordinator = &m_coordinator;
    QPointer<const ReviewWindowView> self(this);
    return NativeReviewChangesInputs{
        .title = detail->title,
        .pullRequestNumber = pullRequest->number,
        .pullRequestState = pullRequest->state,
        .branchOnly = coordinator->branchOnly(),
        .repositoryOptions = coordinator->repositoryOptions(),
        .selectedRepositoryID = coordinator->selectedRepositoryID(),
        .onSelectRepository = [coordinator](const QString &id) { coordinator->selectRepository(id); },
        .review = coordinator->review(),
        .isLoading = coordinator->isLoading(),
        .errorMessage = coordinator->errorMessage(),
        .isMutating = coordinator->isMutating(),
        .canMerge = TaskActionAvailability::fromDetail(*detail).canMerge,
        // Not tied to this view: a retry runs to its end even when the
        // window closes meanwhile.
        .reload =
            [coordinator] {
                startDetached(coordinator->load(), QStringLiteral("reviewWindow.reload"), screenLogger());
            },
        .onFeedback = [coordinator](QString text) { return coordinator->sendFeedback(std::move(text)); },
        .onConflict = {},
        .onMerge = [coordinator] { return coordinator->merge(); },
        .linkedTask = std::nullopt,
        .onOpenTask = {},
        .onClose =
            [self] {
                // Does nothing when the view is gone or no dismiss function was given.
                if (self && self->m_dismiss)
                    self->m_dismiss();
            },
        .closeTitle = closeTitle,
    };
}

void ReviewWindowView::refresh()
{
    std::optional<NativeReviewChangesInputs> inputs = changesInputs();
    if (!inputs) {
        // Deleting the view sets the QPointer to null, so the next context with a pull request
        // builds a new one.
        if (m_changesView) {
            m_stack->removeWidget(m_changesView);
            delete m_changesView.data();
        }
        m_stack->setCurrentWidget(m_placeholder);
    } else if (m_changesView) {
        m_changesView->setInputs(std::move(*inputs));
    } else {
        m_changesView = new NativeReviewChangesView(CorvaneLayoutMetrics{.scale = m_scale}, std::move(*inputs), this);
        // This view's own least size, which gives way to the screen, holds.
        m_changesView->setMinimumSize(0, 0);
        // A stacked layout that already has a current page does not switch to an added one, so the
        // new view is made current explicitly.
        m_stack->addWidget(m_changesView);
        m_stack->setCurrentWidget(m_changesView);
    }
    // A change under the same key leaves the load alone. A view that is not visible, as during
    // construction, waits for showEvent.
    if (isVisible() && m_loadKey != m_coordinator.requestKey())
        restartLoad();
}

void ReviewWindowView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Hiding cleared the key, so a view shown again loads anew; a show event with no hide before
    // it finds the key unchanged and starts nothing, unless the coordinator has moved on.
    if (m_loadKey != m_coordinator.requestKey())
        restartLoad();
}

void ReviewWindowView::hideEvent(QHideEvent *event)
{
    cancelLoad();
    QWidget::hideEvent(event);
}

void ReviewWindowView::restartLoad()
{
    cancelLoad();
    // Stored after cancelLoad, which clears it, and before the load starts, so that a change
    // signalled during the start finds the key in place and does not restart the load.
    m_loadKey = m_coordinator.requestKey();
    m_loadCancellation = CancellationToken::create();
    // The coordinator outlives the view; a cancelled load publishes nothing.
    startDetached(m_coordinator.load(m_loadCancellation), QStringLiteral("reviewWindow.load"), screenLogger());
}

void ReviewWindowView::cancelLoad()
{
    // Also runs when no load was started, as on the first restartLoad. Clearing the key along with
    // the token lets the next show start a load for the same request.
    m_loadCancellation.cancel();
    m_loadCancellation = {};
    m_loadKey.reset();
}

} // namespace corvane
