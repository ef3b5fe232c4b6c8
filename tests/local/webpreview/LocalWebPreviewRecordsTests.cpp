/*
 * Pins down the value types of the web preview: phases, states, availability, process identities,
 * dependency records and the exit notification. The decoding tests feed tables of raw text or JSON
 * to a parser and expect either the full value or an absent one, so a damaged record can't pass
 * for a partly filled one. Accepted values then go back through the writer, which ties both
 * directions together. The file test adds the disk to that path, and the last test follows a
 * notification from a foreign thread through the event loop.
 */
#include "local/webpreview/LocalWebPreviewRecords.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace corvane {
namespace {

using namespace Qt::Literals::StringLiterals;

TEST(LocalWebPreviewPhaseTest, ReadsExactlyItsFiveRawValues)
{
    // An empty `phase` means the text must be rejected. `busy` counts only for accepted rows,
    // since the loop leaves a rejected one before looking at it.
    struct Case {
        const char *raw;
        std::optional<LocalWebPreviewPhase> phase;
        bool busy;
    };
    const Case cases[] = {
        {"idle", LocalWebPreviewPhase::idle, false},
        {"preparing", LocalWebPreviewPhase::preparing, true},
        {"starting", LocalWebPreviewPhase::starting, true},
        {"ready", LocalWebPreviewPhase::ready, true},
        {"failed", LocalWebPreviewPhase::failed, false},
        {"Ready", std::nullopt, false},
        {"IDLE", std::nullopt, false},
        {"", std::nullopt, false},
        {" ready", std::nullopt, false},
        {"stopped", std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.raw);
        const QString raw = QString::fromUtf8(c.raw);
        const std::optional<LocalWebPreviewPhase> phase = localWebPreviewPhaseFromRawValue(raw);
        EXPECT_EQ(phase, c.phase);
        // Without a phase there is nothing to turn back into text; going on would dereference an
        // empty optional.
        if (!phase)
            continue;
        EXPECT_EQ(rawValue(*phase), raw);
        EXPECT_EQ(isBusy(*phase), c.busy);
        // A phase has to hash like its raw text under the same seed, so changing the hash to use
        // the enum's number would fail here.
        EXPECT_EQ(qHash(*phase, 7), qHash(raw, 7));
    }
}

TEST(LocalWebPreviewStateTest, IdleIsSharedAndStatesDifferingOnlyInTheLogAreNotEqual)
{
    const LocalWebPreviewState &idle = LocalWebPreviewState::idle();
    // Addresses are compared, not values: `idle()` must hand out one shared object rather than an
    // equal one per call.
    EXPECT_EQ(&idle, &LocalWebPreviewState::idle());
    EXPECT_EQ(idle.phase, LocalWebPreviewPhase::idle);
    EXPECT_FALSE(idle.taskID || idle.message || idle.session || idle.logURL);

    const LocalWebPreviewState failed{
        .phase = LocalWebPreviewPhase::failed,
        .taskID = u"task-1"_s,
        .message = u"The Web Preview is not running."_s,
        .session = std::nullopt,
        .logURL = u"/logs/a.log"_s,
    };
    // Two variants of the same state, one with another log path and one with none, show that
    // equality takes `logURL` into account. The plain copy compared at the end rules out that a
    // state is simply unequal to everything.
    LocalWebPreviewState otherLog = failed;
    otherLog.logURL = u"/logs/b.log"_s;
    LocalWebPreviewState noLog = failed;
    noLog.logURL.reset();
    EXPECT_NE(failed, otherLog);
    EXPECT_NE(failed, noLog);
    EXPECT_EQ(failed, LocalWebPreviewState(failed));
}

TEST(LocalWebPreviewAvailabilityTest, ReadyHasNoReason)
{
    EXPECT_TRUE(LocalWebPreviewAvailability::ready().isReady());
    const auto unavailable = LocalWebPreviewAvailability::unavailable(u"No web project was changed."_s);
    EXPECT_FALSE(unavailable.isReady());
    EXPECT_EQ(unavailable.reason(), u"No web project was changed."_s);
    // Being unavailable is told apart from ready by comparison too, not just by `isReady()`.
    EXPECT_NE(unavailable, LocalWebPreviewAvailability::ready());
}

TEST(LocalPreviewProcessIdentityTest, DecodesOnlyWholeRecordsAndTreatsEverythingElseAsAbsent)
{
    const LocalPreviewProcessIdentity expected{
        .processIdentifier = 4242,
        .startTimeSeconds = 1'700'000'000,
        .startTimeMicroseconds = 123'456,
        .userIdentifier = 501,
    };
    struct Case {
        const char *name;
        QByteArray json;
        bool readable;
    };
    // The rejected objects differ from the whole record in a single field, so a failure points at
    // one check. The limits sit just past the type: 2147483648 is 2^31, one above the largest
    // signed 32-bit process id, and 4294967296 is 2^32, one above the largest unsigned user id.
    const Case cases[] = {
        {"whole", R"({"processIdentifier":4242,"startTimeSeconds":1700000000,"startTimeMicroseconds":123456,"userIdentifier":501})",
         true},
        {"unknown keys ignored",
         R"({"extra":null,"processIdentifier":4242,"startTimeSeconds":1700000000,"startTimeMicroseconds":123456,"userIdentifier":501,"more":[1]})",
         true},
        {"null in a required field",
         R"({"processIdentifier":null,"startTimeSeconds":1700000000,"startTimeMicroseconds":123456,"userIdentifier":501})",
         false},
        {"missing key", R"({"processIdentifier":4242,"startTimeSeconds":1700000000,"userIdentifier":501})", false},
        {"text for a number",
         R"({"processIdentifier":"4242","startTimeSeconds":1700000000,"startTimeMicroseconds":123456,"userIdentifier":501})",
         false},
        {"Boolean for a number",
         R"({"processIdentifier":4242,"startTimeSeconds":true,"startTimeMicroseconds":123456,"userIdentifier":501})",
         false},
        {"fraction",
         R"({"processIdentifier":4242.5,"startTimeSeconds":1700000000,"startTimeMicroseconds":123456,"userIdentifier":501})",
         false},
        {"process id beyond 32 bits",
         R"({"processIdentifier":2147483648,"startTimeSeconds":1700000000,"startTimeMicroseconds":123456,"userIdentifier":501})",
         false},
        {"negative user id",
         R"({"processIdentifier":4242,"startTimeSeconds":1700000000,"startTimeMicroseconds":123456,"userIdentifier":-1})",
         false},
        {"user id beyond 32 bits",
         R"({"processIdentifier":4242,"startTimeSeconds":1700000000,"startTimeMicroseconds":123456,"userIdentifier":4294967296})",
         false},
        {"array", R"([4242,1700000000,123456,501])", false},
        {"truncated", R"({"processIdentifier":4242,"startTimeSe)", false},
        {"empty", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<LocalPreviewProcessIdentity> identity = LocalPreviewProcessIdentity::fromJSON(c.json);
        if (c.readable)
            EXPECT_EQ(identity, expected);
        else
            EXPECT_FALSE(identity.has_value());
    }
}

TEST(LocalPreviewProcessIdentityTest, KeepsEveryFieldExactlyThroughJSON)
{
    // 2^53 + 1 has no exact double: an integer must not travel as one.
    const LocalPreviewProcessIdentity identity{
        .processIdentifier = -2147483647 - 1,
        .startTimeSeconds = 9'007'199'254'740'993,
        .startTimeMicroseconds = 999'999,
        .userIdentifier = 4'294'967'295U,
    };
    // The other fields sit at the edges of their types: the process id is the lowest signed 32-bit
    // value, spelled as a subtraction because 2147483648 doesn't fit an `int` before the sign is
    // applied, and the user id is the highest unsigned one. Both the byte form and the JSON object
    // form must bring them back.
    EXPECT_EQ(LocalPreviewProcessIdentity::fromJSON(identity.toJSON()), identity);
    EXPECT_EQ(LocalPreviewProcessIdentity::fromJSONValue(identity.toJSONObject()), identity);
    // The written form stays on a single line.
    EXPECT_FALSE(identity.toJSON().contains('\n'));
}

TEST(PreviewDependencyStateTest, DecodesOnlyWholeRecords)
{
    struct Case {
        const char *name;
        QByteArray json;
        std::optional<PreviewDependencyState> state;
    };
    // One manifest key climbs out of the package root, so keys must survive as plain text, with
    // their dots and slashes neither resolved nor cleaned up.
    const PreviewDependencyState web{
        .packageRoot = u"apps/web"_s,
        .manifests = {{u"package.json"_s, u"e30="_s}, {u"../../yarn.lock"_s, u"eWFybg=="_s}},
    };
    // Empty and null are different things here: an empty package root or an empty manifest map is
    // a whole record, while null in either place makes it absent. The expected `QString()` still
    // equals the decoded empty text because Qt compares null and empty strings as equal.
    const Case cases[] = {
        {"whole", R"({"packageRoot":"apps/web","manifests":{"package.json":"e30=","../../yarn.lock":"eWFybg=="}})", web},
        {"checkout itself, no manifests", R"({"packageRoot":"","manifests":{},"other":1})",
         PreviewDependencyState{.packageRoot = QString(), .manifests = {}}},
        {"null package root", R"({"packageRoot":null,"manifests":{}})", std::nullopt},
        {"null manifests", R"({"packageRoot":"","manifests":null})", std::nullopt},
        {"null fingerprint", R"({"packageRoot":"","manifests":{"package.json":null}})", std::nullopt},
        {"number fingerprint", R"({"packageRoot":"","manifests":{"package.json":3}})", std::nullopt},
        {"manifests as a list", R"({"packageRoot":"","manifests":["package.json"]})", std::nullopt},
        {"missing manifests", R"({"packageRoot":""})", std::nullopt},
        {"not JSON", "packageRoot=apps/web", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PreviewDependencyState::fromJSON(c.json), c.state);
    }
    EXPECT_EQ(PreviewDependencyState::fromJSON(web.toJSON()), web);
}

TEST(PreviewDependencyStateTest, AFileThatIsMissingOrDamagedReadsAsAbsent)
{
    // A fresh folder for this test, so the first read finds no file at all.
    QTemporaryDir checkout(testing::TestEnvironment::temporaryPath() + u"/checkout-XXXXXX"_s);
    ASSERT_TRUE(checkout.isValid());
    const QString path = QDir(checkout.path()).filePath(PreviewDependencyState::fileName.toString());
    EXPECT_FALSE(PreviewDependencyState::read(path));

    const PreviewDependencyState state{.packageRoot = QString(), .manifests = {{u"package.json"_s, u"e30="_s}}};
    ASSERT_TRUE(state.write(path));
    EXPECT_EQ(PreviewDependencyState::read(path), state);

    // The replacement is well-formed JSON with a null fingerprint, so `read` has to apply the same
    // field checks as `fromJSON` and not stop at the syntax.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(R"({"packageRoot":"","manifests":{"package.json":null}})");
    file.close();
    EXPECT_FALSE(PreviewDependencyState::read(path));

    // A folder in the file's place cannot be read, nor written over.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir(checkout.path()).mkdir(PreviewDependencyState::fileName.toString()));
    EXPECT_FALSE(PreviewDependencyState::read(path));
    EXPECT_FALSE(state.write(path));
}

TEST(LocalWebPreviewNotificationsTest, AnExitPostedOnAnotherThreadArrivesOnTheMainThreadWithTheTask)
{
    LocalWebPreviewNotifications center;
    // Doubles as the arrival flag: it stays null until the handler has run. A plain pointer
    // suffices because the handler is expected on this same thread, inside the wait below.
    QThread *receivedOn = nullptr;
    QVariantMap received;
    QObject observer;
    QObject::connect(&center, &LocalWebPreviewNotifications::localWebPreviewDidExit, &observer,
                     [&](const QVariantMap &userInfo) {
                         receivedOn = QThread::currentThread();
                         received = userInfo;
                     });

    std::thread poster([&] { center.postDidExit(u"task-9"_s); });
    poster.join();
    // The posting thread has finished, yet nothing may have arrived: delivery needs this thread's
    // event loop, which hasn't run since. A handler called directly by the poster would already
    // have set the pointer.
    EXPECT_EQ(receivedOn, nullptr);
    // Runs the event loop so that the queued call can be delivered, for at most two seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return receivedOn != nullptr; }, 2000));

    EXPECT_EQ(receivedOn, QThread::currentThread());
    EXPECT_EQ(received, (QVariantMap{{u"taskID"_s, u"task-9"_s}}));
    EXPECT_EQ(LocalWebPreviewNotifications::didExitName, u"corvane.localWebPreviewDidExit");
    EXPECT_EQ(&LocalWebPreviewNotifications::defaultCenter(), &LocalWebPreviewNotifications::defaultCenter());
}

} // namespace
} // namespace corvane
