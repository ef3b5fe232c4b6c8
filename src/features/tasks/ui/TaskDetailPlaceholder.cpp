/*
 * Shows one page of a stacked layout at a time, with an optional back button above it. The
 * constructor builds the pages once: blank, empty, loading, error and the scrolled task. After
 * that, setInputs stores the new inputs, fills in texts and picks the page, so no widget is
 * rebuilt when the inputs change. The buttons look up their callbacks in the stored inputs at the
 * moment of the click. state() reads the answer back from the page on show.
 */
#include "features/tasks/ui/TaskDetailPlaceholder.h"

#include "features/tasks/ui/TaskListStateViews.h"
#include "features/tasks/ui/TaskStatusBadge.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>

namespace corvane {
namespace {

// Rounds to the nearest pixel instead of cutting off: 13.6 becomes 14, where a plain cast would
// give 13.
int px(double points)
{
    return static_cast<int>(std::lround(points));
}

// Centres one column of widgets in a page that takes all the space.
QWidget *centredPage(QWidget *parent, const QList<QWidget *> &items, int spacing)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    layout->setSpacing(spacing);
    // The equal stretches here and after the items share the spare height, which centres the
    // column vertically.
    layout->addStretch(1);
    // Adding an item to the layout also makes the page its parent, so callers may create the items
    // under another widget.
    for (QWidget *item : items)
        layout->addWidget(item, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

} // namespace

TaskDetailPlaceholder::TaskDetailPlaceholder(CorvaneLayoutMetrics metrics, QWidget *parent)
    : QWidget(parent), m_metrics(metrics)
{
    const double scale = metrics.scale;
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);
    // The narrow layout's way back sits above whatever the pane shows, so
    // that a task still loading or failing to load can be left too.
    m_backButton = new QPushButton(CorvaneIcons::icon(u"chevron.left", ColorRole::accent), backTitle.toString(), this);
    m_backButton->setObjectName(QStringLiteral("detailBack"));
    m_backButton->setFlat(true);
    m_backButton->setCursor(Qt::PointingHandCursor);
    // The callback is read at click time, so one replaced by a later setInputs takes effect
    // without reconnecting. Calling an empty std::function would throw, hence the check.
    connect(m_backButton, &QPushButton::clicked, this, [this] {
        if (m_inputs.onBack)
            m_inputs.onBack();
    });
    auto *backRow = new QHBoxLayout;
    const int backInset = px(metrics.spacing12());
    backRow->setContentsMargins(backInset, px(metrics.spacing8()), backInset, 0);
    backRow->addWidget(m_backButton);
    backRow->addStretch(1);
    frame->addLayout(backRow);
    m_pages = new QStackedLayout;
    // The stretch gives the pages all the height that the back row leaves.
    frame->addLayout(m_pages, 1);

    m_blank = new QWidget(this);
    m_blank->setObjectName(QStringLiteral("detailBlank"));
    m_pages->addWidget(m_blank);

    m_empty = new TaskDetailEmptyView(scale, this);
    m_pages->addWidget(m_empty);

    auto *spinner = new Spinner(Spinner::smallSize, this);
    auto *loadingLabel =
        new TextLabel(loadingText.toString(), TextStyle::callout, ColorRole::secondaryText, scale, this);
    m_loading = centredPage(this, {spinner, loadingLabel}, px(metrics.spacing8()));
    m_pages->addWidget(m_loading);

    m_error = new TextLabel(QString(), TextStyle::callout, ColorRole::secondaryText, scale, this);
    m_error->setObjectName(QStringLiteral("detailError"));
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignHCenter);
    // Bounds the line length, so a long message wraps instead of spreading over the whole pane.
    m_error->setMaximumWidth(420);
    m_retryButton = new QPushButton(retryTitle.toString(), this);
    m_retryButton->setObjectName(QStringLiteral("detailRetry"));
    connect(m_retryButton, &QPushButton::clicked, this, [this] {
        if (m_inputs.retry)
            m_inputs.retry();
    });
    m_errorPage = centredPage(this, {m_error, m_retryButton}, px(metrics.spacing12()));
    m_pages->addWidget(m_errorPage);

