/*
 * Checks the records that local execution exchanges with the service: failure reports with their
 * reason, category and stage, durations, the start response, and the manifest, trace and final
 * report of a release resolution. Records are built through their own functions and compared field
 * by field or as exact JSON text, so a renamed, moved or extra field fails a test. One sample
 * manifest serves both directions: traces are built from it, and the decoding test must arrive at
 * the same value.
 */
#include "local/execution/LocalExecutionRecords.h"
#include "local/execution/LocalReleaseResolutionRecords.h"

#include "core/APIError.h"
#include "local/execution/LocalCodexExecutionError.h"
#include "records/LocalReleaseResolutionManifest.h"
#include "support/Printers.h"

#include <QDebug>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

using namespace corvane;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Turns the encoded bytes into text so that a whole record can be compared with one literal, order
// of fields included.
QString encoded(const auto &record)
{
    return QString::fromUtf8(json::encode(record));
}

// A process that ended by itself with exit code 1. Its outputs differ from the reasons in the
// table below, so a reason taken from them instead of the argument would show.
LocalAgentProcessExit agentExit()
{
    return {.standardOutput = u"out"_s, .standardError = u"err"_s, .exitCode = 1, .terminationReason = u"exit"_s};
}

TEST(LocalExecutionRequestTest, ARunFailureKeepsTheEndOfTheErrorsDescription)
{
    struct Case {
        const char *name;
        std::function<void()> raise;
        QString reason;
        std::optional<QString> category;
        std::optional<QString> stage;
    };
    // Head and tail use different letters, 500 and 1500 of them, so the expected reason shows both
    // where the cut falls and that the end is what stays.
    const QString head(500, u'h');
    const QString tail(1500, u't');
    // A thumbs-up is one character of two UTF-16 units; a cut between them
    // would send half a character.
    const QString thumbs = QString(u"👍"_s).repeated(1500);
    // The limit is 1500 characters. An "x" before 1500 thumbs-up makes 1501 characters but 3001
    // UTF-16 units: just the "x" may go, while a limit counted in units would leave 750 of them. A
    // missing category and stage are expected for every error but the unavailable environment.
    const QList<Case> cases{
        {"2000 characters keep their last 1500",
         [&] { throw LocalCodexExecutionError::commandFailed(head + tail); }, tail, {}, {}},
        {"a short description is kept whole", [] { throw LocalCodexExecutionError::codexFailed(u"No change"_s); },
         u"No change"_s, {}, {}},
        {"characters, not UTF-16 units, are counted",
         [&] { throw LocalCodexExecutionError::commandFailed(u"x"_s + thumbs); }, thumbs, {}, {}},
        {"an unavailable environment says so, whatever the provider",
         [] { throw LocalCodexExecutionError::environmentUnavailable(u"git: command not found"_s); },
         u"Environment unavailable: git: command not found"_s, u"environment_unavailable"_s, u"local_codex"_s},
        {"an error of the exchange", [] { throw APIError::http(500, u"Server error"_s); },
         APIError::http(500, u"Server error"_s).errorDescription(), {}, {}},
        {"any other exception", [] { throw std::runtime_error("disk full"); }, u"disk full"_s, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.raise();
            // Records a failure when nothing was thrown; without it such a row would pass with
            // none of its checks run.
            ADD_FAILURE() << "did not throw";
        } catch (const std::exception &error) {
            // The error arrives as a plain std::exception, as thrown by quite different types, so
            // the request has to work out from the object itself which description and category
            // apply.
            const LocalExecutionRequest request = LocalExecutionRequest::runFailure(error);
            EXPECT_EQ(request.action, u"fail"_s);
            EXPECT_EQ(request.reason, c.reason);
            EXPECT_EQ(request.failureCategory, c.category);
            EXPECT_EQ(request.failureStage, c.stage);
        }
    }
}

