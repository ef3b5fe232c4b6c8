/*
 * Builds and paints a task's activity timeline as a collapsible card with one row per event.
 * Opening goes through setExpanded, whether by a click on the disclosure or by a call, and rows
 * are created on the first opening. A new event list replaces rows that already exist and carries
 * over, by event id, which of them had their details open. A row lays out its texts at
 * construction and keeps its diagnostics behind a button; its dot and connector are painted beside
 * the layout, so margins and painting must agree on the same constants.
 */
#include "features/tasks/ui/TaskActivityCard.h"

#include "features/tasks/TaskActivityText.h"
#include "ui/widgets/LazyPlainTextView.h"
#include "records/CorvaneDateFormatting.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {
namespace {

constexpr double cardPadding = 16;
constexpr double cardCornerRadius = 10; // not scaled
// Used both for the row's left margin and for the painted dot, so a change here moves the text and
// the rail together.
constexpr double dotSize = 7;
constexpr int dotTopPadding = 5; // not scaled
constexpr double railSpacing = 10;
// Raw output taller than this scrolls inside its own view, so a long log
// does not push the rest of the timeline out of reach.
constexpr double rawOutputMaximumHeight = 320;

TextLabel *label(const QString &text, QFont font, ColorRole role, double scale, QWidget *parent)
{
    // The body style only satisfies the constructor; the font set afterwards is the one that
    // counts, so the order matters.
    auto *result = new TextLabel(text, TextStyle::body, role, scale, parent);
    result->setFont(font);
    return result;
}

// A checkable disclosure face: a chevron that turns when open, an optional
// symbol and a title. Its labels take no clicks, so the face is the button.
class DisclosureButton final : public QAbstractButton {
public:
    DisclosureButton(const QString &title, QStringView symbol, QFont font, ColorRole role, double scale,
                     QWidget *parent)
        : QAbstractButton(parent)
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // paintEvent draws no text, so this string is not what the user sees; the visible title is
        // the label added below.
        setText(title);
        setAccessibleName(title);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(CorvaneSpacing::pixels(6, scale));
        const int size = QFontMetrics(font).height();
        // The chevron is two thirds of the font height in whole pixels, but at least 8: a height
        // of 18 gives 12, while a height of 10 gives 6 and is raised to 8.
        m_chevron = new SymbolView(QStringLiteral("chevron.right"), std::max(8, size * 2 / 3), role, this);
        m_chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(m_chevron);
        if (!symbol.isEmpty()) {
            auto *icon = new SymbolView(symbol.toString(), size, role, this);
            icon->setAttribute(Qt::WA_TransparentForMouseEvents);
            layout->addWidget(icon);
        }
        auto *titleLabel = label(title, font, role, scale, this);
        titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Inside a button a label would draw in the button-text role.
        titleLabel->setForegroundRole(QPalette::WindowText);
        layout->addWidget(titleLabel);
        layout->addStretch(1);
        // Listens to toggled rather than clicked, so the chevron also follows a setChecked call
        // made from code.
        connect(this, &QAbstractButton::toggled, this, [this](bool open) {
            m_chevron->setSymbol(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"));
        });
    }

    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    // QAbstractButton leaves painting to its subclasses. The child widgets draw themselves, so all
    // that remains here is the focus outline for keyboard users.
    void paintEvent(QPaintEvent *) override
    {
        if (!hasFocus())
            return;
        QPainter painter(this);
        painter.setPen(QPen(CorvanePalette::color(ColorRole::accent, *this), 1, Qt::DotLine));
        // A one-pixel outline reaches one pixel past the rectangle's width and height, so a 100 by
        // 20 button draws 99 by 19 to keep the right and bottom edges inside.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    SymbolView *m_chevron = nullptr;
};

// Hands back the label it was given, so it can wrap a label() call in place.
QLabel *selectable(QLabel *label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setWordWrap(true);
    return label;
}

} // namespace

// ---- row

TaskActivityRow::TaskActivityRow(const TaskActivityDTO &event, taskActivity::RunPlace place, bool isLast,
                                 CorvaneLayoutMetrics metrics, QWidget *parent)
    : QWidget(parent), m_eventID(event.id), m_isLast(isLast), m_metrics(metrics)
{
    setObjectName(event.id);
    const double scale = metrics.scale;
    auto *column = new QVBoxLayout(this);
    // The rail is painted in the left margin.
    column->setContentsMargins(CorvaneSpacing::pixels(dotSize, scale) + CorvaneSpacing::pixels(railSpacing, scale), 0,
                               0, CorvaneSpacing::pixels(12, scale));
    column->setSpacing(3);

    // These sizes come from the metrics and are passed on without a separate scale argument.
    const QFont caption = CorvaneType::systemFont(metrics.fontSize12());
    const QFont mono = CorvaneType::monospaceFont(metrics.fontSize12());

    m_message = label(taskActivity::displayMessage(event, place), CorvaneType::systemFont(metrics.fontSize14()),
                      ColorRole::primaryText, scale, this);
    m_message->setWordWrap(true);
    column->addWidget(m_message);

    // The relative time is worked out once, when the row is built; it does not tick on by itself.
    m_meta = label(CorvaneDateFormatting::relativeText(event.createdAt) + QStringLiteral(" · ")
                       + taskActivity::eventTitle(event.type),
                   caption, ColorRole::secondaryText, scale, this);
    column->addWidget(m_meta);

    // Without details the row ends here and the button and all detail pointers stay null, which
    // detailsExpanded and setDetailsExpanded allow for. The dereference below relies on
    // hasDetailsToShow being true only when details are set.
    if (!taskActivity::hasDetailsToShow(event))
        return;
    const TaskActivityDiagnosticsDTO &details = *event.details;
    m_detailsButton = new DisclosureButton(TaskActivityCard::viewDetailsText.toString(), {}, caption,
                                           ColorRole::secondaryText, scale, this);
    m_detailsButton->setObjectName(QStringLiteral("viewDetailsButton"));
    column->addWidget(m_detailsButton, 0, Qt::AlignLeft);

    m_details = new QWidget(this);
    auto *lines = new QVBoxLayout(m_details);
    lines->setContentsMargins(0, 3, 0, 0);
    lines->setSpacing(CorvaneSpacing::pixels(5, scale));
    // A detail that isRedundantDetail finds to add nothing to this event is left out, even though
    // other lines may still follow.
    if (details.detail && !details.detail->isEmpty() && !taskActivity::isRedundantDetail(*details.detail, event)) {
        m_detail = selectable(label(detailPrefix.toString() + *details.detail, caption, ColorRole::secondaryText, scale, m_details));
        lines->addWidget(m_detail);
    }
    if (details.command && !details.command->isEmpty()) {
        m_command = selectable(label(commandPrefix.toString() + *details.command, mono, ColorRole::secondaryText, scale, m_details));
        lines->addWidget(m_command);
    }
    if (details.rawOutput && !details.rawOutput->isEmpty()) {
        m_rawOutput = new LazyPlainTextView(m_details);
        m_rawOutput->setObjectName(QStringLiteral("rawOutput"));
        m_rawOutput->setFont(mono);
        // The cap has to be scaled like the text, or a larger zoom would show fewer lines before
        // scrolling starts.
        m_rawOutput->setMaximumVisibleHeight(CorvaneSpacing::pixels(rawOutputMaximumHeight, scale));
        m_rawOutput->setPlainText(*details.rawOutput);
        lines->addWidget(m_rawOutput);
    }
    // Tests whether a code is present, not its value, so an exit code of 0 is shown as well.
    if (details.exitCode) {
        m_exitCode = label(exitCodePrefix.toString() + QString::number(*details.exitCode), mono, ColorRole::secondaryText, scale,
                           m_details);
        lines->addWidget(m_exitCode);
    }
    m_details->setVisible(false);
    column->addWidget(m_details);
    // The button's checked state is the single source for whether the details show, so a click and
    // setDetailsExpanded take the same path.
    connect(m_detailsButton, &QAbstractButton::toggled, m_details, &QWidget::setVisible);
}

bool TaskActivityRow::detailsExpanded() const
{
    return m_detailsButton && m_detailsButton->isChecked();
}

// Does nothing on a row without details, so the card can call it on every row after a rebuild.
void TaskActivityRow::setDetailsExpanded(bool expanded)
{
    if (m_detailsButton)
        m_detailsButton->setChecked(expanded);
}

// Paints the rail into the left margin that the constructor kept free. The last row gets an accent
// dot and no connector; earlier rows get a faded dot with a line below it.
void TaskActivityRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double scale = m_metrics.scale;
    const double size = dotSize * scale;
    QColor dot = CorvanePalette::color(m_isLast ? ColorRole::accent : ColorRole::secondaryText, *this);
    if (!m_isLast)
        dot.setAlphaF(dot.alphaF() * 0.45);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dot);
    painter.drawEllipse(QRectF(0, dotTopPadding, size, size));
    if (m_isLast)
        return;
    QColor connector = CorvanePalette::color(ColorRole::secondaryText, *this);
    connector.setAlphaF(connector.alphaF() * 0.2);
    // The line grows with the scale but never gets thinner than one pixel: a scale of 0.8 still
    // gives 1, a scale of 1.5 gives 1.5.
    const double width = std::max(scale, 1.0);
    painter.fillRect(QRectF(size / 2 - width / 2, dotTopPadding + size, width, height() - dotTopPadding - size),
                     connector);
}

