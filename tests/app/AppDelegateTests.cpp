/*
 * Drives the app delegate's callbacks directly and watches, through signal spies, what comes out
 * of the notification center it was given. Registration results must reach the center unchanged,
 * and an opened notification must be posted only if its payload yields a task. Each spy is
 * attached before the callback runs, since it records only later emissions.
 */
#include "app/CorvaneAppDelegate.h"
#include "platform/AppNotificationCenter.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace Qt::StringLiterals;

TEST(AppDelegateTest, RelaysTheRegistrationOutcomeAsItCame)
{
    AppNotificationCenter center;
    CorvaneAppDelegate delegate(center);
    QSignalSpy tokens(&center, &AppNotificationCenter::didRegisterForRemoteNotifications);
    QSignalSpy failures(&center, &AppNotificationCenter::didFailToRegisterForRemoteNotifications);

    delegate.didRegisterForRemoteNotifications(QByteArray::fromHex("0a0b0c"));
    delegate.didFailToRegisterForRemoteNotifications(QStringLiteral("No push service on this desktop"));
    ASSERT_EQ(tokens.count(), 1);
    EXPECT_EQ(tokens.at(0).at(0).toByteArray(), QByteArray::fromHex("0a0b0c"));
    ASSERT_EQ(failures.count(), 1);
    EXPECT_EQ(failures.at(0).at(0).toString(), QStringLiteral("No push service on this desktop"));
}

TEST(AppDelegateTest, PostsAnOpenedNotificationOnlyWhenItNamesATaskAndAlwaysCompletesOnce)
{
    const QVariantMap nested{{QStringLiteral("taskId"), QStringLiteral("t2")},
                             {QStringLiteral("workspaceId"), QStringLiteral("w2")}};
    struct Case {
        const char *name;
        QVariantMap payload;
        // Empty when nothing may be posted; otherwise the exact map the signal must carry.
        std::optional<QVariantMap> posted;
    };
    // The type of the top-level taskId decides where the task is read. The number 5 is passed
    // over, so the nested "t3" is posted; an empty string still counts as the top-level choice, so
    // "t4" is ignored and nothing is posted.
    const Case cases[] = {
        {"top level", {{u"taskId"_s, u"t1"_s}}, QVariantMap{{u"taskId"_s, u"t1"_s}}},
        {"nested", {{u"corvane"_s, nested}}, nested},
        {"number at the top", {{u"taskId"_s, 5}, {u"corvane"_s, QVariantMap{{u"taskId"_s, u"t3"_s}}}},
         QVariantMap{{u"taskId"_s, u"t3"_s}}},
        {"empty top wins", {{u"taskId"_s, QString()}, {u"corvane"_s, QVariantMap{{u"taskId"_s, u"t4"_s}}}},
         std::nullopt},
        {"empty workspace kept", {{u"taskId"_s, u"t5"_s}, {u"workspaceId"_s, QString()}},
         QVariantMap{{u"taskId"_s, u"t5"_s}, {u"workspaceId"_s, QString()}}},
        {"no task", {{u"workspaceId"_s, u"w"_s}}, std::nullopt},
        {"array under corvane", {{u"corvane"_s, QVariantList{u"t6"_s}}}, std::nullopt},
    };
    for (const Case &c : cases) {
        AppNotificationCenter center;
        CorvaneAppDelegate delegate(center);
        QSignalSpy opened(&center, &AppNotificationCenter::remoteNotificationOpened);
        int completions = 0;
        // The count is read right after this call with no event loop between, so completion must
        // run before the call returns, even for a payload that posts nothing.
        delegate.didReceiveNotificationResponse(c.payload, [&] { ++completions; });
        EXPECT_EQ(completions, 1) << c.name;
        // Stops the test on a mismatch, because at(0) below needs a recorded signal.
        ASSERT_EQ(opened.count(), c.posted ? 1 : 0) << c.name;
        if (c.posted) {
            EXPECT_EQ(opened.at(0).at(0).toMap(), *c.posted) << c.name;
        }
    }
}

TEST(AppDelegateTest, ANotificationInFrontStillShowsAsABannerWithSoundAndBadge)
{
    using Option = CorvaneAppDelegate::PresentationOption;
    EXPECT_EQ(CorvaneAppDelegate::willPresentNotification(), Option::badge | Option::sound | Option::banner);
}

} // namespace
} // namespace corvane
