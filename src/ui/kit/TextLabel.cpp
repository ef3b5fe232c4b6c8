#include "TextLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QTextDocument>

#include <algorithm>

namespace corvane {

QString plainTextToolTip(const QString &text)
{
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap);
}

TextLabel::TextLabel(const QString &text, TextStyle style, ColorRole role, double scale, QWidget *parent)
    : QLabel(parent), m_role(role)
{
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFont(CorvaneType::font(style, scale));
    setText(text);
    updateColor();
}

void TextLabel::setColorRole(ColorRole role)
{
    if (m_role == role)
        return;
    m_role = role;
    updateColor();
}

QSize TextLabel::sizeHint() const
{
    if (!wordWrap() || maximumWidth() >= QWIDGETSIZE_MAX)
        return QLabel::sizeHint();
    const QMargins margins = contentsMargins();
    const int frame = margins.left() + margins.right() + 2 * margin();
    const int limit = std::max(1, maximumWidth() - frame);
    const QRect used = fontMetrics().boundingRect(QRect(0, 0, limit, QWIDGETSIZE_MAX),
                                                  int(Qt::TextWordWrap | alignment()), text());
    const int width = std::min(maximumWidth(), used.width() + frame);
    return QSize(width, QLabel::heightForWidth(width));
}

int TextLabel::heightForWidth(int width) const
{
    // Without a maximum width the label fills the width it is given, and
    // wraps there: the height is for that width, not for the narrower one
    // of its size hint.
    if (!wordWrap() || maximumWidth() >= QWIDGETSIZE_MAX)
        return QLabel::heightForWidth(width);
    return QLabel::heightForWidth(std::min(width, sizeHint().width()));
}

void TextLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // Setting the colour raises another palette change, which then finds the
    // colour already right and stops.
    if (event->type() == QEvent::PaletteChange)
        updateColor();
}

void TextLabel::updateColor()
{
    const ColorScheme scheme = CorvanePalette::schemeOf(palette());
    const QColor enabled = CorvanePalette::color(m_role, scheme);
    const QColor disabled = CorvanePalette::color(ColorRole::tertiaryText, scheme);
    QPalette p = palette();
    bool changed = false;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor wanted = group == QPalette::Disabled ? disabled : enabled;
        if (p.color(group, QPalette::WindowText) != wanted) {
            p.setColor(group, QPalette::WindowText, wanted);
            changed = true;
        }
    }
    if (changed)
        setPalette(p);
}

} // namespace corvane
