#include "features/tasks/ui/TaskDetailView.h"

#include "ui/widgets/ScreenContext.h"
#include "ui/kit/CorvaneLayoutMetrics.h"
#include "features/tasks/ui/TaskDetailActionArea.h"
#include "features/tasks/ui/TaskDetailCards.h"
#include "features/tasks/ui/TaskDetailDialogs.h"
#include "features/tasks/ui/TaskDetailHeader.h"
#include "features/tasks/TaskDetailPaneModel.h"
#include "features/tasks/ui/TaskListStateViews.h"
#include "platform/UrlOpener.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/TextLabel.h"
#include "ui/kit/TransparentScrollArea.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace corvane {
namespace {

// The scrolled content of the pane: its least width is none, so the scroll
// area always lays it out at the view's width.
class ViewWidthContent final : public QWidget {
public:
    using QWidget::QWidget;
    QSize minimumSizeHint() const override { return QSize(0, QWidget::minimumSizeHint().height()); }
};

// Centres one column of widgets in a page that takes all the space.
QWidget *centredPage(QWidget *parent, const QList<QWidget *> &items, int spacing)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    layout->setSpacing(spacing);
    layout->addStretch(1);
    for (QWidget *item : items)
        layout->addWidget(item, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

} // namespace

TaskDetailView::TaskDetailView(ScreenContext &context, TaskDetailServices services, QWidget *parent)
    : QWidget(parent), m_model(std::make_unique<TaskDetailPaneModel>(services.actions))
{
    setObjectName(QStringLiteral("taskDetailView"));
    const CorvaneLayoutMetrics metrics = context.layoutMetrics();
    const double scale = metrics.scale;
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);

    // The narrow layout's way back sits above whatever the pane shows, so
    // that a task still loading or failing to load can be left too.
    m_backButton = new QPushButton(CorvaneIcons::icon(backSymbol, ColorRole::accent), backTitle.toString(), this);
    m_backButton->setObjectName(QStringLiteral("detailBack"));
    m_backButton->setFlat(true);
    m_backButton->setCursor(Qt::PointingHandCursor);
    connect(m_backButton, &QPushButton::clicked, this, [this] {
        if (m_model->inputs().onBack)
            m_model->inputs().onBack();
    });
    auto *backRow = new QHBoxLayout;
    const int backInset = CorvaneSpacing::pixels(12, scale);
    backRow->setContentsMargins(backInset, CorvaneSpacing::pixels(8, scale), backInset, 0);
    backRow->addWidget(m_backButton);
    backRow->addStretch(1);
    frame->addLayout(backRow);
    m_pages = new QStackedLayout;
    frame->addLayout(m_pages, 1);

    m_blank = new QWidget(this);
    m_blank->setObjectName(QStringLiteral("detailBlank"));
    m_pages->addWidget(m_blank);

    m_empty = new TaskDetailEmptyView(scale, this);
    m_pages->addWidget(m_empty);

    auto *spinner = new Spinner(CorvaneSpacing::pixels(Spinner::smallSize, scale), this);
    auto *loadingLabel =
        new TextLabel(loadingText.toString(), TextStyle::callout, ColorRole::secondaryText, scale, this);
    m_loading = centredPage(this, {spinner, loadingLabel}, CorvaneSpacing::pixels(8, scale));
    m_loading->setObjectName(QStringLiteral("detailLoadingPage"));
    m_pages->addWidget(m_loading);

    m_errorView = new TaskErrorView(scale, this);
    m_errorView->setObjectName(QStringLiteral("detailErrorView"));
    connect(m_errorView, &TaskErrorView::retryRequested, this, [this] {
        if (m_model->inputs().retry)
            m_model->inputs().retry();
    });
    m_pages->addWidget(m_errorView);

