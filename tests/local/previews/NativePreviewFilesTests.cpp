/*
 * Checks the file side of native previews: how folder names are built from a request, how logs,
 * process ids and simulator markers are written and read back, and what the cleanup calls delete
 * or spare. The tests call static service functions on real folders, mostly a fresh temporary one
 * each, and compare the exact bytes or the full listing left behind. Small helpers build requests,
 * list a folder and turn a thrown error into text. The naming and stale-cleanup tests instead work
 * under the application support path, which follows the data home variable.
 */
#include "local/common/PreviewPathComponent.h"
#include "local/git/LocalPullRequestCheckoutService.h"
#include "records/NativePreviewError.h"
#include "local/previews/NativePreviewService.h"
#include "platform/FileSystemError.h"
#include "support/Files.h"
#include "support/Printers.h"
#include "support/ScopedVariable.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <stdexcept>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

using Service = NativePreviewService;

// Every entry below the folder, hidden ones included, relative and sorted.
QStringList entriesBelow(const QString &folder)
{
    QStringList entries;
    // Without the Hidden flag a leftover dot file would go unnoticed, and a cleanup test could
    // pass wrongly. Links are listed but not entered, because FollowSymlinks is not set.
    QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext())
        entries.append(QDir(folder).relativeFilePath(walk.next()));
    // QDirIterator promises no order, so the sort is what lets callers compare with a fixed list.
    entries.sort();
    return entries;
}

NativePreviewRequest request(const QString &repositoryID, const QString &taskID, qint64 number, bool branchOnly)
{
    NativePreviewRequest request;
    request.repositoryID = repositoryID;
    request.taskID = taskID;
    request.pullRequestNumber = number;
    request.branchOnly = branchOnly;
    return request;
}

// Runs the body and turns its outcome into text, so one string comparison checks both the error
// kind and the message. Another kind of NativePreviewError and a normal return each give their own
// text. Exceptions of other types pass through and fail the test.
std::string unavailableReason(const std::function<void()> &body)
{
    try {
        body();
    } catch (const NativePreviewError &error) {
        if (error.kind() == NativePreviewError::Kind::unavailable)
            return error.message().toStdString();
        return "another case: " + error.errorDescription().toStdString();
    }
    return "no error";
}

bool isValidUTF8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    (void)decoder.decode(bytes);
    return !decoder.hasError();
}

// The size matters: 3 bytes for each ellipsis, 35 for the text with its spaces and 1 for the
// newline make 42, which the log-cutting test subtracts from its limit. The space after the first
// ellipsis also ends the hex escape, as an "e" directly after \xA6 would be read as another hex
// digit.
const QByteArray omittedLine = "\xE2\x80\xA6 earlier validation output omitted \xE2\x80\xA6\n";

} // namespace

TEST(PreviewPathComponentTest, MakesOneSafeFolderName)
{
    // The rows pin the order of the steps. Each character that is not a letter, number or
    // underscore becomes one dash, so "a//b" keeps two dashes and an emoji, though two UTF-16
    // units, gives one. Dashes and underscores are then trimmed from the ends, and only after that
    // is the name cut to 80: two dashes plus 90 b's still give 80 b's, while 79 a's plus " b" end
    // in a dash. Nothing left gives "preview".
    const struct {
        QString text;
        QString name;
    } cases[] = {
        {u"acme/web-app"_s, u"acme-web-app"_s},
        {u"  --Task 42__ "_s, u"Task-42"_s},
        {u"ÄÖ/ü"_s, u"ÄÖ-ü"_s},
        {u"e\u0301t\u00e9"_s, u"e\u0301t\u00e9"_s}, // a combining accent stays with its letter
        {u"日本語_タスク"_s, u"日本語_タスク"_s},
        {u"٣٤ ⅻ"_s, u"٣٤-ⅻ"_s},
        {u"a😀b.c:d"_s, u"a-b-c-d"_s},
        {u"a//b"_s, u"a--b"_s},
        {u"../../etc"_s, u"etc"_s},
        {u"////"_s, u"preview"_s},
        {QString(), u"preview"_s},
        {u"_-_"_s, u"preview"_s},
        {QString(100, u'a'), QString(80, u'a')},
        {QString(79, u'a') + u" b"_s, QString(79, u'a') + u'-'},
        {u"--"_s + QString(90, u'b'), QString(80, u'b')},
    };
    for (const auto &row : cases)
        EXPECT_EQ(sanitizedPreviewPathComponent(row.text), row.name) << row.text.toStdString();
}

