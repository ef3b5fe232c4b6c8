/*
 * Checks how the stored choices for local execution are read, written and combined with fallbacks:
 * which agent runs a task, and which model and effort a work mode gets. Most tests put a raw value
 * into an in-memory store, build the preferences on it and compare the answer, so malformed data
 * can be tried too. Writer and reader objects share one store, which shows that a change is
 * visible through the store and not just in the object that made it. The last test repeats the
 * round trip through a settings file.
 */
#include "local/execution/LocalExecutionPreferences.h"

#include "platform/linux/SettingsUserDefaults.h"
#include "platform/testing/InMemoryUserDefaults.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <optional>
#include <string>

using namespace corvane;
using namespace Qt::Literals::StringLiterals;

namespace {

using Kind = LocalExecutionProviderKind;
using corvane::testing::InMemoryUserDefaults;

// An absent kind prints as "none", so a failed comparison shows readable words on both sides.
std::string show(std::optional<Kind> kind)
{
    return kind ? wireValue(*kind).toStdString() : std::string("none");
}

// A missing field prints as "-". A field whose text is "-" would print the same, so the table test
// below compares the mappings themselves as well.
std::string show(const CodexWorkModeMapping &mapping)
{
    return mapping.model.value_or(u"-"_s).toStdString() + "/" + mapping.reasoningEffort.value_or(u"-"_s).toStdString();
}

// The mappings expected when nothing usable is stored. Deep and design share a model and differ in
// effort, while design and standard share an effort and differ in model, so both fields must be
// right to tell the three apart.
const CodexWorkModeMapping deepDefault{.model = u"gpt-5.6-sol"_s, .reasoningEffort = u"high"_s};
const CodexWorkModeMapping designDefault{.model = u"gpt-5.6-sol"_s, .reasoningEffort = u"medium"_s};
const CodexWorkModeMapping standardDefault{.model = u"gpt-5.6-terra"_s, .reasoningEffort = u"medium"_s};

} // namespace

TEST(LocalExecutionProviderPreferencesTest, ResolvesTheProviderFromTheDefaultAndTheConnectedAgents)
{
    struct Case {
        std::optional<QVariant> stored;
        bool codexConnected;
        bool claudeConnected;
        std::optional<Kind> expected;
    };
    const QVariant codex(u"codex"_s);
    const QVariant claude(u"claude_code"_s);
    // A stored choice wins while its agent is connected; otherwise the one connected agent is
    // taken, so a stored "claude_code" with codex alone gives codex. With both connected and no
    // valid choice there is no answer, because nothing decides between them. With neither
    // connected even a valid choice gives none.
    const Case cases[] = {
        {codex, true, true, Kind::codex},
        {codex, true, false, Kind::codex},
        {codex, false, true, Kind::claude},
        {claude, true, true, Kind::claude},
        {claude, false, true, Kind::claude},
        {claude, true, false, Kind::codex},
        {std::nullopt, true, true, std::nullopt},
        {std::nullopt, true, false, Kind::codex},
        {std::nullopt, false, true, Kind::claude},
        {std::nullopt, false, false, std::nullopt},
        {codex, false, false, std::nullopt},
        {claude, false, false, std::nullopt},
        // Not a wire value: as if nothing were stored.
        {QVariant(u"Claude_Code"_s), true, true, std::nullopt},
        {QVariant(u"claude"_s), true, true, std::nullopt},
        {QVariant(u"Codex"_s), true, true, std::nullopt},
        {QVariant(u"claude"_s), false, true, Kind::claude},
        {QVariant(QByteArray("codex")), true, true, std::nullopt},
        {QVariant(1), true, true, std::nullopt},
    };
    for (const Case &row : cases) {
        // A fresh store for each row keeps the value of one row from reaching the next, which
        // matters for the rows that store nothing.
        InMemoryUserDefaults defaults;
        if (row.stored)
            defaults.setValue(LocalExecutionProviderPreferences::key, *row.stored);
        const LocalExecutionProviderPreferences preferences(defaults);
        const std::string label = (row.stored ? row.stored->toString().toStdString() : std::string("nothing"))
            + (row.codexConnected ? ", codex" : "") + (row.claudeConnected ? ", claude" : "");

        EXPECT_EQ(show(preferences.resolvedProvider(row.codexConnected, row.claudeConnected)), show(row.expected))
            << label;
    }
}

