#include "local/execution/ClaudeCodeKeychain.h"

#include "local/execution/ClaudeCodeCredentialError.h"
#include "platform/testing/InMemoryKeychainStore.h"
#include "support/Await.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

using Call = InMemoryKeychainStore::Call;

const QString storedKey = u"sk-ant-api03-stored-key-000000"_s;

const KeychainItem keyItem{.service = u"com.corvane.Corvane.claude-code"_s,
                           .account = u"anthropic-api-key"_s,
                           .location = KeychainLocation::legacyFile};

std::optional<ClaudeCodeCredentialError> failure(QCoro::Task<void> task)
{
    return failureOf<ClaudeCodeCredentialError>(std::move(task));
}

TEST(ClaudeCodeKeychainTests, SavesTheTrimmedKeyInItsOneItem)
{
    InMemoryKeychainStore store;
    const ClaudeCodeKeychain keychain(store);

    await(keychain.saveAPIKey(u"  \t"_s + storedKey + u"\r\n"_s));

    EXPECT_EQ(store.items(), QList<KeychainItem>{keyItem});
    EXPECT_EQ(store.value(keyItem), storedKey.toUtf8());
    EXPECT_EQ(await(keychain.readAPIKey()), storedKey);
    EXPECT_TRUE(await(keychain.hasAPIKey()));

    // A second key replaces the first.
    const QString replacement = u"sk-ant-api03-replacement-11111"_s;
    await(keychain.saveAPIKey(replacement));
    EXPECT_EQ(store.items().size(), 1);
    EXPECT_EQ(await(keychain.readAPIKey()), replacement);
}

TEST(ClaudeCodeKeychainTests, ChecksTheKeyBeforeTouchingTheStore)
{
    struct Case {
        QString key;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {u"sk-ant-0123456789abcd"_s, true},         // 21 characters: the shortest key
        {u" sk-ant-0123456789abcd \n"_s, true},     // the same once trimmed
        {u"sk-ant-0123456789abc"_s, false},         // 20 characters
        {u"   sk-ant-0123456789abc    "_s, false},  // 20 once trimmed, however long before
        {u"sk-proj-0123456789abcdefghij"_s, false}, // another vendor's prefix
        {u"SK-ANT-0123456789abcdefghij"_s, false},  // the prefix is exact
        {u"x-sk-ant-0123456789abcdefgh"_s, false},  // the prefix comes first
        {QString(), false},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.key.toStdString());
        InMemoryKeychainStore store;
        store.setValue(keyItem, storedKey.toUtf8());
        const ClaudeCodeKeychain keychain(store);

        if (entry.accepted) {
            EXPECT_NO_THROW(await(keychain.saveAPIKey(entry.key)));
            EXPECT_EQ(store.value(keyItem), entry.key.trimmed().toUtf8());
            continue;
        }
        const auto error = failure(keychain.saveAPIKey(entry.key));
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, ClaudeCodeCredentialError::invalidKey());
        EXPECT_EQ(error->errorDescription(), u"Enter a valid Anthropic API key."_s);
        EXPECT_EQ(store.value(keyItem), storedKey.toUtf8());
        EXPECT_EQ(store.callCount(Call::remove) + store.callCount(Call::add), 0);
    }
}

TEST(ClaudeCodeKeychainTests, AFailedAddLeavesNoKeyStored)
{
    InMemoryKeychainStore store;
    store.setValue(keyItem, storedKey.toUtf8());
    store.failCalls(Call::add, KeychainStatus::internalComponent);
    const ClaudeCodeKeychain keychain(store);

    const auto error = failure(keychain.saveAPIKey(u"sk-ant-api03-new-key-0123456"_s));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, ClaudeCodeCredentialError::keychain(osStatus(KeychainStatus::internalComponent)));
    EXPECT_EQ(error->errorDescription(), u"Claude Code credentials could not be accessed in Keychain."_s);
    EXPECT_FALSE(store.value(keyItem));
    EXPECT_FALSE(await(keychain.hasAPIKey()));
}

TEST(ClaudeCodeKeychainTests, ReadingTellsAMissingKeyFromAKeychainFailure)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> stored;
        std::optional<KeychainStatus> readFailure;
        ClaudeCodeCredentialError expected;
    };
    const std::vector<Case> cases = {
        {"nothing stored", std::nullopt, std::nullopt, ClaudeCodeCredentialError::missingKey()},
        {"locked", storedKey.toUtf8(), KeychainStatus::interactionNotAllowed,
         ClaudeCodeCredentialError::keychain(osStatus(KeychainStatus::interactionNotAllowed))},
        {"refused by the user", storedKey.toUtf8(), KeychainStatus::userCanceled,
         ClaudeCodeCredentialError::keychain(osStatus(KeychainStatus::userCanceled))},
        // Found, but not text: the status is that of the successful read.
        {"not UTF-8", QByteArray("sk-ant-\xff\xfe-0123456789abcdef"), std::nullopt,
         ClaudeCodeCredentialError::keychain(0)},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        InMemoryKeychainStore store;
        if (entry.stored)
            store.setValue(keyItem, *entry.stored);
        if (entry.readFailure)
            store.failCalls(Call::read, *entry.readFailure);
        const ClaudeCodeKeychain keychain(store);

        const auto error = failureOf<ClaudeCodeCredentialError>(keychain.readAPIKey());
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, entry.expected);
        EXPECT_EQ(error->status(), entry.expected.status());
        EXPECT_FALSE(await(keychain.hasAPIKey()));
        // Reading never creates or changes the item.
        EXPECT_EQ(store.value(keyItem), entry.stored);
    }
}

TEST(ClaudeCodeKeychainTests, DeletingIsDoneAlsoWhenNothingWasStored)
{
    struct Case {
        const char *name;
        bool stored;
        std::optional<KeychainStatus> removeFailure;
        std::optional<ClaudeCodeCredentialError> expected;
    };
    const std::vector<Case> cases = {
        {"stored", true, std::nullopt, std::nullopt},
        {"nothing stored", false, std::nullopt, std::nullopt},
        {"refused", true, KeychainStatus::userCanceled,
         ClaudeCodeCredentialError::keychain(osStatus(KeychainStatus::userCanceled))},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        InMemoryKeychainStore store;
        if (entry.stored)
            store.setValue(keyItem, storedKey.toUtf8());
        if (entry.removeFailure)
            store.failCalls(Call::remove, *entry.removeFailure);
        const ClaudeCodeKeychain keychain(store);

        if (!entry.expected) {
            EXPECT_NO_THROW(await(keychain.deleteAPIKey()));
            EXPECT_FALSE(store.value(keyItem));
            continue;
        }
        const auto error = failure(keychain.deleteAPIKey());
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, *entry.expected);
        EXPECT_EQ(error->status(), entry.expected->status());
        EXPECT_TRUE(store.value(keyItem));
    }
}

} // namespace