TEST(NativePreviewFilesTest, NamesThePreviewAndValidationFolders)
{
    const QString support = TestEnvironment::dataHomePath() + u"/Corvane"_s;
    // Every expected path below starts with this root, so a mismatch stops the test here instead
    // of failing each row.
    ASSERT_EQ(LocalPullRequestCheckoutService::applicationSupportPath(), support);
    // A pull request's preview folder is named by its number alone, while its validation folder
    // also carries the task. A branch uses the task for both, and its number has no effect. Ids
    // are sanitized before the prefix is added: "../up" becomes "up" and then "task-up", so an id
    // cannot climb out of its repository folder. An empty task id falls back to "preview".
    const struct {
        const char *label;
        NativePreviewRequest request;
        QString preview;
        QString validation;
    } cases[] = {
        {"a pull request", request(u"repo-1"_s, u"task 7"_s, 42, false), u"/Previews/repo-1/pr-42"_s,
         u"/Validations/repo-1/task-task-7-pr-42"_s},
        {"a branch, its number ignored", request(u"acme/app"_s, u"t/1 x"_s, 42, true),
         u"/Previews/acme-app/task-t-1-x"_s,
         u"/Validations/acme-app/task-t-1-x-branch"_s},
        {"a branch without a number", request(u"r"_s, u"../up"_s, 0, true), u"/Previews/r/task-up"_s,
         u"/Validations/r/task-up-branch"_s},
        {"an empty task id", request(u"r"_s, QString(), 3, false), u"/Previews/r/pr-3"_s,
         u"/Validations/r/task-preview-pr-3"_s},
    };
    for (const auto &row : cases) {
        EXPECT_EQ(Service::previewDirectory(row.request), support + row.preview) << row.label;
        EXPECT_EQ(Service::validationDirectory(row.request), support + row.validation) << row.label;
    }
}

TEST(NativePreviewFilesTest, RefusesARequestWithoutARepositoryChange)
{
    const std::string invalid = "The task does not contain a valid repository change.";
    // An empty repository id is refused even for a branch. A number of zero or below is refused
    // only when the request is not for a branch, since the naming test accepts a branch with
    // number 0.
    for (const NativePreviewRequest &bad : {request(QString(), u"t"_s, 4, false), request(QString(), u"t"_s, 0, true),
                                            request(u"r"_s, u"t"_s, 0, false), request(u"r"_s, u"t"_s, -2, false)}) {
        EXPECT_EQ(unavailableReason([&] { Service::previewDirectory(bad); }), invalid);
        EXPECT_EQ(unavailableReason([&] { Service::validationDirectory(bad); }), invalid);
    }

    // The data folder's Corvane entry is a file.
    QTemporaryDir data;
    writeFile(data.filePath(u"Corvane"_s), "x");
    // The path is looked up again on each call, so changing the variable here is enough to
    // redirect it. The request itself is valid, which leaves the blocked folder as the only cause
    // of the error.
    const ScopedVariable dataHome("XDG_DATA_HOME", data.path());
    const NativePreviewRequest good = request(u"r"_s, u"t"_s, 4, false);
    const std::string inaccessible = "Corvane could not access its Application Support directory.";
    EXPECT_EQ(unavailableReason([&] { Service::previewDirectory(good); }), inaccessible);
    EXPECT_EQ(unavailableReason([&] { Service::validationDirectory(good); }), inaccessible);
}

TEST(NativePreviewFilesTest, WritesAndAppendsLogs)
{
    QTemporaryDir root;
    const QString log = root.filePath(u"a/b/build.log"_s);
    // Neither a nor b exists yet, so the first append has to create the folders as well as the
    // log.
    Service::appendPreviewLog(u"first ✓\n"_s, log);
    Service::appendPreviewLog(u"second\n"_s, log);
    EXPECT_EQ(readFile(log, "<unreadable>"), "first \xE2\x9C\x93\nsecond\n");

    // Writing replaces the whole content, unlike appending: nothing of the two earlier lines may
    // remain.
    Service::writePreviewText(u"replaced"_s, log);
    EXPECT_EQ(readFile(log, "<unreadable>"), "replaced");
    Service::writePreviewText(QString(), root.filePath(u"c/d/empty.log"_s));
    EXPECT_EQ(readFile(root.filePath(u"c/d/empty.log"_s), "<unreadable>"), "");

    // A regular file stands where the parent folder should be, so the folder cannot be created.
    // Both log writers must report this, unlike the process id and marker writers, which swallow
    // their failures.
    writeFile(root.filePath(u"file"_s), "x");
    EXPECT_THROW(Service::writePreviewText(u"x"_s, root.filePath(u"file/inside.log"_s)), FileSystemError);
    EXPECT_THROW(Service::appendPreviewLog(u"x"_s, root.filePath(u"file/inside.log"_s)), FileSystemError);
    QDir().mkpath(root.filePath(u"folder.log"_s));
    EXPECT_THROW(Service::appendPreviewLog(u"x"_s, root.filePath(u"folder.log"_s)), FileSystemError);
}

