/*
 * Tests the small platform helpers one by one: waiting on coroutines, cancellable sleep, text cut
 * by visible characters, logging, bundle info, error texts, stored settings and reused buffers.
 * The tests share no fixture and can run in any order; those that touch files make a temporary
 * folder of their own. The settings tests often open a second SettingsUserDefaults on the same
 * path, so that what they check has been through the file and not only through memory.
 */
#include "platform/BlockingWait.h"
#include "platform/Error.h"
#include "platform/Sleep.h"
#include "platform/SpareBuffers.h"
#include "platform/SystemLog.h"
#include "platform/Text.h"
#include "platform/linux/JsonBundleInfo.h"
#include "platform/linux/SettingsUserDefaults.h"
#include "platform/testing/CapturingLog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace corvane;
using namespace std::chrono_literals;

TEST(BlockingWaitTest, ReturnsTheValueAndRethrowsTheException)
{
    auto value = []() -> QCoro::Task<int> {
        // The sleep makes the coroutine suspend, so blockingWait has to keep events running until
        // it resumes, and the exception below is thrown after a resume and not during the first
        // call.
        co_await sleepFor(1ms);
        co_return 7;
    };
    auto failing = []() -> QCoro::Task<int> {
        co_await sleepFor(1ms);
        throw std::runtime_error("boom");
    };
    EXPECT_EQ(blockingWait(value()), 7);
    EXPECT_THROW(blockingWait(failing()), std::runtime_error);
}

TEST(SleepTest, CancellingEndsTheSleepEarlyWithCancellationError)
{
    const CancellationToken token = CancellationToken::create();
    // The timer can fire only while blockingWait processes events, so the cancel arrives in the
    // middle of the sleep.
    QTimer::singleShot(10ms, [&token] { token.cancel(); });
    QElapsedTimer elapsed;
    elapsed.start();

    EXPECT_THROW(blockingWait(sleepFor(10s, token)), CancellationError);
    // Far below the ten seconds asked for: the wait ended on the cancel.
    EXPECT_LT(elapsed.elapsed(), 5000);
}

TEST(SleepTest, AnAlreadyCancelledTokenFailsAtOnceAndADefaultTokenNeverCancels)
{
    const CancellationToken cancelled = CancellationToken::create();
    cancelled.cancel();
    EXPECT_THROW(blockingWait(sleepFor(10s, cancelled)), CancellationError);

    // A token made without create() has nothing to cancel: cancel() leaves it unchanged, and the
    // sleep runs to its normal end.
    const CancellationToken never;
    never.cancel();
    EXPECT_FALSE(never.isCancelled());
    EXPECT_NO_THROW(blockingWait(sleepFor(1ms, never)));
}

TEST(TextTest, CountsAndCutsUserPerceivedCharacters)
{
    // Three emoji of 2 units each and two joiners of 1 unit make the 8 units that must count as
    // one character.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one emoji, 8 units
    const QString accented = QStringLiteral("e\u0301");
    EXPECT_EQ(text::graphemeCount(family), 1);
    EXPECT_EQ(text::graphemeCount(accented.repeated(3)), 3);
    EXPECT_EQ(text::graphemeCount(u""), 0);
    // Counts characters and not units: a prefix of 2 units would keep only the first emoji of the
    // family.
    EXPECT_EQ(text::graphemePrefix(family + QStringLiteral("ab"), 2), family + QStringLiteral("a"));
    EXPECT_EQ(text::graphemePrefix(accented.repeated(5), 2), accented.repeated(2));
    EXPECT_EQ(text::graphemePrefix(QStringLiteral("short"), 12), QStringLiteral("short"));
    // The no-break space and the line separator count as white space too, not just the ASCII
    // kinds.
    EXPECT_EQ(text::trimmed(QStringLiteral("\u00A0 \n text \t\u2028")), QStringLiteral("text"));
}

