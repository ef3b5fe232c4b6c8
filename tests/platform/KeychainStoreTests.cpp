#include "platform/linux/QtKeychainStore.h"
#include "support/Await.h"
#include "support/KeychainTesting.h"

#include <QUuid>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;

namespace {

// Each test keeps to items of its own, so parallel runs never meet.
KeychainItem uniqueItem(KeychainLocation location = KeychainLocation::dataProtection)
{
    return KeychainItem{.service = QStringLiteral("com.corvane.Corvane.tests"),
                        .account = QUuid::createUuid().toString(QUuid::WithoutBraces),
                        .location = location};
}

class SecretServiceKeychainStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::optional<QString> reason = secretServiceSkipReason())
            GTEST_SKIP() << reason->toStdString();
    }

    QtKeychainStore store;
};

TEST_F(SecretServiceKeychainStoreTest, KeepsTheKeychainsStatusSemantics)
{
    const KeychainItem item = uniqueItem();

    EXPECT_EQ(await(store.read(item)).status, KeychainStatus::itemNotFound);
    EXPECT_EQ(await(store.update(item, QByteArrayLiteral("x"))), KeychainStatus::itemNotFound);
    EXPECT_EQ(await(store.remove(item)), KeychainStatus::itemNotFound);
    EXPECT_EQ(secretServiceItemCount(item.service, item.account), 0);

    EXPECT_EQ(await(store.add(item, QByteArrayLiteral("first"))), KeychainStatus::success);
    EXPECT_EQ(await(store.add(item, QByteArrayLiteral("second"))), KeychainStatus::duplicateItem);
    EXPECT_EQ(await(store.read(item)).data, QByteArrayLiteral("first"));
    EXPECT_EQ(await(store.update(item, QByteArrayLiteral("second"))), KeychainStatus::success);
    EXPECT_EQ(await(store.read(item)).data, QByteArrayLiteral("second"));
    EXPECT_EQ(secretServiceItemCount(item.service, item.account), 1);

    EXPECT_EQ(await(store.remove(item)), KeychainStatus::success);
    EXPECT_EQ(await(store.read(item)).status, KeychainStatus::itemNotFound);
    EXPECT_EQ(secretServiceItemCount(item.service, item.account), 0);
}

TEST_F(SecretServiceKeychainStoreTest, KeepsBytesThatAreNoText)
{
    const KeychainItem item = uniqueItem();
    const QByteArray bytes("\x00\xff\xfe{\"a\":1}\n\x80", 12);

    ASSERT_EQ(await(store.add(item, bytes)), KeychainStatus::success);

    EXPECT_EQ(await(store.read(item)).data, bytes);
    await(store.remove(item));
}

TEST_F(SecretServiceKeychainStoreTest, TellsItemsApartByService)
{
    const KeychainItem current = uniqueItem();
    const KeychainItem legacy{.service = QStringLiteral("com.corvane.Corvane.tests.legacy"),
                              .account = current.account,
                              .location = KeychainLocation::legacyFile};

    ASSERT_EQ(await(store.add(legacy, QByteArrayLiteral("old"))), KeychainStatus::success);

    EXPECT_EQ(await(store.read(current)).status, KeychainStatus::itemNotFound);
    EXPECT_EQ(await(store.read(legacy)).data, QByteArrayLiteral("old"));
    await(store.remove(legacy));
}

TEST(KeychainStoreWithoutService, SaysEveryCallFindsNoKeychainService)
{
    QtKeychainStore store(QStringLiteral("unix:path=/nonexistent/corvane-no-bus"));
    const KeychainItem item = uniqueItem();

    EXPECT_EQ(await(store.read(item)).status, KeychainStatus::notAvailable);
    EXPECT_EQ(await(store.add(item, QByteArrayLiteral("x"))), KeychainStatus::notAvailable);
    EXPECT_EQ(await(store.update(item, QByteArrayLiteral("x"))), KeychainStatus::notAvailable);
    EXPECT_EQ(await(store.remove(item)), KeychainStatus::notAvailable);
}

} // namespace
