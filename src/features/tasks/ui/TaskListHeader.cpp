/*
 * Builds the header above the task list: a title row with a spinner and actions, a row of filter
 * chips that adapts to the width, and a search field. The owner pushes state in through the
 * setters, and the header reports what the user asks for through signals. A press on a chip or a
 * mode entry in the menu only emits modeRequested; the selection moves when the owner calls
 * setMode. The chip row measures its chips in several variants, picks one for the current width
 * and places the chips itself, without a layout object. Its height follows from its width, so the
 * row and the header both take part in height-for-width layout.
 */
#include "TaskListHeader.h"

#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvaneMenus.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <vector>

namespace corvane {

namespace {

// Sizes here are in points and are multiplied by the layout scale where they are used, except
// those marked as fixed.
constexpr double blockSpacing = 10;
constexpr double blockMargin = 12;
constexpr double titleRowSpacing = 8;
constexpr double titlePoints = 16;
constexpr double spinnerPoints = 12;
constexpr double menuButtonPoints = 24;
constexpr double menuSymbolPoints = 16;
constexpr double shipTogetherPoints = 12;

constexpr double chipSpacing = 6;
constexpr double chipDot = 7;
// Fixed, not scaled.
constexpr int chipLabelSpacing = 5;
constexpr double chipPoints = 12;
constexpr double chipHorizontalPadding = 8;
// The tight row's padding and spacing, for a column where even the compact
// titles do not fit at the usual ones.
constexpr double tightChipHorizontalPadding = 5;
// Used as it stands, like chipLabelSpacing, while the tight padding and the tight gap between
// chips are scaled.
constexpr int tightChipLabelSpacing = 3;
constexpr double tightChipSpacing = 3;
constexpr double chipVerticalPadding = 5;
constexpr double chipFillOpacity = 0.14;
constexpr double chipBorderOpacity = 0.35;
constexpr double chipIdleBorderOpacity = 0.18;

constexpr double searchSpacing = 7;
constexpr double searchHorizontalPadding = 9;
constexpr double searchVerticalPadding = 7;
constexpr double searchSymbolPoints = 14;
// Fixed, not scaled.
constexpr qreal searchCornerRadius = 7;

constexpr double pressedOpacity = 0.6;
constexpr double hoverFillOpacity = 0.12;

// Multiplies the alpha the colour already has instead of replacing it: a colour at 0.5 with an
// opacity of 0.6 ends at 0.3.
QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

ColorRole tint(TaskListFilter filter)
{
    switch (filter) {
    case TaskListFilter::working:
        return ColorRole::blue;
    case TaskListFilter::review:
        return ColorRole::purple;
    case TaskListFilter::needsInput:
        return ColorRole::orange;
    case TaskListFilter::failed:
        return ColorRole::red;
    case TaskListFilter::done:
        return ColorRole::green;
    // These filters share the neutral colour, so the coloured dots stand out for the states above.
    case TaskListFilter::all:
    case TaskListFilter::todo:
    case TaskListFilter::archived:
        return ColorRole::secondaryText;
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return ColorRole::secondaryText;
}

// A borderless button showing one symbol; a quiet rounded fill under the
// pointer. A tool button, so that it can carry a menu.
class SymbolButton final : public QToolButton {
public:
    // Both side and symbolSize are pixels with the scale already applied; the painting uses them
    // unchanged.
    SymbolButton(const QString &symbol, ColorRole role, int side, int symbolSize, bool hoverFill, QWidget *parent)
        : QToolButton(parent), m_symbol(symbol), m_role(role), m_symbolSize(symbolSize), m_hoverFill(hoverFill)
    {
        setFixedSize(side, side);
        setCursor(Qt::PointingHandCursor);
        // Reached with the Tab key but not focused by a click, so pressing the button does not
        // take the focus from the search field.
        setFocusPolicy(Qt::TabFocus);
        // Asks for a repaint when the pointer enters or leaves. Without it the fill, which depends
        // on underMouse(), could linger or come late.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Draws everything itself and never calls the base class, so the style adds no frame, menu
        // arrow or focus mark of its own.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_hoverFill && isEnabled() && (underMouse() || isDown())) {
            const QColor fill = withOpacity(CorvanePalette::color(ColorRole::secondaryText, *this), hoverFillOpacity);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(QRectF(rect()), 5, 5);
        }
        // Stands in for the style's focus mark. The inset of 1 keeps the 1.5 wide line inside the
        // widget, where it is not clipped.
        if (hasFocus()) {
            painter.setPen(QPen(CorvanePalette::color(ColorRole::accent, *this), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
        }
        QColor color = CorvanePalette::color(isEnabled() ? m_role : ColorRole::tertiaryText, *this);
        if (isDown())
            color = withOpacity(color, pressedOpacity);
        // The device pixel ratio is passed along so that the symbol stays sharp on high-density
        // screens.
        const QPixmap symbol = CorvaneIcons::pixmap(m_symbol, m_symbolSize, color, devicePixelRatioF());
        // Centres the symbol: a side of 24 with a symbol of 16 leaves 4 on each side. With equal
        // sizes, as for the clear button, the offset is 0.
        painter.drawPixmap((width() - m_symbolSize) / 2, (height() - m_symbolSize) / 2, symbol);
    }

private:
    QString m_symbol;
    ColorRole m_role;
    int m_symbolSize;
    bool m_hoverFill;
};

// The rounded field behind the search row.
class SearchBox final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(CorvanePalette::color(ColorRole::card, *this));
        painter.drawRoundedRect(QRectF(rect()), searchCornerRadius, searchCornerRadius);
    }
};

} // namespace

namespace taskListHeaderDetail {

// One filter chip: a dot in the filter's tint, the chip text and the count,
// in a capsule filled and outlined in the tint when its filter is the mode.
// Checkable for assistive technology, but a press only asks for the mode: the
// header sets the checked state when the owner sets the mode.
class FilterChip final : public QAbstractButton {
public:
    FilterChip(TaskListFilter filter, const CorvaneLayoutMetrics &metrics, QWidget *parent)
        : QAbstractButton(parent), m_filter(filter), m_metrics(metrics),
          m_labelFont(CorvaneType::systemFont(metrics.scaled(chipPoints), QFont::Medium)),
          m_countFont(CorvaneType::monospaceFont(metrics.scaled(chipPoints)))
    {
        // Lets assistive technology read the selected state, and gives paintEvent an isChecked()
        // to go by.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setToolTip(taskListFilter::chipToolTip(filter));
        setObjectName(QStringLiteral("chip-") + taskListFilter::rawValue(filter));
        updateText();
    }

