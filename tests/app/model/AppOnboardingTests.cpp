#include "app/model/AppOnboarding.h"

#include "records/NativeCodexConnectionState.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <utility>

using namespace corvane;
using namespace Qt::StringLiterals;

namespace {

using Signal = void (AppOnboarding::*)();

// Every change signal of the onboarding, in the order of its fields.
const std::pair<Signal, const char *> changeSignals[] = {
    {&AppOnboarding::shouldShowOnboardingChanged, "show"},
    {&AppOnboarding::onboardingGitHubConnectionStateChanged, "gitHubState"},
    {&AppOnboarding::onboardingGitHubConnectionErrorChanged, "gitHubError"},
    {&AppOnboarding::onboardingChatGPTConnectionStateChanged, "chatGPTState"},
    {&AppOnboarding::onboardingChatGPTConnectionErrorChanged, "chatGPTError"},
    {&AppOnboarding::onboardingChatGPTAccountEmailChanged, "chatGPTEmail"},
    {&AppOnboarding::onboardingChatGPTAccountIdChanged, "chatGPTAccount"},
};

TEST(AppOnboardingTest, SignOutResetSignalsEachChangedFieldOnceInOrderAndThenNothing)
{
    AppOnboarding onboarding;
    onboarding.setShouldShowOnboarding(true);
    onboarding.setOnboardingGitHubConnectionState(GitHubConnectionState::failed);
    onboarding.setOnboardingGitHubConnectionError(u"GitHub could not be reached."_s);
    onboarding.applyCodexConnectionStatus(NativeCodexConnectionState{
        .connection = NativeCodexConnection{.connected = true,
                                            .status = u"connected"_s,
                                            .accountId = u"acct-1"_s,
                                            .accountEmail = u"dev@example.com"_s}});
    onboarding.setOnboardingChatGPTConnectionError(u"Codex connection could not be checked."_s);
    ASSERT_EQ(onboarding.onboardingChatGPTConnectionState(), IntegrationConnectionState::connected);
    ASSERT_EQ(onboarding.onboardingChatGPTAccountId(), u"acct-1"_s);

    QStringList fired;
    for (const auto &[signal, name] : changeSignals)
        QObject::connect(&onboarding, signal, &onboarding, [&fired, name] { fired.append(QString::fromLatin1(name)); });

    onboarding.reset();
    QStringList everyField;
    for (const auto &entry : changeSignals)
        everyField.append(QString::fromLatin1(entry.second));
    EXPECT_EQ(fired, everyField);
    EXPECT_FALSE(onboarding.shouldShowOnboarding());
    EXPECT_EQ(onboarding.onboardingGitHubConnectionState(), GitHubConnectionState::disconnected);
    EXPECT_EQ(onboarding.onboardingGitHubConnectionError(), std::nullopt);
    EXPECT_EQ(onboarding.onboardingChatGPTConnectionState(), IntegrationConnectionState::notConnected);
    EXPECT_EQ(onboarding.onboardingChatGPTConnectionError(), std::nullopt);
    EXPECT_EQ(onboarding.onboardingChatGPTAccountEmail(), std::nullopt);
    EXPECT_EQ(onboarding.onboardingChatGPTAccountId(), std::nullopt);

    fired.clear();
    onboarding.reset();
    EXPECT_TRUE(fired.isEmpty()) << fired.join(u',').toStdString();
}

} // namespace
