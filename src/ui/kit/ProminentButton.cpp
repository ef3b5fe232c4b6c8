/*
 * Paints the whole button itself: a rounded fill, a ring while focused, then icon and title
 * centred as one group. The fill role and the palette's scheme decide the colours, and
 * updateColors() copies them into the button's own palette and into the icon, so it must run after
 * a change of role, symbol, palette or enabled state. The size hint, the title's elision and the
 * painting each count the same padding and icon gap, and have to be changed together.
 */
#include "ui/kit/ProminentButton.h"

#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ElidedLabel.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace corvane {

namespace {

// All three are in points and are multiplied by the button's scale where they are used.
constexpr double cornerRadius = 6;
constexpr double horizontalPadding = 14;
constexpr double iconSpacing = 6;

} // namespace

ProminentButton::ProminentButton(const QString &text, double scale, QWidget *parent)
    : QPushButton(text, parent), m_scale(scale)
{
    setCursor(Qt::PointingHandCursor);
    setFont(CorvaneType::systemFont(CorvaneType::pointSize(TextStyle::body), QFont::DemiBold, scale));
    setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, scale));
    // Not even the default while it has the focus: a dialog's Return goes
    // to the button its screen chose, or to none.
    setAutoDefault(false);
    updateColors();
}

// Picks white or the light scheme's primary text, whichever contrasts more with the fill; white
// wins a tie. The dark candidate comes from the light scheme even in a dark window, where the
// primary text is itself light.
QColor ProminentButton::textColor(const QPalette &palette, ColorRole role)
{
    const QColor fill = CorvanePalette::color(role, palette);
    const QColor dark = CorvanePalette::color(ColorRole::primaryText, ColorScheme::light);
    const QColor white(Qt::white);
    return CorvanePalette::contrastRatio(white, fill) >= CorvanePalette::contrastRatio(dark, fill) ? white : dark;
}

QColor ProminentButton::fillColor(const QPalette &palette, bool enabled, bool pressed, ColorRole role)
{
    // Disabled comes first, so neither the role nor a press shows then. darker(115) divides the
    // colour's brightness by 1.15, taking a value of 230 to 200.
    if (!enabled)
        return CorvanePalette::color(ColorRole::separator, palette);
    const QColor fill = CorvanePalette::color(role, palette);
    return pressed ? fill.darker(115) : fill;
}

QSize ProminentButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // At scale 1, a title 60 wide with an icon 16 wide asks for 60 + 28 + 16 + 6 = 110.
    int width = metrics.horizontalAdvance(text()) + 2 * CorvaneSpacing::pixels(horizontalPadding, m_scale);
    if (!icon().isNull())
        width += iconSize().width() + CorvaneSpacing::pixels(iconSpacing, m_scale);
    // The minimum set in the constructor holds until the font outgrows it: at scale 1, a line
    // height of 24 needs 32, above the minimum of 28.
    const int height = std::max(minimumHeight(), metrics.height() + CorvaneSpacing::pixels(CorvaneSpacing::s, m_scale));
    return {width, height};
}

QString ProminentButton::shownText() const
{
    const QSize glyph = icon().isNull() ? QSize() : iconSize();
    const int gap = glyph.isEmpty() ? 0 : CorvaneSpacing::pixels(iconSpacing, m_scale);
    const int available = width() - 2 * CorvaneSpacing::pixels(horizontalPadding, m_scale) - glyph.width() - gap;
    // A button narrower than its padding would leave a negative width, so the room for the title
    // stops at 0.
    return ElidedLabel::fitted(QFontMetrics(font()), text(), Qt::ElideRight, std::max(0, available));
}

void ProminentButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    const double radius = cornerRadius * m_scale;
    // Inset by half a pixel so that the outline runs along the centres of the edge pixels; the
    // focus ring strokes this same path.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(shape, fillColor(palette(), isEnabled(), isDown(), m_fillRole));
    if (hasFocus()) {
        QPen ring(CorvanePalette::color(ColorRole::primaryText, *this));
        ring.setWidthF(1.5);
        painter.setPen(ring);
        painter.drawPath(shape);
    }

    // Chosen against the unpressed fill, so the title does not switch between white and dark while
    // the button is held down.
    const QColor ink = isEnabled() ? textColor(palette(), m_fillRole) : CorvanePalette::color(ColorRole::tertiaryText, *this);
    const QFontMetrics metrics(font());
    const QSize glyph = icon().isNull() ? QSize() : iconSize();
    const int gap = glyph.isEmpty() ? 0 : CorvaneSpacing::pixels(iconSpacing, m_scale);
    const QString label = shownText();
    // Measured from the elided title, so the group is centred by what is really drawn.
    const int contentWidth = glyph.width() + gap + metrics.horizontalAdvance(label);
    int x = (width() - contentWidth) / 2;
    if (!glyph.isEmpty()) {
        icon().paint(&painter, QRect(QPoint(x, (height() - glyph.height()) / 2), glyph));
        x += glyph.width() + gap;
    }
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, label);
}

void ProminentButton::setSymbol(const QString &symbol)
{
    if (m_symbol == symbol)
        return;
    m_symbol = symbol;
    updateColors();
    // An icon gained or lost changes the width sizeHint() reports, so the layout has to ask again.
    // A new fill role leaves the size alone and needs only a repaint.
    updateGeometry();
}

void ProminentButton::setFillRole(ColorRole role)
{
    if (m_fillRole == role)
        return;
    m_fillRole = role;
    updateColors();
    update();
}

void ProminentButton::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    // The icon is made in a fixed colour, so it has to be made again when the window's scheme or
    // the enabled state changes.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange)
        updateColors();
}

void ProminentButton::updateColors()
{
    // setPalette() below leads through changeEvent() straight back here; without this guard the
    // two would call each other endlessly.
    if (m_updating)
        return;
    // Setting the palette raises a palette change of its own.
    m_updating = true;
    // Only the two roles are set here; the rest keep following the window.
    QPalette colors;
    // While disabled nothing is set, and passing the empty palette on withdraws the two colours
    // the enabled state had put there.
    if (isEnabled()) {
        // The scheme is judged by the palette's window colour, which is not overridden here, so
        // the button's own colours cannot alter the next lookup.
        const QColor fill = CorvanePalette::color(m_fillRole, *this);
        colors.setColor(QPalette::Button, fill);
        colors.setColor(QPalette::ButtonText, textColor(palette(), m_fillRole));
    }
    setPalette(colors);
    // No symbol is no icon, also where one was shown before.
    setIcon(m_symbol.isEmpty() ? QIcon()
                               : CorvaneIcons::icon(m_symbol, isEnabled() ? textColor(palette(), m_fillRole)
                                                                          : CorvanePalette::color(
                                                                                ColorRole::tertiaryText, *this)));
    m_updating = false;
}

} // namespace corvane