// ---- card

TaskActivityCard::TaskActivityCard(QList<TaskActivityDTO> activity, CorvaneLayoutMetrics metrics, QWidget *parent)
    : QFrame(parent), m_activity(std::move(activity)), m_metrics(metrics)
{
    setObjectName(QStringLiteral("taskActivityCard"));
    const double scale = metrics.scale;
    auto *layout = new QVBoxLayout(this);
    const int padding = CorvaneSpacing::pixels(cardPadding, scale);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(0);
    m_disclosure = new DisclosureButton(title.toString(), symbol,
                                        CorvaneType::systemFont(metrics.fontSize15(), QFont::DemiBold),
                                        ColorRole::primaryText, scale, this);
    m_disclosure->setObjectName(QStringLiteral("activityDisclosure"));
    layout->addWidget(m_disclosure);
    m_content = new QWidget(this);
    auto *rows = new QVBoxLayout(m_content);
    rows->setContentsMargins(0, CorvaneSpacing::pixels(10, scale), 0, 0);
    rows->setSpacing(0);
    m_content->setVisible(false);
    layout->addWidget(m_content);
    // Completes a loop with setExpanded, which checks the button in turn; the early return there
    // ends it.
    connect(m_disclosure, &QAbstractButton::toggled, this, [this](bool open) { setExpanded(open); });
}

