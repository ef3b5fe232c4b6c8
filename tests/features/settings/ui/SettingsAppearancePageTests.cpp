/*
 * Checks the two settings of the Appearance page, the colour scheme and the interface scale, on a
 * page standing alone and within the whole Settings screen. A chosen scheme is stored under
 * corvane.appearance and spreads from there to the open windows and other pages. A scale button
 * changes the zoom in the app model, and the model's contentZoomChanged signal brings the new
 * value back to the percentage. The fixture connects that signal itself, since a page alone has no
 * screen to do it.
 */
#include "SettingsScreenTestSupport.h"
#include "ui/kit/CorvaneLayoutMetrics.h"

#include "ui/widgets/SegmentedPicker.h"
#include "features/settings/ui/AppearancePreference.h"
#include "features/settings/ui/SettingsAppearancePage.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

using namespace Qt::StringLiterals;

class SettingsAppearancePageTest : public SettingsScreenTest {
protected:
    void SetUp() override
    {
        SettingsScreenTest::SetUp();
        makeModel();
    }

    // A second call replaces the page, so the page reads the stored settings afresh. It gets a
    // size and is shown because the tests click on it with the mouse.
    SettingsAppearancePage &makePage()
    {
        page = makePageOnModel();
        page->resize(700, 400);
        page->show();
        return *page;
    }

    // As the settings screen makes it, told of each zoom change.
    std::unique_ptr<SettingsAppearancePage> makePageOnModel()
    {
        auto made = std::make_unique<SettingsAppearancePage>(settingsAppearanceActionsOf(*model), 1.0);
        // With the page as the receiver, Qt drops the connection when the page is destroyed, so
        // replaced pages are not called.
        QObject::connect(model.get(), &AppModel::contentZoomChanged, made.get(), &SettingsAppearancePage::showZoom);
        return made;
    }

    // value() gives an empty title when no segment is selected, where at() would fail.
    QString selectedTitle() const
    {
        const SegmentedPicker *picker = page->appearancePicker();
        return picker->titles().value(picker->currentIndex());
    }

    // Reads the stored text itself, not the preference made from it, so that a test can tell
    // "nothing stored" from a stored "dark".
    std::optional<QString> storedAppearance() const { return defaults->string(u"corvane.appearance"_s); }

    // Destroyed before the model in the base class, on which its actions work.
    std::unique_ptr<SettingsAppearancePage> page;
};

TEST_F(SettingsAppearancePageTest, OnEmptySettingsShowsDarkAndOneHundredPercent)
{
    SettingsAppearancePage &shown = makePage();
    EXPECT_EQ(selectedTitle(), u"Dark"_s);
    EXPECT_EQ(AppearancePreference::current(*defaults), CorvaneAppearance::dark);
    EXPECT_EQ(shown.percentageLabel()->text(), u"100%"_s);
    EXPECT_EQ(shown.appearancePicker()->titles(), (QStringList{u"System"_s, u"Light"_s, u"Dark"_s}));
    // Dark is only the default here: showing the page must not write it.
    EXPECT_EQ(storedAppearance(), std::nullopt);
}

TEST_F(SettingsAppearancePageTest, AnUnknownValueSelectsSystemAndStaysStoredUntilLightIsChosen)
{
    // The stored words are compared exactly and are in lower case, so "Dark" is as unknown as
    // "sepia". This is not the same as nothing stored, which selects Dark.
    for (const QString &unknown : {u"Dark"_s, u""_s, u"sepia"_s}) {
        SCOPED_TRACE(unknown.toStdString());
        defaults->setValue(u"corvane.appearance"_s, unknown);
        makePage();
        EXPECT_EQ(selectedTitle(), u"System"_s);
        EXPECT_EQ(storedAppearance(), unknown);
    }
    // Clicks on the page of the last round. The segments stand in the order System, Light, Dark,
    // so 1 is Light.
    QTest::mouseClick(page->appearancePicker()->segment(1), Qt::LeftButton);
    EXPECT_EQ(storedAppearance(), u"light"_s);
    EXPECT_EQ(selectedTitle(), u"Light"_s);
}

TEST_F(SettingsAppearancePageTest, ChoosingLightTurnsEveryOpenWindowLightAtOnce)
{
    useLook(ColorScheme::dark);
    AppearancePreference::followInEveryWindow();
    QWidget first;
    QWidget second;
    // One window carries a palette of its own, as the review window may.
    second.setPalette(CorvanePalette::palette(ColorScheme::dark));
    first.show();
    second.show();
    // Both start dark, so that light further down is a real change.
    ASSERT_EQ(CorvanePalette::schemeOf(first.palette()), ColorScheme::dark);
    ASSERT_EQ(CorvanePalette::schemeOf(second.palette()), ColorScheme::dark);

    makePage();
    QTest::mouseClick(page->appearancePicker()->segment(1), Qt::LeftButton);

    EXPECT_EQ(storedAppearance(), u"light"_s);
    EXPECT_EQ(CorvanePalette::schemeOf(first.palette()), ColorScheme::light);
    EXPECT_EQ(CorvanePalette::schemeOf(second.palette()), ColorScheme::light);
    EXPECT_EQ(CorvanePalette::schemeOf(page->palette()), ColorScheme::light);

    // A second page open at the same time follows the choice too.
    const std::unique_ptr<SettingsAppearancePage> other = makePageOnModel();
    QTest::mouseClick(other->appearancePicker()->segment(2), Qt::LeftButton);
    // The click was on the other page, while selectedTitle() reads the first one, which has to
    // follow the stored value.
    EXPECT_EQ(selectedTitle(), u"Dark"_s);
    EXPECT_EQ(CorvanePalette::schemeOf(first.palette()), ColorScheme::dark);
}