TEST(LocalExecutionRequestTest, AProcessFailureIsAnEnvironmentOneWhenItsReasonSaysSo)
{
    struct Case {
        QString reason;
        LocalExecutionProviderKind provider;
        QString category;
        QString stage;
    };
    // The reason text picks the category, and the category affects the stage. "Could not resolve
    // host" gives "local_environment" even with Claude as provider, whereas an ordinary failure
    // names the provider's own stage. An unavailable environment thrown as an error, in the test
    // above, has the stage "local_codex" instead.
    const QList<Case> cases{
        {u"fatal: Could not resolve host: github.com"_s, LocalExecutionProviderKind::claude,
         u"environment_unavailable"_s, u"local_environment"_s},
        {u"Tests failed"_s, LocalExecutionProviderKind::codex, u"code_execution"_s, u"local_codex"_s},
        {u"Claude Code couldn’t complete the task."_s, LocalExecutionProviderKind::claude, u"code_execution"_s,
         u"local_claude_code"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        const LocalExecutionRequest request = LocalExecutionRequest::processFailure(agentExit(), c.reason, c.provider);
        EXPECT_EQ(request.reason, c.reason);
        EXPECT_EQ(request.failureCategory, c.category);
        EXPECT_EQ(request.failureStage, c.stage);
        // The exit code comes from the process record, whatever category the reason led to.
        EXPECT_EQ(request.exitCode, 1);
        EXPECT_EQ(request.provider, c.provider);
    }
}

TEST(LocalExecutionRequestTest, AProcessFailureReasonJoinsTheTrimmedOutputs)
{
    struct Case {
        QString standardError;
        QString standardOutput;
        QString reason;
    };
    // Each output is trimmed first and the error output goes first, joined by one line break. An
    // output that is blank after trimming adds no break, so " \n " with "only output" gives "only
    // output", and two blank ones give an empty reason.
    const QList<Case> cases{
        {u"  boom \n"_s, u"\tpartial output\n"_s, u"boom\npartial output"_s},
        {u" \n "_s, u"only output"_s, u"only output"_s},
        {u"only error"_s, u""_s, u"only error"_s},
        {u"\n"_s, u" "_s, u""_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        EXPECT_EQ(processFailureReason(c.standardError, c.standardOutput), c.reason);
    }
}

TEST(LocalExecutionRequestTest, ADurationIsWholeMillisecondsCutOff)
{
    // A fixed start keeps the result independent of the clock.
    const std::chrono::system_clock::time_point start{std::chrono::seconds(1'750'000'000)};
    // 1999600 microseconds are 1999.6 milliseconds; rounding would give 2000, cutting off gives
    // 1999. In the same way 999 microseconds count as 0.
    EXPECT_EQ(durationMilliseconds(start, start + 1999600us), 1999);
    EXPECT_EQ(durationMilliseconds(start, start + 2s), 2000);
    EXPECT_EQ(durationMilliseconds(start, start + 999us), 0);
}

TEST(StartResponseTest, ADebugStreamNeverShowsTheGitToken)
{
    // The token has a text found in no other field, so finding it in the output can only mean that
    // the token itself was printed.
    const StartResponse response{.ok = true,
                                 .taskId = u"t1"_s,
                                 .runId = u"r1"_s,
                                 .jobId = u"j1"_s,
                                 .branch = u"corvane/t1"_s,
                                 .baseBranch = u"main"_s,
                                 .repository = {u"repo_1"_s, u"acme/app"_s, u"https://x/acme/app.git"_s},
                                 .gitToken = u"ghs_secretRunToken"_s};
    QString printed;
    QDebug(&printed) << response;
    // The branch must appear, otherwise a stream that printed nothing would pass the token check
    // below.
    EXPECT_TRUE(printed.contains(u"corvane/t1"_s)) << printed.toStdString();
    EXPECT_FALSE(printed.contains(u"ghs_secretRunToken"_s)) << printed.toStdString();
}

// The sample release with two pull requests, 12 and 15, the second from a fork. The traces below
// take their numbers and heads from it, and the decoding test compares it with its JSON text, so a
// change here has to be made in those literals too.
LocalReleaseResolutionManifest manifest()
{
    return {.executionID = u"exec_1"_s,
            .releaseID = u"rel_1"_s,
            .repository = {.id = u"r"_s, .fullName = u"acme/app"_s, .cloneURL = u"u"_s},
            .gitToken = u"ghs_x"_s,
            .baseBranch = u"main"_s,
            .baseSHA = u"b"_s,
            .releaseBranch = u"release/1"_s,
            .sourcePullRequests = {{.taskID = u"t1"_s,
                                    .title = u"Cart"_s,
                                    .pullRequestNumber = 12,
                                    .pullRequestHeadSHA = u"aaa"_s,
                                    .pullRequestHeadBranch = u"x"_s,
                                    .pullRequestHeadRepository = u"acme/app"_s},
                                   {.taskID = u"t2"_s,
                                    .title = u"Tax"_s,
                                    .pullRequestNumber = 15,
                                    .pullRequestHeadSHA = u"bbb"_s,
                                    .pullRequestHeadBranch = u"y"_s,
                                    .pullRequestHeadRepository = u"fork/app"_s}},
            .provider = LocalExecutionProviderKind::claude};
}

TEST(LocalReleaseTraceTest, StartsWithEveryPullRequestOfTheManifestPending)
{
    const LocalReleaseTrace trace = LocalReleaseTrace::initial(u"main"_s, u"base1"_s, manifest());
    // Order counts from 1 in the manifest's sequence, so pull request 15 gets order 2. Before any
    // merge the combined base equals the base, the merge order is empty and no source has changed
    // paths. The base comes from the arguments: "base1" appears, not the manifest's "b".
    EXPECT_EQ(encoded(trace),
              uR"({"version":1,"baseBranch":"main","baseSha":"base1","combinedBaseSha":"base1","mergeOrder":[],)"
              uR"("sources":[{"order":1,"pullRequestNumber":12,"headSha":"aaa","changedPaths":[],"result":"pending"},)"
              uR"({"order":2,"pullRequestNumber":15,"headSha":"bbb","changedPaths":[],"result":"pending"}]})"_s);
}

TEST(LocalReleaseTraceTest, ASourceCarriesTheFieldsOfItsResult)
{
    // The source with order 1, pull request 12. Each case starts from this one value, so the calls
    // below must return changed copies and leave it pending.
    const LocalReleaseTraceSource pending = LocalReleaseTrace::initial(u"main"_s, u"b"_s, manifest()).sources.first();
    // Kept by itself because two later cases continue from it: one resolves the conflict, the
    // other resolves it and then merges cleanly.
    const LocalReleaseTraceSource conflicted = pending.conflicted(u"pre"_s, {u"a.ts"_s}, {u"a.ts"_s});
    struct Case {
        const char *name;
        LocalReleaseTraceSource source;
        QString json;
    };
    // The part that no result may change: order, number and head stay the same through every step.
    const QString start = uR"({"order":1,"pullRequestNumber":12,"headSha":"aaa",)"_s;
    // Each result writes its own fields and leaves the others out of the JSON rather than sending
    // null. A resolved conflict keeps its conflict paths and the head before the merge. A later
    // clean merge replaces that head, "pre" becoming "pre2", and drops the conflict paths and the
    // resolution commit.
    const QList<Case> cases{
        {"clean", pending.mergedCleanly(u"pre"_s, {u"a.ts"_s, u"b.ts"_s}, u"post"_s),
         start + uR"("changedPaths":["a.ts","b.ts"],"result":"clean","preMergeHeadSha":"pre","postMergeHeadSha":"post"})"_s},
        {"conflict", conflicted,
         start + uR"("changedPaths":["a.ts"],"result":"conflict","preMergeHeadSha":"pre","conflictPaths":["a.ts"]})"_s},
        {"conflict resolved", conflicted.resolved(u"merge1"_s),
         start + uR"("changedPaths":["a.ts"],"result":"conflict_resolved","preMergeHeadSha":"pre",)"
                 uR"("conflictPaths":["a.ts"],"postResolutionMergeCommitSha":"merge1"})"_s},
        {"a clean merge after a conflict drops the conflict's fields",
         conflicted.resolved(u"merge1"_s).mergedCleanly(u"pre2"_s, {}, u"post2"_s),
         start + uR"("changedPaths":[],"result":"clean","preMergeHeadSha":"pre2","postMergeHeadSha":"post2"})"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encoded(c.source), c.json);
    }
}

TEST(LocalReleaseResolutionRequestTest, ACompletedReportCarriesThePushedHeadAsTheTracesFinalHead)
{
    // An empty manifest gives a trace without sources, which keeps the expected text short. The
    // final check is given "checked" as head on purpose, to differ from the head that is pushed
    // later.
    const LocalReleaseTrace checked = LocalReleaseTrace::initial(u"main"_s, u"base1"_s, {})
                                          .withFinalCheck(u"checked"_s, {u"a.ts"_s}, {u"lost.ts"_s});
    const LocalReleaseResolutionRequest request = LocalReleaseResolutionRequest::completed(
        u"exec_1"_s, u"release/1"_s, u"pushed"_s, {u"a.ts"_s}, checked);
    // "pushed" must stand both as the report's head and as the trace's final head, in place of
    // "checked"; otherwise one report would name two different heads. The changed and missing
    // paths of the final check stay as they were.
    EXPECT_EQ(encoded(request),
              uR"({"action":"completed","executionId":"exec_1","branch":"release/1","headSha":"pushed",)"
              uR"("summary":"Conflict resolved by Corvane on this computer.","files":["a.ts"],"trace":{"version":1,)"
              uR"("baseBranch":"main","baseSha":"base1","combinedBaseSha":"base1","mergeOrder":[],"sources":[],)"
              uR"("finalHeadSha":"pushed","finalChangedPaths":["a.ts"],"missingNonOverlappingPaths":["lost.ts"]}})"_s);
    // The message names the agent in words for the user, "Claude Code", not by its wire value
    // "claude_code".
    EXPECT_EQ(LocalReleaseResolutionRequest::connectionRequired(u"e"_s, LocalExecutionProviderKind::claude).error,
              u"Connect Claude Code to resolve this release on this computer."_s);
}

TEST(LocalReleaseResolutionManifestTest, DecodesEveryFieldTheLocalResolutionReads)
{
    // The fields come in another order than in the record, which must not matter, since JSON
    // objects are read by name.
    const QByteArray full =
        R"({"executionId":"exec_1","releaseId":"rel_1","gitToken":"ghs_x","baseBranch":"main","baseSha":"b",)"
        R"("releaseBranch":"release/1","provider":"claude_code",)"
        R"("repository":{"id":"r","fullName":"acme/app","cloneUrl":"u"},"sourcePullRequests":[)"
        R"({"taskId":"t1","title":"Cart","pullRequestNumber":12,"pullRequestHeadSha":"aaa","pullRequestHeadBranch":"x",)"
        R"("pullRequestHeadRepository":"acme/app"},)"
        R"({"taskId":"t2","title":"Tax","pullRequestNumber":15,"pullRequestHeadSha":"bbb","pullRequestHeadBranch":"y",)"
        R"("pullRequestHeadRepository":"fork/app"}]})";
    // Compares the whole record, so a field that was skipped in decoding and left empty fails
    // here.
    EXPECT_EQ(json::decode<LocalReleaseResolutionManifest>(full), manifest());

    struct Case {
        const char *name;
        QByteArray json;
    };
    // Each case damages one spot in a fresh copy, because replace changes the bytes in place.
    // "claude" is refused since the wire value is "claude_code". Removing the head "bbb" touches
    // the second pull request alone, so one incomplete entry must refuse the whole manifest.
    const QList<Case> failures{
        {"the provider \"claude\"", QByteArray(full).replace("claude_code", "claude")},
        {"a pull request without its head", QByteArray(full).replace(R"(,"pullRequestHeadSha":"bbb")", "")},
        {"no execution id", QByteArray(full).replace(R"("executionId":"exec_1",)", "")},
    };
    for (const Case &c : failures) {
        SCOPED_TRACE(c.name);
        // The type is part of the check: bad input has to surface as a decoding error, not as some
        // other exception or as a half-filled manifest.
        EXPECT_THROW(json::decode<LocalReleaseResolutionManifest>(c.json), JSONDecodingError);
    }
}

} // namespace
