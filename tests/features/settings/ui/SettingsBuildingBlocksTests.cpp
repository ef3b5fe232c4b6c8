#include "features/settings/ui/SettingsBuildingBlocks.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/KitTesting.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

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

} // namespace
} // namespace corvane::testing
