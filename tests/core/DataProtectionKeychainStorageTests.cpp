/*
 * Runs the storage's rules for keeping, moving and removing items, then checks how it reports a
 * refused keychain call. The parameterised fixture hands one keychain to both the storage and the
 * tests, so a test can plant an item or read one back without going through the code it checks. In
 * a query, the flag false names the current item of a key and true its legacy item. The failure
 * tests use a fresh in-memory keychain, planting items first and setting the refusal after,
 * because the outcome depends on which items exist.
 */
#include "core/DataProtectionKeychainStorage.h"
#include "platform/linux/QtKeychainStore.h"
#include "platform/testing/InMemoryKeychainStore.h"
#include "support/Await.h"
#include "support/KeychainTesting.h"

#include <QUuid>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;

namespace {

using Call = InMemoryKeychainStore::Call;

// The fixture's parameter: it picks the keychain that SetUp builds.
enum class Keychain { inMemory, secretService };

// GoogleTest finds this by argument-dependent lookup and prints the words in place of the enum's
// raw bytes when a case fails.
void PrintTo(Keychain keychain, std::ostream *out)
{
    *out << (keychain == Keychain::inMemory ? "in-memory" : "Secret Service");
}

// The store's rules, once against the in-memory keychain and once against a
// real Secret Service through QtKeychain.
class DataProtectionKeychainStorageTest : public ::testing::TestWithParam<Keychain> {
protected:
    // Each test gets its own keychain object. A skip returns early and leaves both pointers null;
    // GoogleTest then leaves out the test body but still runs TearDown.
    void SetUp() override
    {
        if (GetParam() == Keychain::secretService) {
            if (const std::optional<QString> reason = secretServiceSkipReason())
                GTEST_SKIP() << reason->toStdString();
            keychain = std::make_shared<QtKeychainStore>();
        } else {
            memory = std::make_shared<InMemoryKeychainStore>();
            // Both pointers share one store. The storage works through keychain, while memory
            // gives itemCount a direct look at the items and stays null for the Secret Service.
            keychain = memory;
        }
    }

    void TearDown() override
    {
        // Null after a skipped SetUp, when there is nothing to clean.
        if (keychain) {
            // A failed test can leave an item in either place, so both are removed. The statuses
            // are ignored because after a passing test an item is often gone already.
            await(keychain->remove(storage().query(key, false)));
            await(keychain->remove(storage().query(key, true)));
        }
    }

    // Builds a new storage on each call, over the same keychain and service name, so a query from
    // one names the same items as a query from another.
    DataProtectionKeychainStorage storage() const { return DataProtectionKeychainStorage(keychain, service); }

    // The in-memory count compares whole items, the Secret Service count only service and account.
    // The current and legacy queries of a key must therefore differ in one of those two for the
    // tests to tell them apart on a real keyring.
    int itemCount(const KeychainItem &item) const
    {
        if (memory) {
            const QList<KeychainItem> items = memory->items();
            return static_cast<int>(std::count(items.cbegin(), items.cend(), item));
        }
        return secretServiceItemCount(item.service, item.account);
    }

