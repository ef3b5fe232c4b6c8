/*
 * Runs the exchange that POSTs local execution reports and decodes their answers against a fake
 * service, through a real API client. The fixture's handler chooses an answer from the caller
 * header, and tests that need a different answer install their own handler. A test builds a
 * request, awaits the coroutine that posts it, then looks at the decoded answer, the thrown error
 * or the request the service recorded. The recorded request means something only once the await
 * has returned, so that order has to be kept.
 */
#include "local/execution/LocalExecutionExchange.h"

#include "core/APIClient.h"
#include "core/APIError.h"
#include "local/execution/LocalCodexExecutionError.h"
#include "support/Await.h"
#include "support/FakeService.h"
#include "support/Printers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

// The adjacent raw literals join into one JSON object. The decoding test cuts exact substrings out
// of this text, so key order, commas and the lack of spaces matter: a pattern that no longer
// matches leaves the answer valid, and that case then fails because no error comes back.
constexpr char startAnswer[] = R"({"ok":true,"taskId":"t1","runId":"r1","jobId":"j1","branch":"corvane/t1",)"
                               R"("baseBranch":"main","provider":"claude_code","gitToken":"ghs_runToken1",)"
                               R"("repository":{"id":"repo_1","fullName":"acme/app","cloneUrl":"https://x/acme/app.git"}})";

