/*
 * Holds the light and dark colour tables and derives the rest from them: the application's
 * QPalette, badge fills, button faces and text colours searched for a minimum contrast. The
 * current scheme is not stored; callers with a palette or widget have it read back from the
 * brightness of the window colour, so installing a palette is what switches it. apply captures the
 * desktop's palette before replacing it, and later calls resolve against that capture. The capture
 * and the cached text colours are static and unlocked, so calls must stay on the main thread.
 */
#include "CorvanePalette.h"

#include <QApplication>
#include <QList>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <optional>

namespace corvane {

namespace {

// One scheme's colours, written without an alpha byte. The tables use designated initialisers,
// which must follow the member order; a member left out of a table would silently be zero, which
// is black.
struct SchemeColors {
    QRgb window;
    QRgb sidebar;
    QRgb card;
    QRgb separator;
    QRgb primaryText;
    QRgb accent;
    // Opacity of the accent where it fills a selection. It differs by scheme, unlike the shared
    // alphas below the tables.
    double selectionAlpha;
    QRgb green;
    QRgb orange;
    QRgb red;
    QRgb blue;
    QRgb purple;
    QRgb gray;
};

constexpr SchemeColors lightColors{
    .window = 0xF5F5F7,
    .sidebar = 0xEBEBED,
    .card = 0xFFFFFF,
    .separator = 0xD8D8DC,
    .primaryText = 0x1D1D1F,
    .accent = 0x3B6FE0,
    .selectionAlpha = 0.16,
    .green = 0x2E9D4E,
    .orange = 0xD9822B,
    .red = 0xD93A33,
    .blue = 0x2F7BEA,
    .purple = 0x8E4EC6,
    .gray = 0x8E8E93,
};

// Gray is the one value both schemes share; its text forms can still differ, as the grounds and
// the primary text do.
constexpr SchemeColors darkColors{
    .window = 0x1C1C1E,
    .sidebar = 0x232325,
    .card = 0x2C2C2E,
    .separator = 0x3A3A3C,
    .primaryText = 0xF2F2F7,
    .accent = 0x5A8CFF,
    .selectionAlpha = 0.24,
    .green = 0x34C759,
    .orange = 0xFF9F0A,
    .red = 0xFF453A,
    .blue = 0x0A84FF,
    .purple = 0xBF5AF2,
    .gray = 0x8E8E93,
};

constexpr double secondaryTextAlpha = 0.62;
constexpr double tertiaryTextAlpha = 0.38;
// This fill is also one of the grounds textColor checks against, so a change here can shift the
// text colours too.
constexpr double badgeFillAlpha = 0.14;
// The WCAG AA ratio for text of normal size.
constexpr double minimumTextContrast = 4.5;

// The table's alpha byte is zero. fromRgb ignores it and gives full opacity, where fromRgba would
// give an invisible colour.
QColor opaque(QRgb rgb)
{
    return QColor::fromRgb(rgb);
}

QColor withAlpha(QRgb rgb, double alpha)
{
    QColor color = QColor::fromRgb(rgb);
    color.setAlphaF(float(alpha));
    return color;
}

const SchemeColors &colorsOf(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? darkColors : lightColors;
}

// Relative luminance as WCAG defines it, from 0 for black to 1 for white. Alpha is ignored, so a
// translucent colour has to be composited first.
double relativeLuminance(const QColor &color)
{
    const auto channel = [](double value) {
        // Undoes the sRGB curve, linear near black and a power above: a channel of 0.5 carries
        // only about 0.214 of full light.
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF())
        + 0.0722 * channel(color.blueF());
}

// Interpolates the sRGB channels, from `from` at 0 to `to` at 1. The alpha of both is dropped and
// the result is opaque.
QColor mixed(const QColor &from, const QColor &to, double amount)
{
    const auto mix = [amount](float a, float b) { return float(a + (b - a) * amount); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                            mix(from.blueF(), to.blueF()));
}

// The table's status and accent colours, which take a text form.
bool isStatusColor(ColorRole role)
{
    switch (role) {
    case ColorRole::accent:
    case ColorRole::green:
    case ColorRole::orange:
    case ColorRole::red:
    case ColorRole::blue:
    case ColorRole::purple:
    case ColorRole::gray:
        return true;
    // These roles come back from textColor just as color gives them, without a contrast search.
    default:
        return false;
    }
}

// The window, sidebar and card colours: the grounds every text stands on.
QList<QColor> neutralGrounds(ColorScheme scheme)
{
    const SchemeColors &c = colorsOf(scheme);
    return {opaque(c.window), opaque(c.sidebar), opaque(c.card)};
}

// `color` seen over an opaque `under`, as drawn on 8-bit pixels.
QColor opaqueOver(const QColor &color, const QColor &under)
{
    // rgb() brings each channel to 8 bits, so contrast is measured on the colour that is displayed
    // and not on a finer one that might pass by a fraction.
    return QColor::fromRgb(CorvanePalette::composited(color, under).rgb());
}

// The first mixture of `from` towards `towards`, in steps of 1 %, that keeps
// the minimum contrast on every ground: the text stays as close to its own
// colour as the contrast allows.
QColor legibleMixture(const QColor &from, const QColor &towards, const QList<QColor> &grounds)
{
    // Step 0 is the colour itself, so one that is already legible comes back unchanged.
    for (int step = 0; step <= 100; ++step) {
        const QColor candidate = QColor::fromRgb(mixed(from, towards, step / 100.0).rgb());
        // An empty list would count as legible at once; callers pass at least one ground.
        const bool legible = std::all_of(grounds.cbegin(), grounds.cend(), [&](const QColor &ground) {
            return CorvanePalette::contrastRatio(candidate, ground) >= minimumTextContrast;
        });
        if (legible)
            return candidate;
    }
    // Reached when even `towards` itself misses the ratio on some ground, so the minimum is not
    // guaranteed for arbitrary grounds.
    return towards;
}

// Empty until the first apply; from then on the record of the desktop's colours, which the
// application's own palette has replaced.
std::optional<QPalette> &capturedDesktopPalette()
{
    static std::optional<QPalette> palette;
    return palette;
}

} // namespace

QColor CorvanePalette::color(ColorRole role, ColorScheme scheme)
{
    const SchemeColors &c = colorsOf(scheme);
    switch (role) {
    case ColorRole::window:
        return opaque(c.window);
    case ColorRole::sidebar:
        return opaque(c.sidebar);
    case ColorRole::card:
        return opaque(c.card);
    case ColorRole::separator:
        return opaque(c.separator);
    case ColorRole::primaryText:
        return opaque(c.primaryText);
    // Translucent, so its contrast depends on what lies beneath and must be measured after
    // compositing.
    case ColorRole::secondaryText:
        return withAlpha(c.primaryText, secondaryTextAlpha);
    case ColorRole::tertiaryText:
        return withAlpha(c.primaryText, tertiaryTextAlpha);
    case ColorRole::accent:
        return opaque(c.accent);
    case ColorRole::selectionFill:
        return withAlpha(c.accent, c.selectionAlpha);
    case ColorRole::green:
        return opaque(c.green);
    case ColorRole::orange:
        return opaque(c.orange);
    case ColorRole::red:
        return opaque(c.red);
    case ColorRole::blue:
        return opaque(c.blue);
    case ColorRole::purple:
        return opaque(c.purple);
    case ColorRole::gray:
        return opaque(c.gray);
    }
    // Only a value without a case gets here. Leaving out a default lets the compiler warn when a
    // new role is not handled.
    return opaque(c.primaryText);
}

QColor CorvanePalette::color(ColorRole role, const QPalette &palette)
{
    return color(role, schemeOf(palette));
}

QColor CorvanePalette::color(ColorRole role, const QWidget &widget)
{
    return color(role, widget.palette());
}

ColorScheme CorvanePalette::schemeOf(const QPalette &palette)
{
    // The palettes built here read back as the scheme they were made for: the light window has a
    // lightness of about 0.96, the dark one about 0.11. Exactly 0.5 counts as light.
    return palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5 ? ColorScheme::dark
                                                                                : ColorScheme::light;
}

ColorScheme CorvanePalette::resolve(CorvaneAppearance appearance, const QPalette &desktopPalette)
{
    // The desktop's palette decides only when the appearance fixes no scheme. Passing the
    // application's own palette instead would just return the scheme already in use.
    return appearance::colorScheme(appearance).value_or(schemeOf(desktopPalette));
}

QPalette CorvanePalette::palette(ColorScheme scheme)
{
    const auto c = [scheme](ColorRole role) { return color(role, scheme); };
    const bool dark = scheme == ColorScheme::dark;
    // Fusion draws bevels and frames from these; they stay close to the
    // card and separator colours so that standard controls sit in the table.
    const QColor light = dark ? c(ColorRole::card).lighter(135) : c(ColorRole::card);
    // darker(115) divides the brightness by 1.15, and darker(125) by 1.25.
    const QColor dim = c(ColorRole::separator).darker(dark ? 115 : 125);
    const QColor onAccent = Qt::white;

    QPalette p;
    // The three groups start out equal, so a window looks the same when it loses focus. The
    // disabled exceptions below overwrite part of this and have to come after it.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, c(ColorRole::window));
        p.setColor(group, QPalette::WindowText, c(ColorRole::primaryText));
        p.setColor(group, QPalette::Base, c(ColorRole::card));
        p.setColor(group, QPalette::AlternateBase, c(ColorRole::window));
        p.setColor(group, QPalette::ToolTipBase, c(ColorRole::card));
        p.setColor(group, QPalette::ToolTipText, c(ColorRole::primaryText));
        p.setColor(group, QPalette::PlaceholderText, c(ColorRole::tertiaryText));
        p.setColor(group, QPalette::Text, c(ColorRole::primaryText));
        p.setColor(group, QPalette::Button, c(ColorRole::card));
        p.setColor(group, QPalette::ButtonText, c(ColorRole::primaryText));
        p.setColor(group, QPalette::BrightText, onAccent);
        p.setColor(group, QPalette::Light, light);
        p.setColor(group, QPalette::Midlight, mixed(light, c(ColorRole::separator), 0.5));
        p.setColor(group, QPalette::Mid, c(ColorRole::separator));
        p.setColor(group, QPalette::Dark, dim);
        p.setColor(group, QPalette::Shadow, dim.darker(150));
        p.setColor(group, QPalette::Highlight, c(ColorRole::accent));
        p.setColor(group, QPalette::HighlightedText, onAccent);
        p.setColor(group, QPalette::Link, c(ColorRole::accent));
        p.setColor(group, QPalette::LinkVisited, c(ColorRole::accent));
    }
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, c(ColorRole::tertiaryText));
    // A selection in a disabled control loses the accent but keeps its white text.
    p.setColor(QPalette::Disabled, QPalette::Highlight, c(ColorRole::gray));
    return p;
}