TEST(NativePreviewFilesTest, OutputTailKeepsTheLastCharacters)
{
    const QString emoji = u"😀"_s;
    // The count is in whole characters, not UTF-16 units. For "ab😀cd" and 3 the tail is the emoji
    // plus "cd", which is four units; counting units would split the surrogate pair. A count
    // beyond the length returns the full text, and 0 returns nothing.
    const struct {
        QString text;
        qsizetype count;
        QString tail;
    } cases[] = {
        {u"abcdef"_s, 3, u"def"_s},
        {u"abc"_s, 10, u"abc"_s},
        {u"abc"_s, 0, QString()},
        {QString(), 5, QString()},
        {u"ab"_s + emoji + u"cd"_s, 3, emoji + u"cd"_s},
        {u"ab"_s + emoji, 1, emoji},
        {emoji + emoji, 1, emoji},
    };
    for (const auto &row : cases)
        EXPECT_EQ(Service::outputTail(row.text, row.count), row.tail) << row.text.toStdString() << " " << row.count;
}

TEST(NativePreviewFilesTest, WritesTheProcessIdentifierAndIgnoresAFailure)
{
    QTemporaryDir preview;
    Service::writePreviewPIDFile(preview.path(), 4242);
    EXPECT_EQ(readFile(preview.filePath(u".preview-pid"_s), "<unreadable>"), "4242");
    // The second write is shorter than the first, so any leftover digits of 4242 would show.
    Service::writePreviewPIDFile(preview.path(), -7);
    EXPECT_EQ(readFile(preview.filePath(u".preview-pid"_s), "<unreadable>"), "-7");

    // A missing preview folder is neither an error nor created.
    EXPECT_NO_THROW(Service::writePreviewPIDFile(preview.filePath(u"missing"_s), 1));
    EXPECT_FALSE(QFileInfo::exists(preview.filePath(u"missing"_s)));
}

TEST(NativePreviewFilesTest, OnlyAPositiveLiveProcessIdCountsAsAlive)
{
    QProcess child;
    child.start(u"/bin/sleep"_s, {u"30"_s});
    ASSERT_TRUE(child.waitForStarted(5000));
    // The id must be read while the child runs, because QProcess reports 0 once it has ended.
    const QString gone = QString::number(child.processId());
    child.kill();
    // Waiting also reaps the child. Until then a killed process stays as a zombie, and its id
    // would still count as existing.
    ASSERT_TRUE(child.waitForFinished(5000));
    const QString self = QString::number(QCoreApplication::applicationPid());

    // Surrounding whitespace is accepted, trailing letters are not. The two large values guard
    // against narrowing to 32 bits: 4294967297 is 2^32 + 1 and would wrap to 1, which is alive,
    // and 2147483648 is one more than a signed 32-bit id can hold.
    const struct {
        QString text;
        bool alive;
    } cases[] = {
        {self, true},
        {u"  "_s + self + u"\n"_s, true},
        {u"1"_s, true}, // alive, whether signalling it is permitted or not
        // 0 and -1 would probe this process's group and every process.
        {u"0"_s, false},
        {u"-1"_s, false},
        {u"-"_s + self, false},
        {QString(), false},
        {u"abc"_s, false},
        {self + u"x"_s, false},
        {u"4294967297"_s, false},
        {u"2147483648"_s, false},
    };
    for (const auto &row : cases)
        EXPECT_EQ(Service::isLivePreviewProcess(row.text), row.alive) << '"' << row.text.toStdString() << '"';
    // A reaped child, unless the system reused its number at once.
    if (QFileInfo::exists(u"/proc/"_s + gone)) {
        // The rows above have already been checked by now; only the check on the ended child is
        // given up.
        GTEST_SKIP() << "the ended child's number is in use again";
    }
    EXPECT_FALSE(Service::isLivePreviewProcess(gone));
}