TEST(LocalExecutionProviderPreferencesTest, StoresTheDefaultAsItsWireValueAndRemovesIt)
{
    InMemoryUserDefaults defaults;
    LocalExecutionProviderPreferences preferences(defaults);
    // A second object on the same store: it has to see both the change and the removal, which a
    // value cached at construction would hide.
    const LocalExecutionProviderPreferences other(defaults);

    preferences.setDefaultProvider(Kind::claude);
    // The key is spelled out here instead of taken from the constant, so renaming it fails this
    // test; a renamed key would no longer find choices already saved.
    EXPECT_EQ(defaults.string(u"corvane.localExecution.defaultProvider"_s), u"claude_code"_s);
    EXPECT_EQ(show(other.defaultProvider()), "claude_code");

    preferences.setDefaultProvider(std::nullopt);
    EXPECT_FALSE(defaults.value(u"corvane.localExecution.defaultProvider"_s).has_value());
    EXPECT_EQ(show(other.defaultProvider()), "none");
}

TEST(CodexWorkModePreferencesTest, NormalizesWorkModes)
{
    struct Case {
        std::optional<QString> mode;
        QString normalized;
    };
    // Letter case is folded but spaces are not trimmed: "DEEP" becomes "deep", while " deep" is an
    // unknown word and falls to "standard", as do a null string and no mode at all.
    const Case cases[] = {
        {u"deep"_s, u"deep"_s},         {u"DEEP"_s, u"deep"_s},         {u"Design"_s, u"design"_s},
        {u"dEsIgN"_s, u"design"_s},     {u"standard"_s, u"standard"_s}, {u"quick"_s, u"standard"_s},
        {u" deep"_s, u"standard"_s},    {QString(), u"standard"_s},     {std::nullopt, u"standard"_s},
    };
    for (const Case &row : cases) {
        EXPECT_EQ(CodexWorkModePreferences::normalizedMode(row.mode), row.normalized)
            << (row.mode ? row.mode->toStdString() : std::string("no mode"));
    }
}

TEST(CodexWorkModePreferencesTest, GivesTheStoredMappingWholeOrTheBuiltInOne)
{
    struct Case {
        const char *label;
        std::optional<QByteArray> stored;
        std::optional<QString> mode;
        CodexWorkModeMapping expected;
    };
    // Holds an entry for deep alone, so asking for design shows that a missing entry falls back
    // for its own mode.
    const QByteArray deepOnly = R"({"deep":{"model":"gpt-custom","reasoningEffort":"low"}})";
    // A stored entry is taken as it stands: {"deep":{}} gives a mapping with neither field, not
    // the built-in one. The object decodes as a whole or not at all, so the number 5 as design's
    // model also loses the valid deep entry. The garbage bytes come with their length, 9, because
    // the zero byte among them would otherwise end the text early.
    const Case cases[] = {
        {"nothing stored, deep", std::nullopt, u"Deep"_s, deepDefault},
        {"nothing stored, design", std::nullopt, u"design"_s, designDefault},
        {"nothing stored, standard", std::nullopt, u"standard"_s, standardDefault},
        {"nothing stored, another word", std::nullopt, u"turbo"_s, standardDefault},
        {"nothing stored, no mode", std::nullopt, std::nullopt, standardDefault},
        {"stored deep", deepOnly, u"DEEP"_s, {.model = u"gpt-custom"_s, .reasoningEffort = u"low"_s}},
        {"stored deep, asked design", deepOnly, u"design"_s, designDefault},
        {"stored empty entry", R"({"deep":{}})", u"deep"_s, {}},
        {"stored entry without an effort, not filled in", R"({"design":{"model":"gpt-custom"}})", u"design"_s,
         {.model = u"gpt-custom"_s, .reasoningEffort = std::nullopt}},
        {"stored entry with nulls", R"({"standard":{"model":null,"reasoningEffort":"high"}})", std::nullopt,
         {.model = std::nullopt, .reasoningEffort = u"high"_s}},
        {"bytes that are no JSON", QByteArray("\xff\x00garbage", 9), u"deep"_s, deepDefault},
        {"a list", R"([{"deep":{}}])", u"deep"_s, deepDefault},
        {"one entry of the wrong type spoils all", R"({"deep":{},"design":{"model":5}})", u"deep"_s, deepDefault},
        {"an entry that is no object", R"({"deep":"gpt-custom"})", u"deep"_s, deepDefault},
    };
    for (const Case &row : cases) {
        InMemoryUserDefaults defaults;
        if (row.stored)
            defaults.setValue(CodexWorkModePreferences::key, *row.stored);
        const CodexWorkModePreferences preferences(defaults);

        EXPECT_EQ(show(preferences.mapping(row.mode)), show(row.expected)) << row.label;
        // Tells an absent field from one holding "-", which the printed forms above cannot do.
        EXPECT_EQ(preferences.mapping(row.mode), row.expected) << row.label;
    }
}