    TaskListFilter filter() const { return m_filter; }

    void setCount(int count)
    {
        // An unchanged count skips the new text, geometry request and repaint.
        if (m_count == count)
            return;
        m_count = count;
        updateText();
    }

    // Both flags arrive together so that the chip updates once per switch. ChipRow gives each chip
    // the same pair.
    void setCompact(bool compact, bool tight)
    {
        if (m_compact == compact && m_tight == tight)
            return;
        m_compact = compact;
        m_tight = tight;
        updateText();
    }

    // The width the chip asks for in each row.
    int idealWidth(bool compact, bool tight = false) const
    {
        // Measures the variant asked for, not the one in use. ChipRow can therefore compare the
        // rows before switching any chip.
        const QString text = compact ? taskListFilter::compactTitle(m_filter) : taskListFilter::title(m_filter);
        return fixedWidth(tight) + QFontMetrics(m_labelFont).horizontalAdvance(text);
    }

    QSize sizeHint() const override { return QSize(idealWidth(m_compact, m_tight), chipHeight()); }
    // Leaves the title out, because paintEvent can shorten it. The paddings, the dot and the count
    // are kept whole.
    QSize minimumSizeHint() const override { return QSize(fixedWidth(m_tight), chipHeight()); }

protected:
    // The header decides the checked state.
    void nextCheckState() override {}

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = CorvanePalette::color(tint(m_filter), *this);
        // The half-pixel inset puts the centre of the one-pixel outline on pixel centres, so the
        // line is crisp and lies inside the widget.
        const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // Half the height as the radius makes the ends full half circles.
        const qreal radius = capsule.height() / 2;
        const bool selected = isChecked();
        painter.setBrush(selected ? withOpacity(color, chipFillOpacity) : QColor(Qt::transparent));
        const QColor border = selected
            ? withOpacity(color, chipBorderOpacity)
            : withOpacity(CorvanePalette::color(ColorRole::secondaryText, *this), chipIdleBorderOpacity);
        painter.setPen(QPen(border, 1));
        painter.drawRoundedRect(capsule, radius, radius);
        if (hasFocus()) {
            painter.setPen(QPen(CorvanePalette::color(ColorRole::accent, *this), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(capsule.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
        }

        const int padH = horizontalPadding(m_tight);
        const int dot = CorvaneSpacing::pixels(chipDot, m_metrics.scale);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(padH, (height() - dot) / 2.0, dot, dot));

        const QString count = QString::number(m_count);
        const QFontMetrics countMetrics(m_countFont);
        const int countWidth = countMetrics.horizontalAdvance(count);
        const int labelSpacing = m_tight ? tightChipLabelSpacing : chipLabelSpacing;
        const int textLeft = padH + dot + labelSpacing;
        // The count is placed from the trailing edge, so it keeps its full width and any shortage
        // falls on the title.
        const int countLeft = width() - padH - countWidth;
        // The title gets what lies between the dot and the count. At a width of 80 with padding 8,
        // dot 7, spacing 5 and a count 7 wide, the text starts at 20, the count at 65, and the
        // title has 65 - 5 - 20 = 40. The lower bound of 0 covers a chip too narrow for any title.
        const QRect textBox(textLeft, 0, std::max(0, countLeft - labelSpacing - textLeft), height());

        painter.setFont(m_labelFont);
        painter.setPen(CorvanePalette::color(isEnabled() ? ColorRole::primaryText : ColorRole::tertiaryText, *this));
        painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         ElidedLabel::fitted(QFontMetrics(m_labelFont), text(), Qt::ElideRight, textBox.width()));
        painter.setFont(m_countFont);
        painter.setPen(CorvanePalette::color(ColorRole::secondaryText, *this));
        painter.drawText(QRect(countLeft, 0, countWidth, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         count);
    }

private:
    int horizontalPadding(bool tight) const
    {
        return CorvaneSpacing::pixels(tight ? tightChipHorizontalPadding : chipHorizontalPadding, m_metrics.scale);
    }

    // Everything but the chip text: paddings, dot, spacings and the count.
    int fixedWidth(bool tight) const
    {
        // Must add up the same parts that paintEvent lays out, or titles get cut at the ideal
        // width. With padding 8, dot 7, spacing 5 and a count 7 wide this is 16 + 7 + 10 + 7 = 40.
        return 2 * horizontalPadding(tight) + CorvaneSpacing::pixels(chipDot, m_metrics.scale)
            + 2 * (tight ? tightChipLabelSpacing : chipLabelSpacing)
            + QFontMetrics(m_countFont).horizontalAdvance(QString::number(m_count));
    }

    int chipHeight() const
    {
        // The tallest of title, count and dot decides. The title text and the tight flag play no
        // part, so switching rows leaves the height of a chip alone.
        const int content = std::max({QFontMetrics(m_labelFont).height(), QFontMetrics(m_countFont).height(),
                                      CorvaneSpacing::pixels(chipDot, m_metrics.scale)});
        return content + 2 * CorvaneSpacing::pixels(chipVerticalPadding, m_metrics.scale);
    }

    void updateText()
    {
        // The text is set first because the accessible name is built from text(). A chip reads out
        // as its title, a comma and the count.
        setText(m_compact ? taskListFilter::compactTitle(m_filter) : taskListFilter::title(m_filter));
        setAccessibleName(text() + QStringLiteral(", ") + QString::number(m_count));
        updateGeometry();
        update();
    }

    TaskListFilter m_filter;
    CorvaneLayoutMetrics m_metrics;
    QFont m_labelFont;
    QFont m_countFont;
    int m_count = 0;
    bool m_compact = false;
    bool m_tight = false;
};

// The chips of the header: the full row whenever it fits the width at its
// ideal size, else the compact one, else the compact one with tight
// padding, each chip at the leading edge of an equal share of the row.
// Where not even the tight row fits (a narrow column, a large zoom, counts
// in the thousands, a wide desktop font), the compact chips go onto as few
// lines of equal length as hold them, in columns, rather than cut a chip
// short or leave one alone on a line of its own. Never asks for more width
// than its widest chip, so the column can still be made narrow; as high as
// its lines at the width it gets.
class ChipRow final : public QWidget {
public:
    ChipRow(const CorvaneLayoutMetrics &metrics, QWidget *parent) : QWidget(parent), m_metrics(metrics)
    {
        // As high as its lines, which heightForWidth tells.
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // Without this flag a parent layout would not call heightForWidth and would give the row a
        // height for one line only.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        for (std::size_t i = 0; i < taskListFilter::chipFilters.size(); ++i)
            m_chips[i] = new FilterChip(taskListFilter::chipFilters[i], metrics, this);
    }