TaskActivityCard::~TaskActivityCard() = default;

void TaskActivityCard::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    // Must be set before setChecked below: that call emits toggled, which comes straight back into
    // setExpanded and has to find the state already equal. After a click the button is checked
    // already, so setChecked then changes nothing.
    m_expanded = expanded;
    // Rows are built the first time the timeline opens: a collapsed card
    // costs nothing, however long its history.
    if (expanded && m_rows.isEmpty())
        buildRows();
    m_disclosure->setChecked(expanded);
    m_content->setVisible(expanded);
}

void TaskActivityCard::setActivity(QList<TaskActivityDTO> activity, taskActivity::RunPlace place)
{
    // The place is compared too, because the same events can read differently when the task ran
    // elsewhere.
    if (activity == m_activity && place == m_place)
        return;
    m_activity = std::move(activity);
    m_place = place;
    if (m_rows.isEmpty())
        return;
    // All rows are replaced, since a row learns only at construction whether it is last. When a
    // fourth event joins three, the third row has to lose its accent dot and gain a connector.
    QSet<QString> openDetails;
    for (TaskActivityRow *row : std::as_const(m_rows)) {
        // The state and id must be read before the row is deleted.
        if (row->detailsExpanded())
            openDetails.insert(row->eventID());
        delete row;
    }
    // The list still holds pointers to deleted rows here, and buildRows only appends, so it has to
    // be emptied first.
    m_rows.clear();
    buildRows();
    // An event that was not in the old list is not in the set, so its details start closed.
    for (TaskActivityRow *row : std::as_const(m_rows))
        row->setDetailsExpanded(openDetails.contains(row->eventID()));
}

void TaskActivityCard::buildRows()
{
    // The cast relies on the constructor having given the content widget a QVBoxLayout.
    auto *rows = static_cast<QVBoxLayout *>(m_content->layout());
    for (qsizetype index = 0; index < m_activity.size(); ++index) {
        auto *row =
            new TaskActivityRow(m_activity.at(index), m_place, index == m_activity.size() - 1, m_metrics, m_content);
        rows->addWidget(row);
        m_rows.append(row);
    }
}

void TaskActivityCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moving the edges in by half a pixel centres the one-pixel pen on whole pixels: a card 200
    // wide is outlined from 0.5 to 199.5, which keeps the line crisp and unclipped.
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(CorvanePalette::color(ColorRole::separator, *this), 1));
    painter.setBrush(CorvanePalette::color(ColorRole::card, *this));
    painter.drawRoundedRect(outline, cardCornerRadius, cardCornerRadius);
}

} // namespace corvane
