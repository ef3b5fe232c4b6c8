#include "features/settings/ui/SettingsBuildingBlocks.h"
#include "features/settings/ui/private/SettingsText.h"
#include "ui/kit/TextLabel.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/KitTesting.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>
#include <utility>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

using namespace Qt::StringLiterals;

// A busy button swaps its title for the progress laid over it: neither the
// button nor what sits beside it moves, whichever of the two is wider.
TEST(SettingsOverlayProgress, KeepsTheButtonsWidthWhenTheProgressReplacesItsTitle)
{
    struct Case {
        const char *name;
        QString title;
        QString progress;
        double scale;
    };
    const QList<Case> cases = {
        {"the title is wider", u"Subscribe to Corvane Cloud"_s, u"Saving…"_s, 1.0},
        {"the progress is wider", u"Save"_s, u"Opening checkout…"_s, 1.0},
        {"the progress is wider, zoomed", u"Save"_s, u"Opening checkout…"_s, 1.25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        auto *row = new QHBoxLayout(&host);
        auto *button = new QPushButton(c.title, &host);
        const int titleWidth = button->sizeHint().width();
        QWidget *progress = overlayProgress(*button, c.progress, 6, CorvaneSpacing::m, c.scale);
        row->addWidget(button);
        row->addStretch(1);
        host.resize(800, 80);
        host.show();
        QApplication::processEvents();
        EXPECT_TRUE(progress->isHidden());
        const QRect idle = button->geometry();
        EXPECT_GE(idle.width(), titleWidth);
        EXPECT_GE(idle.width(),
                  progress->sizeHint().width() + 2 * CorvaneSpacing::pixels(CorvaneSpacing::m, c.scale));

        button->setText(QString());
        progress->show();
        QApplication::processEvents();
        EXPECT_EQ(button->geometry(), idle);
        EXPECT_NEAR(progress->geometry().center().x(), button->rect().center().x(), 1);
        EXPECT_TRUE(progress->testAttribute(Qt::WA_TransparentForMouseEvents));
    }
}

// A sheet of fixed width takes the height of what it shows: wrapped text
// needs more lines when narrower, and a line shown later adds its height.
TEST(SettingsFitHeightToWidth, GivesTheWidthAndTheHeightItsContentNeedsThere)
{
    QWidget sheet;
    auto *column = new QVBoxLayout(&sheet);
    auto *text = new QLabel(u"Subscribe to Corvane Cloud for cloud execution. "_s.repeated(6), &sheet);
    text->setWordWrap(true);
    column->addWidget(text);
    auto *errorLine = new QLabel(u"The checkout could not be opened."_s, &sheet);
    column->addWidget(errorLine);
    errorLine->hide();

    fitHeightToWidth(sheet, 420);
    const QSize wide = sheet.size();
    EXPECT_EQ(wide.width(), 420);
    fitHeightToWidth(sheet, 210);
    EXPECT_EQ(sheet.width(), 210);
    EXPECT_GT(sheet.height(), wide.height());

    fitHeightToWidth(sheet, 420);
    EXPECT_EQ(sheet.size(), wide);
    errorLine->show();
    fitHeightToWidth(sheet, 420);
    EXPECT_EQ(sheet.width(), 420);
    EXPECT_GT(sheet.height(), wide.height());
}

// A card holds every line its text wraps onto: in a page column too narrow
// for the text on one line, at either scale, the card grows with the text
// and the card after it stays below. So does a warning's card.
TEST(SettingsCardLayout, GrowsWithTheLinesItsTextWrapsOnto)
{
    const QString description = u"Route Cloud Tasks through OpenRouter with your own key, so that every model it "
                                u"offers can run them and its usage is billed to your account."_s;
    struct Case {
        const char *name;
        std::function<std::pair<QWidget *, TextLabel *>(double scale, QWidget *page)> make;
    };
    const QList<Case> cases = {
        {"a card",
         [&](double scale, QWidget *page) {
             auto *card = new SettingsCard(scale, page);
             auto *text = settingsText::wrapAcross(
                 new TextLabel(description, TextStyle::caption, ColorRole::secondaryText, scale, card));
             card->addWidget(text);
             return std::pair<QWidget *, TextLabel *>{card, text};
         }},
        {"a warning's card",
         [&](double scale, QWidget *page) {
             auto *card = new SettingsMessageCard(description, SettingsMessageCard::warningSymbol.toString(), false,
                                                  [] {}, scale, page);
             return std::pair<QWidget *, TextLabel *>{card, card->findChild<TextLabel *>(u"messageCardText"_s)};
         }},
    };
    for (const Case &c : cases) {
        for (const double scale : {1.0, 1.25}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(scale));
            QWidget page;
            auto *column = new QVBoxLayout(&page);
            column->setContentsMargins(0, 0, 0, 0);
            const auto [card, text] = c.make(scale, &page);
            ASSERT_NE(text, nullptr);
            column->addWidget(card);
            auto *next = new SettingsCard(scale, &page);
            next->addWidget(new TextLabel(u"Gemini"_s, TextStyle::body, ColorRole::primaryText, scale, next));
            column->addWidget(next);
            column->addStretch(1);
            page.resize(360, 900);
            page.show();
            QApplication::processEvents();

            ASSERT_GT(text->heightForWidth(text->width()), text->fontMetrics().lineSpacing() * 2);
            EXPECT_GE(text->height(), text->heightForWidth(text->width()));
            EXPECT_LE(text->geometry().bottom(), card->contentsRect().bottom());
            EXPECT_GT(next->geometry().top(), card->geometry().bottom());
        }
    }
}

} // namespace
} // namespace corvane::testing