    const std::array<FilterChip *, taskListFilter::chipFilters.size()> &chips() const { return m_chips; }
    bool isCompact() const { return m_compact; }
    bool isTight() const { return m_tight; }
    int lineCount() const { return m_lines; }

    // The width of the whole row on a single line, for the variant asked for.
    int idealWidth(bool compact, bool tight = false) const
    {
        return lineWidth(0, chipCount(), compact, tight);
    }

    // Prefers the full titles on one line; a narrower row is handled by relayout().
    QSize sizeHint() const override { return QSize(idealWidth(false), chipHeight()); }
    QSize minimumSizeHint() const override
    {
        // Measured with compact titles and tight padding, the narrowest variant that still shows a
        // whole title.
        int widest = 0;
        for (const FilterChip *chip : m_chips)
            widest = std::max(widest, chip->idealWidth(true, true));
        return QSize(widest, chipHeight());
    }
    bool hasHeightForWidth() const override { return true; }
    // Works from the given width alone and changes nothing, since a layout may ask about widths
    // that the row never gets.
    int heightForWidth(int width) const override { return heightOf(linesFor(width)); }

    // Chooses the row for the current width and places the chips.
    void relayout()
    {
        // Suppose the full row needs 600, the compact one 450 and the tight one 400. A width of
        // 500 gives compact and 420 gives tight. At 380 tight is off again: it would not save the
        // single line, so the chips wrap at their usual padding.
        const bool compact = idealWidth(false) > width();
        const bool tight = compact && idealWidth(true) > width() && idealWidth(true, true) <= width();
        // The chips are switched only when the variant changes, which spares them needless updates
        // during a resize.
        if (compact != m_compact || tight != m_tight) {
            m_compact = compact;
            m_tight = tight;
            for (FilterChip *chip : m_chips)
                chip->setCompact(compact, tight);
        }
        const int lines = linesFor(width());
        const bool linesChanged = lines != m_lines;
        // The line count and both flags must be stored before place(), which reads all three.
        m_lines = lines;
        place();
        // Asks the parent for a new height only if the line count changed or the present height
        // does not match. relayout() runs on each resize, so an unconditional request would cause
        // another layout pass every time.
        if (linesChanged || height() != heightOf(lines))
            updateGeometry();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        relayout();
    }

private:
    static int chipCount() { return int(taskListFilter::chipFilters.size()); }
    int spacing(bool tight) const
    {
        return CorvaneSpacing::pixels(tight ? tightChipSpacing : chipSpacing, m_metrics.scale);
    }
    // The gap for the variant now in use; the overload above serves measurements of any variant.
    int spacing() const { return spacing(m_tight); }
    // Has no tight form, because the tight row is used only when everything fits on one line.
    int lineSpacing() const { return CorvaneSpacing::pixels(chipSpacing, m_metrics.scale); }
    // The first chip can speak for the others, as they share fonts, scale and vertical padding.
    int chipHeight() const { return m_chips.front()->sizeHint().height(); }
    // One gap fewer than there are lines: two lines of 26 with a gap of 6 make 58.
    int heightOf(int lines) const { return lines * chipHeight() + (lines - 1) * lineSpacing(); }
    // Division rounded up, so that the lines hold all the chips. Five chips on two lines give (5 +
    // 1) / 2 = 3, that is a line of three and a line of two.
    int perLine(int lines) const { return (chipCount() + lines - 1) / lines; }