TEST(SystemLogTest, PrivateValuesNeverReachTheSink)
{
    // Must exist before the write, since it collects only the records logged while it is in scope.
    corvane::testing::ScopedLogCapture capture;
    const Logger logger(QStringLiteral("com.corvane.mac"), QStringLiteral("user-facing-errors"));

    logger.write(LogLevel::Error, LogMessage(QStringLiteral("Action failed: ")) << LogPrivate{QStringLiteral("secret")});

    const QList<LogRecord> records = capture->records();
    ASSERT_EQ(records.size(), 1);
    // The placeholder is already in the record the sink receives, so no sink has to do the hiding
    // itself.
    EXPECT_EQ(records[0].message, QStringLiteral("Action failed: <private>"));
    EXPECT_EQ(records[0].subsystem, QStringLiteral("com.corvane.mac"));
    EXPECT_EQ(records[0].category, QStringLiteral("user-facing-errors"));
    EXPECT_EQ(records[0].level, LogLevel::Error);
}

TEST(JsonBundleInfoTest, ReadsKeysAndTreatsABrokenFileAsEmpty)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("Info.json"));
    const QString broken = dir.filePath(QStringLiteral("Broken.json"));
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::WriteOnly));
    goodFile.write(R"({"APIBaseURL":"https://api.example.test","APNsEnvironment":3})");
    goodFile.close();
    QFile brokenFile(broken);
    ASSERT_TRUE(brokenFile.open(QIODevice::WriteOnly));
    brokenFile.write("{not json");
    brokenFile.close();

    const JsonBundleInfo info(good);
    EXPECT_EQ(info.value(QStringLiteral("APIBaseURL")), QJsonValue(QStringLiteral("https://api.example.test")));
    EXPECT_EQ(info.value(QStringLiteral("APNsEnvironment")), QJsonValue(3));
    // An absent key, a file that does not parse and a missing file all look the same to the
    // caller: no value and no exception.
    EXPECT_FALSE(info.value(QStringLiteral("SupabaseURL")));
    EXPECT_FALSE(JsonBundleInfo(broken).value(QStringLiteral("APIBaseURL")));
    EXPECT_FALSE(JsonBundleInfo(dir.filePath(QStringLiteral("missing.json"))).value(QStringLiteral("APIBaseURL")));
}

TEST(ErrorTest, DescribesOwnAndForeignExceptions)
{
    const NetworkError network(QNetworkReply::HostNotFoundError, QStringLiteral("Host api.test not found"));
    EXPECT_EQ(describeError(network), QStringLiteral("Host api.test not found"));
    EXPECT_STREQ(network.what(), "Host api.test not found");
    EXPECT_EQ(describeError(std::runtime_error("plain")), QStringLiteral("plain"));
    // This overload takes an exception_ptr, for code that holds an exception without knowing its
    // type.
    EXPECT_EQ(describeError(std::make_exception_ptr(CancellationError())),
              QStringLiteral("The operation was cancelled."));
}

namespace {
// Follows symbolic links and returns only the permission bits, without the file type. A missing
// path gives 0, which equals neither 0600 nor 0700.
mode_t modeOf(const QString &path)
{
    struct stat status{};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}
} // namespace

TEST(SettingsUserDefaultsTest, TheFileAndTheFolderItMakesAreTheUsersAlone)
{
    QTemporaryDir dir;
    // Neither config nor Corvane exists yet, so the store has to create the folder whose mode is
    // checked below.
    const QString folder = dir.filePath(QStringLiteral("config/Corvane"));
    const QString path = folder + QStringLiteral("/Corvane.conf");
    SettingsUserDefaults defaults(path);
    defaults.setValue(QStringLiteral("corvane.appearance"), QStringLiteral("dark"));

    // Checked while the store is still open, so the value must reach the disk during setValue and
    // not only on destruction.
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);
    // A file an older version left readable to others is made private too.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    SettingsUserDefaults reopened(path);
    reopened.setValue(QStringLiteral("corvane.appearance"), QStringLiteral("light"));
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(SettingsUserDefaults(path).string(QStringLiteral("corvane.appearance")), QStringLiteral("light"));
}