// A body that is not a JSON object gives an empty object here, so it shows up as missing keys in
// the comparison and not as a crash.
QJsonObject bodyOf(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// Sorts with the same comparison as sorted(), so two key lists can be compared as sets whatever
// order the object yields them in.
QStringList sortedKeys(const QJsonObject &object)
{
    QStringList keys = object.keys();
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Takes the list by value, so the expected keys in the case stay as written. Duplicates are kept,
// which means a key listed twice by mistake fails the comparison.
QStringList sorted(QStringList keys)
{
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Only the process exit code varies between callers. The 1 inside the telemetry belongs to a
// single command, so with agentExit(2) the body's top-level exitCode must be 2.
LocalAgentProcessExit agentExit(qint64 exitCode)
{
    return {.commandTelemetry = {LocalCommandTelemetry{.command = u"npm test"_s, .exitCode = 1}},
            .standardOutput = u"out"_s,
            .standardError = u"err"_s,
            .exitCode = exitCode,
            .terminationReason = u"exit"_s};
}

// Input for LocalReleaseTrace::initial in the posting test, with two source pull requests so that
// the trace is built from a list of more than one.
LocalReleaseResolutionManifest manifest()
{
    return {.executionID = u"exec_1"_s,
            .sourcePullRequests = {{.title = u"Cart"_s, .pullRequestNumber = 12, .pullRequestHeadSHA = u"aaa"_s},
                                   {.title = u"Tax"_s, .pullRequestNumber = 15, .pullRequestHeadSHA = u"bbb"_s}},
            .provider = LocalExecutionProviderKind::codex};
}

// GoogleTest builds a new fixture for each test, so request counts start at zero and a handler
// replaced in one test does not reach the next.
class LocalExecutionExchangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Matches on the end of the caller header, which carries the action. A release start
        // report also ends in ".start" and so receives the start answer; that works because
        // decoding a release answer tolerates the additional keys.
        service.setHandler([](const RecordedRequest &request) {
            const QByteArray caller = request.header("x-corvane-caller").value_or(QByteArray());
            if (caller.endsWith(".start") || caller.endsWith(".start_feedback"))
                return FakeReply::json(200, startAnswer);
            if (caller.endsWith(".prompt"))
                return FakeReply::json(200, R"({"ok":true,"prompt":"Do it","resultPath":"/w/.corvane-result.json"})");
            if (caller.endsWith(".complete"))
                return FakeReply::json(200, R"({"ok":true,"state":"review"})");
            // Reached by task events and by the release reports other than start. The object is
            // valid but has no ok, which those reports accept.
            return FakeReply::json(200, "{}");
        });
    }

    // Declaration order matters: the client reads the service's base URL and takes the address of
    // the network manager, and the exchange is built from the client. Members are destroyed in
    // reverse, so what is used outlives its user.
    FakeService service;
    QNetworkAccessManager network;
    APIClient client{APIConfiguration::fromBaseURL(service.baseURL()), &network};
    LocalExecutionExchange exchange{client};
};

TEST_F(LocalExecutionExchangeTest, PostsEachReportAsOneRedactedBodyToItsEndpoint)
{
    using Post = std::function<QCoro::Task<void>(LocalExecutionExchange &)>;
    // Turns an id and a request into a callable that the case table can store. The action picks
    // the method under test: the two start actions, prompt and complete have their own methods
    // with their own answer types, and the rest go through postTaskEvent.
    const auto task = [](QString id, LocalExecutionRequest request) -> Post {
        const QString action = request.action;
        // This lambda is a coroutine, and its captures live in the closure, not in the coroutine
        // frame. The closure must therefore outlive the task, which holds here because the case
        // list keeps it until the await has finished.
        return [id, request, action](LocalExecutionExchange &e) -> QCoro::Task<void> {
            if (action == u"start" || action == u"start_feedback")
                co_await e.postStart(id, request);
            else if (action == u"prompt")
                co_await e.postPrompt(id, request);
            else if (action == u"complete")
                co_await e.postComplete(id, request);
            else
                co_await e.postTaskEvent(id, request);
        };
    };
    // Release reports share one method whatever their action, so no dispatch is needed.
    const auto release = [](QString id, LocalReleaseResolutionRequest request) -> Post {
        return [id, request](LocalExecutionExchange &e) -> QCoro::Task<void> {
            co_await e.postReleaseResolution(id, request);
        };
    };
    const LocalReleaseTrace trace = LocalReleaseTrace::initial(u"main"_s, u"base1"_s, manifest());
    // Mixes empty, false and zero values on purpose: an empty stderr, an empty telemetry list, a
    // false flag and exit code 0 must still be sent. Optional data left unset must not appear, so
    // the expected keys for this case include no reason or feedback.
    const LocalExecutionRequest completion{
        .action = u"complete"_s,
        .resultJSON = uR"({"outcome":"resolved"})"_s,
        .changedFiles = QStringList{u"a.ts"_s},
        .executedCommands = QStringList{u"npm test"_s},
        .commandTelemetry = QList<LocalCommandTelemetry>{},
        .alreadySatisfiedEvidenceVerified = false,
        .branch = u"corvane/t1"_s,
        .headSha = u"head1"_s,
        .baseSha = u"base1"_s,
        .standardOutput = u"done"_s,
        .standardError = u""_s,
        .exitCode = 0,
        .model = u"user_default"_s,
        .reasoningEffort = u"user_default"_s,
        .startedAt = u"2025-06-01T10:00:00Z"_s,
        .completedAt = u"2025-06-01T10:00:02Z"_s,
        .durationMs = 1999,
        .provider = LocalExecutionProviderKind::codex,
    };
    // The task id holds a space and is also used as the id in the path, so this report is expected
    // at t%201.
    const CodexLaunchTelemetry launch{.taskId = u"t 1"_s,
                                      .executionPath = u"new_task"_s,
                                      .codexBinary = u"codex"_s,
                                      .codexVersion = u"unavailable"_s,
                                      .sandboxMode = u"workspace-write"_s,
                                      .approvalPolicy = u"approve_for_me"_s,
                                      .approvalReviewer = u"automatic_review"_s,
                                      .sanitizedArgv = {u"exec"_s},
                                      .configFingerprint = u"fnv1a64-0000000000000000"_s,
                                      .recordedAt = u"2025-06-01T10:00:00Z"_s};

    // The keys must equal the body's keys exactly, so an extra key fails as surely as a missing
    // one. The target is compared in its percent-encoded form, as the service received it.
    struct Case {
        const char *name;
        Post post;
        QByteArray target;
        QByteArray caller;
        QStringList keys;
        QJsonObject values; // some of the keys, with the values they must hold
    };
    // An id is encoded as a single path segment: "a/b" becomes a%2Fb, "50%" becomes 50%25 and "rel
    // 1/2%" becomes rel%201%2F2%25. The caller is a fixed prefix plus the action, with "release."
    // in between for release reports. Other values are normalised on the way: feedback loses its
    // surrounding whitespace, the claude provider is written claude_code, and a cancelled release
    // without an execution id sends "cancelled" in its place.
    const QList<Case> cases{
        {"start", task(u"task 1"_s, LocalExecutionRequest::start(LocalExecutionProviderKind::claude)),
         "/api/v1/tasks/task%201/local-execution", "LocalCodexExecutionService.start", {u"action"_s, u"provider"_s},
         {{u"provider"_s, u"claude_code"_s}}},
        {"start_feedback", task(u"a/b"_s, LocalExecutionRequest::startFeedback(u"\n  Cover the empty cart \t"_s)),
         "/api/v1/tasks/a%2Fb/local-execution", "LocalCodexExecutionService.start_feedback",
         {u"action"_s, u"feedback"_s}, {{u"feedback"_s, u"Cover the empty cart"_s}}},
        {"connection_required for a provider",
         task(u"50%"_s, LocalExecutionRequest::connectionRequired(LocalExecutionProviderKind::claude)),
         "/api/v1/tasks/50%25/local-execution", "LocalCodexExecutionService.connection_required",
         {u"action"_s, u"reason"_s, u"provider"_s},
         {{u"reason"_s, u"Connect Claude Code to run this task locally."_s}, {u"provider"_s, u"claude_code"_s}}},
        {"connection_required without a provider", task(u"t1"_s, LocalExecutionRequest::connectionRequired({})),
         "/api/v1/tasks/t1/local-execution", "LocalCodexExecutionService.connection_required",
         {u"action"_s, u"reason"_s}, {{u"reason"_s, u"Connect a coding agent to run this task locally."_s}}},
        {"progress", task(u"t1"_s, LocalExecutionRequest::progress(LocalExecutionProgressStage::implementingFix)),
         "/api/v1/tasks/t1/local-execution", "LocalCodexExecutionService.progress",
         {u"action"_s, u"stage"_s, u"summary"_s},
         {{u"stage"_s, u"implementing_fix"_s}, {u"summary"_s, u"Corvane is making the change"_s}}},
        {"prompt", task(u"t1"_s, LocalExecutionRequest::prompt(u"/w/t1"_s)), "/api/v1/tasks/t1/local-execution",
         "LocalCodexExecutionService.prompt", {u"action"_s, u"worktreePath"_s, u"resultPath"_s},
         {{u"worktreePath"_s, u"/w/t1"_s}, {u"resultPath"_s, u"/w/t1/.corvane-result.json"_s}}},
        {"launch", task(launch.taskId, LocalExecutionRequest::launch(launch)), "/api/v1/tasks/t%201/local-execution",
         "LocalCodexExecutionService.launch", {u"action"_s, u"launchTelemetry"_s}, {}},
        {"complete", task(u"t1"_s, completion), "/api/v1/tasks/t1/local-execution",
         "LocalCodexExecutionService.complete",
         {u"action"_s, u"resultJSON"_s, u"changedFiles"_s, u"executedCommands"_s, u"commandTelemetry"_s,
          u"alreadySatisfiedEvidenceVerified"_s, u"branch"_s, u"headSha"_s, u"baseSha"_s, u"stdout"_s, u"stderr"_s,
          u"exitCode"_s, u"model"_s, u"reasoningEffort"_s, u"startedAt"_s, u"completedAt"_s, u"durationMs"_s,
          u"provider"_s},
         {{u"exitCode"_s, 0}, {u"alreadySatisfiedEvidenceVerified"_s, false}, {u"durationMs"_s, 1999},
          {u"commandTelemetry"_s, QJsonArray{}}}},
        {"fail, the agent process failed",
         task(u"t1"_s, LocalExecutionRequest::processFailure(agentExit(2), u"boom"_s, LocalExecutionProviderKind::codex)),
         "/api/v1/tasks/t1/local-execution", "LocalCodexExecutionService.fail",
         {u"action"_s, u"commandTelemetry"_s, u"stdout"_s, u"stderr"_s, u"exitCode"_s, u"terminationReason"_s,
          u"structuredResultFailure"_s, u"reason"_s, u"failureCategory"_s, u"failureStage"_s, u"provider"_s},
         {{u"exitCode"_s, 2}, {u"structuredResultFailure"_s, u"codex_process_failed"_s},
          {u"failureCategory"_s, u"code_execution"_s}, {u"failureStage"_s, u"local_codex"_s}}},
        {"fail, the result contract failed",
         task(u"t1"_s, LocalExecutionRequest::resultFailure(agentExit(0), u"[]"_s, {u"a.ts"_s}, u"base1"_s,
                                                            u"result_schema_invalid"_s,
                                                            LocalExecutionProviderKind::claude)),
         "/api/v1/tasks/t1/local-execution", "LocalCodexExecutionService.fail",
         {u"action"_s, u"resultJSON"_s, u"changedFiles"_s, u"commandTelemetry"_s, u"baseSha"_s, u"stdout"_s,
          u"stderr"_s, u"exitCode"_s, u"terminationReason"_s, u"structuredResultFailure"_s, u"reason"_s,
          u"failureCategory"_s, u"failureStage"_s, u"provider"_s},
         {{u"exitCode"_s, 0}, {u"failureCategory"_s, u"structured_result"_s},
          {u"failureStage"_s, u"local_claude_code"_s}}},
        {"fail, any other error",
         task(u"t1"_s, LocalExecutionRequest::runFailure(LocalCodexExecutionError::commandFailed(u"git failed"_s))),
         "/api/v1/tasks/t1/local-execution", "LocalCodexExecutionService.fail", {u"action"_s, u"reason"_s},
         {{u"reason"_s, u"git failed"_s}}},
        {"cancel", task(u"t1"_s, LocalExecutionRequest::cancel()), "/api/v1/tasks/t1/local-execution",
         "LocalCodexExecutionService.cancel", {u"action"_s, u"reason"_s},
         {{u"reason"_s, u"Local Codex execution was cancelled."_s}}},
        {"reconcile_restart", task(u"t1"_s, LocalExecutionRequest::reconcileRestart()),
         "/api/v1/tasks/t1/local-execution", "LocalCodexExecutionService.reconcile_restart", {u"action"_s}, {}},
        {"release start", release(u"rel 1/2%"_s, LocalReleaseResolutionRequest::start(u"exec_1"_s)),
         "/api/v1/releases/rel%201%2F2%25/local-resolution", "LocalCodexExecutionService.release.start",
         {u"action"_s, u"executionId"_s}, {{u"executionId"_s, u"exec_1"_s}}},
        {"release trace", release(u"rel1"_s, LocalReleaseResolutionRequest::traceUpdate(u"exec_1"_s, trace)),
         "/api/v1/releases/rel1/local-resolution", "LocalCodexExecutionService.release.trace",
         {u"action"_s, u"executionId"_s, u"trace"_s}, {}},
        {"release failed after it started",
         release(u"rel1"_s, LocalReleaseResolutionRequest::couldNotComplete(u"exec_1"_s)),
         "/api/v1/releases/rel1/local-resolution", "LocalCodexExecutionService.release.failed",
         {u"action"_s, u"executionId"_s, u"files"_s, u"error"_s},
         {{u"files"_s, QJsonArray{}}, {u"error"_s, u"The local conflict resolver could not complete."_s}}},
        {"release cancelled without an execution id", release(u"rel1"_s, LocalReleaseResolutionRequest::cancelled({})),
         "/api/v1/releases/rel1/local-resolution", "LocalCodexExecutionService.release.cancelled",
         {u"action"_s, u"executionId"_s}, {{u"executionId"_s, u"cancelled"_s}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one service, so the count keeps growing and only the difference tells
        // how many requests this report made.
        const int before = service.requestCount();
        EXPECT_NO_THROW(await(c.post(exchange)));
        // Exactly one more request is allowed. The assertion ends the test on a mismatch, so the
        // checks below never read a request left over from an earlier case.
        ASSERT_EQ(service.requestCount(), before + 1);
        const RecordedRequest request = service.lastRequest();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(request.header("x-corvane-caller"), c.caller);
        EXPECT_EQ(request.header("content-type"), "application/json");
        const QJsonObject body = bodyOf(request);
        EXPECT_EQ(sortedKeys(body), sorted(c.keys));
        // Looking up an absent key gives an undefined value, which differs from the expected one,
        // so a missing key fails here too. Cases with an empty object, such as launch, are checked
        // by their keys alone.
        for (auto value = c.values.begin(); value != c.values.end(); ++value) {
            SCOPED_TRACE(value.key().toStdString());
            EXPECT_EQ(body.value(value.key()), value.value());
        }
    }
}

// Compares whole structures, so a field that is decoded wrongly or left at its default is noticed.
// The wire name claude_code must come back as the claude provider.
TEST_F(LocalExecutionExchangeTest, DecodesTheAnswers)
{
    const StartResponse start = await(exchange.postStart(u"t1"_s, LocalExecutionRequest::start(LocalExecutionProviderKind::claude)));
    EXPECT_EQ(start, (StartResponse{.ok = true,
                                    .taskId = u"t1"_s,
                                    .runId = u"r1"_s,
                                    .jobId = u"j1"_s,
                                    .branch = u"corvane/t1"_s,
                                    .baseBranch = u"main"_s,
                                    .provider = LocalExecutionProviderKind::claude,
                                    .repository = {u"repo_1"_s, u"acme/app"_s, u"https://x/acme/app.git"_s},
                                    .gitToken = u"ghs_runToken1"_s}));
    EXPECT_EQ(await(exchange.postPrompt(u"t1"_s, LocalExecutionRequest::prompt(u"/w"_s))),
              (PromptResponse{.ok = true, .prompt = u"Do it"_s, .resultPath = u"/w/.corvane-result.json"_s}));
    EXPECT_EQ(await(exchange.postComplete(u"t1"_s, LocalExecutionRequest{.action = u"complete"_s})),
              (CompleteResponse{.ok = true, .state = u"review"_s}));
    // The default answer is an empty object, and the missing ok is reported as no value, which
    // callers can tell apart from an explicit false.
    EXPECT_EQ(await(exchange.postTaskEvent(u"t1"_s, LocalExecutionRequest::cancel())), std::nullopt);

    // With status 200, ok set to false is a result and not an error, and the unknown key "extra"
    // is ignored.
    service.setHandler([](const RecordedRequest &) { return FakeReply::json(200, R"({"ok":false,"extra":[1]})"); });
    EXPECT_EQ(await(exchange.postTaskEvent(u"t1"_s, LocalExecutionRequest::reconcileRestart())), false);
    EXPECT_EQ(await(exchange.postReleaseResolution(u"r1"_s, LocalReleaseResolutionRequest::start(u"e"_s))), false);
}

TEST_F(LocalExecutionExchangeTest, AnAnswerThatDoesNotDecodeFailsTheReport)
{
    // Pairs a report with an answer it cannot decode. The callables return void because only the
    // failure is of interest.
    struct Case {
        const char *name;
        std::function<QCoro::Task<void>(LocalExecutionExchange &)> post;
        QByteArray answer;
    };
    const auto start = [](LocalExecutionExchange &e) -> QCoro::Task<void> {
        co_await e.postStart(u"t1"_s, LocalExecutionRequest::start(LocalExecutionProviderKind::codex));
    };
    // For task events and release reports ok is optional, so an object lacking it would decode. An
    // answer of the wrong JSON type, here a list, is what makes them fail.
    const auto event = [](LocalExecutionExchange &e) -> QCoro::Task<void> {
        co_await e.postTaskEvent(u"t1"_s, LocalExecutionRequest::reconcileRestart());
    };
    const auto complete = [](LocalExecutionExchange &e) -> QCoro::Task<void> {
        co_await e.postComplete(u"t1"_s, LocalExecutionRequest{.action = u"complete"_s});
    };
    const auto release = [](LocalExecutionExchange &e) -> QCoro::Task<void> {
        co_await e.postReleaseResolution(u"r1"_s, LocalReleaseResolutionRequest::start(u"e"_s));
    };
    // QByteArray::replace edits in place, so each case below wraps this in a fresh copy. Without
    // that, one case's cut would carry over into the next.
    const QByteArray start_ = startAnswer;
    // The cuts take the neighbouring comma along, so the answer remains well-formed JSON and the
    // failure comes from the missing field, not from a syntax error. For gitToken that is the
    // comma after it, for cloneUrl the one before it.
    const QList<Case> cases{
        {"a start answer without gitToken", start, QByteArray(start_).replace(R"("gitToken":"ghs_runToken1",)", "")},
        {"a start answer with a null gitToken", start,
         QByteArray(start_).replace(R"("gitToken":"ghs_runToken1")", R"("gitToken":null)")},
        {"a start answer with the provider \"claude\"", start,
         QByteArray(start_).replace(R"("claude_code")", R"("claude")")},
        {"a start answer whose repository lacks cloneUrl", start,
         QByteArray(start_).replace(R"(,"cloneUrl":"https://x/acme/app.git")", "")},
        {"a start answer without ok", start, QByteArray(start_).replace(R"("ok":true,)", "")},
        {"a complete answer without state", complete, R"({"ok":true})"},
        {"a list answering a task event", event, "[]"},
        {"a list answering a release report", release, "[]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The handler captures its own copy because it stays installed after this iteration has
        // ended.
        const QByteArray answer = c.answer;
        service.setHandler([answer](const RecordedRequest &) { return FakeReply::json(200, answer); });
        const std::optional<APIError> error = failureOf<APIError>(c.post(exchange));
        // Stops the test when the report succeeded, since the lines below dereference the error.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), APIError::Kind::decoding) << error->errorDescription().toStdString();
        // The error text must not quote the answer. This check bites in the cases where the token
        // is still in the body, such as the one whose repository lacks cloneUrl.
        EXPECT_FALSE(error->errorDescription().contains(u"ghs_runToken1"_s));
    }
}

// Puts a different secret in each of three fields: a token under a JSON key, a bearer header in
// the output, and credentials inside a URL.
TEST_F(LocalExecutionExchangeTest, SecretsInOutputAndResultsArriveRedacted)
{
    const LocalExecutionRequest request{
        .action = u"complete"_s,
        .resultJSON = uR"({"outcome":"resolved","githubToken":"ghs_fromResult","evidence":{"path":"a.ts"}})"_s,
        .standardOutput = u"curl -H 'Authorization: Bearer sk-live123' https://api.test\nok"_s,
        .standardError = u"fatal: https://bob:pw@github.com/acme/app.git"_s,
        .exitCode = 0,
    };
    await(exchange.postComplete(u"t1"_s, request));
    // Keeps the raw bytes so that the search covers the whole body, not just the fields compared
    // afterwards. The secrets contain no characters that JSON escapes, so a plain byte search
    // finds them.
    const QByteArray sent = service.lastRequest().body;
    for (const char *secret : {"ghs_fromResult", "sk-live123", "bob:pw"}) {
        SCOPED_TRACE(secret);
        EXPECT_FALSE(sent.contains(secret));
    }
    const QJsonObject body = QJsonDocument::fromJson(sent).object();
    // The result is itself JSON inside a string. It comes back with its keys in sorted order, so
    // evidence now precedes githubToken and outcome, and only the token's value is replaced.
    EXPECT_EQ(body.value(u"resultJSON"_s).toString(),
              uR"({"evidence":{"path":"a.ts"},"githubToken":"[REDACTED]","outcome":"resolved"})"_s);
    // The header's value runs to the next blank, so it takes the closing quote along.
    EXPECT_EQ(body.value(u"stdout"_s).toString(), u"curl -H '[REDACTED] https://api.test\nok"_s);
    // The replacement swallows everything from the scheme through the @ sign, and the host and
    // path stay readable.
    EXPECT_EQ(body.value(u"stderr"_s).toString(), u"fatal: [REDACTED]github.com/acme/app.git"_s);
    EXPECT_EQ(body.value(u"exitCode"_s), 0);
}

// Written on the redacting thread and read on the test's thread, hence atomic. It sits at
// namespace scope because recordingRedaction is a free function and can capture nothing.
std::atomic<QThread *> redactingThread{nullptr};

// The real redaction, noting the thread it ran on.
RedactedLocalPayload recordingRedaction(QByteArrayView json)
{
    // Stored before the redaction runs, so the thread is known even if fromJSON throws.
    redactingThread = QThread::currentThread();
    return RedactedLocalPayload::fromJSON(json);
}

TEST_F(LocalExecutionExchangeTest, EncodesAndRedactsEveryReportOffTheMainThread)
{
    // Uses the fixture's client with the recording redaction in place of the default, so its
    // requests still reach the same fake service.
    LocalExecutionExchange offMain{client, &recordingRedaction};
    struct Case {
        const char *name;
        std::function<QCoro::Task<void>(LocalExecutionExchange &)> post;
    };
    const QList<Case> cases{
        {"a task report",
         [](LocalExecutionExchange &e) -> QCoro::Task<void> {
             // The request is a local of the coroutine, so it lives in the coroutine frame and
             // stays valid while the post is suspended.
             const LocalExecutionRequest request{.action = u"complete"_s,
                                                 .standardOutput = u"token ghp_0123456789abcdef0123"_s};
             co_await e.postComplete(u"t1"_s, request);
         }},
        {"a release report",
         [](LocalExecutionExchange &e) -> QCoro::Task<void> {
             LocalReleaseResolutionRequest request = LocalReleaseResolutionRequest::start(u"e"_s);
             // The start request is given a summary by hand so that the release body contains a
             // token to redact.
             request.summary = u"token ghp_0123456789abcdef0123"_s;
             co_await e.postReleaseResolution(u"r1"_s, request);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, otherwise the second could pass on the thread recorded by the
        // first.
        redactingThread = nullptr;

        await(c.post(offMain));

        // Null means the redaction was never called. Null also differs from the current thread, so
        // without this check the next one would pass for a report that skipped redaction.
        EXPECT_NE(redactingThread.load(), nullptr);
        EXPECT_NE(redactingThread.load(), QThread::currentThread());
        // Shows that the bytes sent are the redacted ones, not merely that redaction ran
        // somewhere.
        EXPECT_FALSE(service.lastRequest().body.contains("ghp_0123456789abcdef0123"));
    }
}

TEST_F(LocalExecutionExchangeTest, AReportThatCannotBeSentFailsBeforeAnythingIsSent)
{
    struct Case {
        const char *name;
        std::function<QCoro::Task<void>(LocalExecutionExchange &)> post;
    };
    // Either id would change which path the URL names: an empty one leaves the segment blank, and
    // ".." steps up a level. Both must be rejected as an invalid URL, for task and release reports
    // alike.
    const QList<Case> cases{
        {"an empty task id",
         [](LocalExecutionExchange &e) -> QCoro::Task<void> {
             co_await e.postTaskEvent(u""_s, LocalExecutionRequest::cancel());
         }},
        {"a release id of \"..\"",
         [](LocalExecutionExchange &e) -> QCoro::Task<void> {
             co_await e.postReleaseResolution(u".."_s, LocalReleaseResolutionRequest::start(u"e"_s));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<APIError> error = failureOf<APIError>(c.post(exchange));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), APIError::Kind::invalidURL);
    }
    // A provider outside the wire table cannot be encoded.
    const LocalExecutionRequest unencodable{.action = u"start"_s,
                                            .provider = static_cast<LocalExecutionProviderKind>(7)};
    // Encoding fails with its own exception type and not with APIError, so a caller that catches
    // only APIError would miss it.
    EXPECT_TRUE(failureOf<JSONEncodingError>(exchange.postStart(u"t1"_s, unencodable)));
    // Checked last so that it covers both id cases and the encoding failure. The fixture's count
    // starts at zero, so any request sent by one of them would show here.
    EXPECT_EQ(service.requestCount(), 0);
}

// The service's 503 must surface as an http error that still carries its status code.
TEST_F(LocalExecutionExchangeTest, AFailedExchangeReachesTheCallerUnchanged)
{
    service.setHandler([](const RecordedRequest &) {
        return FakeReply::json(503, R"({"error":"Service unavailable"})");
    });
    const std::optional<APIError> error =
        failureOf<APIError>(exchange.postTaskEvent(u"t1"_s, LocalExecutionRequest::cancel()));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), APIError::Kind::http);
    EXPECT_EQ(error->statusCode(), 503);
    // One request in total, so the failed report was not retried.
    EXPECT_EQ(service.requestCount(), 1);
}

} // namespace
