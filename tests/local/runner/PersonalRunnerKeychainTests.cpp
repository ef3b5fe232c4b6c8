/*
 * Checks how the runner's credentials are written to, looked up in and removed from a keychain,
 * and which service error each refusal becomes. The first groups drive PersonalRunnerKeychain over
 * an in-memory store that the fixture shares with it, so a test can plant items, script refusals
 * and count calls. The last group talks to a real Secret Service and uses the secret-tool program
 * as a second client, because the item must also be found by a program that knows only its
 * attributes. Those tests are skipped where secretServiceSkipReason() gives a reason, and on
 * teardown they clear the accounts they noted.
 */
#include "local/runner/PersonalRunnerKeychain.h"
#include "local/runner/PersonalRunnerServiceError.h"
#include "platform/linux/QtKeychainStore.h"
#include "platform/testing/InMemoryKeychainStore.h"
#include "support/Await.h"
#include "support/KeychainTesting.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;

namespace {

using Call = InMemoryKeychainStore::Call;
using ErrorCase = PersonalRunnerServiceError::Case;

// The service and the account together name an item, so the same account under another service is
// a different one.
KeychainItem runnerItem(const QString &account)
{
    return KeychainItem{.service = PersonalRunnerKeychain::service, .account = account};
}

// googletest builds a new fixture for each test, so items, scripted failures and call counts do
// not carry over from one test to the next.
class PersonalRunnerKeychainTest : public ::testing::Test {
protected:
    std::shared_ptr<InMemoryKeychainStore> store = std::make_shared<InMemoryKeychainStore>();
    // Initialised from `store`, so it must stay declared below it: members are built in the order
    // of their declaration.
    PersonalRunnerKeychain keychain{store};
};

// --- Writing ---------------------------------------------------------------

TEST_F(PersonalRunnerKeychainTest, SavingTheRegistrationAgainReplacesTheOneItem)
{
    // The two saves differ in runner, secret and workspace, so whatever is left over from the
    // first shows up in the checks below.
    await(keychain.saveRegistration(QStringLiteral("runner-1"), QStringLiteral("secret-1"),
                                    QStringLiteral("https://api.example.test/"), QStringLiteral("workspace-1")));
    await(keychain.saveRegistration(QStringLiteral("runner-2"), QStringLiteral("secret-2"),
                                    QStringLiteral("https://api.example.test/"), QStringLiteral("workspace-2")));

    // Compares the whole list, so an item added beside the first one fails here even if the
    // registration itself reads correctly.
    EXPECT_EQ(store->items(), QList<KeychainItem>{runnerItem(PersonalRunnerKeychain::registrationAccount)});
    // With no item stored, value_or() gives empty bytes, which parse to an empty object: the
    // checks below then fail instead of reading an empty optional.
    const QJsonObject record =
        QJsonDocument::fromJson(store->value(runnerItem(PersonalRunnerKeychain::registrationAccount)).value_or(QByteArray()))
            .object();
    EXPECT_EQ(record.value(u"runnerId").toString(), QStringLiteral("runner-2"));
    EXPECT_EQ(record.value(u"credential").toString(), QStringLiteral("secret-2"));
}

TEST_F(PersonalRunnerKeychainTest, RegistrationIsCompactJSONWithExactlyTheFourMembers)
{
    // The credential holds a colon, a letter outside ASCII and a double quote, so it comes back
    // unchanged only if it is encoded as JSON and not pasted between quotes.
    await(keychain.saveRegistration(QStringLiteral("runner-7"), QStringLiteral("c:r\u00e9d\"ential"),
                                    QStringLiteral("https://api.example.test/base/"), QStringLiteral("ws-9")));

    const QByteArray stored = store->value(runnerItem(PersonalRunnerKeychain::registrationAccount)).value_or(QByteArray());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(stored, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << stored.toStdString();
    // Comparing whole objects also rules out a fifth member. The order of the members plays no
    // part, since QJsonObject looks them up by key.
    EXPECT_EQ(document.object(), (QJsonObject{{QStringLiteral("runnerId"), QStringLiteral("runner-7")},
                                              {QStringLiteral("credential"), QStringLiteral("c:r\u00e9d\"ential")},
                                              {QStringLiteral("baseUrl"), QStringLiteral("https://api.example.test/base/")},
                                              {QStringLiteral("workspaceId"), QStringLiteral("ws-9")}}));
    // Compact: no blank or line break outside the strings.
    EXPECT_EQ(stored, document.toJson(QJsonDocument::Compact));
    // A line break inside a value would be written as the two characters \n, so a raw one could
    // only come from indented output.
    EXPECT_FALSE(stored.contains('\n'));
}

// Quotes, backslashes and line breaks are no concern of a store that takes
// the bytes as they are: they come back byte for byte.
TEST_F(PersonalRunnerKeychainTest, WritesAValueByteForByte)
{
    const QByteArray value("say \"hi\"\\n\\\\\r\n\ttail\x00\xff", 25);

    await(keychain.writePassword(QStringLiteral("some-account"), value));

    EXPECT_EQ(store->value(runnerItem(QStringLiteral("some-account"))), value);
}

TEST_F(PersonalRunnerKeychainTest, AddsOnceWhenAnotherWriterAddedTheItemFirst)
{
    // The update finds nothing, then the add meets the item that another
    // writer just made: the value is written over it.
    store->setValue(runnerItem(QStringLiteral("raced")), QByteArrayLiteral("theirs"));
    // The item is already there, so this one scripted status plays the moment before the other
    // writer's add. The count of 1 leaves the second update to the store itself.
    store->failCalls(Call::update, KeychainStatus::itemNotFound, std::nullopt, 1);

    await(keychain.writePassword(QStringLiteral("raced"), QByteArrayLiteral("ours")));

    EXPECT_EQ(store->value(runnerItem(QStringLiteral("raced"))), QByteArrayLiteral("ours"));
    // The path is update (not found), add (duplicate), update (written), hence two updates around
    // a single add.
    EXPECT_EQ(store->callCount(Call::update), 2);
    EXPECT_EQ(store->callCount(Call::add), 1);
}

// One refusal: the keychain call that fails and the status it fails with. The name becomes the end
// of the test's name, so it must be unique and made of letters and digits.
struct WriteFailure {
    const char *name;
    Call call;
    KeychainStatus status;
};

// googletest finds this function through the namespace of its argument, so it must stay in the
// same namespace as the struct. Without it a failing row is printed as raw bytes.
void PrintTo(const WriteFailure &row, std::ostream *out)
{
    *out << row.name;
}

class PersonalRunnerKeychainWriteFailureTest : public PersonalRunnerKeychainTest,
                                               public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(PersonalRunnerKeychainWriteFailureTest, ThrowsKeychainWriteFailed)
{
    // The store starts empty, so in the rows that refuse the add the update finds nothing by
    // itself and the add is reached.
    store->failCalls(GetParam().call, GetParam().status);

    const auto error = failureOf<PersonalRunnerServiceError>(keychain.saveRegistration(
        QStringLiteral("runner"), QStringLiteral("secret"), QStringLiteral("https://x.test/"), QStringLiteral("ws")));

    // Must stay an ASSERT: the lines below dereference the error, which is empty if the save
    // succeeded.
    ASSERT_TRUE(error);
    // The four statuses end in one case and one text, so a caller cannot tell from these why the
    // keychain refused.
    EXPECT_EQ(error->errorCase(), ErrorCase::keychainWriteFailed);
    EXPECT_EQ(error->errorDescription(), QStringLiteral("The runner credential could not be saved in Keychain."));
    // In the UpdateRefused row this also shows that a refused update is not followed by an add,
    // which would have succeeded and left an item.
    EXPECT_TRUE(store->items().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    PersonalRunnerKeychain, PersonalRunnerKeychainWriteFailureTest,
    ::testing::Values(WriteFailure{"UpdateRefused", Call::update, KeychainStatus::interactionNotAllowed},
                      WriteFailure{"AddRefused", Call::add, KeychainStatus::userCanceled},
                      WriteFailure{"NoKeychainService", Call::add, KeychainStatus::notAvailable},
                      // A duplicate on every add means the item keeps vanishing: no loop.
                      WriteFailure{"AlwaysDuplicate", Call::add, KeychainStatus::duplicateItem}),
    [](const auto &info) { return std::string(info.param.name); });

// --- Testing and deleting --------------------------------------------------

TEST_F(PersonalRunnerKeychainTest, TellsWhetherAnItemExists)
{
    store->setValue(runnerItem(PersonalRunnerKeychain::chatGPTAccount), QByteArrayLiteral("token"));
    // The same account under another service is not the runner's.
    store->setValue(KeychainItem{.service = QStringLiteral("com.corvane.other"),
                                 .account = PersonalRunnerKeychain::registrationAccount},
                    QByteArrayLiteral("x"));

    EXPECT_TRUE(await(keychain.hasItem(PersonalRunnerKeychain::chatGPTAccount)));
    // The account exists, but under the other service, so a lookup by account alone would wrongly
    // answer true here.
    EXPECT_FALSE(await(keychain.hasItem(PersonalRunnerKeychain::registrationAccount)));
}

TEST_F(PersonalRunnerKeychainTest, DeletesAnItemAndCountsAMissingOneAsDeleted)
{
    store->setValue(runnerItem(PersonalRunnerKeychain::chatGPTAccount), QByteArrayLiteral("token"));

    await(keychain.deleteItem(PersonalRunnerKeychain::chatGPTAccount));
    // Nothing was stored under this account. If a missing item counted as an error, the await
    // would throw and end the test.
    await(keychain.deleteItem(PersonalRunnerKeychain::hostIdentityAccount));

    EXPECT_TRUE(store->items().isEmpty());
    EXPECT_FALSE(await(keychain.hasItem(PersonalRunnerKeychain::chatGPTAccount)));
}

// A status that means neither success nor "no such item". The caller must see it as an error, or a
// locked keychain would look like an empty one.
struct OtherStatus {
    const char *name;
    KeychainStatus status;
};

void PrintTo(const OtherStatus &row, std::ostream *out)
{
    *out << row.name;
}

class PersonalRunnerKeychainStatusTest : public PersonalRunnerKeychainTest,
                                         public ::testing::WithParamInterface<OtherStatus> {};

TEST_P(PersonalRunnerKeychainStatusTest, ReadAndDeleteFailuresAreTheirOwnErrors)
{
    // The item is really there, so the failures below come from the scripted status and not from
    // an empty store.
    store->setValue(runnerItem(PersonalRunnerKeychain::chatGPTAccount), QByteArrayLiteral("token"));
    store->failCalls(Call::read, GetParam().status);
    store->failCalls(Call::remove, GetParam().status);

    // hasItem() must throw here: answering false would tell the caller that no credential is
    // stored, although the store only refused to say.
    const auto readError = failureOf<PersonalRunnerServiceError>(keychain.hasItem(PersonalRunnerKeychain::chatGPTAccount));
    const auto deleteError =
        failureOf<PersonalRunnerServiceError>(keychain.deleteItem(PersonalRunnerKeychain::chatGPTAccount));

    ASSERT_TRUE(readError);
    EXPECT_EQ(readError->errorCase(), ErrorCase::keychainReadFailed);
    EXPECT_EQ(readError->errorDescription(), QStringLiteral("The runner credential could not be read from Keychain."));
    // Deleting has a case and a text of its own, so a failed removal is not reported as a failed
    // read although both met the same status.
    ASSERT_TRUE(deleteError);
    EXPECT_EQ(deleteError->errorCase(), ErrorCase::keychainDeleteFailed);
    EXPECT_EQ(deleteError->errorDescription(),
              QStringLiteral("The local runner credentials could not be removed from Keychain."));
}

INSTANTIATE_TEST_SUITE_P(
    PersonalRunnerKeychain, PersonalRunnerKeychainStatusTest,
    ::testing::Values(OtherStatus{"Locked", KeychainStatus::interactionNotAllowed},
                      OtherStatus{"RefusedByTheUser", KeychainStatus::userCanceled},
                      OtherStatus{"NoKeychainService", KeychainStatus::notAvailable},
                      OtherStatus{"InternalFailure", KeychainStatus::internalComponent}),
    [](const auto &info) { return std::string(info.param.name); });

// --- A real Secret Service -------------------------------------------------

// What the runner finds: secret-tool looks an item up by the attributes
// alone, as any other Secret Service client does.
struct SecretTool {
    // Stays -1 unless the program ended normally, so a check for 0 fails after a crash, a timeout
    // or a failed start.
    int exitCode = -1;
    QByteArray output;
};

// Runs secret-tool to its end and collects what it prints. It waits at most 10 seconds for the
// start and 30 for the end. A timeout is recorded with ADD_FAILURE, which does not stop the test,
// so the caller gets an exit code of -1 and must check it.
SecretTool secretTool(const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/secret-tool"), arguments);
    SecretTool result;
    if (!process.waitForStarted(10'000)) {
        ADD_FAILURE() << "secret-tool did not start: " << process.errorString().toStdString();
        return result;
    }
    process.write(input);
    // The "store" command reads the secret from its standard input up to the end of the stream, so
    // it would keep waiting if the channel stayed open.
    process.closeWriteChannel();
    if (!process.waitForFinished(30'000)) {
        ADD_FAILURE() << "secret-tool did not end";
        process.kill();
        // Waits for the killed process to be gone before `process` is destroyed.
        process.waitForFinished();
        return result;
    }
    // exitCode() means something only after a normal exit, so a crash is turned into -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = process.readAllStandardOutput();
    return result;
}

class PersonalRunnerSecretServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp() leaves out the test's body but still runs TearDown(). By then
        // `accounts` is empty, so secret-tool is not started.
        if (const std::optional<QString> reason = secretServiceSkipReason())
            GTEST_SKIP() << reason->toStdString();
    }

    // Also runs after a failed ASSERT, so a test that stops halfway does not leave its items
    // behind. The exit codes are ignored because a test may have deleted its item already.
    void TearDown() override
    {
        // secret-tool also clears items that QtKeychain does not see.
        for (const QString &account : std::as_const(accounts))
            secretTool({QStringLiteral("clear"), QStringLiteral("server"), PersonalRunnerKeychain::service,
                        QStringLiteral("user"), account});
    }

    // An account of this test only, so that parallel test programs never meet.
    QString uniqueAccount()
    {
        // Noted before the caller can use it, so the item is cleared even if the test stops right
        // after storing it.
        accounts.append(QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        return accounts.constLast();
    }

    // The accounts that TearDown() clears. A test that writes under an account not made by
    // uniqueAccount() has to append it here itself.
    QStringList accounts;
    std::shared_ptr<QtKeychainStore> store = std::make_shared<QtKeychainStore>();
    PersonalRunnerKeychain keychain{store};
};

TEST_F(PersonalRunnerSecretServiceTest, SavesTestsAndDeletesTheRegistration)
{
    // This account has a fixed name and does not come from uniqueAccount(), so it is noted by
    // hand.
    accounts.append(PersonalRunnerKeychain::registrationAccount);
    const QByteArray expected = PersonalRunnerKeychain::registrationJSON(
        QStringLiteral("runner-1"), QStringLiteral("secret-1"), QStringLiteral("http://127.0.0.1:1/"),
        QStringLiteral("ws-1"));

    // An older registration goes in first. If the second save added instead of replacing, the
    // count below would be 2.
    await(keychain.saveRegistration(QStringLiteral("runner-0"), QStringLiteral("secret-0"),
                                    QStringLiteral("http://127.0.0.1:1/"), QStringLiteral("ws-0")));
    await(keychain.saveRegistration(QStringLiteral("runner-1"), QStringLiteral("secret-1"),
                                    QStringLiteral("http://127.0.0.1:1/"), QStringLiteral("ws-1")));

    EXPECT_TRUE(await(keychain.hasItem(PersonalRunnerKeychain::registrationAccount)));
    EXPECT_EQ(secretServiceItemCount(PersonalRunnerKeychain::service, PersonalRunnerKeychain::registrationAccount), 1);
    // The runner finds it by "server" and "user" and reads the base64 text
    // of the JSON.
    const SecretTool lookup =
        secretTool({QStringLiteral("lookup"), QStringLiteral("server"), PersonalRunnerKeychain::service,
                    QStringLiteral("user"), PersonalRunnerKeychain::registrationAccount});
    EXPECT_EQ(lookup.exitCode, 0);
    // trimmed() drops a line break around the printed text before decoding. What is left must give
    // the JSON byte for byte, and of the second save, not of "runner-0".
    EXPECT_EQ(QByteArray::fromBase64(lookup.output.trimmed()), expected);

    await(keychain.deleteItem(PersonalRunnerKeychain::registrationAccount));
    EXPECT_FALSE(await(keychain.hasItem(PersonalRunnerKeychain::registrationAccount)));
    EXPECT_EQ(secretServiceItemCount(PersonalRunnerKeychain::service, PersonalRunnerKeychain::registrationAccount), 0);
    // The item is gone by now, so this shows that the real store, too, accepts deleting a missing
    // item.
    await(keychain.deleteItem(PersonalRunnerKeychain::registrationAccount));
}

struct RunnerStoredItem {
    const char *name;
    // Appended to the "store" command as it is; an empty list stores the item without a "type"
    // attribute.
    QStringList typeAttribute; // after "server" and "user"
    bool found;
};

void PrintTo(const RunnerStoredItem &row, std::ostream *out)
{
    *out << row.name;
}

class PersonalRunnerStoredItemTest : public PersonalRunnerSecretServiceTest,
                                     public ::testing::WithParamInterface<RunnerStoredItem> {};

// QtKeychain finds an item by "server" and "user" whatever its label or
// schema, but takes only one with a "type" it knows; the runner's items must
// carry one, or the app neither sees nor deletes them.
TEST_P(PersonalRunnerStoredItemTest, FindsAndDeletesAnItemTheRunnerStoredWithSecretTool)
{
    const QString account = uniqueAccount();
    // Makes sure the later answer is due to what secret-tool stores and not to an item that was
    // there before.
    EXPECT_FALSE(await(keychain.hasItem(account)));

    const SecretTool stored =
        secretTool(QStringList{QStringLiteral("store"), QStringLiteral("--label=Corvane Personal Runner"),
                               QStringLiteral("server"), PersonalRunnerKeychain::service, QStringLiteral("user"),
                               account}
                       + GetParam().typeAttribute,
                   QByteArrayLiteral("eyJhY2Nlc3MiOiJ0b2tlbiJ9"));
    ASSERT_EQ(stored.exitCode, 0);

    EXPECT_EQ(await(keychain.hasItem(account)), GetParam().found);
    await(keychain.deleteItem(account));
    // An item the app finds is deleted, which leaves 0. One it does not find counts as already
    // deleted: deleteItem() succeeds, yet 1 item stays, which TearDown() clears through
    // secret-tool.
    EXPECT_EQ(secretServiceItemCount(PersonalRunnerKeychain::service, account), GetParam().found ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    PersonalRunnerKeychain, PersonalRunnerStoredItemTest,
    ::testing::Values(RunnerStoredItem{"PlainText", {QStringLiteral("type"), QStringLiteral("plaintext")}, true},
                      RunnerStoredItem{"Base64", {QStringLiteral("type"), QStringLiteral("base64")}, true},
                      RunnerStoredItem{"WithoutType", {}, false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