    // The ideal width of the chips from `first` up to `end`, side by side.
    int lineWidth(int first, int end, bool compact, bool tight) const
    {
        // There is one gap fewer than there are chips; the lower bound keeps an empty range from
        // counting a negative gap.
        int total = spacing(tight) * std::max(0, end - first - 1);
        for (int i = first; i < end; ++i)
            total += m_chips[i]->idealWidth(compact, tight);
        return total;
    }

    // One line while the tight row fits; else the fewest lines of equal
    // length (the last may be shorter) whose compact chips fit side by side.
    int linesFor(int width) const
    {
        // The same test that relayout() uses for the tight row, so the line count and the variant
        // agree.
        if (idealWidth(true, true) <= width)
            return 1;
        // Tries the smallest number of lines first and stops at the first that fits. Each pass
        // cuts the chips into runs of `per` and measures every run until one is too wide. Five
        // chips on two lines are measured as the first three, then the last two.
        for (int lines = 2; lines < chipCount(); ++lines) {
            const int per = perLine(lines);
            bool fits = true;
            for (int first = 0; first < chipCount() && fits; first += per)
                fits = lineWidth(first, std::min(chipCount(), first + per), true, false) <= width;
            if (fits)
                return lines;
        }
        // The last resort is one chip on each line, whether or not the widest fits.
        return chipCount();
    }

