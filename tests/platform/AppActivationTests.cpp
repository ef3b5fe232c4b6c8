#include "platform/linux/GuiApplicationActivation.h"
#include "platform/testing/ManualAppActivation.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// The offscreen platform makes the application active once one of its
// windows takes the focus, and never inactive again, so this walks the one
// way it can.
TEST(GuiApplicationActivationTest, BecomesActiveWhenAWindowOfTheApplicationTakesTheFocus)
{
    ASSERT_NE(QGuiApplication::applicationState(), Qt::ApplicationActive);
    GuiApplicationActivation activation;
    QSignalSpy changes(&activation, &AppActivation::activeChanged);
    EXPECT_FALSE(activation.isActive());

    QWindow window;
    window.show();
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return activation.isActive(); }));

    QWindow second;
    second.show();
    second.requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.isActive(); }));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).at(0).toBool(), true);

    // A second observer starts from the state as it is.
    const GuiApplicationActivation later;
    EXPECT_TRUE(later.isActive());
}

TEST(ManualAppActivationTest, SignalsOnlyARealChange)
{
    corvane::testing::ManualAppActivation activation;
    QSignalSpy changes(&activation, &AppActivation::activeChanged);
    activation.setActive(false);
    activation.setActive(true);
    activation.setActive(true);
    activation.setActive(false);
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes.at(0).at(0).toBool(), true);
    EXPECT_EQ(changes.at(1).at(0).toBool(), false);
}

} // namespace
