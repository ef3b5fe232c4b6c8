/*
 * Measures and draws capsule badges. StatusBadgePainter turns a style's measures into pixels once,
 * in its constructor; sizeFor and paint then both take the marker from markerSide, so the measured
 * and the painted layout agree. StatusBadge is the widget around it: it holds the text, status and
 * symbol, and its size hint and its painting each go through a painter made by badgePainter.
 */
#include "StatusBadge.h"

#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ElidedLabel.h"

#include <QEvent>
#include <QPainter>

namespace corvane {

namespace {

qreal devicePixelRatio(const QPainter &painter)
{
    return painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
}

} // namespace

StatusBadgePainter::StatusBadgePainter(const QFont &font, double scale, const StatusBadgeStyle &style)
    : m_font(font), m_metrics(font), m_style(style),
      m_horizontalPadding(CorvaneSpacing::pixels(style.horizontalPadding, scale)),
      m_verticalPadding(CorvaneSpacing::pixels(style.verticalPadding, scale)),
      m_markerSpacing(CorvaneSpacing::pixels(style.markerSpacing, scale)),
      m_dotDiameter(CorvaneSpacing::pixels(style.dotDiameter, scale))
{
    // Left unset, m_symbolSize makes markerSide fall back to the text's line height and paint draw
    // the symbol one pixel smaller on each side.
    if (style.symbolSize)
        m_symbolSize = CorvaneSpacing::pixels(*style.symbolSize, scale);
}

int StatusBadgePainter::markerSide(const QString &symbol) const
{
    if (symbol.isEmpty())
        return m_dotDiameter;
    return m_symbolSize.value_or(m_metrics.height());
}

QSize StatusBadgePainter::sizeFor(const QString &text, const QString &symbol) const
{
    const int marker = markerSide(symbol);
    // A marker of zero drops its spacing too, as in paint. With paddings of 8, a dot of 6, a
    // spacing of 4 and a text 40 wide, the badge is 16 + 10 + 40 = 66 pixels wide.
    const int markerWidth = marker > 0 ? marker + m_markerSpacing : 0;
    return QSize(2 * m_horizontalPadding + markerWidth + m_metrics.horizontalAdvance(text),
                 std::max(m_metrics.height(), marker) + 2 * m_verticalPadding);
}

void StatusBadgePainter::paint(QPainter &painter, const QRect &rect, const QString &text, ColorRole status,
                               const QPalette &palette, const QString &symbol) const
{
    const ColorScheme scheme = CorvanePalette::schemeOf(palette);
    // The ink is chosen against the badge's own fill, the same colour the capsule is brushed with
    // below, so the two calls must stay in step.
    const QColor ink = CorvanePalette::textColorOn(status, CorvanePalette::badgeFillColor(status, scheme), scheme);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule(rect);
    const qreal radius = capsule.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(CorvanePalette::badgeFillColor(status, scheme));
    painter.drawRoundedRect(capsule, radius, radius);

    int textLeft = rect.left() + m_horizontalPadding;
    if (const int marker = markerSide(symbol); marker > 0) {
        const QColor markerColor = m_style.markerInTextColor ? ink : CorvanePalette::color(status, scheme);
        QRectF box(textLeft, rect.top() + (rect.height() - marker) / 2.0, marker, marker);
        if (symbol.isEmpty()) {
            painter.setBrush(markerColor);
            painter.drawEllipse(box);
        } else {
            // Only the drawing shrinks: for a line height of 14 the pixmap is 12 wide, while the
            // text still starts after the full 14 and the spacing.
            if (!m_symbolSize)
                box.adjust(1, 1, -1, -1);
            painter.drawPixmap(box.topLeft(), CorvaneIcons::pixmap(symbol, int(box.width()), markerColor,
                                                                   devicePixelRatio(painter)));
        }
        textLeft += marker + m_markerSpacing;
    }

    // QRect::right() is the last pixel inside, hence the + 1. For a rect from 0 that is 100 wide,
    // with a padding of 8 and the text starting at 18, the box is 99 + 1 - 8 - 18 = 74 wide.
    const QRect textBox(textLeft, rect.top(), rect.right() + 1 - m_horizontalPadding - textLeft, rect.height());
    painter.setFont(m_font);
    painter.setPen(ink);
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     ElidedLabel::fitted(m_metrics, text, Qt::ElideRight, textBox.width()));
    painter.restore();
}

StatusBadge::StatusBadge(const QString &text, ColorRole status, double scale, QWidget *parent)
    : QWidget(parent), m_text(text), m_status(status), m_scale(scale)
{
    QFont badgeFont = CorvaneType::font(TextStyle::caption, scale);
    badgeFont.setWeight(QFont::DemiBold);
    setFont(badgeFont);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(m_text);
}

void StatusBadge::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    // The text is painted by hand, so assistive technology learns of it through the accessible
    // name, which has to change with it.
    setAccessibleName(m_text);
    updateGeometry();
    update();
}

void StatusBadge::setStatus(ColorRole status)
{
    if (m_status == status)
        return;
    m_status = status;
    // The status changes colours only, so the layout need not ask for the size again.
    update();
}

void StatusBadge::setSymbol(const QString &symbol)
{
    if (m_symbol == symbol)
        return;
    m_symbol = symbol;
    updateGeometry();
    update();
}

StatusBadgePainter StatusBadge::badgePainter() const
{
    // Built at each call from the current font, so a later setFont is measured and painted without
    // any cache to refresh; the style is the default one.
    return StatusBadgePainter(font(), m_scale);
}

QSize StatusBadge::sizeHint() const
{
    return badgePainter().sizeFor(m_text, m_symbol);
}

QSize StatusBadge::minimumSizeHint() const
{
    return sizeHint();
}

void StatusBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    badgePainter().paint(painter, rect(), m_text, m_status, palette(), m_symbol);
}

void StatusBadge::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

} // namespace corvane