    // Works in three steps: the width of each chip, the width of each column, then the positions.
    // It uses the variant and line count that relayout() has just stored.
    void place()
    {
        const int count = chipCount();
        const int per = perLine(m_lines);
        std::array<int, taskListFilter::chipFilters.size()> widths{};
        // Capped at the width of the row, so that a single chip never reaches beyond it; its title
        // is shortened instead.
        for (int i = 0; i < count; ++i)
            widths[i] = std::min(m_chips[i]->idealWidth(m_compact, m_tight), width());
        // The columns' widths: on one line the chips' own; on several, the
        // widest chip of each column, so that the lines line up.
        std::array<int, taskListFilter::chipFilters.size()> columns{};
        // Chip i belongs to column i % per. With one line, per equals the number of chips and each
        // column holds a single chip.
        for (int i = 0; i < count; ++i)
            columns[i % per] = std::max(columns[i % per], widths[i]);
        // Widest first: a column wider than an equal share keeps its width,
        // and the others share the rest.
        std::vector<int> order(static_cast<std::size_t>(per));
        std::iota(order.begin(), order.end(), 0);
        // Sorts column indices, not widths, so the slots can still be written back in their visual
        // order.
        std::sort(order.begin(), order.end(), [&](int a, int b) { return columns[a] > columns[b]; });
        std::array<int, taskListFilter::chipFilters.size()> slots = columns;
        // The gaps are taken off first; only the rest is shared out among the columns.
        int remaining = std::max(0, width() - spacing() * (per - 1));
        for (int k = 0; k < per; ++k) {
            // Each step divides what is left among the columns still to come. Columns of 100, 40
            // and 40 with 210 to share: the share of 70 is below 100, so the first keeps 100, and
            // the others get 55 each. Were a narrow column served first, it would take 70 and
            // leave too little for the wide one. The last column takes the whole remainder, so
            // rounding loses no pixels.
            const int share = remaining / (per - k);
            slots[order[k]] = std::max(columns[order[k]], share);
            remaining -= slots[order[k]];
        }
        for (int i = 0; i < count; ++i) {
            const int column = i % per;
            // The start of a column is the sum of the slots and gaps before it.
            int x = 0;
            for (int c = 0; c < column; ++c)
                x += slots[c] + spacing();
            const int y = (i / per) * (chipHeight() + lineSpacing());
            // The chip gets its own width and not that of its slot, so spare room shows as space
            // after the chip instead of stretching the capsule.
            m_chips[i]->setGeometry(x, y, widths[i], chipHeight());
        }
    }

