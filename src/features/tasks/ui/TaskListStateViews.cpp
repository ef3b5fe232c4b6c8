/*
 * Builds the panels that stand in for task content while it is loading, when a filter or search
 * matches nothing, when there are no tasks, when loading failed, and when no detail is shown, plus
 * a one-row error banner. Each constructor creates its child widgets with the view as parent, so
 * Qt deletes them along with it, and setters later change only text, visibility or enabled state.
 * The scale is applied during construction alone, so a different scale needs a new view. The views
 * start no work themselves: button clicks go out as signals, and the owner reports progress back
 * through setIsLoading(). Both error views share the same button factory and loading switch.
 */
#include "TaskListStateViews.h"

#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace corvane {

namespace {

// Fixed, not scaled.
constexpr int noResultsSpacing = 10;
constexpr int emptySpacing = 12;
constexpr int errorSpacing = 12;
// Stays fixed even though the margins of the same row are scaled.
constexpr int inlineSpacing = 8;
constexpr int placeholderMargin = 24;
constexpr int errorMargin = 32;
// Lines of the no-results texts wrap before they grow hard to read.
constexpr int placeholderTextWidth = 420;

// Base sizes, unlike the fixed ones above: each is combined with the view's scale where it is
// used, so none should be handed to a layout or font directly.
constexpr double loadingSpacing = 8;
constexpr double smallButtonPoints = 12;
constexpr double inlineHorizontalMargin = 12;
constexpr double inlineVerticalMargin = 6;
constexpr double inlineSymbolPoints = 13;

// A label whose lines wrap and are centred. Given a maximum width, it asks
// for the width its text takes, so a short text keeps to one line.
TextLabel *centredText(const QString &text, TextStyle style, double scale, QWidget *parent)
{
    auto *label = new TextLabel(text, style, ColorRole::secondaryText, scale, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setMaximumWidth(placeholderTextWidth);
    return label;
}

// Shared by both error views. The button starts enabled with the idle title, and the caller
// connects its click.
QPushButton *makeRetryButton(double scale, QWidget *parent)
{
    auto *button = new QPushButton(TaskErrorView::retryTitle.toString(), parent);
    button->setObjectName(QStringLiteral("retry"));
    button->setFont(CorvaneType::font(TextStyle::body, scale));
    // Only a lower bound, so a taller font can still make the button grow.
    button->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, scale));
    // Inside a dialog, an auto-default button can be pressed by Enter typed in another field,
    // which would start a retry nobody asked for.
    button->setAutoDefault(false);
    return button;
}

// Title and enabled state change together. A disabled button emits no clicks, so a second retry
// cannot be requested by clicking while one is running.
void showLoading(QPushButton &button, bool isLoading)
{
    button.setText(isLoading ? TaskErrorView::retryingTitle.toString() : TaskErrorView::retryTitle.toString());
    button.setEnabled(!isLoading);
}

} // namespace