    // The task: one column of at most 1280 points, centred, padded. It
    // takes the width of the view and no more: its texts wrap, and the pane
    // never scrolls sideways.
    auto *content = new ViewWidthContent(this);
    content->setObjectName(QStringLiteral("detailContent"));
    auto *centring = new QHBoxLayout(content);
    centring->setContentsMargins(
        CorvaneSpacing::pixels(columnHorizontalPadding, scale), CorvaneSpacing::pixels(columnVerticalPadding, scale),
        CorvaneSpacing::pixels(columnHorizontalPadding, scale), CorvaneSpacing::pixels(columnVerticalPadding, scale));
    auto *column = new QWidget(content);
    column->setObjectName(QStringLiteral("detailColumn"));
    column->setMaximumWidth(CorvaneSpacing::pixels(columnMaximumWidth, scale));
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(CorvaneSpacing::pixels(columnSpacing, scale));
    UrlOpener &urlOpener = context.urlOpener();
    m_header = new TaskDetailHeader(*m_model, metrics, [&urlOpener](const QUrl &url) { urlOpener.open(url); },
                                    &context, std::move(services), column);
    columnLayout->addWidget(m_header);
    // The needs-input card, the result cards and the activity card.
    m_cardsSlot = new QWidget(column);
    m_cardsSlot->setObjectName(QStringLiteral("cardsSlot"));
    auto *cardsLayout = new QVBoxLayout(m_cardsSlot);
    cardsLayout->setContentsMargins(0, 0, 0, 0);
    m_cards = new TaskDetailCards(*m_model, metrics, [&urlOpener](const QUrl &url) { urlOpener.open(url); },
                                  m_cardsSlot);
    cardsLayout->addWidget(m_cards);
    columnLayout->addWidget(m_cardsSlot);
    columnLayout->addStretch(1);
    // The column takes the width up to its maximum; what is left goes to
    // both sides equally.
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centring->addStretch(0);
    centring->addWidget(column, 1);
    centring->addStretch(0);

    m_taskScroll = makeTransparentScrollArea(content, this);
    m_taskScroll->setObjectName(QStringLiteral("detailScroll"));
    m_pages->addWidget(m_taskScroll);

    connect(m_model.get(), &TaskDetailPaneModel::changed, this, &TaskDetailView::refresh);
    m_dialogs = std::make_unique<TaskDetailDialogs>(*m_model, metrics, this);
    refresh();
}

TaskDetailView::~TaskDetailView()
{
    // The dialogs watch the model: they go first, and nothing the model
    // says while it goes reaches this half-destroyed pane.
    m_dialogs.reset();
    disconnect(m_model.get(), nullptr, this, nullptr);
}

void TaskDetailView::setInputs(TaskDetailPaneInputs inputs)
{
    m_model->setInputs(std::move(inputs));
    // The model says changed() only when something changed; the load state
    // is redrawn either way.
    refresh();
}

const TaskDetailPaneInputs &TaskDetailView::inputs() const
{
    return m_model->inputs();
}

TaskDetailActionsMenu *TaskDetailView::actionsMenu() const
{
    return m_header->actionsMenu();
}

TaskDetailActionArea *TaskDetailView::actionArea() const
{
    return m_header->actionArea();
}

QLabel *TaskDetailView::titleLabel() const
{
    return m_header->titleLabel();
}

QWidget *TaskDetailView::metadataSlot() const
{
    return m_header->metadataSlot();
}

void TaskDetailView::refresh()
{
    const TaskDetailPaneInputs &inputs = m_model->inputs();
    m_backButton->setVisible(static_cast<bool>(inputs.onBack));
    if (inputs.detail) {
        m_header->refresh();
        m_cards->refresh();
        m_cardsSlot->setVisible(!m_cards->isEmpty());
        m_pages->setCurrentWidget(m_taskScroll);
        // Another task opens at its top, its status and actions in view; a
        // new detail of the same task leaves the user where they are.
        if (m_scrolledTaskID != inputs.detail->id) {
            m_scrolledTaskID = inputs.detail->id;
            m_taskScroll->verticalScrollBar()->setValue(0);
        }
        return;
    }
    if (inputs.isLoading) {
        m_pages->setCurrentWidget(m_loading);
    } else if (inputs.errorMessage) {
        m_errorView->setMessage(*inputs.errorMessage);
        m_errorView->setIsLoading(inputs.isLoading);
        m_pages->setCurrentWidget(m_errorView);
    } else if (inputs.shouldShowEmptyState) {
        m_pages->setCurrentWidget(m_empty);
    } else {
        m_pages->setCurrentWidget(m_blank);
    }
}

QString TaskDetailView::state() const
{
    const QWidget *current = m_pages->currentWidget();
    if (current == m_empty)
        return QStringLiteral("empty");
    if (current == m_loading)
        return QStringLiteral("loading");
    if (current == m_errorView)
        return QStringLiteral("error");
    if (current == m_blank)
        return QStringLiteral("blank");
    Q_ASSERT(current == m_taskScroll);
    return QStringLiteral("task");
}

} // namespace corvane
