/*
 * Keeps its text free of line breaks and fits it to the current width each time it is asked what
 * to show, so no shortened copy is stored that could go stale. Painting, isElided() and the
 * tooltip share that one fitting. The tooltip is the only stored result of it, so a change of
 * text, font or size must refresh it, while a change of colour or alignment only repaints.
 */
#include "ElidedLabel.h"

#include "ui/kit/TextLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace corvane {

namespace {

// Text shown on one line: line breaks and tabs would otherwise be drawn as
// boxes or break the elision.
QString singleLine(QString text)
{
    // Each character is replaced by one space, so the length stays the same: "a\r\nb" becomes "a",
    // two spaces, "b".
    for (QChar &c : text) {
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return text;
}

} // namespace

ElidedLabel::ElidedLabel(const QString &text, Qt::TextElideMode mode, TextStyle style, ColorRole role,
                         double scale, QWidget *parent)
    : QWidget(parent), m_text(singleLine(text)), m_mode(mode), m_role(role)
{
    setFont(CorvaneType::font(style, scale));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(m_text);
    updateToolTip();
}

void ElidedLabel::setText(const QString &text)
{
    const QString line = singleLine(text);
    // Compared after the cleaning, so a text that differs from the present one only in a tab for a
    // space changes nothing.
    if (line == m_text)
        return;
    m_text = line;
    setAccessibleName(m_text);
    textLayoutChanged();
}

void ElidedLabel::setColorRole(ColorRole role)
{
    if (m_role == role)
        return;
    m_role = role;
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment)
{
    if (m_alignment == alignment)
        return;
    m_alignment = alignment;
    update();
}

QString ElidedLabel::fitted(const QFontMetrics &metrics, const QString &text, Qt::TextElideMode mode, int width)
{
    // One line shows a few hundred characters at most: a longer text is
    // measured by its ends only, never laid out whole.
    constexpr qsizetype measured = 4096;
    // The part kept is the one the elision would show: the tail for ElideLeft, 2048 characters
    // from each end for ElideMiddle. ElideNone turns into ElideRight here, so that the cut is
    // marked when the kept part is too wide.
    if (text.size() > measured) {
        QString ends;
        switch (mode) {
        case Qt::ElideLeft:
            ends = text.right(measured);
            break;
        case Qt::ElideMiddle:
            ends = text.left(measured / 2) + text.right(measured / 2);
            break;
        case Qt::ElideRight:
        case Qt::ElideNone:
            ends = text.left(measured);
            break;
        }
        return metrics.elidedText(ends, mode == Qt::ElideNone ? Qt::ElideRight : mode, width);
    }
    // elidedText measures more finely than horizontalAdvance rounds, and
    // would shorten a text given exactly its advance (its size hint).
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    return metrics.elidedText(text, mode, width);
}

QString ElidedLabel::displayedText() const
{
    return fitted(fontMetrics(), m_text, m_mode, contentsRect().width());
}

bool ElidedLabel::isElided() const
{
    // A text over 4096 characters counts as elided at any width, because fitted() then works on a
    // shortened copy that never equals the whole.
    return displayedText() != m_text;
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    // The margins are added because displayedText() fits into contentsRect(), which excludes them.
    // At exactly this width a text of up to 4096 characters passes the advance test in fitted()
    // and stays whole.
    const QMargins margins = contentsMargins();
    // Wider than any window already: the rest is never measured.
    return QSize(metrics.horizontalAdvance(m_text.left(4096)) + margins.left() + margins.right(),
                 metrics.height() + margins.top() + margins.bottom());
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    const QMargins margins = contentsMargins();
    // Room for the ellipsis alone, which lets a layout squeeze the label far below its size hint.
    return QSize(metrics.horizontalAdvance(QStringLiteral("…")) + margins.left() + margins.right(),
                 metrics.height() + margins.top() + margins.bottom());
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The scheme is read from the widget's palette at each paint, so no colour has to be refreshed
    // when the palette changes. A disabled label drops its own role for the tertiary colour.
    painter.setPen(isEnabled() ? CorvanePalette::textColor(m_role, *this)
                               : CorvanePalette::color(ColorRole::tertiaryText, *this));
    painter.drawText(contentsRect(), int(m_alignment) | Qt::TextSingleLine, displayedText());
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateToolTip();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        textLayoutChanged();
}

void ElidedLabel::textLayoutChanged()
{
    // The size hint depends on text and font, so the parent layout has to ask again. The tooltip
    // is worked out for the present width; if the layout then resizes the label, resizeEvent()
    // does it once more.
    updateGeometry();
    updateToolTip();
    update();
}

void ElidedLabel::updateToolTip()
{
    setToolTip(isElided() ? plainTextToolTip(boundedLabelText(m_text)) : QString());
}

} // namespace corvane
