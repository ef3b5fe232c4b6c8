/*
 * Supplies the colours and painting that list rows share, driven by the style option of the row
 * being drawn. Selection is read from the option's state, and the card's tint, its outline and the
 * text contrast all follow from it. Colours come from the option's widget when there is one and
 * from its palette otherwise.
 */
#include "ui/widgets/RecordListModel.h"

#include "ui/kit/CorvanePalette.h"
#include "ui/kit/ElidedLabel.h"

#include <QPainter>
#include <QStyleOptionViewItem>
#include <QWidget>

namespace corvane::recordRow {

namespace {

QColor accentAt(const QStyleOptionViewItem &option, double opacity)
{
    // Replaces the accent's own alpha, whereas color() multiplies the role's alpha by the opacity.
    QColor accent = color(ColorRole::accent, option);
    accent.setAlphaF(float(opacity));
    return accent;
}

} // namespace

QColor color(ColorRole role, const QStyleOptionViewItem &option, double opacity)
{
    QColor shown = option.widget ? CorvanePalette::color(role, *option.widget) : CorvanePalette::color(role, option.palette);
    shown.setAlphaF(float(shown.alphaF() * opacity));
    return shown;
}

QColor textColor(ColorRole role, const QStyleOptionViewItem &option)
{
    const ColorScheme scheme = CorvanePalette::schemeOf(option.widget ? option.widget->palette() : option.palette);
    if (!isSelected(option))
        return CorvanePalette::textColor(role, scheme);
    // The text is matched to the same translucent accent that paintCard() fills with, so both must
    // keep using selectedFillOpacity.
    return CorvanePalette::textColorOn(role, accentAt(option, selectedFillOpacity), scheme);
}

QRect card(const QRect &row)
{
    // A 300 by 40 row at 0,0 gives a 292 by 36 card at 4,2.
    return row.adjusted(insetHorizontal, insetVertical, -insetHorizontal, -insetVertical);
}

bool isSelected(const QStyleOptionViewItem &option)
{
    return option.state.testFlag(QStyle::State_Selected);
}

void paintCard(QPainter &painter, const QStyleOptionViewItem &option, bool outlineFocus)
{
    const bool selected = isSelected(option);
    const bool focused = outlineFocus && option.state.testFlag(QStyle::State_HasFocus);
    if (!selected && !focused)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1-pixel outline on whole pixels, keeping it crisp and
    // inside the card.
    const QRectF shape = QRectF(card(option.rect)).adjusted(0.5, 0.5, -0.5, -0.5);
    if (selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(accentAt(option, selectedFillOpacity));
        painter.drawRoundedRect(shape, cornerRadius, cornerRadius);
    }
    painter.setPen(QPen(accentAt(option, selected ? selectedStrokeOpacity : focusStrokeOpacity), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(shape, cornerRadius, cornerRadius);
    painter.restore();
}

void drawLine(QPainter &painter, const QRect &box, const QFont &font, const QColor &color, const QString &text,
              Qt::Alignment alignment)
{
    // Breaks and tabs become spaces one for one, so text with several lines is drawn as a single
    // line and elided as one.
    QString line = text;
    for (QChar &c : line) {
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(box, int(alignment | Qt::AlignVCenter) | Qt::TextSingleLine,
                     ElidedLabel::fitted(QFontMetrics(font), line, Qt::ElideRight, box.width()));
    painter.restore();
}

} // namespace corvane::recordRow
