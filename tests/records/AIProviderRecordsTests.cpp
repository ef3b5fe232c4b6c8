/*
 * The tests decode the JSON of AI provider connections and model lists into typed records and
 * compare them whole. Text written in place or read from a fixture goes through RecordReplies,
 * which gives either the record or a failure message naming the place of the bad value. The cases
 * fix which keys are required, how absent, null and empty values differ, and which compatibility
 * word makes a model supported.
 */
#include "RecordTestSupport.h"

#include "records/NativeAIProviderRecords.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace Qt::StringLiterals;
using corvane::testing::BadFixtureValue;
using corvane::testing::fixture;
using corvane::testing::fixtureWith;
using corvane::testing::RecordReplies;

namespace {

TEST(NativeOpenAIConnectionTest, NeedsOnlyTheConnectedFlag)
{
    RecordReplies replies;
    // The default record is the disconnected one, so absent optional keys leave their fields just
    // as a fresh record has them.
    EXPECT_EQ(replies.get<NativeOpenAIConnection>(R"({"connected":false})"), NativeOpenAIConnection{});
    // The provider key has no field in the record and is ignored, so an additional key does not
    // fail the reply.
    EXPECT_EQ(replies.get<NativeOpenAIConnection>(
                  R"({"connected":true,"keyHint":"sk-...4f2a","updatedAt":"2026-02-10T08:00:00Z","provider":"x"})"),
              (NativeOpenAIConnection{.connected = true,
                                      .keyHint = u"sk-...4f2a"_s,
                                      .updatedAt = u"2026-02-10T08:00:00Z"_s}));
    EXPECT_EQ(replies.decodingFailure<NativeOpenAIConnection>(R"({"keyHint":"sk-...4f2a"})"),
              u"connected: required key is missing"_s);
    // A save sends the key even when it is empty; which keys are refused is the service's caller's.
    EXPECT_EQ(json::encode(NativeOpenAIKeyRequest{}), R"({"apiKey":""})");
}

TEST(NativeOpenRouterModelTest, DecodesEveryModelInOrderWithItsPricesAsText)
{
    RecordReplies replies;
    const QList<NativeOpenRouterModel> models =
        replies.get<NativeOpenRouterModelsResponse>(fixture("openrouter-models.json")).models;
    // This has to stop the test on a wrong count, since the lines below index both elements.
    ASSERT_EQ(models.size(), 2);
    // Fields not named here keep their defaults, so a value decoded into one of them would also
    // break the equality.
    EXPECT_EQ(models[0], (NativeOpenRouterModel{
                             .id = u"anthropic/claude-sonnet-4"_s,
                             .name = u"Claude Sonnet 4"_s,
                             .label = u"Anthropic: Claude Sonnet 4"_s,
                             .compatibility = u"supported"_s,
                             .contextLength = 200000,
                             .pricing = {.prompt = u"0.000003"_s,
                                         .completion = u"0.000015"_s,
                                         .request = u"0"_s,
                                         .image = u"0.0048"_s,
                                         .inputCacheRead = u"0.0000003"_s},
                             .supportedParameters = {u"tools"_s, u"tool_choice"_s, u"reasoning"_s},
                         }));
    // An experimental model is kept, and an empty price list leaves every price absent.
    EXPECT_EQ(models[1].id, u"mistralai/devstral-small"_s);
    EXPECT_EQ(models[1].compatibilityReasons, QList<QString>{u"No tool calling"_s});
    EXPECT_EQ(models[1].pricing, NativeOpenRouterPricing{});
    EXPECT_EQ(models[1].contextLength, std::nullopt);

    // A list that is present but empty is valid; a missing models key is a failure, as the next
    // test shows.
    EXPECT_TRUE(replies.get<NativeOpenRouterModelsResponse>(R"({"models":[]})").models.isEmpty());
}

TEST(NativeOpenRouterModelTest, FailsTheWholeListOnOneMalformedModel)
{
    // Each row changes one place in an otherwise good fixture. The path uses slashes and the
    // message uses dots and brackets: models/1/label is reported as models[1].label. Undefined
    // takes the key away, while Null keeps the key without a value, and the two give different
    // messages. Values are not converted, so the text "200000" is no integer and the number 3 is
    // no price.
    const BadFixtureValue cases[] = {
        {u"models", QJsonValue::Undefined, u"models: required key is missing"},
        {u"models/1/compatibilityReasons", QJsonValue::Undefined, u"models[1].compatibilityReasons: required key is missing"},
        {u"models/1/supportedParameters", QJsonValue::Undefined, u"models[1].supportedParameters: required key is missing"},
        {u"models/1/pricing", QJsonValue::Undefined, u"models[1].pricing: required key is missing"},
        {u"models/1/label", QJsonValue::Null, u"models[1].label: required value is null"},
        {u"models/0/contextLength", u"200000"_s, u"models[0].contextLength: expected an integer, found text"},
        {u"models/0/pricing/prompt", 3, u"models[0].pricing.prompt: expected text, found an integer"},
    };
    RecordReplies replies;
    // The bad value sits in one model, yet the whole response must fail rather than come back with
    // that model left out.
    replies.expectDecodingFailures<NativeOpenRouterModelsResponse>("openrouter-models.json", cases);
}

TEST(NativeTaskModelTest, KeepsAnAbsentListApartFromAnEmptyOne)
{
    RecordReplies replies;
    const QList<NativeTaskModel> models = replies.get<NativeTaskModelsResponse>(fixture("task-models.json")).models;
    ASSERT_EQ(models.size(), 2);
    EXPECT_EQ(models[0], (NativeTaskModel{
                             .id = u"qwen3-coder:480b"_s,
                             .name = u"qwen3-coder"_s,
                             .label = u"Qwen3 Coder 480B"_s,
                             .description = u"A large coding model."_s,
                             .compatibility = u"supported"_s,
                             .contextLength = 262144,
                             .capabilities = QList<QString>{u"tools"_s},
                             .reasoningEfforts = QList<QString>{u"low"_s, u"high"_s},
                             .spendingLimitSupported = true,
                         }));
    // Null counts as absent; an empty list stays an empty list.
    EXPECT_EQ(models[1].capabilities, QList<QString>{});
    // Null is accepted here because the field is optional; the same null in the required
    // compatibilityReasons fails below.
    EXPECT_EQ(models[1].reasoningEfforts, std::nullopt);
    EXPECT_EQ(models[1].contextLength, std::nullopt);
    EXPECT_EQ(models[1].spendingLimitSupported, std::nullopt);
    // The copy differs from the original only in having no list where the original has an empty
    // one, so the inequality proves that comparison keeps the two apart.
    NativeTaskModel withoutCapabilities = models[1];
    withoutCapabilities.capabilities.reset();
    EXPECT_NE(withoutCapabilities, models[1]);

    const BadFixtureValue cases[] = {
        {u"models/1/description", QJsonValue::Undefined, u"models[1].description: required key is missing"},
        {u"models/0/compatibilityReasons", QJsonValue::Null, u"models[0].compatibilityReasons: required value is null"},
        {u"models/1/spendingLimitSupported", u"yes"_s, u"models[1].spendingLimitSupported: expected a Boolean, found text"},
    };
    // The description is required of a task model, and the text "yes" is not taken for true.
    replies.expectDecodingFailures<NativeTaskModelsResponse>("task-models.json", cases);
}

TEST(ModelCompatibilityTest, CountsOnlyTheExactWordAsSupported)
{
    // The match must be exact in case and spacing: a capital S or one trailing space already makes
    // the model unsupported, and so does the empty word.
    const struct {
        const char16_t *compatibility;
        bool supported;
    } cases[] = {
        {u"supported", true}, {u"Supported", false}, {u"supported ", false}, {u"experimental", false}, {u"", false},
    };
    for (const auto &entry : cases) {
        const QString compatibility = QString::fromUtf16(entry.compatibility);
        SCOPED_TRACE(compatibility.toStdString());
        // Both model types are asked about the same word, so their rules cannot drift apart
        // unnoticed.
        EXPECT_EQ(NativeOpenRouterModel{.compatibility = compatibility}.isSupported(), entry.supported);
        EXPECT_EQ(NativeTaskModel{.compatibility = compatibility}.isSupported(), entry.supported);
    }
}

} // namespace