    // Items of this test only, so parallel runs never meet.
    const QString service = QStringLiteral("com.corvane.Corvane.tests.") + QUuid::createUuid().toString(QUuid::Id128);
    const QString key = QStringLiteral("session-") + QUuid::createUuid().toString(QUuid::Id128);
    std::shared_ptr<KeychainStore> keychain;
    std::shared_ptr<InMemoryKeychainStore> memory;
};

// The count matters as much as the value: a second item left beside the first could go unnoticed
// by a read alone.
TEST_P(DataProtectionKeychainStorageTest, StoringTwiceKeepsOneItemWithTheSecondValue)
{
    DataProtectionKeychainStorage store = storage();

    await(store.store(key, QByteArrayLiteral("first")));
    await(store.store(key, QByteArrayLiteral("second")));

    EXPECT_EQ(await(store.retrieve(key)), QByteArrayLiteral("second"));
    EXPECT_EQ(itemCount(store.query(key, false)), 1);
}

// Reading is what triggers the move: the test calls nothing but retrieve between planting the
// legacy item and finding it at the current place.
TEST_P(DataProtectionKeychainStorageTest, MovesTheLegacyItemOnceAndRemovesIt)
{
    DataProtectionKeychainStorage store = storage();
    const KeychainItem legacy = store.query(key, true);
    // Planted through the keychain itself. The assertion stops the test here if that fails, since
    // every later check needs the item.
    ASSERT_EQ(await(keychain->add(legacy, QByteArrayLiteral("{\"legacy\":true}"))), KeychainStatus::success);

    EXPECT_EQ(await(store.retrieve(key)), QByteArrayLiteral("{\"legacy\":true}"));

    EXPECT_EQ(itemCount(store.query(key, false)), 1);
    EXPECT_EQ(itemCount(legacy), 0);
    // Reads the current item without the storage, which proves that the bytes were copied there
    // and not just returned to the caller.
    EXPECT_EQ(await(keychain->read(store.query(key, false))).data, QByteArrayLiteral("{\"legacy\":true}"));
    // The second read finds the moved item itself.
    EXPECT_EQ(await(store.retrieve(key)), QByteArrayLiteral("{\"legacy\":true}"));
    EXPECT_EQ(itemCount(legacy), 0);
}

// A missing key is an empty optional and not an error, and the look at the legacy place must not
// leave an item in either one.
TEST_P(DataProtectionKeychainStorageTest, ReadingAMissingKeyCreatesNothing)
{
    DataProtectionKeychainStorage store = storage();

    EXPECT_EQ(await(store.retrieve(key)), std::nullopt);

    EXPECT_EQ(itemCount(store.query(key, false)), 0);
    EXPECT_EQ(itemCount(store.query(key, true)), 0);
}

TEST_P(DataProtectionKeychainStorageTest, RemovingAMissingKeySucceedsAndRemovingTakesBothItems)
{
    DataProtectionKeychainStorage store = storage();

    // Neither item exists yet, so a "not found" from the keychain has to count as success in both
    // places.
    EXPECT_NO_THROW(await(store.remove(key)));

    await(store.store(key, QByteArrayLiteral("current")));
    // Now both items exist side by side, a state that retrieve alone would not be asked to clear.
    // One remove has to take the two of them.
    ASSERT_EQ(await(keychain->add(store.query(key, true), QByteArrayLiteral("old"))), KeychainStatus::success);
    await(store.remove(key));
    EXPECT_EQ(itemCount(store.query(key, false)), 0);
    EXPECT_EQ(itemCount(store.query(key, true)), 0);
}

INSTANTIATE_TEST_SUITE_P(Keychains, DataProtectionKeychainStorageTest,
                         ::testing::Values(Keychain::inMemory, Keychain::secretService),
                         [](const ::testing::TestParamInfo<Keychain> &info) {
                             // These become part of the test names, where GoogleTest does not
                             // accept the space and hyphen that PrintTo uses.
                             return info.param == Keychain::inMemory ? "InMemory" : "SecretService";
                         });

// One refused call: the items present beforehand, the call to refuse with its status and, where
// given, its location, then the operation to run and the step name its error must carry.
struct FailureCase {
    const char *name;
    bool existingItem; // stored before
    bool legacyItem;
    Call call;
    std::optional<KeychainLocation> location;
    KeychainStatus status;
    std::function<QCoro::Task<void>(DataProtectionKeychainStorage &)> operation;
    QString failedOperation;
};

// Drops the value so that retrieve fits the Task<void> signature that the table's operations
// share.
QCoro::Task<void> retrieveOnly(DataProtectionKeychainStorage &store)
{
    co_await store.retrieve(QStringLiteral("k"));
}

TEST(DataProtectionKeychainStorageFailureTest, NamesTheFailedStepAndTheKeychainsStatus)
{
    const auto storeValue = [](DataProtectionKeychainStorage &store) {
        return store.store(QStringLiteral("k"), QByteArrayLiteral("v"));
    };
    const auto removeValue = [](DataProtectionKeychainStorage &store) { return store.remove(QStringLiteral("k")); };
    // The items present decide which call is reached. Storing "k" with no item adds and fails as
    // "store"; with an item it updates and fails as "update". Retrieving with just a legacy item
    // gets as far as removing it, so a refusal there is reported as "remove legacy" and not
    // "retrieve".
    const FailureCase cases[] = {
        {"add refused", false, false, Call::add, std::nullopt, KeychainStatus::interactionNotAllowed, storeValue, QStringLiteral("store")},
        {"update refused", true, false, Call::update, std::nullopt, KeychainStatus::authFailed, storeValue, QStringLiteral("update")},
        {"read refused", true, false, Call::read, KeychainLocation::dataProtection, KeychainStatus::interactionNotAllowed,
         retrieveOnly, QStringLiteral("retrieve")},
        {"legacy read refused", false, true, Call::read, KeychainLocation::legacyFile, KeychainStatus::authFailed, retrieveOnly,
         QStringLiteral("retrieve")},
        {"legacy move not removable", false, true, Call::remove, KeychainLocation::legacyFile, KeychainStatus::authFailed,
         retrieveOnly, QStringLiteral("remove legacy")},
        {"remove refused", true, false, Call::remove, KeychainLocation::dataProtection, KeychainStatus::interactionNotAllowed,
         removeValue, QStringLiteral("remove")},
        {"legacy remove refused", false, true, Call::remove, KeychainLocation::legacyFile, KeychainStatus::authFailed, removeValue,
         QStringLiteral("remove legacy")},
    };

    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto keychain = std::make_shared<InMemoryKeychainStore>();
        DataProtectionKeychainStorage store(keychain);
        if (c.existingItem)
            keychain->setValue(store.query(QStringLiteral("k"), false), QByteArrayLiteral("old"));
        if (c.legacyItem)
            keychain->setValue(store.query(QStringLiteral("k"), true), QByteArrayLiteral("legacy"));
        // Set after the items are planted, so the refusal meets the operation under test and not
        // its preparation.
        keychain->failCalls(c.call, c.status, c.location);

        try {
            await(c.operation(store));
            ADD_FAILURE() << "did not fail";
        } catch (const DataProtectionKeychainError &error) {
            // Compares step and status together. An exception of another type is not caught here
            // and fails the test by itself.
            EXPECT_EQ(error, DataProtectionKeychainError(c.failedOperation, osStatus(c.status)));
        }
    }
}