TEST(CodexWorkModePreferencesTest, ReadsOnlyBytesUnderTheKey)
{
    InMemoryUserDefaults defaults;
    // The text would be a valid object with an empty deep entry if it were bytes. Stored as a
    // string it is not read, so the built-in mapping appears instead of an empty one.
    defaults.setValue(CodexWorkModePreferences::key, u"{\"deep\":{}}"_s);
    const CodexWorkModePreferences preferences(defaults);

    EXPECT_FALSE(preferences.storedMapping(u"deep"_s).has_value());
    EXPECT_EQ(preferences.mapping(u"deep"_s), deepDefault);
}

TEST(CodexWorkModePreferencesTest, SetsAndRemovesEntriesInTheStoredObject)
{
    InMemoryUserDefaults defaults;
    CodexWorkModePreferences preferences(defaults);
    // Asks the store through a separate object after each write by the other one.
    const CodexWorkModePreferences reader(defaults);
    const CodexWorkModeMapping custom{.model = u"gpt-custom"_s, .reasoningEffort = std::nullopt};

    // Undecodable data is replaced by a fresh object holding only the new entry.
    defaults.setValue(CodexWorkModePreferences::key, QByteArray("not json"));
    preferences.setMapping(custom, u"DEEP"_s);
    // The entry sits under the folded name "deep" although "DEEP" was given, and the absent effort
    // is left out rather than written as null.
    EXPECT_EQ(defaults.data(CodexWorkModePreferences::key), QByteArray(R"({"deep":{"model":"gpt-custom"}})"));
    EXPECT_EQ(reader.storedMapping(u"deep"_s), custom);

    // An unknown mode writes to the standard entry. An empty mapping is still an entry: it hides
    // the built-in one, unlike the removal with no value below.
    preferences.setMapping(CodexWorkModeMapping{}, u"whatever"_s);
    EXPECT_EQ(reader.mapping(u"standard"_s), CodexWorkModeMapping{});
    EXPECT_EQ(reader.mapping(u"deep"_s), custom);

    preferences.setMapping(std::nullopt, u"deep"_s);
    EXPECT_EQ(reader.mapping(u"deep"_s), deepDefault);
    // The empty standard entry is still stored, so removing deep must leave the key in place.
    EXPECT_TRUE(defaults.value(CodexWorkModePreferences::key).has_value());

    // The last entry gone, the key goes too, rather than an empty object.
    preferences.setMapping(std::nullopt, std::nullopt);
    EXPECT_FALSE(defaults.value(CodexWorkModePreferences::key).has_value());
    EXPECT_EQ(reader.mapping(std::nullopt), standardDefault);
}

TEST(CodexWorkModePreferencesTest, KeepsMappingsInTheSettingsFile)
{
    QTemporaryDir folder;
    const QString iniPath = folder.filePath(u"Corvane.conf"_s);
    const CodexWorkModeMapping custom{.model = u"gpt-custom"_s, .reasoningEffort = u"low"_s};
    {
        // The block ends the first store before the second opens, so the two have just the file
        // path in common.
        SettingsUserDefaults defaults(iniPath);
        CodexWorkModePreferences(defaults).setMapping(custom, u"design"_s);
        LocalExecutionProviderPreferences(defaults).setDefaultProvider(Kind::claude);
    }
    SettingsUserDefaults reopened(iniPath);

    // Both settings went through one file, so this also shows that writing the second did not
    // disturb the first.
    EXPECT_EQ(CodexWorkModePreferences(reopened).mapping(u"design"_s), custom);
    // With both agents connected and nothing stored the answer would be "none", so this result has
    // to come from the file.
    EXPECT_EQ(show(LocalExecutionProviderPreferences(reopened).resolvedProvider(true, true)), "claude_code");
}
