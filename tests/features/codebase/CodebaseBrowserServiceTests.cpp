/*
 * Runs CodebaseBrowserService through the real REST client against a loopback server and checks
 * the exact requests it builds and how replies and failures come back. A test enqueues a reply,
 * awaits an operation, then looks at the recorded request, the returned value or the caught
 * APIError. Replies come from the shared helpers, or from raw JSON where a key has to be missing
 * or of the wrong form. Operations with different result types pass through discarding(), which
 * gives them one signature for the case tables.
 */
#include "CodebaseBrowserTestSupport.h"

#include "../tasks/TaskServiceTestSupport.h"

#include "core/APIClient.h"
#include "core/APIError.h"
#include "features/codebase/CodebaseBrowserService.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <functional>

namespace corvane::testing {
namespace {

// The browser service on the loopback fake through the real REST client.
class CodebaseBrowserServiceTest : public ::testing::Test {
protected:
    FakeService service;
    QNetworkAccessManager network;
    // Supplies the workspace for calls that name none, seen below as "ws-a". It stands before the
    // client, which is given its address.
    FakeTaskSession session;
    APIClient client{APIConfiguration::fromBaseURL(service.baseURL()), &network, &session};
    CodebaseBrowserService browser{client};
};

// A call and the request it must produce. The target is compared byte for byte, so it pins the
// order of the parameters as well as their encoding. The reply has to suit the operation, or the
// await throws before the checks are reached.
struct TargetCase {
    const char *name;
    std::function<QCoro::Task<void>(CodebaseBrowserService &)> call;
    FakeReply reply;
    QByteArray target;
    QByteArray caller;
};

// Awaits the operation and drops its result, while exceptions still pass through to the caller.
// The inner lambda is a coroutine, and its capture lives in the closure, not in the coroutine
// frame. The returned function must therefore stay alive until the task has finished; the tests
// keep it in a list or a local.
template <typename MakeTask>
std::function<QCoro::Task<void>(CodebaseBrowserService &)> discarding(MakeTask makeTask)
{
    return [makeTask](CodebaseBrowserService &s) -> QCoro::Task<void> { co_await makeTask(s); };
}

TEST_F(CodebaseBrowserServiceTest, SendsEachOperationWithEveryValueEncodedAndItsCallerLabel)
{
    const CodebaseBrowserFile file = textFile(u"main"_s, u"a"_s, u"x"_s);
    // An empty path or query is sent as "path=" or "query=" and not left out. Inside a value a
    // slash becomes %2F, a space %20 and "é" its two UTF-8 bytes, %C3%A9. The last case shows the
    // separators "&", "=", "+" and "#" encoded, while "~._-" stay as they are. A raw "+" could be
    // read as a space by the receiver.
    const QList<TargetCase> cases = {
        {"branches", discarding([](auto &s) { return s.branches(u"42"_s, std::nullopt); }),
         branchesReply(u"42"_s, u"main"_s, {u"main"_s}), "/api/v1/codebase/browser?action=branches&repositoryId=42",
         "CodebaseBrowserService.branches"},
        {"root of the tree", discarding([](auto &s) { return s.tree(u"42"_s, u"main"_s, u""_s, std::nullopt); }),
         treeReply(u"main"_s, {}), "/api/v1/codebase/browser?action=tree&repositoryId=42&branch=main&path=",
         "CodebaseBrowserService.tree"},
        {"folder on a branch with a slash",
         discarding([](auto &s) { return s.tree(u"42"_s, u"feature/login"_s, u"src/app"_s, std::nullopt); }),
         treeReply(u"feature/login"_s, {}),
         "/api/v1/codebase/browser?action=tree&repositoryId=42&branch=feature%2Flogin&path=src%2Fapp",
         "CodebaseBrowserService.tree"},
        {"file with spaces, a slash and a non-ASCII letter",
         discarding([](auto &s) { return s.file(u"42"_s, u"feature/x"_s, u"My Docs/caf\u00e9.md"_s, std::nullopt); }),
         fileReply(file),
         "/api/v1/codebase/browser?action=file&repositoryId=42&branch=feature%2Fx&path=My%20Docs%2Fcaf%C3%A9.md",
         "CodebaseBrowserService.file"},
        {"search untrimmed", discarding([](auto &s) { return s.search(u"42"_s, u"main"_s, u" ab "_s, std::nullopt); }),
         searchReply(u"main"_s, {}), "/api/v1/codebase/browser?action=search&repositoryId=42&branch=main&query=%20ab%20",
         "CodebaseBrowserService.search"},
        {"empty search", discarding([](auto &s) { return s.search(u"42"_s, u"main"_s, u""_s, std::nullopt); }),
         searchReply(u"main"_s, {}), "/api/v1/codebase/browser?action=search&repositoryId=42&branch=main&query=",
         "CodebaseBrowserService.search"},
        {"values that would add parameters",
         discarding([](auto &s) { return s.search(u"r&x=1"_s, u"a+b"_s, u"q#1=2~._-"_s, std::nullopt); }),
         searchReply(u"main"_s, {}),
         "/api/v1/codebase/browser?action=search&repositoryId=r%26x%3D1&branch=a%2Bb&query=q%231%3D2~._-",
         "CodebaseBrowserService.search"},
    };
    for (const TargetCase &c : cases) {
        SCOPED_TRACE(c.name);
        service.enqueue(c.reply);
        await(c.call(browser));
        // Calls are awaited one at a time, so the last request is the one of this case.
        const RecordedRequest request = service.lastRequest();
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(request.header("x-corvane-caller"), c.caller);
        EXPECT_EQ(request.header("x-workspace-id"), "ws-a") << "the session's workspace";
    }
}

TEST_F(CodebaseBrowserServiceTest, SendsAnExplicitWorkspaceInPlaceOfTheSessionsOne)
{
    service.enqueue(treeReply(u"main"_s, {}));
    await(browser.tree(u"42"_s, u"main"_s, u""_s, u"ws-b"_s));
    EXPECT_EQ(service.lastRequest().header("x-workspace-id"), "ws-b");
}

// A value without a UTF-8 form must never go out raw, where its "&" and "="
// would add parameters.
TEST_F(CodebaseBrowserServiceTest, FailsAValueThatCannotBeEncodedBeforeSendingAnything)
{
    // U+D800 is the first half of a surrogate pair. Alone it can stand in a QString but has no
    // UTF-8 encoding.
    const QString loneSurrogate = QString(QChar(0xD800));
    // The lambdas capture loneSurrogate by reference, so it has to outlive this list. The
    // surrogate stands at the start, at the end or alone, so a check of one position would not
    // pass them all.
    const QList<std::pair<const char *, std::function<QCoro::Task<void>(CodebaseBrowserService &)>>> cases = {
        {"branch", discarding([&](auto &s) { return s.tree(u"42"_s, u"x&path=..&y="_s + loneSurrogate, u""_s, std::nullopt); })},
        {"path", discarding([&](auto &s) { return s.file(u"42"_s, u"main"_s, loneSurrogate + u"&action=tree"_s, std::nullopt); })},
        {"query", discarding([&](auto &s) { return s.search(u"42"_s, u"main"_s, u"ab"_s + loneSurrogate, std::nullopt); })},
        {"repository", discarding([&](auto &s) { return s.branches(loneSurrogate, std::nullopt); })},
    };
    for (const auto &[name, call] : cases) {
        SCOPED_TRACE(name);
        const std::optional<APIError> error = failureOf<APIError>(call(browser));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), APIError::Kind::invalidURL);
    }
    // One count covers the whole loop, because the fixture and its server are new for this test.
    EXPECT_EQ(service.requestCount(), 0);
}