TEST(SettingsUserDefaultsTest, ASaveThatFailsIsReportedOnceWithItsReason)
{
    QTemporaryDir dir;
    // A folder where the file should be: no user, root included, can write it.
    const QString path = dir.filePath(QStringLiteral("Corvane.conf"));
    ASSERT_TRUE(QDir().mkpath(path));
    SettingsUserDefaults defaults(path);

    // Fails before a handler is set. Two more saves fail after it is set, yet the handler hears of
    // the trouble only once.
    defaults.setValue(QStringLiteral("corvane.appearance"), QStringLiteral("dark"));
    QStringList reasons;
    defaults.setSaveFailureHandler([&](const QString &reason) { reasons.append(reason); });
    defaults.setValue(QStringLiteral("corvane.contentZoom"), 1.1);
    defaults.remove(QStringLiteral("corvane.appearance"));

    ASSERT_EQ(reasons.size(), 1);
    EXPECT_EQ(reasons.first(), path + QStringLiteral(" is a folder."));
}

TEST(SettingsUserDefaultsTest, KeysHoldingSeparatorsRoundTripAndListWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Corvane.conf"));
    // QSettings takes a slash as a group separator. The key ending in a literal %2F guards against
    // escaping that turns slashes into %2F but leaves percent signs alone, as the name would then
    // come back with a slash.
    const QStringList keys = {
        QStringLiteral("corvane.cachedWorkspaces.user/one"),
        QStringLiteral("corvane.cachedWorkspaces.user\\two"),
        QStringLiteral("corvane.cachedWorkspaces.100%2F"),
        QStringLiteral("corvane.appearance"),
    };
    {
        // The block closes this store before the file is opened again. Each value is its own key's
        // text, so two keys mixed up would show.
        SettingsUserDefaults defaults(path);
        for (const QString &key : keys)
            defaults.setValue(key, key.toUtf8());
        defaults.setValue(QStringLiteral("corvane.flag"), true);
        defaults.setValue(QStringLiteral("corvane.name"), QStringLiteral("Acme"));
    }

    SettingsUserDefaults reopened(path);
    for (const QString &key : keys)
        EXPECT_EQ(reopened.data(key), key.toUtf8()) << key.toStdString();
    QStringList listed = reopened.keys();
    // Sorted on both sides because the order of keys() is not part of what is tested.
    listed.sort();
    QStringList expected = keys + QStringList{QStringLiteral("corvane.flag"), QStringLiteral("corvane.name")};
    expected.sort();
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(reopened.boolean(QStringLiteral("corvane.flag")), true);
    EXPECT_EQ(reopened.string(QStringLiteral("corvane.name")), QStringLiteral("Acme"));
    EXPECT_FALSE(reopened.string(QStringLiteral("corvane.missing")));

    // Removing one key leaves its neighbours, even where QSettings would see
    // a group.
    reopened.setValue(QStringLiteral("corvane.cachedWorkspaces.user"), QByteArray("plain"));
    // In QSettings, removing a key also removes everything below it as a group, which here would
    // take "user/one" along with "user".
    reopened.remove(QStringLiteral("corvane.cachedWorkspaces.user"));
    EXPECT_EQ(reopened.data(keys[0]), keys[0].toUtf8());
    EXPECT_FALSE(reopened.value(QStringLiteral("corvane.cachedWorkspaces.user")));
}

TEST(SpareBuffersTest, ALargeBufferGivenBackIsHandedOutAgainUnlessItIsShared)
{
    constexpr qsizetype large = 1 << 20;
    QByteArray first = spareBuffers::take(large);
    ASSERT_EQ(first.size(), large);
    // Kept only to compare addresses later, never to read through, because the buffer is given
    // away on the next line.
    const char *memory = first.constData();
    spareBuffers::giveBack(std::move(first));
    // A smaller request gets the kept buffer back, sized to the request.
    QByteArray again = spareBuffers::take(large / 2);
    // Compares the pointers and not the text. constData() matters here, as data() could detach and
    // move the bytes to new memory.
    EXPECT_EQ(again.constData(), memory);
    EXPECT_EQ(again.size(), large / 2);

    // Shared with someone else: theirs, never the pool's to hand out.
    QByteArray held = again;
    spareBuffers::giveBack(std::move(again));
    // held still refers to the same bytes, so handing that memory out again would let the next
    // user write over them.
    EXPECT_NE(spareBuffers::take(large).constData(), held.constData());
}