    // The task: back, then identifier, title and status, then the
    // repository and the description.
    m_taskPage = new QWidget(this);
    auto *column = new QVBoxLayout(m_taskPage);
    // The factor is applied before rounding, so the inset is rounded only once.
    const int inset = px(metrics.spacing16() * 1.5);
    column->setContentsMargins(inset, px(metrics.spacing16()), inset, inset);
    column->setSpacing(px(metrics.spacing10()));

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(px(metrics.spacing8()));
    m_identifier = new TextLabel(QString(), TextStyle::monospace, ColorRole::secondaryText, scale, m_taskPage);
    m_identifier->setObjectName(QStringLiteral("detailIdentifier"));
    // Aligned to the top, as the badge is, so that both stay beside the first line when a long
    // title wraps.
    titleRow->addWidget(m_identifier, 0, Qt::AlignTop);
    m_title = new TextLabel(QString(), TextStyle::screenTitle, ColorRole::primaryText, scale, m_taskPage);
    m_title->setObjectName(QStringLiteral("detailTitle"));
    m_title->setWordWrap(true);
    titleRow->addWidget(m_title, 1);
    // The status here is only a starting value: setInputs sets the real one before it brings the
    // task page forward.
    m_badge = new TaskStatusBadge(TaskStatus::todo, metrics, m_taskPage);
    titleRow->addWidget(m_badge, 0, Qt::AlignTop);
    column->addLayout(titleRow);

    m_repository = new TextLabel(QString(), TextStyle::callout, ColorRole::secondaryText, scale, m_taskPage);
    m_repository->setObjectName(QStringLiteral("detailRepository"));
    column->addWidget(m_repository);

    m_description = new TextLabel(QString(), TextStyle::body, ColorRole::primaryText, scale, m_taskPage);
    m_description->setObjectName(QStringLiteral("detailDescription"));
    m_description->setWordWrap(true);
    m_description->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(m_description);
    // Takes the spare height, so a short task stays at the top of the view.
    column->addStretch(1);

    auto *scroll = new QScrollArea(this);
    m_taskScroll = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(m_taskPage);
    scroll->viewport()->setAutoFillBackground(false);
    // Must come after setWidget, which turns the background fill of its widget on.
    m_taskPage->setAutoFillBackground(false);
    // The scroll area is the page in the stack, not m_taskPage inside it. Page switches and
    // comparisons therefore use m_taskScroll.
    m_pages->addWidget(scroll);

    // Comes last, since setInputs touches the widgets built above. It also settles the first page
    // and whether the back button shows.
    setInputs({});
}

TaskDetailPlaceholder::~TaskDetailPlaceholder() = default;

// Picks the page by a fixed precedence: detail, loading, error, empty, then blank. A task that is
// already there thus stays on show while isLoading or errorMessage is set.
void TaskDetailPlaceholder::setInputs(TaskDetailPaneInputs inputs)
{
    m_inputs = std::move(inputs);
    m_backButton->setVisible(static_cast<bool>(m_inputs.onBack));

    if (m_inputs.detail) {
        const TaskDetailDTO &detail = *m_inputs.detail;
        const QString identifier = detail.identifier.value_or(QString());
        m_identifier->setText(identifier);
        // A hidden label takes no room in the layout, so an absent or empty text leaves no gap.
        // The repository and the description work the same way.
        m_identifier->setVisible(!identifier.isEmpty());
        m_title->setText(detail.title);
        m_badge->setStatus(detail.status);
        const QString repository = detail.repository ? detail.repository->fullName : QString();
        m_repository->setText(repository);
        m_repository->setVisible(!repository.isEmpty());
        const QString description = detail.description.value_or(QString());
        m_description->setText(description);
        m_description->setVisible(!description.isEmpty());
        m_pages->setCurrentWidget(m_taskScroll);
        // Leaves before the load state is looked at, which would otherwise replace the task page.
        return;
    }
    if (m_inputs.isLoading) {
        m_pages->setCurrentWidget(m_loading);
    } else if (m_inputs.errorMessage) {
        m_error->setText(*m_inputs.errorMessage);
        m_pages->setCurrentWidget(m_errorPage);
    } else if (m_inputs.shouldShowEmptyState) {
        m_pages->setCurrentWidget(m_empty);
    } else {
        m_pages->setCurrentWidget(m_blank);
    }
}

QString TaskDetailPlaceholder::state() const
{
    // Asks the stack and not the inputs, so the answer is what the user sees.
    const QWidget *current = m_pages->currentWidget();
    if (current == m_empty)
        return QStringLiteral("empty");
    if (current == m_loading)
        return QStringLiteral("loading");
    if (current == m_errorPage)
        return QStringLiteral("error");
    if (current == m_blank)
        return QStringLiteral("blank");
    // The task page is the one left after the checks above. A new page needs its own check, or it
    // trips this assertion.
    Q_ASSERT(current == m_taskScroll);
    return QStringLiteral("task");
}

} // namespace corvane