// Fixes the order of a move: copy first, remove second. The other order could lose the value when
// a step fails in between.
TEST(DataProtectionKeychainStorageFailureTest, AMoveWhoseLegacyItemStaysHasStoredTheBytesAlready)
{
    auto keychain = std::make_shared<InMemoryKeychainStore>();
    DataProtectionKeychainStorage store(keychain);
    keychain->setValue(store.query(QStringLiteral("k"), true), QByteArrayLiteral("legacy"));
    keychain->failCalls(Call::remove, KeychainStatus::authFailed, KeychainLocation::legacyFile);

    EXPECT_THROW(await(store.retrieve(QStringLiteral("k"))), DataProtectionKeychainError);

    EXPECT_EQ(keychain->value(store.query(QStringLiteral("k"), false)), QByteArrayLiteral("legacy"));
    // The copy now answers the read, so the failed removal cost the caller an error but no data.
    EXPECT_EQ(await(store.retrieve(QStringLiteral("k"))), QByteArrayLiteral("legacy"));
}

// Two statuses get a full sentence that leaves out step and number, because the user can act on
// them; the other two rows quote both.
TEST(DataProtectionKeychainErrorTest, DescriptionsQuoteTheStepAndStatus)
{
    const struct {
        QString operation;
        KeychainStatus status;
        QString description;
    } cases[] = {
        {QStringLiteral("remove legacy"), KeychainStatus::authFailed,
         QStringLiteral("Keychain remove legacy failed (OSStatus -25293).")},
        {QStringLiteral("update"), KeychainStatus::interactionNotAllowed,
         QStringLiteral("Keychain update failed (OSStatus -25308).")},
        {QStringLiteral("store"), KeychainStatus::missingEntitlement,
         QStringLiteral("The Corvane app is not signed with the Keychain entitlement required for secure session storage.")},
        {QStringLiteral("retrieve"), KeychainStatus::notAvailable,
         QStringLiteral("No Secret Service is running, so Corvane cannot keep your session in the keychain. "
                        "Start a keyring such as GNOME Keyring or KWallet and try again.")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DataProtectionKeychainError(c.operation, osStatus(c.status)).errorDescription(), c.description);
}

} // namespace