    CorvaneLayoutMetrics m_metrics;
    // The chips are child widgets, destroyed with the row; these pointers only find them, in the
    // order of chipFilters.
    std::array<FilterChip *, taskListFilter::chipFilters.size()> m_chips{};
    bool m_compact = false;
    bool m_tight = false;
    // Together with the two flags above, describes the row last chosen by relayout(). Until the
    // first resize or change of counts it stands for the full row on one line.
    int m_lines = 1;
};

} // namespace taskListHeaderDetail

using taskListHeaderDetail::ChipRow;
using taskListHeaderDetail::FilterChip;

// Builds the three blocks from top to bottom, then applies a first state. The build steps must
// come before the calls at the end, which use the chips, the menu and the button created there.
TaskListHeader::TaskListHeader(CorvaneLayoutMetrics metrics, QWidget *parent) : QWidget(parent), m_metrics(metrics)
{
    // Paints its own background in the window colour, so that nothing behind the header shows
    // through.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    // As high as its chips need at its width; any more goes below them.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Passes the chip row's dependence of height on width on to whatever layout holds the header.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    auto *layout = new QVBoxLayout(this);
    const int margin = CorvaneSpacing::pixels(blockMargin, metrics.scale);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(CorvaneSpacing::pixels(blockSpacing, metrics.scale));
    layout->addWidget(buildTitleRow());

    m_chipRow = new ChipRow(metrics, this);
    for (FilterChip *chip : m_chipRow->chips()) {
        const TaskListFilter filter = chip->filter();
        // The filter is captured by value, since the loop variable is gone by the time of a click.
        connect(chip, &QAbstractButton::clicked, this, [this, filter] { Q_EMIT modeRequested(filter); });
    }
    layout->addWidget(m_chipRow);
    layout->addWidget(buildSearchField());
    // Any extra height gathers below the search field instead of pulling the blocks apart.
    layout->addStretch(1);

    setMode(TaskListFilter::all);
    // Needed besides setMode, which rebuilds the menu only when the mode changes and so may have
    // left it empty.
    rebuildMenu();
    updateShipTogether();
}

TaskListHeader::~TaskListHeader() = default;

QWidget *TaskListHeader::buildTitleRow()
{
    auto *row = new QWidget(this);
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(CorvaneSpacing::pixels(titleRowSpacing, m_metrics.scale));

    m_titleLabel = new TextLabel(QString(), TextStyle::sectionTitle, ColorRole::primaryText, m_metrics.scale, row);
    m_titleLabel->setObjectName(QStringLiteral("headerTitle"));
    m_titleLabel->setFont(CorvaneType::systemFont(m_metrics.scaled(titlePoints), QFont::DemiBold));
    // Stays hidden until setTitle brings a title.
    m_titleLabel->hide();
    layout->addWidget(m_titleLabel);

    m_spinner = new Spinner(CorvaneSpacing::pixels(spinnerPoints, m_metrics.scale), row);
    m_spinner->setObjectName(QStringLiteral("refreshIndicator"));
    m_spinner->setToolTip(refreshingToolTip.toString());
    m_spinner->setAccessibleName(refreshingToolTip.toString());
    m_spinner->hide();
    layout->addWidget(m_spinner);
    // Pushes the controls added after it to the trailing edge.
    layout->addStretch(1);

    m_shipTogether = new ProminentButton(shipTogetherTitle.toString(), m_metrics.scale, row);
    m_shipTogether->setObjectName(QStringLiteral("shipTogether"));
    m_shipTogether->setFont(CorvaneType::systemFont(m_metrics.scaled(shipTogetherPoints), QFont::DemiBold));
    // Not a default button, so Return pressed elsewhere in a dialog does not trigger it.
    m_shipTogether->setDefault(false);
    connect(m_shipTogether, &QPushButton::clicked, this, &TaskListHeader::shipTogetherRequested);
    layout->addWidget(m_shipTogether);

    m_moreButton = new SymbolButton(QStringLiteral("ellipsis"), ColorRole::secondaryText,
                                    CorvaneSpacing::pixels(menuButtonPoints, m_metrics.scale),
                                    CorvaneSpacing::pixels(menuSymbolPoints, m_metrics.scale), true, row);
    m_moreButton->setObjectName(QStringLiteral("moreActions"));
    m_moreButton->setToolTip(moreActionsTitle.toString());
    m_moreButton->setAccessibleName(moreActionsTitle.toString());
    // A press opens the menu at once; the button has no action of its own.
    m_moreButton->setPopupMode(QToolButton::InstantPopup);
    m_moreMenu = new QMenu(m_moreButton);
    m_moreButton->setMenu(m_moreMenu);
    CorvaneMenus::restOnClose(*m_moreButton, *m_moreMenu);
    layout->addWidget(m_moreButton);
    // As high as its tallest control, shown or not: "Ship together" coming
    // and going never moves what is below.
    row->setFixedHeight(std::max({QFontMetrics(m_titleLabel->font()).height(), m_spinner->sizeHint().height(),
                                  m_shipTogether->sizeHint().height(), m_moreButton->height()}));
    return row;
}

QWidget *TaskListHeader::buildSearchField()
{
    m_searchBox = new SearchBox(this);
    m_searchBox->setObjectName(QStringLiteral("searchBox"));
    m_searchBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(m_searchBox);
    const int padH = CorvaneSpacing::pixels(searchHorizontalPadding, m_metrics.scale);
    const int padV = CorvaneSpacing::pixels(searchVerticalPadding, m_metrics.scale);
    layout->setContentsMargins(padH, padV, padH, padV);
    layout->setSpacing(CorvaneSpacing::pixels(searchSpacing, m_metrics.scale));

    const int symbolSize = CorvaneSpacing::pixels(searchSymbolPoints, m_metrics.scale);
    layout->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), symbolSize, ColorRole::secondaryText, m_searchBox));

    m_searchField = new QLineEdit(m_searchBox);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setFrame(false);
    m_searchField->setPlaceholderText(searchPlaceholder.toString());
    m_searchField->setAccessibleName(searchPlaceholder.toString());
    m_searchField->setFont(CorvaneType::font(TextStyle::body, m_metrics.scale));
    // Turns off the macOS focus ring, which would be drawn around the bare field inside the
    // rounded box.
    m_searchField->setAttribute(Qt::WA_MacShowFocusRect, false);
    // textEdited fires for the user's edits only, so text set through setSearchText is not
    // reported back to the owner.
    connect(m_searchField, &QLineEdit::textEdited, this, [this](const QString &text) {
        updateClearButton();
        Q_EMIT searchTextEdited(text);
    });
    layout->addWidget(m_searchField, 1);

    m_clearButton = new SymbolButton(QStringLiteral("xmark.circle.fill"), ColorRole::secondaryText, symbolSize,
                                     symbolSize, false, m_searchBox);
    m_clearButton->setObjectName(QStringLiteral("clearSearch"));
    m_clearButton->setToolTip(clearSearchTitle.toString());
    m_clearButton->setAccessibleName(clearSearchTitle.toString());
    connect(m_clearButton, &QAbstractButton::clicked, this, [this] {
        // Setting the text from code does not emit textEdited. The handler therefore has to update
        // the button and report the empty search itself.
        m_searchField->setText(QString());
        // Moves the focus before the button is hidden, so that the user can go on typing and the
        // focus does not jump to some other widget.
        m_searchField->setFocus(Qt::OtherFocusReason);
        updateClearButton();
        Q_EMIT searchTextEdited(QString());
    });
    // Hidden, it keeps its room, so the field does not jump when it appears.
    QSizePolicy keepRoom = m_clearButton->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    m_clearButton->setSizePolicy(keepRoom);
    m_clearButton->hide();
    layout->addWidget(m_clearButton);
    return m_searchBox;
}