TEST(NativePreviewFilesTest, TheSimulatorMarkerRoundTrips)
{
    QTemporaryDir preview;
    // The quote inside the device id makes the test prove that strings are escaped in the JSON and
    // unescaped on reading.
    const IOSSimulatorNativePreviewSession session{
        .taskID = u"t"_s, .pullRequestNumber = 3, .headSha = u"abc"_s, .simulatorUDID = u"UD\"ID-1"_s,
        .bundleIdentifier = u"com.acme.app"_s, .appURL = {}, .checkoutURL = {}, .derivedDataURL = {},
        .buildLogURL = {}, .wasBootedByCorvane = true, .ownsCheckout = true};
    Service::writeSimulatorPreviewMarker(preview.path(), session);

    const QByteArray written = readFile(preview.filePath(u".preview-ios-simulator.json"_s), "<unreadable>");
    // The comparison is byte for byte, so member order and the lack of spaces are fixed too. Only
    // three of the session's fields are stored; the task, the commit and ownsCheckout are left
    // out.
    EXPECT_EQ(written, R"({"simulatorUDID":"UD\"ID-1","bundleIdentifier":"com.acme.app","wasBootedByCorvane":true})");
    EXPECT_EQ(IOSSimulatorPreviewMarker::decode(written),
              (IOSSimulatorPreviewMarker{.simulatorUDID = u"UD\"ID-1"_s, .bundleIdentifier = u"com.acme.app"_s,
                                         .wasBootedByCorvane = true}));

    EXPECT_NO_THROW(Service::writeSimulatorPreviewMarker(preview.filePath(u"missing"_s), session));
    EXPECT_FALSE(QFileInfo::exists(preview.filePath(u"missing"_s)));
}