// The percentage is the whole part of the factor, which the model keeps to
// two decimals, so each step lands on the decimal it shows.
TEST_F(SettingsAppearancePageTest, ThePercentageFollowsEachPressOfTheScaleButtons)
{
    enum class Press { minus, plus, reset };
    struct Case {
        const char *name;
        double start;
        Press press;
        QStringList shown; // after each press
    };
    // A step is 0.1 and the factor stays between 0.9 and 1.25. From 1.25, minus gives 1.15, 1.05
    // and 0.95; the next step would be 0.85 and stops at 0.90. Plus from 1.20 would be 1.30 and
    // stops at 1.25.
    const QList<Case> cases = {
        {"minus from 125%", 1.25, Press::minus, {u"115%"_s, u"105%"_s, u"95%"_s, u"90%"_s, u"90%"_s}},
        {"plus from 100%", 1.0, Press::plus, {u"110%"_s, u"120%"_s, u"125%"_s, u"125%"_s}},
        {"plus from 90%", 0.9, Press::plus, {u"100%"_s, u"110%"_s, u"120%"_s, u"125%"_s}},
        {"reset from 115%", 1.15, Press::reset, {u"100%"_s}},
    };
    SettingsAppearancePage &shown = makePage();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The page is already open, so the start value reaches it through the signal, as a zoom
        // from the menu does.
        model->setContentZoom(c.start);
        QAbstractButton *button = c.press == Press::minus ? shown.decreaseButton()
            : c.press == Press::plus                      ? shown.increaseButton()
                                                          : shown.resetButton();
        QStringList seen;
        for (qsizetype i = 0; i < c.shown.size(); ++i) {
            QTest::mouseClick(button, Qt::LeftButton);
            seen.append(shown.percentageLabel()->text());
        }
        EXPECT_EQ(seen, c.shown);
        // The button stays enabled at the end of the range, where a press changes nothing.
        EXPECT_TRUE(button->isEnabled());
    }
    // Holds because the last case is the reset.
    EXPECT_EQ(model->contentZoom(), 1.0);
    EXPECT_EQ(shown.decreaseButton()->accessibleName(), u"Decrease interface scale"_s);
    EXPECT_EQ(shown.increaseButton()->accessibleName(), u"Increase interface scale"_s);
}

TEST_F(SettingsAppearancePageTest, AZoomFromTheMenuShowsAtOnce)
{
    SettingsAppearancePage &shown = makePage();
    model->zoomIn();
    // No wait is needed: the label is up to date when zoomIn() returns.
    EXPECT_EQ(shown.percentageLabel()->text(), u"110%"_s);
    model->resetZoom();
    EXPECT_EQ(shown.percentageLabel()->text(), u"100%"_s);
}

TEST_F(SettingsAppearancePageTest, ScaleButtonsKeepTheRebuiltSettingsScreenOnAppearance)
{
    makeScreen();
    choose(SettingsSection::appearance);
    auto *shownPage = qobject_cast<SettingsAppearancePage *>(screen->page());
    ASSERT_NE(shownPage, nullptr);
    // The shell rebuilds its screens at the new scale while the press runs,
    // handing the new Settings screen the old one's state.
    std::unique_ptr<ScreenContext> rebuiltContext;
    // Declared after the context it is built on, so that it is destroyed first.
    std::unique_ptr<SettingsPlaceholderView> rebuilt;
    QObject::connect(model.get(), &AppModel::contentZoomChanged, model.get(), [&] {
        rebuiltContext = screenContextOf(*model);
        // Takes the screen model, and with it the selected section, out of the old screen. The old
        // screen itself stays, since its button is still handling the press.
        rebuilt.reset(makeSettingsView(*model, *rebuiltContext, screen->releaseScreenModel()));
    });
    QTest::mouseClick(shownPage->increaseButton(), Qt::LeftButton);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->screenModel().selectedSection(), SettingsSection::appearance);
    EXPECT_NE(qobject_cast<SettingsAppearancePage *>(rebuilt->page()), nullptr);

    // Opened anew later, the screen starts on Workspace as always.
    QTest::qWait(0);
    const std::unique_ptr<ScreenContext> laterContext = screenContextOf(*model, 1.0);
    // Without a screen model handed over, the new screen makes its own and starts on the first
    // section again.
    const std::unique_ptr<SettingsPlaceholderView> later(makeSettingsView(*model, *laterContext));
    EXPECT_EQ(later->screenModel().selectedSection(), SettingsSection::workspace);
}

} // namespace
} // namespace corvane::testing
