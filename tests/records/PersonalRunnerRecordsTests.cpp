#include "RecordTestSupport.h"

#include "records/PersonalRunnerDTO.h"
#include "records/PersonalRunnerFeatureFlags.h"

#include <gtest/gtest.h>

#include <optional>

using namespace corvane;
using namespace Qt::StringLiterals;
using corvane::testing::BadFixtureValue;
using corvane::testing::fixture;
using corvane::testing::RecordReplies;

namespace {

TEST(PersonalRunnerResponseTest, HasNoRunnerWhenTheKeyIsMissingOrNull)
{
    RecordReplies replies;
    EXPECT_EQ(replies.get<PersonalRunnerResponse>(fixture("personal-runner.json")).runner,
              (PersonalRunnerDTO{.id = u"runner-7"_s,
                                 .displayName = u"Sam's workstation"_s,
                                 .enabled = true,
                                 .lastHeartbeatAt = u"2026-03-01T09:59:30Z"_s}));
    EXPECT_EQ(replies.get<PersonalRunnerResponse>(R"({})").runner, std::nullopt);
    EXPECT_EQ(replies.get<PersonalRunnerResponse>(R"({"runner":null})").runner, std::nullopt);

    const BadFixtureValue cases[] = {
        {u"runner/id", QJsonValue::Undefined, u"runner.id: required key is missing"},
        {u"runner/enabled", QJsonValue::Null, u"runner.enabled: required value is null"},
        {u"runner/online", u"false"_s, u"runner.online: expected a Boolean, found text"},
        {u"runner/busy", QJsonValue::Undefined, u"runner.busy: required key is missing"},
        {u"runner", true, u"runner: expected an object, found true"},
    };
    replies.expectDecodingFailures<PersonalRunnerResponse>("personal-runner.json", cases);
}

// Restores the switch's variable as the test found it.
class PersonalRunnerFlagTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (m_saved)
            qputenv(PersonalRunnerFeatureFlags::settingsUIVariable, *m_saved);
        else
            qunsetenv(PersonalRunnerFeatureFlags::settingsUIVariable);
    }

private:
    std::optional<QByteArray> m_saved = qEnvironmentVariableIsSet(PersonalRunnerFeatureFlags::settingsUIVariable)
        ? std::optional<QByteArray>(qgetenv(PersonalRunnerFeatureFlags::settingsUIVariable))
        : std::nullopt;
};

TEST_F(PersonalRunnerFlagTest, IsOnOnlyForExactlyOne)
{
    const struct {
        std::optional<QByteArray> value;
        bool enabled;
    } cases[] = {
        {"1", true}, {std::nullopt, false}, {"true", false}, {"1 ", false}, {" 1", false}, {"", false}, {"0", false},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.value ? entry.value->toStdString() : "absent");
        if (entry.value)
            qputenv(PersonalRunnerFeatureFlags::settingsUIVariable, *entry.value);
        else
            qunsetenv(PersonalRunnerFeatureFlags::settingsUIVariable);
        // Read anew each time: no earlier answer sticks.
        EXPECT_EQ(PersonalRunnerFeatureFlags::isSettingsUIEnabled(), entry.enabled);
    }
}

} // namespace