TEST_F(CodebaseBrowserServiceTest, ReturnsTheRepliesUnchangedInTheServicesOrder)
{
    // The wrapper's repository id is not compared with the request.
    service.enqueue(branchesReply(u"other"_s, u""_s, {u"zeta"_s, u"alpha"_s}));
    // The names keep their order, "zeta" before "alpha", and an empty default branch stays an
    // empty string instead of being filled from the list.
    EXPECT_EQ(await(browser.branches(u"42"_s, std::nullopt)),
              (CodebaseBrowserBranchList{.defaultBranch = u""_s,
                                         .branches = {{.name = u"zeta"_s}, {.name = u"alpha"_s}}}));

    // The file comes before the folder and "z.txt" before "a", so sorting by type or by name would
    // show as a difference.
    const QList<CodebaseBrowserTreeEntry> level = {sourceFile(u"z.txt"_s, 9), folder(u"a"_s)};
    service.enqueue(treeReply(u"main"_s, level));
    EXPECT_EQ(await(browser.tree(u"42"_s, u"main"_s, u""_s, std::nullopt)), level);

    const QList<CodebaseBrowserSearchResult> results = {{.path = u"src/b.swift"_s, .name = u"b.swift"_s},
                                                        {.path = u"a.swift"_s, .name = u"a.swift"_s}};
    service.enqueue(searchReply(u"main"_s, results));
    EXPECT_EQ(await(browser.search(u"42"_s, u"main"_s, u"swift"_s, std::nullopt)), results);
}

