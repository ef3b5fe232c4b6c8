/*
 * Supplies small drawing pieces: an icon that keeps room after its symbol, font helpers, a tool
 * button painted by hand and a label cut off after a given number of lines. Measuring and painting
 * share their sources: the button's sizeHint and paintEvent use the same symbol, gap and chevron
 * sizes, and the label's height, painting and tool tip come from shownLines. A change to one side
 * of such a pair must be made on the other, or text is elided or clipped although the layout gave
 * what was asked. Setters that change the button's content call updateGeometry as well as update,
 * because its size depends on that content.
 */
#include "features/ideas/ui/private/IdeaViewParts.h"

#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/TextLabel.h"

#include <QEnterEvent>
#include <QIconEngine>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace corvane::ideaView {

namespace {

constexpr double horizontalPadding = 3;
constexpr double verticalPadding = 3;
constexpr double symbolGap = 5;
constexpr double chevronGap = 4;
constexpr double hoverOpacity = 0.08;
constexpr double hoverRadius = 5;

// Draws an icon at the leading edge of its square and leaves the rest of the
// rectangle empty.
class RoomAfterIconEngine final : public QIconEngine {
public:
    RoomAfterIconEngine(QIcon icon, int room) : m_icon(std::move(icon)), m_room(room) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // The square is limited by the height and by the width left after the room, and never goes
        // below zero. A 22 by 20 rectangle with room 6 gives a side of min(20, 16) = 16, drawn 2
        // below the top to centre it.
        const int side = std::max(0, std::min(rect.height(), rect.width() - m_room));
        m_icon.paint(painter, QRect(rect.left(), rect.top() + (rect.height() - side) / 2, side, side),
                     Qt::AlignCenter, mode, state);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap drawn(size);
        // A new pixmap has undefined content, so it is cleared first; otherwise the room after the
        // icon could show garbage.
        drawn.fill(Qt::transparent);
        QPainter painter(&drawn);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return drawn;
    }

    // QIcon clones its engine when a shared icon is about to be changed; the caller owns the copy.
    QIconEngine *clone() const override { return new RoomAfterIconEngine(m_icon, m_room); }

private:
    QIcon m_icon;
    int m_room;
};

} // namespace

QIcon symbolWithRoomAfter(QStringView symbol, int room)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new RoomAfterIconEngine(CorvaneIcons::icon(symbol), room));
}

QFont headlineFont(double scale)
{
    return CorvaneType::systemFont(13, QFont::DemiBold, scale);
}

QFont captionFont(double scale, QFont::Weight weight)
{
    return CorvaneType::systemFont(CorvaneType::pointSize(TextStyle::caption), weight, scale);
}

QFont caption2Font(double scale)
{
    return CorvaneType::systemFont(10, QFont::Normal, scale);
}

QFont calloutFont(double scale, QFont::Weight weight)
{
    return CorvaneType::systemFont(CorvaneType::pointSize(TextStyle::callout), weight, scale);
}

// ---- MenuLabelButton

MenuLabelButton::MenuLabelButton(double scale, QWidget *parent) : QToolButton(parent), m_scale(scale)
{
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    // The Tab key can reach the button but a click does not give it focus, so clicking alone does
    // not bring up the focus ring drawn in paintEvent.
    setFocusPolicy(Qt::TabFocus);
    // Maximum makes the size hint the upper limit: the button never stretches, but may shrink to
    // minimumSizeHint, where the text elides.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void MenuLabelButton::setLabel(const QString &symbol, const QString &text, ColorRole role)
{
    m_symbol = symbol;
    m_role = role;
    setText(text);
    // An empty text keeps the previous accessible name, so a button showing only a symbol is not
    // left without one.
    if (!text.isEmpty())
        setAccessibleName(text);
    updateGeometry();
    update();
}

void MenuLabelButton::setShowsChevron(bool shows)
{
    m_showsChevron = shows;
    updateGeometry();
    update();
}

int MenuLabelButton::symbolSize() const
{
    return CorvaneSpacing::pixels(13, m_scale);
}

int MenuLabelButton::chevronSize() const
{
    return CorvaneSpacing::pixels(8, m_scale);
}

// Adds up the parts that paintEvent draws. If pixels() leaves sizes unchanged, a symbol (13), its
// gap (5), a text 40 wide and a chevron with its gap (4 + 8) make 70, and the padding of 3 on both
// sides makes 76.
QSize MenuLabelButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    int width = 0;
    if (!m_symbol.isEmpty())
        width += symbolSize();
    // The gap belongs between symbol and text, so it is left out when no symbol comes first.
    if (!text().isEmpty())
        width += (width ? CorvaneSpacing::pixels(symbolGap, m_scale) : 0) + metrics.horizontalAdvance(text());
    if (m_showsChevron)
        width += CorvaneSpacing::pixels(chevronGap, m_scale) + chevronSize();
    const int height = std::max(metrics.height(), symbolSize());
    return QSize(width + 2 * CorvaneSpacing::pixels(horizontalPadding, m_scale), height + 2 * CorvaneSpacing::pixels(verticalPadding, m_scale));
}

QSize MenuLabelButton::minimumSizeHint() const
{
    // A button narrower than this limit keeps its full hint as the minimum.
    const QSize hint = sizeHint();
    // Text may elide; the symbol and chevron stay whole.
    return QSize(std::min(hint.width(), CorvaneSpacing::pixels(60, m_scale)), hint.height());
}

