/*
 * Checks the table that maps symbol names to icons, and the pixmaps and icons drawn from it. The
 * list screenSymbols is held against the table in both directions, after which the symbols are
 * split by isPainted: those from the icon theme are looked up there, and the painted ones are
 * compared with each other. Most pixel checks rest on coverage, the alpha-weighted share of the
 * square that is drawn. The fixture calls testing::useLook first, since that installs the theme
 * fallback the lookups need.
 */
#include "KitTesting.h"

#include "ui/kit/CorvaneIcons.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QSet>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Every system symbol the screens name.
const char *const screenSymbols[] = {
    "archivebox", "arrow.clockwise", "arrow.left", "arrow.triangle.2.circlepath", "arrow.triangle.branch",
    "arrow.uturn.backward", "arrow.uturn.backward.circle", "chart.line.uptrend.xyaxis", "checklist",
    "checkmark", "checkmark.circle", "checkmark.circle.fill", "checkmark.seal", "chevron.down",
    "chevron.left", "chevron.right", "chevron.up.chevron.down", "circle", "circle.fill", "clock",
    "clock.arrow.circlepath", "clock.fill", "creditcard", "desktopcomputer", "doc", "doc.fill", "doc.text",
    "doc.text.magnifyingglass", "ellipsis", "ellipsis.circle", "envelope.badge", "exclamationmark.circle",
    "exclamationmark.circle.fill", "exclamationmark.triangle", "exclamationmark.triangle.fill", "eye",
    "eye.slash", "folder", "gearshape.2", "laptopcomputer", "lightbulb", "lightbulb.fill", "link.badge.minus",
    "link.badge.plus", "magnifyingglass", "minus", "minus.circle", "paintbrush", "pause.circle",
    "pause.circle.fill", "pencil", "pencil.circle.fill", "person", "person.2", "person.3", "person.badge.minus",
    "person.crop.circle", "person.crop.circle.fill", "play.circle", "plus", "plus.circle.fill",
    "questionmark.circle", "scope", "sparkles", "square.3.layers.3d", "trash", "tray.full", "xmark",
    "xmark.circle", "xmark.circle.fill",
};

class CorvaneIconsTest : public ::testing::Test {
protected:
    void SetUp() override { testing::useLook(ColorScheme::light); }
};

// The share of the square the symbol covers (alpha weighted).
double coverage(const QImage &image)
{
    // Adds alpha as a fraction, so a half-transparent edge pixel counts as 0.5. In a 32 by 32
    // image, 256 opaque pixels give 256 / 1024 = 0.25.
    double covered = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            covered += image.pixelColor(x, y).alphaF();
    return covered / (image.width() * image.height());
}

TEST_F(CorvaneIconsTest, MapsEverySymbolTheScreensName)
{
    const QStringList table = CorvaneIcons::symbols();
    for (const char *symbol : screenSymbols)
        EXPECT_TRUE(CorvaneIcons::contains(QString::fromLatin1(symbol))) << symbol;
    // Every listed name is in the table, the sizes agree and the table has no duplicates, so
    // together the checks prove both hold the same names. A symbol added to one has to be added to
    // the other.
    EXPECT_EQ(table.size(), qsizetype(std::size(screenSymbols)));
    EXPECT_EQ(QSet<QString>(table.begin(), table.end()).size(), table.size()) << "a symbol is listed twice";
}

TEST_F(CorvaneIconsTest, FindsEveryThemedSymbolInTheInstalledTheme)
{
    // An assertion, because without the theme's directory each lookup below would fail and bury
    // the one cause.
    ASSERT_TRUE(QDir(QStringLiteral("/usr/share/icons/Adwaita")).exists())
        << "scripts/install-deps installs adwaita-icon-theme";
    for (const QString &symbol : CorvaneIcons::symbols()) {
        // Painted symbols have no theme icon to look up; the next test takes them.
        if (CorvaneIcons::isPainted(symbol))
            continue;
        SCOPED_TRACE(symbol.toStdString());
        const QString name = CorvaneIcons::themeIconName(symbol);
        EXPECT_TRUE(name.endsWith(u"-symbolic")) << "tinting needs a single-colour icon";
        EXPECT_TRUE(QIcon::hasThemeIcon(name)) << name.toStdString();
        EXPECT_FALSE(QIcon::fromTheme(name).isNull());
        // A theme can know a name and still give a blank picture, so the drawn pixels are checked
        // as well.
        const double covered = coverage(CorvaneIcons::pixmap(symbol, 32, Qt::black).toImage());
        EXPECT_GT(covered, 0.05);
    }
}

TEST_F(CorvaneIconsTest, DrawsEveryPaintedSymbolAsAShapeOfItsOwn)
{
    // Holds the pictures drawn so far. Each new one is compared with all of them, so every pair is
    // checked once.
    QList<QImage> drawn;
    for (const QString &symbol : CorvaneIcons::symbols()) {
        if (!CorvaneIcons::isPainted(symbol))
            continue;
        SCOPED_TRACE(symbol.toStdString());
        EXPECT_TRUE(CorvaneIcons::themeIconName(symbol).isEmpty());
        const QImage image = CorvaneIcons::pixmap(symbol, 32, Qt::black).toImage();
        const double covered = coverage(image);
        EXPECT_GT(covered, 0.05);
        // The upper bound turns away a shape that fills nearly the whole square and would read as
        // a block.
        EXPECT_LT(covered, 0.85);
        for (const QImage &other : drawn)
            EXPECT_NE(image, other) << "two symbols drawn alike";
        drawn.append(image);
    }
    // Keeps the test from passing with nothing checked if isPainted stopped being true for the
    // symbols.
    EXPECT_GE(drawn.size(), 10);
}