TaskLoadingView::TaskLoadingView(double scale, QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The spinner and its text are read as one element.
    setAccessibleName(loadingText.toString());

    auto *spinner = new Spinner(CorvaneSpacing::pixels(Spinner::smallSize, scale), this);
    spinner->setObjectName(QStringLiteral("loadingSpinner"));
    spinner->setAccessibleName(loadingText.toString());

    auto *text = new TextLabel(loadingText.toString(), TextStyle::callout, ColorRole::secondaryText, scale, this);
    text->setObjectName(QStringLiteral("loadingText"));

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(CorvaneSpacing::pixels(loadingSpacing, scale));
    // Equal stretches above and below keep the spinner and text centred vertically at any height.
    layout->addStretch(1);
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    layout->addWidget(text, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

TaskNoResultsView::TaskNoResultsView(TaskListFilter mode, const QString &searchText, double scale, QWidget *parent)
    : QWidget(parent), m_title(centredText(QString(), TextStyle::callout, scale, this)),
      m_subtitle(centredText(QString(), TextStyle::caption, scale, this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_title->setObjectName(QStringLiteral("noResultsTitle"));
    m_subtitle->setObjectName(QStringLiteral("noResultsSubtitle"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(placeholderMargin, placeholderMargin, placeholderMargin, placeholderMargin);
    layout->setSpacing(noResultsSpacing);
    layout->addStretch(1);
    layout->addWidget(m_title, 0, Qt::AlignHCenter);
    layout->addWidget(m_subtitle, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    // The labels were created empty; filling them through the setter gives the first content and
    // later updates the same wording rules.
    setContent(mode, searchText);
}

QString TaskNoResultsView::titleFor(TaskListFilter mode, const QString &searchText)
{
    // A search takes precedence over the filter, whose name is then left out. Only a zero-length
    // string counts as no search, so a single space still selects the search wording.
    if (!searchText.isEmpty())
        return searchTitle.toString();
    // The whole filter title is lowercased to sit mid-sentence: a title "Ready" would give "No
    // ready tasks".
    return QStringLiteral("No ") + taskListFilter::title(mode).toLower() + QStringLiteral(" tasks");
}

QString TaskNoResultsView::subtitleFor(const QString &searchText)
{
    // Uses the same emptiness test as titleFor(), so the two lines never mix search and filter
    // wording; change both together.
    return searchText.isEmpty() ? modeSubtitle.toString() : searchSubtitle.toString();
}

void TaskNoResultsView::setContent(TaskListFilter mode, const QString &searchText)
{
    m_title->setText(titleFor(mode, searchText));
    m_subtitle->setText(subtitleFor(searchText));
}

QString TaskNoResultsView::title() const
{
    return m_title->text();
}

QString TaskNoResultsView::subtitle() const
{
    return m_subtitle->text();
}

TaskEmptyView::TaskEmptyView(bool canCreate, double scale, QWidget *parent)
    : QWidget(parent), m_createButton(new ProminentButton(newTaskTitle.toString(), scale, this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *text = new TextLabel(emptyText.toString(), TextStyle::callout, ColorRole::secondaryText, scale, this);
    text->setObjectName(QStringLiteral("emptyText"));

    m_createButton->setObjectName(QStringLiteral("newTask"));
    m_createButton->setSymbol(QStringLiteral("plus"));
    m_createButton->setFont(CorvaneType::systemFont(smallButtonPoints, QFont::DemiBold, scale));
    connect(m_createButton, &QPushButton::clicked, this, &TaskEmptyView::createTaskRequested);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(placeholderMargin, placeholderMargin, placeholderMargin, placeholderMargin);
    layout->setSpacing(emptySpacing);
    layout->addStretch(1);
    layout->addWidget(text, 0, Qt::AlignHCenter);
    layout->addWidget(m_createButton, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    // Applied after the button is in the layout. A hidden button takes no room there, so the text
    // alone is centred.
    setCanCreate(canCreate);
}

void TaskEmptyView::setCanCreate(bool canCreate)
{
    m_createButton->setVisible(canCreate);
}

bool TaskEmptyView::canCreate() const
{
    // Asks for the button's own hidden flag, not isVisible(), which would be false whenever the
    // view or a parent is not on screen, even if creating is allowed.
    return !m_createButton->isHidden();
}

QAbstractButton *TaskEmptyView::createButton() const
{
    return m_createButton;
}

TaskErrorView::TaskErrorView(double scale, QWidget *parent)
    : QWidget(parent), m_message(new TextLabel(QString(), TextStyle::caption, ColorRole::secondaryText, scale, this)),
      m_retryButton(makeRetryButton(scale, this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *title = new TextLabel(heading.toString(), TextStyle::callout, ColorRole::secondaryText, scale, this);
    title->setObjectName(QStringLiteral("errorHeading"));
    title->setAlignment(Qt::AlignHCenter);

    m_message->setObjectName(QStringLiteral("errorMessage"));
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_message->setMaximumWidth(messageWidth);
    connect(m_retryButton, &QPushButton::clicked, this, &TaskErrorView::retryRequested);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(errorMargin, errorMargin, errorMargin, errorMargin);
    layout->setSpacing(errorSpacing);
    layout->addStretch(1);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(m_message, 0, Qt::AlignHCenter);
    layout->addWidget(m_retryButton, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

void TaskErrorView::setMessage(const QString &message)
{
    m_message->setText(message);
}

QString TaskErrorView::message() const
{
    return m_message->text();
}

void TaskErrorView::setIsLoading(bool isLoading)
{
    // The message is left alone, so the last error stays readable during a retry.
    m_isLoading = isLoading;
    showLoading(*m_retryButton, isLoading);
}

QAbstractButton *TaskErrorView::retryButton() const
{
    return m_retryButton;
}

TaskInlineErrorView::TaskInlineErrorView(double scale, QWidget *parent)
    : QWidget(parent), m_message(new TextLabel(QString(), TextStyle::callout, ColorRole::red, scale, this)),
      m_retryButton(makeRetryButton(scale, this))
{
    // As high as its sentence, which wraps, at the width it gets.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The flag has to be set before the policy is handed over, because setSizePolicy() takes a
    // copy.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_message->setWordWrap(true);
    // Told how wide it may grow, it reports its height for the width it gets.
    m_message->setMaximumWidth(QWIDGETSIZE_MAX - 1);
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto *symbol = new SymbolView(QStringLiteral("exclamationmark.triangle.fill"),
                                  CorvaneSpacing::pixels(inlineSymbolPoints, scale), ColorRole::red, this);
    symbol->setObjectName(QStringLiteral("errorSymbol"));
    m_message->setObjectName(QStringLiteral("errorMessage"));
    // Replaces the body font from makeRetryButton() so that the button matches the callout text of
    // the message.
    m_retryButton->setFont(CorvaneType::font(TextStyle::callout, scale));
    connect(m_retryButton, &QPushButton::clicked, this, &TaskInlineErrorView::retryRequested);

    auto *layout = new QHBoxLayout(this);
    const int marginH = CorvaneSpacing::pixels(inlineHorizontalMargin, scale);
    const int marginV = CorvaneSpacing::pixels(inlineVerticalMargin, scale);
    layout->setContentsMargins(marginH, marginV, marginH, marginV);
    layout->setSpacing(inlineSpacing);
    // Top alignment keeps the symbol beside the first line when the message wraps; the button is
    // aligned likewise.
    layout->addWidget(symbol, 0, Qt::AlignTop);
    // The sentence takes further lines, so the button always shows whole.
    layout->addWidget(m_message, 1);
    layout->addWidget(m_retryButton, 0, Qt::AlignTop);
    // Sets the initial colour; later theme changes arrive through changeEvent().
    updateButtonColors();
}

void TaskInlineErrorView::setMessage(const QString &message)
{
    m_message->setText(message);
}

QString TaskInlineErrorView::message() const
{
    return m_message->text();
}

void TaskInlineErrorView::setIsLoading(bool isLoading)
{
    m_isLoading = isLoading;
    showLoading(*m_retryButton, isLoading);
}

QAbstractButton *TaskInlineErrorView::retryButton() const
{
    return m_retryButton;
}

// Recolours the button when this view's palette changes. That alters the button's palette only, so
// it does not trigger this handler again.
void TaskInlineErrorView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateButtonColors();
}

void TaskInlineErrorView::updateButtonColors()
{
    // The whole row, its button too, reads in red.
    const ColorScheme scheme = CorvanePalette::schemeOf(palette());
    // The red is chosen for the button's face colour in the current scheme, so it must be worked
    // out again when the palette changes.
    const QColor red = CorvanePalette::textColorOn(ColorRole::red, CorvanePalette::buttonFaceColor(scheme), scheme);
    QPalette colors = m_retryButton->palette();
    // Skips a needless palette change when the colour is already right. Checking the active group
    // is enough because the loop below writes the same red to both groups.
    if (colors.color(QPalette::Active, QPalette::ButtonText) == red)
        return;
    // The disabled group is not written, so the button is not given this red for its disabled
    // state while a retry runs.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        colors.setColor(group, QPalette::ButtonText, red);
    m_retryButton->setPalette(colors);
}

// Holds one fixed text and has nothing to update after construction.
TaskDetailEmptyView::TaskDetailEmptyView(double scale, QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *text = new TextLabel(placeholderText.toString(), TextStyle::callout, ColorRole::secondaryText, scale, this);
    text->setObjectName(QStringLiteral("detailPlaceholder"));
    auto *layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(text, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

} // namespace corvane