QPalette CorvanePalette::palette(CorvaneAppearance appearance, const QPalette &desktopPalette)
{
    return palette(resolve(appearance, desktopPalette));
}

QColor CorvanePalette::badgeFillColor(ColorRole status, ColorScheme scheme)
{
    // The alpha is replaced, not multiplied, so a role that is already translucent gets the same
    // badge opacity.
    QColor fill = color(status, scheme);
    fill.setAlphaF(float(badgeFillAlpha));
    return fill;
}

QColor CorvanePalette::textColor(ColorRole role, ColorScheme scheme)
{
    if (!isStatusColor(role))
        return color(role, scheme);
    // A search over mixtures: worked out once per colour and scheme rather
    // than for every text drawn.
    static std::array<std::array<std::optional<QColor>, allColorRoles.size()>, 2> cached;
    // The role's value is the index, so the enum has to run from 0 without gaps, within the size
    // of allColorRoles.
    std::optional<QColor> &entry = cached[scheme == ColorScheme::dark ? 1 : 0][std::size_t(role)];
    if (!entry) {
        // Six grounds: the three neutral ones, and each again under the role's own badge fill. One
        // colour therefore serves both plain text and text inside its badge.
        const QColor fill = badgeFillColor(role, scheme);
        QList<QColor> grounds;
        for (const QColor &under : neutralGrounds(scheme))
            grounds << under << opaqueOver(fill, under);
        entry = legibleMixture(color(role, scheme), color(ColorRole::primaryText, scheme), grounds);
    }
    return *entry;
}

