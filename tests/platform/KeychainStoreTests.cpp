/*
 * Checks how QtKeychainStore turns keychain answers into KeychainStatus values in three settings:
 * a working Secret Service, a bus that is missing or stays silent, and a private bus whose Secret
 * Service takes calls without answering. The fixture's tests work on the machine's real service,
 * so they skip where it cannot be used and remove the items they add. The last setting needs a
 * child process, because the bus address must be in place before the keychain library first
 * connects. Store calls are asynchronous, and await runs each one to its result.
 */
#include "platform/linux/QtKeychainStore.h"
#include "support/Await.h"
#include "support/KeychainTesting.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdlib>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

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
        // A skip raised in SetUp keeps the test body from running, so no test below has to ask
        // again.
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
    // Counts in the service itself, past the store: an update of a missing item must fail without
    // quietly creating it.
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
    // The length is given because the first byte is NUL, which would end a plain C string at once.
    // 3 bytes, 7 of JSON, the newline and \x80 make 12.
    const QByteArray bytes("\x00\xff\xfe{\"a\":1}\n\x80", 12);

    ASSERT_EQ(await(store.add(item, bytes)), KeychainStatus::success);

    EXPECT_EQ(await(store.read(item)).data, bytes);
    await(store.remove(item));
}

TEST_F(SecretServiceKeychainStoreTest, TellsItemsApartByService)
{
    const KeychainItem current = uniqueItem();
    // Same account as the other item, so a lookup that went by account alone would find "old"
    // under both.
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

TEST(KeychainStoreWithoutService, ABusThatNeverAnswersFailsAsUnreachableWithoutHoldingUpTheCaller)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Takes connections and never says a word.
    QLocalServer silentBus;
    // Nothing here accepts or answers, yet the connect can succeed, so only the 100ms limit given
    // to the store can end the read.
    ASSERT_TRUE(silentBus.listen(folder.filePath(QStringLiteral("bus"))));
    QtKeychainStore store(QStringLiteral("unix:path=") + silentBus.fullServerName(), 100ms);

    auto read = store.read(uniqueItem());

    // The caller's thread is free while the bus is asked.
    EXPECT_FALSE(read.isReady());
    EXPECT_EQ(await(std::move(read)).status, KeychainStatus::notAvailable);
}

// Swallows every call: a Secret Service that has stopped answering.
class SilentObject final : public QDBusVirtualObject {
public:
    QString introspect(const QString &) const override { return {}; }
    // Returning true tells QtDBus that the call was dealt with. On false it would send an error
    // reply, and the caller would have its answer.
    bool handleMessage(const QDBusMessage &, const QDBusConnection &) override { return true; }
};

// Runs in a process of its own (the keychain library keeps its bus for the
// whole process): a private bus whose Secret Service never answers. Exits 0
// when the read failed as unreachable.
[[noreturn]] void readFromASecretServiceThatNeverAnswers()
{
    // QtKeychain chooses its backend by the desktop it detects. With these cleared, a KDE session
    // cannot lead it to KWallet, past the silent service.
    for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "KDE_SESSION_VERSION"})
        qunsetenv(name);
    QProcess daemon;
    daemon.start(QStringLiteral("/usr/bin/dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                  QStringLiteral("--print-address=1")});
    if (!daemon.waitForStarted() || !daemon.waitForReadyRead(10000))
        std::_Exit(2);
    const QByteArray address = daemon.readLine().trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    // Exit codes: 0 for the expected status, 1 for another one, 2 when the daemon gave no address,
    // 3 when the silent service could not be registered.
    int status = 3;
    {
        // A named connection beside the library's own, to the same daemon. The inner block drops
        // it and the store before the daemon is killed.
        QDBusConnection service = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("silent"));
        SilentObject silent;
        if (service.registerService(QStringLiteral("org.freedesktop.secrets"))
            && service.registerVirtualObject(QStringLiteral("/"), &silent, QDBusConnection::SubPath)) {
            QtKeychainStore store({}, 300ms);
            status = await(store.read(uniqueItem())).status == KeychainStatus::notAvailable ? 0 : 1;
        }
    }
    daemon.kill();
    daemon.waitForFinished();
    std::_Exit(status);
}

TEST(KeychainStoreTimeLimit, AKeychainCallThatGetsNoAnswerFailsAsUnreachableAtTheLimit)
{
    // The threadsafe style starts the test program anew for the child instead of only forking, so
    // the child does not inherit a bus connection that earlier tests made the keychain library
    // keep.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(readFromASecretServiceThatNeverAnswers(), ::testing::ExitedWithCode(0), "");
}

} // namespace