TEST_F(CorvaneIconsTest, DrawsSymbolsOfDifferentMeaningApartAndFilledOnesFilled)
{
    // Side by side on one screen, or the same thing filled and not.
    const std::pair<const char *, const char *> apart[] = {
        {"person.2", "person.3"},
        {"link.badge.plus", "link.badge.minus"},
        {"clock", "clock.fill"},
    };
    for (const auto &[one, other] : apart) {
        SCOPED_TRACE(std::string(one) + " and " + other);
        EXPECT_NE(CorvaneIcons::pixmap(QString::fromLatin1(one), 32, Qt::black).toImage(),
                  CorvaneIcons::pixmap(QString::fromLatin1(other), 32, Qt::black).toImage());
    }
    const std::pair<const char *, const char *> filled[] = {
        {"clock.fill", "clock"},
        {"circle.fill", "circle"},
    };
    for (const auto &[solid, outline] : filled) {
        SCOPED_TRACE(solid);
        // An outline that covers 0.2 of its square asks for more than 0.3 from the solid form.
        EXPECT_GT(coverage(CorvaneIcons::pixmap(QString::fromLatin1(solid), 32, Qt::black).toImage()),
                  1.5 * coverage(CorvaneIcons::pixmap(QString::fromLatin1(outline), 32, Qt::black).toImage()));
    }
}

TEST_F(CorvaneIconsTest, TintsThemedAndPaintedSymbolsWithTheGivenColour)
{
    const QColor red = CorvanePalette::color(ColorRole::red, ColorScheme::light);
    // One symbol is meant to stand for each way of drawing, theme icon and painted shape, as both
    // have to take the tint.
    for (const QString &symbol : {QStringLiteral("folder"), QStringLiteral("sparkles")}) {
        SCOPED_TRACE(symbol.toStdString());
        const QImage image = CorvaneIcons::pixmap(symbol, 24, red).toImage().convertToFormat(QImage::Format_ARGB32);
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                QColor c = image.pixelColor(x, y);
                // Edge pixels are left out: at low alpha the stored colour is rounded coarsely and
                // can drift from the tint.
                if (c.alpha() < 250)
                    continue;
                ++opaque;
                // near() compares alpha as well, within 3. A pixel of alpha 250 would miss the
                // opaque red by 5 although its colour is right.
                c.setAlpha(255);
                EXPECT_TRUE(testing::near(c, red)) << x << "," << y << " " << c.name().toStdString();
            }
        }
        // Without this an empty picture would pass, since the loop would have compared nothing.
        EXPECT_GT(opaque, 20);
    }
}

TEST_F(CorvaneIconsTest, RoleIconFollowsTheApplicationsScheme)
{
    // Made once, before the look changes, so the icon has to find its colour when it is drawn and
    // may not keep the one from its creation.
    const QIcon icon = CorvaneIcons::icon(u"checkmark", ColorRole::primaryText);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(testing::schemeName(scheme).toStdString());
        testing::useLook(scheme);
        const QImage image = icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
        QColor darkest;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() == 255)
                    darkest = image.pixelColor(x, y);
        // A default QColor is invalid, so this fails if no pixel was fully opaque.
        ASSERT_TRUE(darkest.isValid());
        EXPECT_TRUE(testing::near(darkest, CorvanePalette::color(ColorRole::primaryText, scheme)));
    }
}

TEST_F(CorvaneIconsTest, DrawsADisabledIconFainter)
{
    const QIcon icon = CorvaneIcons::icon(u"plus", ColorRole::accent);
    const double normal = coverage(icon.pixmap(QSize(32, 32), QIcon::Normal).toImage());
    const double disabled = coverage(icon.pixmap(QSize(32, 32), QIcon::Disabled).toImage());
    // Fainter but still there: with a normal coverage of 0.2 the disabled icon has to lie above 0
    // and below 0.12.
    EXPECT_GT(disabled, 0);
    EXPECT_LT(disabled, normal * 0.6);
}

TEST_F(CorvaneIconsTest, GivesNoIconForAnEmptyOrUnknownName)
{
    // "Checkmark" differs from a known name in its capital alone, so the lookup has to be
    // case-sensitive.
    for (const QString &name : {QString(), QStringLiteral("not.a.symbol"), QStringLiteral("Checkmark")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(CorvaneIcons::contains(name));
        EXPECT_TRUE(CorvaneIcons::icon(name).isNull());
        EXPECT_TRUE(CorvaneIcons::pixmap(name, 16, Qt::black).isNull());
        EXPECT_TRUE(CorvaneIcons::themeIconName(name).isEmpty());
        EXPECT_FALSE(CorvaneIcons::isPainted(name));
    }
}

TEST_F(CorvaneIconsTest, DrawsSharplyAtADevicePixelRatioOfTwo)
{
    const QPixmap pixmap = CorvaneIcons::pixmap(u"xmark.circle", 16, Qt::black, 2.0);
    // QPixmap::size() counts device pixels: 16 logical points at a ratio of 2 make 32 by 32.
    EXPECT_EQ(pixmap.size(), QSize(32, 32));
    EXPECT_EQ(pixmap.devicePixelRatio(), 2.0);
}

} // namespace
} // namespace corvane