TEST_F(CodebaseBrowserServiceTest, DecodesOnlyWhatTheRecordsRequire)
{
    struct DecodeCase {
        const char *name;
        std::function<QCoro::Task<void>(CodebaseBrowserService &)> call;
        QByteArray body;
        bool decodes;
    };
    const auto tree = discarding([](auto &s) { return s.tree(u"42"_s, u"main"_s, u""_s, std::nullopt); });
    const auto branches = discarding([](auto &s) { return s.branches(u"42"_s, std::nullopt); });
    const auto file = discarding([](auto &s) { return s.file(u"42"_s, u"main"_s, u"a"_s, std::nullopt); });
    // A required key is checked even when its value is not handed on: tree() returns just the
    // entries, yet a reply without a branch fails. The path may be null or missing. A size of 1.5
    // is refused and not rounded, since sizes are whole numbers.
    const QList<DecodeCase> cases = {
        {"tree with a null path", tree, R"({"repositoryId":"r","branch":"main","path":null,"entries":[]})", true},
        {"tree without a path", tree, R"({"repositoryId":"r","branch":"main","entries":[]})", true},
        {"tree without a branch", tree, R"({"repositoryId":"r","path":"","entries":[]})", false},
        {"entry without a type", tree, R"({"repositoryId":"r","branch":"main","entries":[{"name":"a","path":"a"}]})",
         false},
        {"entry with a fractional size", tree,
         R"({"repositoryId":"r","branch":"main","entries":[{"name":"a","path":"a","type":"file","size":1.5}]})", false},
        {"branches without a default", branches, R"({"repositoryId":"r","branches":[]})", false},
        {"file with only its required keys", file, R"({"repositoryId":"r","branch":"main","path":"a","kind":"text"})",
         true},
        {"file without a kind", file, R"({"repositoryId":"r","branch":"main","path":"a"})", false},
    };
    for (const DecodeCase &c : cases) {
        SCOPED_TRACE(c.name);
        service.enqueue(FakeReply::json(200, c.body));
        if (c.decodes) {
            EXPECT_NO_THROW(await(c.call(browser)));
        } else {
            // The status is 200 in these cases too, so the failure comes from the body and must be
            // reported as a decoding error, not as an HTTP one.
            const std::optional<APIError> error = failureOf<APIError>(c.call(browser));
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), APIError::Kind::decoding);
        }
    }
}

TEST_F(CodebaseBrowserServiceTest, LeavesAbsentTheOptionalFieldsOfAMinimalFile)
{
    service.enqueue(FakeReply::json(200, R"({"repositoryId":"r","branch":"main","path":"a.bin","kind":"binary"})"));
    const CodebaseBrowserFile file = await(browser.file(u"42"_s, u"main"_s, u"a.bin"_s, std::nullopt));
    // Fields not named here keep their defaults, so the comparison also shows that language, size
    // and content were left unset.
    EXPECT_EQ(file, (CodebaseBrowserFile{.repositoryId = u"r"_s, .branch = u"main"_s, .path = u"a.bin"_s,
                                         .kind = u"binary"_s}));
    EXPECT_TRUE(file.isBinary());
    EXPECT_FALSE(file.isText());
}

TEST_F(CodebaseBrowserServiceTest, PassesAFailingReplyOnAsTheClientsError)
{
    // The message comes from the "error" key of the reply and the status is kept beside it, so a
    // caller can still tell a missing repository from other failures.
    service.enqueue(browserFailure(404, "Repository not found."));
    const std::optional<APIError> error = failureOf<APIError>(browser.branches(u"42"_s, std::nullopt));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), APIError::Kind::http);
    EXPECT_EQ(error->statusCode(), 404);
    EXPECT_EQ(error->message(), u"Repository not found."_s);
}

TEST(CodebaseBrowserTreeEntryTest, IsAFolderOnlyForTheExactTypeDirectory)
{
    // The comparison is exact in case and spelling. An unknown or empty type simply counts as no
    // folder.
    const QList<std::pair<QString, bool>> cases = {
        {u"directory"_s, true}, {u"Directory"_s, false}, {u"dir"_s, false}, {u"file"_s, false}, {u""_s, false}};
    for (const auto &[type, isDirectory] : cases) {
        SCOPED_TRACE(type.toStdString());
        EXPECT_EQ((CodebaseBrowserTreeEntry{.name = u"a"_s, .path = u"a"_s, .type = type}).isDirectory(), isDirectory);
    }
}

} // namespace
} // namespace corvane::testing
