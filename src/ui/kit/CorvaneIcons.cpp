/*
 * Turns a symbol name into a tinted icon or pixmap. The name is looked up in one constant table;
 * the row found goes either into an icon engine, which picks its colour at each draw, or straight
 * to a pixmap in a given colour. Both ways meet in cachedPixmap, which renders a symbol on a miss
 * and keeps it in the application-wide QPixmapCache. The cache key does not name the icon theme,
 * so installThemeFallback belongs before the first themed symbol is drawn.
 */
#include "CorvaneIcons.h"

#include "ui/kit/private/SymbolPainter.h"

#include <QDir>
#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QStandardPaths>

#include <array>
#include <cmath>
#include <optional>

namespace corvane {

namespace {

// Both views point at string literals, so a row is valid for the whole program and the code below
// may hold references to it.
struct SymbolEntry {
    QStringView symbol;
    // A freedesktop icon name; empty where the app draws the symbol itself.
    QStringView themeName;
};

// Symbolic (single-colour) names, so that tinting keeps their shape. Where
// the theme's nearest icon would say something else (an information "i" for
// a light bulb) or the circled family would mix two styles, the symbol is
// drawn instead.
constexpr std::array<SymbolEntry, 70> symbolTable{{
    {u"archivebox", u"package-x-generic-symbolic"},
    {u"arrow.clockwise", u"view-refresh-symbolic"},
    {u"arrow.left", u""},
    {u"arrow.triangle.2.circlepath", u"emblem-synchronizing-symbolic"},
    {u"arrow.triangle.branch", u""},
    {u"arrow.uturn.backward", u"edit-undo-symbolic"},
    {u"arrow.uturn.backward.circle", u"edit-undo-symbolic"},
    {u"chart.line.uptrend.xyaxis", u""},
    {u"checklist", u"view-list-bullet-symbolic"},
    {u"checkmark", u"object-select-symbolic"},
    {u"checkmark.circle", u""},
    {u"checkmark.circle.fill", u""},
    {u"checkmark.seal", u"security-high-symbolic"},
    {u"chevron.down", u"go-down-symbolic"},
    {u"chevron.left", u"go-previous-symbolic"},
    {u"chevron.right", u"go-next-symbolic"},
    {u"chevron.up.chevron.down", u""},
    {u"circle", u""},
    {u"circle.fill", u""},
    {u"clock", u"document-open-recent-symbolic"},
    {u"clock.arrow.circlepath", u"document-open-recent-symbolic"},
    {u"clock.fill", u""},
    {u"creditcard", u""},
    {u"desktopcomputer", u"computer-symbolic"},
    {u"doc", u"text-x-generic-symbolic"},
    {u"doc.fill", u"text-x-generic-symbolic"},
    {u"doc.text", u"x-office-document-symbolic"},
    {u"doc.text.magnifyingglass", u"document-properties-symbolic"},
    {u"ellipsis", u"view-more-horizontal-symbolic"},
    {u"ellipsis.circle", u""},
    {u"envelope.badge", u"mail-unread-symbolic"},
    {u"exclamationmark.circle", u""},
    {u"exclamationmark.circle.fill", u""},
    {u"exclamationmark.triangle", u"dialog-warning-symbolic"},
    {u"exclamationmark.triangle.fill", u"dialog-warning-symbolic"},
    {u"eye", u"view-reveal-symbolic"},
    {u"eye.slash", u"view-conceal-symbolic"},
    {u"folder", u"folder-symbolic"},
    {u"gearshape.2", u"system-run-symbolic"},
    {u"laptopcomputer", u""},
    {u"lightbulb", u""},
    {u"lightbulb.fill", u""},
    {u"link.badge.minus", u""},
    {u"link.badge.plus", u""},
    {u"magnifyingglass", u"system-search-symbolic"},
    {u"minus", u"list-remove-symbolic"},
    {u"minus.circle", u""},
    {u"paintbrush", u"applications-graphics-symbolic"},
    {u"pause.circle", u"media-playback-pause-symbolic"},
    {u"pause.circle.fill", u"media-playback-pause-symbolic"},
    {u"pencil", u"document-edit-symbolic"},
    {u"pencil.circle.fill", u"document-edit-symbolic"},
    {u"person", u"avatar-default-symbolic"},
    {u"person.2", u""},
    {u"person.3", u""},
    {u"person.badge.minus", u""},
    {u"person.crop.circle", u"avatar-default-symbolic"},
    {u"person.crop.circle.fill", u"avatar-default-symbolic"},
    {u"play.circle", u"media-playback-start-symbolic"},
    {u"plus", u"list-add-symbolic"},
    {u"plus.circle.fill", u""},
    {u"questionmark.circle", u""},
    {u"scope", u"find-location-symbolic"},
    {u"sparkles", u""},
    {u"square.3.layers.3d", u""},
    {u"trash", u"user-trash-symbolic"},
    {u"tray.full", u""},
    // The theme's window-close is drawn at half the size of its neighbours.
    {u"xmark", u""},
    {u"xmark.circle", u""},
    {u"xmark.circle.fill", u""},
}};

// An exact, case-sensitive scan. The pointer leads into the table and stays valid; null means the
// name is unknown.
const SymbolEntry *find(QStringView symbol)
{
    if (symbol.isEmpty())
        return nullptr;
    for (const SymbolEntry &entry : symbolTable) {
        if (entry.symbol == symbol)
            return &entry;
    }
    return nullptr;
}

// Disabled icons keep their colour at this share of its opacity.
constexpr double disabledOpacity = 0.45;

// The symbol as an image of `pixels` square, tinted: the theme icon's or the
// drawn shapes' coverage, filled with the colour.
QImage renderSymbol(const SymbolEntry &entry, QSize pixels, const QColor &color)
{
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and any alpha left in them would be tinted as if it
    // belonged to the symbol.
    image.fill(Qt::transparent);
    // An image without area is null, and a QPainter cannot begin on it.
    if (pixels.isEmpty())
        return image;
    QPainter painter(&image);
    const int side = std::min(pixels.width(), pixels.height());
    // The largest centred square, so a symbol is never stretched: 40 by 24 pixels gives a side of
    // 24 at x = 8, y = 0.
    const QRect square((pixels.width() - side) / 2, (pixels.height() - side) / 2, side, side);
    if (entry.themeName.isEmpty()) {
        symbols::paint(painter, entry.symbol, QRectF(square));
    } else {
        const QIcon themed = QIcon::fromTheme(entry.themeName.toString());
        // The size is already in device pixels; the ratio of 1.0 keeps it from being scaled a
        // second time.
        const QPixmap source = themed.pixmap(square.size(), 1.0);
        // A theme with only smaller fixed sizes is scaled up to the square.
        QRect target(QPoint(0, 0), source.size().scaled(square.size(), Qt::KeepAspectRatio));
        // Keeping the aspect ratio can leave the target smaller than the square in one direction:
        // a 16 by 8 source in a side of 32 becomes 32 by 16.
        target.moveCenter(square.center());
        painter.drawPixmap(target, source);
    }
    // SourceIn multiplies the colour by the alpha already in the image and drops the colours drawn
    // so far, so it must follow all drawing. Coverage 0.5 under a colour of alpha 0.62 ends at
    // 0.31.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    return image;
}

QPixmap cachedPixmap(const SymbolEntry &entry, QSize pixels, const QColor &color)
{
    // The cache is shared with the rest of the application, hence the prefix. The alpha is part of
    // the colour's name, so a disabled icon gets an entry of its own, as in
    // "corvane-symbol:xmark:#ff1d1d1f:32x32".
    const QString key = QStringLiteral("corvane-symbol:%1:%2:%3x%4")
                            .arg(entry.symbol, color.name(QColor::HexArgb))
                            .arg(pixels.width())
                            .arg(pixels.height());
    QPixmap pixmap;
    // The cache may drop entries to stay within its limit; a miss only means rendering again.
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = QPixmap::fromImage(renderSymbol(entry, pixels, color));
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// Resolves its colour each time it draws, so a role follows the
// application's scheme after an appearance change.
class SymbolIconEngine final : public QIconEngine {
public:
    // The entry is kept by reference, so it must be a row of the table and not a temporary.
    SymbolIconEngine(const SymbolEntry &entry, std::optional<ColorRole> role, QColor color)
        : m_entry(entry), m_role(role), m_color(color)
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // Rendering at the device's ratio keeps the symbol sharp: a rectangle of 16 at ratio 2.0
        // gets a pixmap of 32 pixels.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, ratio));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        // Rounded to whole pixels, halves away from zero: 15 at a scale of 1.5 is 22.5 and becomes
        // 23.
        const QSize pixels(int(std::lround(size.width() * scale)), int(std::lround(size.height() * scale)));
        QPixmap pixmap = cachedPixmap(m_entry, pixels, colorFor(mode));
        // The data is shared with the cached pixmap; setting another ratio detaches this copy, so
        // the cached one keeps its own.
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }

    // The caller owns the clone; both engines refer to the same table row.
    QIconEngine *clone() const override { return new SymbolIconEngine(m_entry, m_role, m_color); }

    QString key() const override { return QStringLiteral("CorvaneSymbol"); }

    QString iconName() override { return m_entry.symbol.toString(); }

    bool isNull() override { return false; }

private:
    // A role is looked up in the application's current palette. After a change of scheme it yields
    // another colour, hence another cache key, so icons already handed out are redrawn correctly.
    QColor colorFor(QIcon::Mode mode) const
    {
        QColor color = m_role ? CorvanePalette::color(*m_role, QGuiApplication::palette()) : m_color;
        // Multiplied rather than set, so a translucent colour grows fainter still: 0.62 becomes
        // 0.62 * 0.45 = 0.279. The other modes keep the full colour.
        if (mode == QIcon::Disabled)
            color.setAlphaF(float(color.alphaF() * disabledOpacity));
        return color;
    }

    const SymbolEntry &m_entry;
    std::optional<ColorRole> m_role;
    // Read only while m_role is empty.
    QColor m_color;
};

} // namespace

void CorvaneIcons::installThemeFallback()
{
    QStringList paths = QIcon::themeSearchPaths();
    // Paths already set keep their place ahead of the added ones, and skipping duplicates makes a
    // repeated call harmless.
    const auto add = [&paths](const QString &path) {
        if (!paths.contains(path))
            paths.append(path);
    };
    add(QDir::homePath() + QStringLiteral("/.icons"));
    for (const QString &dataDir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        add(dataDir + QStringLiteral("/icons"));
    QIcon::setThemeSearchPaths(paths);
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    // Without a theme of its own the lookup never reaches the fallback; the
    // freedesktop base theme hands it on.
    if (QIcon::themeName().isEmpty())
        QIcon::setThemeName(QStringLiteral("hicolor"));
}

QStringList CorvaneIcons::symbols()
{
    QStringList names;
    names.reserve(qsizetype(symbolTable.size()));
    for (const SymbolEntry &entry : symbolTable)
        names.append(entry.symbol.toString());
    return names;
}

bool CorvaneIcons::contains(QStringView symbol)
{
    return find(symbol) != nullptr;
}

QString CorvaneIcons::themeIconName(QStringView symbol)
{
    const SymbolEntry *entry = find(symbol);
    return entry ? entry->themeName.toString() : QString();
}

// False for an unknown name too; contains tells that case from a themed symbol.
bool CorvaneIcons::isPainted(QStringView symbol)
{
    const SymbolEntry *entry = find(symbol);
    return entry && entry->themeName.isEmpty();
}

// QIcon takes ownership of the engine. The role is stored unresolved, which lets the icon follow
// the scheme.
QIcon CorvaneIcons::icon(QStringView symbol, ColorRole role)
{
    const SymbolEntry *entry = find(symbol);
    return entry ? QIcon(new SymbolIconEngine(*entry, role, QColor())) : QIcon();
}

// The colour is fixed for the icon's life and does not follow a change of appearance.
QIcon CorvaneIcons::icon(QStringView symbol, const QColor &color)
{
    const SymbolEntry *entry = find(symbol);
    return entry ? QIcon(new SymbolIconEngine(*entry, std::nullopt, color)) : QIcon();
}

QPixmap CorvaneIcons::pixmap(QStringView symbol, int size, const QColor &color, qreal devicePixelRatio)
{
    const SymbolEntry *entry = find(symbol);
    if (!entry)
        return QPixmap();
    // A size of 20 at ratio 1.25 is rendered as 25 pixels; the ratio set on the result makes it
    // measure 20 again in layouts.
    const int pixels = int(std::lround(size * devicePixelRatio));
    QPixmap result = cachedPixmap(*entry, QSize(pixels, pixels), color);
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

} // namespace corvane