// No title hides the label, while an empty string counts as a title and leaves the label shown
// without text.
void TaskListHeader::setTitle(std::optional<QString> title)
{
    if (m_title == title)
        return;
    m_title = std::move(title);
    m_titleLabel->setText(m_title.value_or(QString()));
    m_titleLabel->setVisible(m_title.has_value());
}

void TaskListHeader::setMode(TaskListFilter mode)
{
    const bool changed = m_mode != mode;
    m_mode = mode;
    // The chips form no exclusive group, so each one is set here, which also unchecks the former
    // mode. For a mode that has no chip, none stays checked.
    for (FilterChip *chip : m_chipRow->chips())
        chip->setChecked(chip->filter() == mode);
    // The menu depends on the mode, as only the archived mode offers the way back to the active
    // tasks.
    if (changed)
        rebuildMenu();
}

void TaskListHeader::setCounts(QHash<TaskListFilter, int> counts)
{
    if (m_counts == counts)
        return;
    m_counts = std::move(counts);
    // A filter missing from the counts shows 0.
    for (FilterChip *chip : m_chipRow->chips())
        chip->setCount(m_counts.value(chip->filter(), 0));
    // A count with more digits can tip the row from full to compact.
    m_chipRow->relayout();
}

void TaskListHeader::setSearchText(const QString &text)
{
    // An owner may hand back the text that was just typed; setting it again would move the cursor
    // to the end.
    if (m_searchField->text() == text)
        return;
    m_searchField->setText(text);
    updateClearButton();
}