TEST(NativePreviewFilesTest, AMarkerNeedsAllThreeMembersWithTheirTypes)
{
    // Decoding is strict about the three members and lenient about the rest: order is free and
    // unknown members are ignored. A missing or null member, or 1 in place of true, gives nullopt
    // rather than a default value, and so does an object wrapped in an array.
    const struct {
        const char *label;
        QByteArray bytes;
        std::optional<IOSSimulatorPreviewMarker> marker;
    } cases[] = {
        {"any order, more members",
         R"({"wasBootedByCorvane":false,"extra":1,"bundleIdentifier":"b","simulatorUDID":"u"})",
         IOSSimulatorPreviewMarker{.simulatorUDID = u"u"_s, .bundleIdentifier = u"b"_s, .wasBootedByCorvane = false}},
        {"no bundleIdentifier", R"({"simulatorUDID":"u","wasBootedByCorvane":true})", std::nullopt},
        {"no simulatorUDID", R"({"bundleIdentifier":"b","wasBootedByCorvane":true})", std::nullopt},
        {"no wasBootedByCorvane", R"({"simulatorUDID":"u","bundleIdentifier":"b"})", std::nullopt},
        {"a null member", R"({"simulatorUDID":null,"bundleIdentifier":"b","wasBootedByCorvane":true})", std::nullopt},
        {"a number for the flag", R"({"simulatorUDID":"u","bundleIdentifier":"b","wasBootedByCorvane":1})",
         std::nullopt},
        {"an array", R"([{"simulatorUDID":"u","bundleIdentifier":"b","wasBootedByCorvane":true}])", std::nullopt},
        {"not JSON", "u b true", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto &row : cases)
        EXPECT_EQ(IOSSimulatorPreviewMarker::decode(row.bytes), row.marker) << row.label;
}

TEST(NativePreviewFilesTest, RemovesEveryItemButTheOneToKeep)
{
    QTemporaryDir root;
    const QString run = root.filePath(u"run"_s);
    writeFile(run + u"/validation.log"_s, "log");
    writeFile(run + u"/checkout/.git/HEAD"_s, "x");
    writeFile(run + u"/DerivedData/Build/x.o"_s, "x");
    writeFile(run + u"/.hidden"_s, "x");
    writeFile(root.filePath(u"outside/keep.txt"_s), "x");
    ASSERT_TRUE(QFile::link(root.filePath(u"outside"_s), run + u"/link"_s));

    // The path to keep is spelled differently from the listed entry, so comparing raw strings
    // would delete the log. It also runs through checkout, which this same call removes, so the
    // match must not depend on that folder still being there.
    Service::removeFolderItems(run, run + u"/./checkout/../validation.log"_s);
    EXPECT_EQ(entriesBelow(run), QStringList{u"validation.log"_s});
    EXPECT_EQ(readFile(run + u"/validation.log"_s, "<unreadable>"), "log");
    // The link went, not what it pointed at.
    EXPECT_TRUE(QFileInfo::exists(root.filePath(u"outside/keep.txt"_s)));

    // A folder that does not exist is simply nothing to remove.
    EXPECT_NO_THROW(Service::removeFolderItems(root.filePath(u"missing"_s), QString()));
}

TEST(NativePreviewFilesTest, RemovesTheCheckoutOnlyWhenTheSessionOwnsIt)
{
    QTemporaryDir root;
    const QString owned = root.filePath(u"Previews/r/pr-1"_s);
    const QString borrowed = root.filePath(u"worktrees/task-1"_s);
    writeFile(owned + u"/checkout/App.swift"_s, "x");
    writeFile(owned + u"/build.log"_s, "x");
    writeFile(borrowed + u"/App.swift"_s, "x");

    // The URL names the checkout subfolder, yet the whole run folder above it is expected to go,
    // build.log included. An owned checkout must therefore sit directly inside a folder that
    // belongs to that preview alone.
    Service::removeOwnedCheckout(NativePreviewSession{MacOSNativePreviewSession{
        .taskID = u"t"_s, .pullRequestNumber = 1, .headSha = {}, .appURL = {},
        .checkoutURL = QUrl::fromLocalFile(owned + u"/checkout"_s), .derivedDataURL = {}, .buildLogURL = {},
        .processIdentifier = 1, .ownsCheckout = true}});
    // With ownsCheckout false nothing is deleted, although the session has a valid checkout URL.
    // Here that folder stands for a worktree in use elsewhere.
    Service::removeOwnedCheckout(NativePreviewSession{IOSSimulatorNativePreviewSession{
        .taskID = u"t"_s, .pullRequestNumber = 0, .headSha = {}, .simulatorUDID = {}, .bundleIdentifier = {},
        .appURL = {}, .checkoutURL = QUrl::fromLocalFile(borrowed), .derivedDataURL = {}, .buildLogURL = {},
        .wasBootedByCorvane = false, .ownsCheckout = false}});

    EXPECT_FALSE(QFileInfo::exists(owned));
    // Removal stops at the run folder; the repository folder above it stays even when left empty.
    EXPECT_TRUE(QFileInfo::exists(root.filePath(u"Previews/r"_s)));
    EXPECT_TRUE(QFileInfo::exists(borrowed + u"/App.swift"_s));
}

TEST(NativePreviewFilesTest, CleansUpStaleValidations)
{
    const QString validations = LocalPullRequestCheckoutService::applicationSupportPath() + u"/Validations"_s;
    // This is not a fresh temporary folder, so anything left from an earlier run would break the
    // exact listing below.
    QDir(validations).removeRecursively();
    writeFile(validations + u"/repo-1/task-a-branch/validation.log"_s, "kept");
    writeFile(validations + u"/repo-1/task-a-branch/checkout/App.swift"_s, "x");
    writeFile(validations + u"/repo-1/task-a-branch/DerivedData/x.o"_s, "x");
    writeFile(validations + u"/repo-1/task-a-branch/.preview-pid"_s, "x");
    writeFile(validations + u"/repo-1/task-b-pr-2/checkout/App.swift"_s, "x");
    writeFile(validations + u"/repo-1/notes.txt"_s, "x");
    writeFile(validations + u"/repo-2/task-c-branch/checkout/App.swift"_s, "x");
    writeFile(validations + u"/repo-3/.keep"_s, "x");
    writeFile(validations + u"/repo-3/task-d-branch/DerivedData/x.o"_s, "x");
    writeFile(validations + u"/repo-4/.hidden-run/checkout/App.swift"_s, "x");
    writeFile(validations + u"/.hidden-repo/task-e-branch/checkout/App.swift"_s, "x");
    writeFile(validations + u"/README"_s, "x");

    // Two levels are walked, repository and then run, and hidden folders are skipped at both. A
    // run is stripped to its validation.log and removed when it has none, as with task-b-pr-2. A
    // repository folder left empty goes as well: repo-2 disappears, while repo-3 stays because of
    // its .keep. Plain files beside the folders, such as notes.txt and README, are not touched.
    Service::cleanUpStaleValidations();

    EXPECT_EQ(entriesBelow(validations), (QStringList{
                                             u".hidden-repo"_s,
                                             u".hidden-repo/task-e-branch"_s,
                                             u".hidden-repo/task-e-branch/checkout"_s,
                                             u".hidden-repo/task-e-branch/checkout/App.swift"_s,
                                             u"README"_s,
                                             u"repo-1"_s,
                                             u"repo-1/notes.txt"_s,
                                             u"repo-1/task-a-branch"_s,
                                             u"repo-1/task-a-branch/validation.log"_s,
                                             u"repo-3"_s,
                                             u"repo-3/.keep"_s,
                                             u"repo-4"_s,
                                             u"repo-4/.hidden-run"_s,
                                             u"repo-4/.hidden-run/checkout"_s,
                                             u"repo-4/.hidden-run/checkout/App.swift"_s,
                                         }));
    EXPECT_EQ(readFile(validations + u"/repo-1/task-a-branch/validation.log"_s, "<unreadable>"), "kept");
    QDir(validations).removeRecursively();
    // The Validations folder itself is gone now, and a cleanup must accept that.
    EXPECT_NO_THROW(Service::cleanUpStaleValidations());
}

TEST(NativePreviewFilesTest, FinishValidationCutsALongLogAtACharacterBoundary)
{
    constexpr qsizetype limit = 65536;
    // The notice counts towards the limit, so 65,536 - 42 leaves at most 65,494 bytes of the log's
    // own tail.
    constexpr qsizetype kept = limit - 42;
    ASSERT_EQ(omittedLine.size(), 42);
    const QByteArray euro = "\xE2\x82\xAC";
    const QByteArray face = "\xF0\x9F\x98\x80";
    // A cut that lands inside a character moves forward to the next one, never back, so the result
    // may fall short of the limit but not exceed it. In the second row the euro sign fills bytes
    // 42 to 44 and the cut at 43 moves to 45, which stores 42 + 65,492 = 65,534 bytes. When a
    // character starts exactly at 43, the cut stays. A log of exactly 65,536 bytes is left alone,
    // without the notice.
    const struct {
        const char *label;
        QByteArray log;
        qsizetype tailFrom; // index of the first byte kept; -1: unchanged
    } cases[] = {
        // The plain cut of a 65,537-byte log starts at byte 43.
        {"ascii", QByteArray(limit + 1, 'a'), 43},
        {"a cut inside a three-byte character", QByteArray(42, 'a') + euro + QByteArray(limit + 1 - 45, 'b'), 45},
        {"a cut after a character's first byte", QByteArray(41, 'a') + face + QByteArray(limit + 1 - 45, 'b'), 45},
        {"a cut before a character", QByteArray(43, 'a') + euro + QByteArray(limit + 1 - 46, 'b'), 43},
        {"much longer", QByteArray(200000, 'x') + euro + "end\n", 200000 + 7 - kept},
        {"exactly the limit", QByteArray(limit - 3, 'a') + euro, -1},
        {"short", "Corvane Mac validation\n", -1},
    };
    for (const auto &row : cases) {
        QTemporaryDir run;
        const QString log = run.filePath(u"validation.log"_s);
        writeFile(log, row.log);
        writeFile(run.filePath(u"checkout/App.swift"_s), "x");
        writeFile(run.filePath(u"DerivedData/Build/Products/Debug/App.app/Contents/MacOS/App"_s), "x");
        writeFile(run.filePath(u".preview-pid"_s), "x");

        Service::finishValidation(log, run.path());

        // The same call that shortens the log also clears the run folder around it, hidden process
        // id file included.
        EXPECT_EQ(entriesBelow(run.path()), QStringList{u"validation.log"_s}) << row.label;
        const QByteArray stored = readFile(log, "<unreadable>");
        const QByteArray expected = row.tailFrom < 0 ? row.log : omittedLine + row.log.sliced(row.tailFrom);
        EXPECT_EQ(stored.size(), expected.size()) << row.label;
        // Compared as a plain truth value, so a failure does not print two logs of up to 64 KB;
        // the size check before it gives the first hint.
        EXPECT_TRUE(stored == expected) << row.label;
        EXPECT_LE(stored.size(), limit) << row.label;
        EXPECT_TRUE(isValidUTF8(stored)) << row.label;
    }
}

// The missing log neither stops the cleanup nor gets created. The empty listing does not tell
// whether the run folder itself remains, since a missing folder would list as empty too.
TEST(NativePreviewFilesTest, FinishValidationWithoutALogStillCleansTheFolder)
{
    QTemporaryDir run;
    writeFile(run.filePath(u"checkout/App.swift"_s), "x");
    Service::finishValidation(run.filePath(u"validation.log"_s), run.path());
    EXPECT_TRUE(entriesBelow(run.path()).isEmpty());
}