// The fill may be translucent, so it is laid over each neutral ground first; an opaque one makes
// all three equal. Nothing is cached, and each call runs the search.
QColor CorvanePalette::textColorOn(ColorRole role, const QColor &fill, ColorScheme scheme)
{
    QList<QColor> grounds;
    for (const QColor &under : neutralGrounds(scheme))
        grounds << opaqueOver(fill, under);
    // A translucent text colour is taken as it shows on the first ground.
    const QColor text = opaqueOver(textColor(role, scheme), grounds.constFirst());
    return legibleMixture(text, color(ColorRole::primaryText, scheme), grounds);
}

QColor CorvanePalette::buttonFaceColor(ColorScheme scheme)
{
    const QColor card = color(ColorRole::card, scheme);
    // lighter(145) multiplies the brightness by 1.45, taking the dark card's 44, 44, 46 to about
    // 64, 64, 67. The light card is white already and cannot be raised.
    return scheme == ColorScheme::dark ? card.lighter(145) : card;
}

QColor CorvanePalette::textColor(ColorRole role, const QPalette &palette)
{
    return textColor(role, schemeOf(palette));
}

QColor CorvanePalette::textColor(ColorRole role, const QWidget &widget)
{
    return textColor(role, widget.palette());
}

void CorvanePalette::apply(CorvaneAppearance appearance)
{
    // Must happen before setPalette below, and only once: on a later call the application's
    // palette would be the one installed here.
    std::optional<QPalette> &desktop = capturedDesktopPalette();
    if (!desktop)
        desktop = QGuiApplication::palette();
    // A new style re-polishes every widget: only the first call sets it.
    if (QApplication::style()->name().compare(u"fusion", Qt::CaseInsensitive) != 0) {
        // create returns null when the style is not available; the current style then stays.
        // setStyle takes ownership.
        if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
            QApplication::setStyle(fusion);
    }
    const QPalette chosen = palette(appearance, *desktop);
    QApplication::setPalette(chosen);
    // Windows without a palette of their own follow the application's, from
    // a posted event: deliver it now, so every window has the new colours
    // when this returns.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    // A window with a palette of its own does not follow the application's, so it is set directly.
    // This also replaces a scheme given earlier through applyTo.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->testAttribute(Qt::WA_SetPalette))
            window->setPalette(chosen);
    }
}

// Child widgets inherit the window's palette, so the overloads taking a widget resolve to this
// scheme inside it, until the next apply.
void CorvanePalette::applyTo(QWidget &window, ColorScheme scheme)
{
    window.setPalette(palette(scheme));
}

QPalette CorvanePalette::desktopPalette()
{
    const std::optional<QPalette> &desktop = capturedDesktopPalette();
    // Before the first apply nothing has been replaced here, so the application's current palette
    // stands in.
    return desktop ? *desktop : QGuiApplication::palette();
}

// Symmetric in its arguments: 1 for equal colours, up to 1.05 / 0.05 = 21 for black and white.
// Alpha is ignored.
double CorvanePalette::contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Treats `over` as opaque and returns an opaque colour. The light green at 0.14 over white has a
// red channel of 46 * 0.14 + 255 * 0.86, about 226.
QColor CorvanePalette::composited(const QColor &color, const QColor &over)
{
    const double alpha = color.alphaF();
    const auto blend = [alpha](float top, float bottom) { return float(top * alpha + bottom * (1.0 - alpha)); };
    return QColor::fromRgbF(blend(color.redF(), over.redF()), blend(color.greenF(), over.greenF()),
                            blend(color.blueF(), over.blueF()));
}

} // namespace corvane
