#include "features/settings/ui/private/SettingsTextButton.h"

#include "ui/kit/CorvaneType.h"
#include "ui/kit/TextButton.h"

#include <QEvent>
#include <QFontMetrics>

namespace corvane {

SettingsTextButton::SettingsTextButton(const QString &text, ColorRole role, Frame frame, const QFont &font,
                                       double scale, QWidget *parent)
    : QPushButton(text, parent), m_role(role), m_frame(frame),
      m_minimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, scale))
{
    setAutoDefault(false);
    setFlat(frame == Frame::borderless);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A layout short of room squeezes what it may: never a button below the
    // least height of the visual language.
    setMinimumHeight(m_minimumHeight);
    updateColors();
}

QSize SettingsTextButton::sizeHint() const
{
    if (m_frame == Frame::bordered) {
        QSize hint = QPushButton::sizeHint();
        hint.setHeight(std::max(hint.height(), m_minimumHeight));
        return hint;
    }
    const QFontMetrics metrics(font());
    // No inset: the title lines up with the text beside and above it.
    return QSize(metrics.horizontalAdvance(text()) + 1, std::max(metrics.height() + 4, m_minimumHeight));
}

void SettingsTextButton::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateColors();
}

void SettingsTextButton::updateColors()
{
    // Setting the palette raises another change, which must not recurse.
    if (m_updating)
        return;
    m_updating = true;
    const ColorScheme scheme = CorvanePalette::schemeOf(palette());
    // A bordered button's title stands on the button's face.
    const QColor ink = m_frame == Frame::bordered
        ? CorvanePalette::textColorOn(m_role, CorvanePalette::buttonFaceColor(scheme), scheme)
        : CorvanePalette::textColor(m_role, scheme);
    QPalette p = palette();
    p.setColor(QPalette::Active, QPalette::ButtonText, ink);
    p.setColor(QPalette::Inactive, QPalette::ButtonText, ink);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, CorvanePalette::color(ColorRole::tertiaryText, scheme));
    if (p != palette())
        setPalette(p);
    m_updating = false;
}

void SettingsTextButton::paintEvent(QPaintEvent *event)
{
    if (m_frame == Frame::bordered) {
        QPushButton::paintEvent(event);
        return;
    }
    paintTextButtonTitle(*this,
                         palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
}

} // namespace corvane
