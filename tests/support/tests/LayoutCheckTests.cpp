#include "support/LayoutCheck.h"
#include "support/WidgetTesting.h"

#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ElidedLabel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

// A window of one ground with one line of text on it, in the scheme's palette.
class ContrastFixture {
public:
    ContrastFixture(ColorScheme scheme, const QColor &ground)
    {
        CorvanePalette::applyTo(window, scheme);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, ground);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        layout->setContentsMargins(16, 16, 16, 16);
    }

    QLabel &label(const QString &text, const QColor &color)
    {
        auto *label = new QLabel(text, &window);
        label->setObjectName(QStringLiteral("caption"));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
        layout->addWidget(label);
        return *label;
    }

    QStringList faults()
    {
        const QImage picture = renderWidget(window, QSize(320, 120));
        return lowContrastTexts(window, picture);
    }

    QWidget window;
    QVBoxLayout *layout = new QVBoxLayout(&window);
};

constexpr const char *shownText = "Merged into main 3 hours ago";

struct Ground {
    const char *name;
    ColorRole role;
};
constexpr Ground grounds[] = {{"window", ColorRole::window}, {"card", ColorRole::card}};
constexpr ColorScheme schemes[] = {ColorScheme::light, ColorScheme::dark};

// The text colours of the colour table, the status colours' text forms
// among them, on the grounds they are drawn on; in a caption too, whose thin
// strokes never cover a whole pixel.
TEST(LowContrastTexts, PassTheTableTextColoursOnTheirGrounds)
{
    for (const ColorScheme scheme : schemes) {
        for (const Ground ground : grounds) {
            for (const ColorRole text : {ColorRole::primaryText, ColorRole::secondaryText, ColorRole::accent,
                                         ColorRole::green, ColorRole::orange, ColorRole::red, ColorRole::blue,
                                         ColorRole::purple, ColorRole::gray}) {
                for (const TextStyle style : {TextStyle::body, TextStyle::caption}) {
                    SCOPED_TRACE(std::string(scheme == ColorScheme::dark ? "dark " : "light ") + ground.name + " "
                                 + std::to_string(int(text)) + (style == TextStyle::caption ? " caption" : ""));
                    ContrastFixture fixture(scheme, CorvanePalette::color(ground.role, scheme));
                    fixture.label(QString::fromLatin1(shownText), CorvanePalette::textColor(text, scheme))
                        .setFont(CorvaneType::font(style, 1.0));
                    EXPECT_EQ(fixture.faults(), QStringList());
                }
            }
        }
    }
}

// Too faint a text fails, whether its colour comes from the palette or is
// only seen in the picture (a widget that paints its own), naming the widget,
// its text and the ratio.
TEST(LowContrastTexts, FailAFaintTextInEitherScheme)
{
    struct Case {
        ColorScheme scheme;
        QColor text;
        const char *ratio;
    };
    const Case cases[] = {
        {ColorScheme::light, QColor(0x8E, 0x8E, 0x93), "2.99:1"},
        {ColorScheme::dark, QColor(0x5A, 0x5A, 0x5E), "2.48:1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ratio);
        ContrastFixture fixture(c.scheme, CorvanePalette::color(ColorRole::window, c.scheme));
        fixture.label(QString::fromLatin1(shownText), c.text);
        const QStringList faults = fixture.faults();
        ASSERT_EQ(faults.size(), 1) << faults.join(u'\n').toStdString();
        EXPECT_TRUE(faults[0].contains(QString::fromLatin1(c.ratio))) << faults[0].toStdString();
        EXPECT_TRUE(faults[0].contains(QStringLiteral("QWidget/caption"))) << faults[0].toStdString();
        EXPECT_TRUE(faults[0].contains(QString::fromLatin1(shownText))) << faults[0].toStdString();

        ContrastFixture painted(c.scheme, CorvanePalette::color(ColorRole::window, c.scheme));
        auto *elided = new ElidedLabel(QString::fromLatin1(shownText), Qt::ElideRight, TextStyle::body,
                                       ColorRole::tertiaryText, 1.0, &painted.window);
        painted.layout->addWidget(elided);
        const QStringList paintedFaults = painted.faults();
        ASSERT_EQ(paintedFaults.size(), 1) << paintedFaults.join(u'\n').toStdString();
        EXPECT_TRUE(paintedFaults[0].contains(QStringLiteral("ElidedLabel"))) << paintedFaults[0].toStdString();
    }
}

// Drawn faint on purpose, or not seen: a disabled control, a field's
// placeholder, a text behind a widget in front of it or scrolled out of view.
TEST(LowContrastTexts, LeaveOutDisabledPlaceholderAndCoveredText)
{
    for (const ColorScheme scheme : schemes) {
        const QColor window = CorvanePalette::color(ColorRole::window, scheme);
        ContrastFixture fixture(scheme, window);
        auto *button = new QPushButton(QStringLiteral("Merge"), &fixture.window);
        button->setEnabled(false);
        fixture.layout->addWidget(button);
        auto *field = new QLineEdit(&fixture.window);
        field->setPlaceholderText(QStringLiteral("Search tasks"));
        fixture.layout->addWidget(field);
        QLabel &hidden = fixture.label(QString::fromLatin1(shownText), window.darker(110));
        auto *cover = new QWidget(&fixture.window);
        cover->setAutoFillBackground(true);
        fixture.window.show();
        cover->setGeometry(0, 0, 320, 120);
        cover->raise();
        EXPECT_EQ(fixture.faults(), QStringList());
        cover->hide();
        EXPECT_EQ(fixture.faults().size(), 1) << hidden.text().toStdString();
        // Scrolled out of its view, it is not seen either.
        auto *scroll = new QScrollArea(&fixture.window);
        auto *column = new QWidget;
        column->setFixedSize(200, 400);
        auto *faint = new QLabel(QString::fromLatin1(shownText), column);
        faint->setGeometry(0, 300, 200, 20);
        QPalette faintPalette = faint->palette();
        faintPalette.setColor(QPalette::WindowText, window.darker(110));
        faint->setPalette(faintPalette);
        scroll->setWidget(column);
        hidden.hide();
        fixture.layout->addWidget(scroll);
        EXPECT_EQ(fixture.faults(), QStringList());
    }
}

} // namespace
} // namespace corvane::testing