QString TaskListHeader::searchText() const
{
    return m_searchField->text();
}

void TaskListHeader::setSelectedTaskCount(int count)
{
    if (m_selectedTaskCount == count)
        return;
    // Stored even while the button is unavailable, so a later change of availability finds the
    // current number.
    m_selectedTaskCount = count;
    updateShipTogether();
}

void TaskListHeader::setCanShipTogether(bool canShipTogether)
{
    if (m_canShipTogether == canShipTogether)
        return;
    m_canShipTogether = canShipTogether;
    updateShipTogether();
}

void TaskListHeader::setIsRefreshing(bool isRefreshing)
{
    m_spinner->setVisible(isRefreshing);
}

void TaskListHeader::setShipTogetherAvailable(bool available)
{
    if (m_shipTogetherAvailable == available)
        return;
    m_shipTogetherAvailable = available;
    updateShipTogether();
}

QAbstractButton *TaskListHeader::chip(TaskListFilter filter) const
{
    for (FilterChip *chip : m_chipRow->chips()) {
        if (chip->filter() == filter)
            return chip;
    }
    // The filter has no chip in the row, so callers must be ready for null.
    return nullptr;
}

QAbstractButton *TaskListHeader::clearButton() const
{
    return m_clearButton;
}

QAbstractButton *TaskListHeader::shipTogetherButton() const
{
    return m_shipTogether;
}

bool TaskListHeader::isCompact() const
{
    return m_chipRow->isCompact();
}

int TaskListHeader::chipLineCount() const
{
    return m_chipRow->lineCount();
}

QWidget *TaskListHeader::chipRow() const
{
    return m_chipRow;
}

// Starts from an empty menu. Clearing deletes the actions the menu owns and their connections with
// them, so repeated calls do not pile up entries or signals.
void TaskListHeader::rebuildMenu()
{
    m_moreMenu->clear();
    QAction *archived =
        m_moreMenu->addAction(CorvaneIcons::icon(u"archivebox", ColorRole::primaryText), archivedTasksTitle.toString());
    connect(archived, &QAction::triggered, this, [this] { Q_EMIT modeRequested(TaskListFilter::archived); });
    // The entry for the archived tasks stays in this mode too; the way back is added below it.
    if (m_mode == TaskListFilter::archived) {
        m_moreMenu->addSeparator();
        QAction *active =
            m_moreMenu->addAction(CorvaneIcons::icon(u"tray.full", ColorRole::primaryText), activeTasksTitle.toString());
        connect(active, &QAction::triggered, this, [this] { Q_EMIT modeRequested(TaskListFilter::all); });
    }
}

// Combines three pieces of state, so the setter of each one calls it.
void TaskListHeader::updateShipTogether()
{
    // A single selected task does not show the button; two or more do, provided it is available.
    // Whether it can be pressed is decided separately, so it may be visible but disabled, with a
    // tooltip to match.
    m_shipTogether->setVisible(m_shipTogetherAvailable && m_selectedTaskCount >= 2);
    m_shipTogether->setEnabled(m_canShipTogether);
    m_shipTogether->setToolTip(m_canShipTogether ? shipTogetherEnabledToolTip.toString()
                                                 : shipTogetherDisabledToolTip.toString());
}

// Has to be called after each change of the text, including changes made from code, because only
// the user's edits arrive through the signal.
void TaskListHeader::updateClearButton()
{
    m_clearButton->setVisible(!m_searchField->text().isEmpty());
}

} // namespace corvane