// Paints the whole button without calling the base class, so no style frame or menu arrow appears.
// The chevron takes its place from the right and the symbol from the left; the text gets what
// remains. In the 76 wide example of sizeHint, right ends at 61 and x at 21, which leaves exactly
// the 40 the text needs.
void MenuLabelButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if ((m_hovered || isDown()) && isEnabled()) {
        QColor fill = CorvanePalette::color(ColorRole::secondaryText, *this);
        fill.setAlphaF(float(hoverOpacity));
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), hoverRadius, hoverRadius);
    }
    const QColor ink = CorvanePalette::color(isEnabled() ? m_role : ColorRole::tertiaryText, *this);
    const int padding = CorvaneSpacing::pixels(horizontalPadding, m_scale);
    int x = padding;
    int right = width() - padding;
    if (m_showsChevron) {
        const int size = chevronSize();
        right -= size;
        painter.drawPixmap(QRect(right, (height() - size) / 2, size, size),
                           CorvaneIcons::pixmap(u"chevron.down", size, ink, devicePixelRatioF()));
        right -= CorvaneSpacing::pixels(chevronGap, m_scale);
    }
    if (!m_symbol.isEmpty()) {
        const int size = symbolSize();
        painter.drawPixmap(QRect(x, (height() - size) / 2, size, size),
                           CorvaneIcons::pixmap(m_symbol, size, ink, devicePixelRatioF()));
        x += size + CorvaneSpacing::pixels(symbolGap, m_scale);
    }
    if (!text().isEmpty()) {
        painter.setPen(ink);
        painter.setFont(font());
        // In a very narrow button the two edges can cross, so the width is held at zero or more.
        const int available = std::max(0, right - x);
        painter.drawText(QRect(x, 0, available, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         ElidedLabel::fitted(fontMetrics(), text(), Qt::ElideRight, available));
    }
    if (hasFocus()) {
        painter.setPen(QPen(CorvanePalette::color(ColorRole::accent, *this), 1.5));
        painter.setBrush(Qt::NoBrush);
        // Moved in by 1 because the 1.5 wide pen reaches 0.75 to each side of its path and would
        // be clipped at the widget's edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), hoverRadius, hoverRadius);
    }
}

void MenuLabelButton::enterEvent(QEnterEvent *event)
{
    QToolButton::enterEvent(event);
    m_hovered = true;
    update();
}

void MenuLabelButton::leaveEvent(QEvent *event)
{
    QToolButton::leaveEvent(event);
    m_hovered = false;
    update();
}

// ---- LineLimitedLabel

LineLimitedLabel::LineLimitedLabel(const QString &text, int lines, ColorRole role, QWidget *parent)
    : QWidget(parent), m_text(text), m_lines(std::max(1, lines)), m_role(role)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleName(text);
}

// Breaks the text for the given width into at most m_lines strings. It lays the text out anew on
// each call, so the result always fits the current font; a width of zero or less, or an empty
// text, gives no lines.
QStringList LineLimitedLabel::shownLines(int width) const
{
    QStringList shown;
    if (width <= 0 || m_text.isEmpty())
        return shown;
    QTextLayout layout(m_text, font());
    QTextOption option;
    // Breaks between words where possible, and inside a word that is wider than the line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // m_lines is at least 1, so this is reached on the first line of a one-line label and on
        // the second of a two-line one. Earlier lines are taken as the layout broke them.
        if (shown.size() == m_lines - 1) {
            // The last line takes the rest of the text, elided.
            const QString rest = m_text.mid(line.textStart()).simplified();
            shown.append(fontMetrics().elidedText(rest, Qt::ElideRight, width));
            break;
        }
        shown.append(m_text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return shown;
}

int LineLimitedLabel::heightForWidth(int width) const
{
    // An empty text still takes the height of one line.
    const qsizetype count = std::max<qsizetype>(1, shownLines(width).size());
    return int(count) * fontMetrics().lineSpacing();
}

QSize LineLimitedLabel::sizeHint() const
{
    // Asks for the text's full width up to 60 average characters: at 7 pixels each, a longer text
    // asks for 420 and wraps from there.
    const int width = std::min(fontMetrics().horizontalAdvance(m_text), fontMetrics().averageCharWidth() * 60);
    return QSize(width, heightForWidth(std::max(1, width)));
}

QSize LineLimitedLabel::minimumSizeHint() const
{
    return QSize(fontMetrics().averageCharWidth() * 6, fontMetrics().lineSpacing());
}

void LineLimitedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(CorvanePalette::color(isEnabled() ? m_role : ColorRole::tertiaryText, *this));
    int y = 0;
    const int step = fontMetrics().lineSpacing();
    for (const QString &line : shownLines(width())) {
        painter.drawText(QRect(0, y, width(), step), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += step;
    }
}

void LineLimitedLabel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QStringList lines = shownLines(width());
    // The cut is recognised by the ellipsis at the end of the last line; the second test keeps a
    // text that ends in an ellipsis of its own from counting as cut. It is worked out on resize
    // because the width decides where the text ends.
    const bool cut = !lines.isEmpty() && lines.constLast().endsWith(QChar(0x2026))
        && !m_text.trimmed().endsWith(QChar(0x2026));
    setToolTip(cut ? plainTextToolTip(m_text) : QString());
}

void LineLimitedLabel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Another font changes both the line breaks and the line height, so the layout must ask for
    // the size again before the repaint.
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        update();
    }
}

} // namespace corvane::ideaView
