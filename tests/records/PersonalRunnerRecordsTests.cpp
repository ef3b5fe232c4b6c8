/*
 * Pins down how the personal runner replies and requests look as JSON, and when the environment
 * switch for their settings screen counts as on. Reply bodies go through a RecordReplies object,
 * which gives back either the decoded record or the text of the failure, while request bodies are
 * encoded directly and compared as text. Failure messages start with the key path and are matched
 * whole, so a renamed key or reworded message shows up here. The switch lives in the process
 * environment, which outlasts a test, so its fixture puts the variable back.
 */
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
    // The expected record leaves online, busy and currentExecutionId at their defaults, so the
    // fixture has to decode to those values too.
    EXPECT_EQ(replies.get<PersonalRunnerResponse>(fixture("personal-runner.json")).runner,
              (PersonalRunnerDTO{.id = u"runner-7"_s,
                                 .displayName = u"Sam's workstation"_s,
                                 .enabled = true,
                                 .lastHeartbeatAt = u"2026-03-01T09:59:30Z"_s}));
    EXPECT_EQ(replies.get<PersonalRunnerResponse>(R"({})").runner, std::nullopt);
    EXPECT_EQ(replies.get<PersonalRunnerResponse>(R"({"runner":null})").runner, std::nullopt);

    // Undefined stands for a key that is taken out and Null for a key kept with a null value, and
    // the two give different messages. The last row shows the limit of the optional runner: it may
    // be absent or null, but a value of another type still fails.
    const BadFixtureValue cases[] = {
        {u"runner/id", QJsonValue::Undefined, u"runner.id: required key is missing"},
        {u"runner/enabled", QJsonValue::Null, u"runner.enabled: required value is null"},
        {u"runner/online", u"false"_s, u"runner.online: expected a Boolean, found text"},
        {u"runner/busy", QJsonValue::Undefined, u"runner.busy: required key is missing"},
        {u"runner", true, u"runner: expected an object, found true"},
    };
    replies.expectDecodingFailures<PersonalRunnerResponse>("personal-runner.json", cases);
}

TEST(PersonalRunnerDTOTest, DecodesWithoutItsOptionalFieldsAndEncodesOnlyWhatIsThere)
{
    RecordReplies replies;
    const PersonalRunnerDTO bare{.id = u"r-1"_s, .displayName = u"Build box"_s, .enabled = false, .online = true};
    const PersonalRunnerResponse reply = replies.get<PersonalRunnerResponse>(
        R"({"runner":{"id":"r-1","displayName":"Build box","enabled":false,"online":true,"busy":false}})");
    EXPECT_EQ(reply.runner, bare);
    // A required field is written even when it is false, as busy is here without being set above,
    // while the two empty optionals leave no key behind.
    EXPECT_EQ(json::encode(bare), R"({"id":"r-1","displayName":"Build box","enabled":false,"online":true,"busy":false})");

    const PersonalRunnerDTO full{.id = u"r-2"_s,
                                 .displayName = u"Sam's workstation"_s,
                                 .enabled = true,
                                 .lastHeartbeatAt = u"2026-03-01T09:59:30Z"_s,
                                 .online = true,
                                 .busy = true,
                                 .currentExecutionId = u"exec-3"_s};
    EXPECT_EQ(json::decode<PersonalRunnerDTO>(json::encode(full)), full);
}

TEST(PersonalRunnerMutationTest, EncodesTheNameOnlyWhenItIsGiven)
{
    const struct {
        const char *name;
        PersonalRunnerMutation body;
        // Compared as text, so the key order and the escaping of the inner quotes are part of what
        // is checked.
        QByteArray json;
    } cases[] = {
        {"revoke", {.action = u"revoke"_s}, R"({"action":"revoke"})"},
        {"register",
         {.action = u"register"_s, .displayName = u"Sam's \"workstation\""_s},
         R"({"action":"register","displayName":"Sam's \"workstation\""})"},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(json::encode(entry.body), entry.json);
    }
}

TEST(PersonalRunnerMutationRepliesTest, DecodeWholeOrFail)
{
    RecordReplies replies;
    // Spliced into the bodies below as a fragment, so those rows differ in what surrounds the
    // runner and not in the runner itself.
    const QByteArray runner = R"({"id":"r-1","displayName":"Build box","enabled":true,"online":false,"busy":false})";
    const PersonalRunnerRegistrationResponse registration =
        replies.get<PersonalRunnerRegistrationResponse>(R"({"runner":)" + runner + R"(,"credential":"cred-1"})");
    EXPECT_EQ(registration.runner.id, u"r-1"_s);
    EXPECT_EQ(registration.credential, u"cred-1"_s);
    // Any decoded revocation counts, whatever its flag says.
    EXPECT_FALSE(replies.get<PersonalRunnerRevocationResponse>(R"({"revoked":false})").revoked);
    EXPECT_TRUE(replies.get<PersonalRunnerRevocationResponse>(R"({"revoked":true})").revoked);

    // Here the runner is required, unlike in PersonalRunnerResponse, and a valid credential does
    // not make up for a runner that lacks busy.
    const struct {
        const char *name;
        QByteArray body;
        QString message;
    } registrations[] = {
        {"no credential", R"({"runner":)" + runner + "}", u"credential: required key is missing"_s},
        {"a null credential", R"({"runner":)" + runner + R"(,"credential":null})",
         u"credential: required value is null"_s},
        {"no runner", R"({"credential":"cred-1"})", u"runner: required key is missing"_s},
        {"a runner without busy",
         R"({"runner":{"id":"r-1","displayName":"x","enabled":true,"online":false},"credential":"c"})",
         u"runner.busy: required key is missing"_s},
    };
    for (const auto &entry : registrations) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(replies.decodingFailure<PersonalRunnerRegistrationResponse>(entry.body), entry.message);
    }
    EXPECT_EQ(replies.decodingFailure<PersonalRunnerRevocationResponse>(R"({})"),
              u"revoked: required key is missing"_s);
}

// Restores the switch's variable as the test found it.
class PersonalRunnerFlagTest : public ::testing::Test {
protected:
    // An empty m_saved means the variable was not set, so it is removed again rather than set to
    // an empty text.
    void TearDown() override
    {
        if (m_saved)
            qputenv(PersonalRunnerFeatureFlags::settingsUIVariable, *m_saved);
        else
            qunsetenv(PersonalRunnerFeatureFlags::settingsUIVariable);
    }

private:
    // Read while the fixture is constructed, before the test body changes anything. The separate
    // set check is needed because qgetenv returns an empty array both for an absent variable and
    // for an empty one.
    std::optional<QByteArray> m_saved = qEnvironmentVariableIsSet(PersonalRunnerFeatureFlags::settingsUIVariable)
        ? std::optional<QByteArray>(qgetenv(PersonalRunnerFeatureFlags::settingsUIVariable))
        : std::nullopt;
};

TEST_F(PersonalRunnerFlagTest, IsOnOnlyForExactlyOne)
{
    // The rows with a space beside the 1 would pass if the value were trimmed or parsed as a
    // number, so they hold the switch to an exact comparison.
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
