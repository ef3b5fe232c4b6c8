/*
 * Pins down the JSON of the codebase Ask records, both what is sent and what is accepted. Small
 * builders supply a review and a task, the make functions turn them into a request or a review
 * context, and the encoded bytes are compared with literal text, so the order of names counts as
 * well as their values. Other tests cover the limits on files and patches. The last ones decode
 * answers, where required fields are enforced and optional ones may be absent, and check the
 * identity derived for a code reference.
 */
#include "features/codebase/CodebaseAskRecords.h"

#include "platform/Text.h"
#include "records/ReviewDTO.h"
#include "records/TaskDetailDTO.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

using namespace Qt::StringLiterals;

// A review of pull request 7 with only what the Ask context reads.
ReviewDTO review()
{
    // Description, summary, task and files stay unset here. The tests rely on this: an unset
    // description and file list are written as "" and [], while an unset summary or task is left
    // out.
    ReviewDTO review;
    review.id = u"review-1"_s;
    review.pullRequest.number = 7;
    review.pullRequest.title = u"Faster export"_s;
    review.pullRequest.targetBranch = u"main"_s;
    review.pullRequest.headSha = u"abc123"_s;
    return review;
}

TaskDetailDTO taskDetail()
{
    TaskDetailDTO detail;
    detail.id = u"task-9"_s;
    detail.title = u"Speed up export"_s;
    detail.description = u"It is slow."_s;
    detail.originalRequest = u"Make export fast"_s;
    // The context carries the status as text, so this value is expected back as
    // "ready_for_review".
    detail.status = TaskStatus::readyForReview;
    return detail;
}

QByteArray encoded(const CodebaseAskRequest &request)
{
    return JSONCodec<CodebaseAskRequest>::encode(request);
}

TEST(CodebaseAskRequestTest, WritesExactlyTheKeysOfItsKindAndNeverTheRequestId)
{
    // Has an empty description because review() sets none. The name is written all the same.
    const QByteArray pullRequest =
        R"("pullRequest":{"number":7,"title":"Faster export","description":"","targetBranch":"main","headSha":"abc123"})";
    // The kind follows from the review context: without one the scope is "codebase" and
    // requestKind is absent, with one the scope is "review" and requestKind appears. A missing
    // conversation identifier leaves its name out rather than writing null.
    const struct {
        const char *name;
        CodebaseAskRequest request;
        QByteArray body;
    } cases[] = {
        {"first codebase question",
         CodebaseAskRequest::make(u"repo-1"_s, u"Where is main?"_s, std::nullopt, std::nullopt, u"REQ-1"_s),
         R"({"repositoryId":"repo-1","question":"Where is main?","scope":"codebase"})"},
        {"follow-up codebase question",
         CodebaseAskRequest::make(u"repo-1"_s, u"And then?"_s, u"conv-1"_s, std::nullopt, u"REQ-2"_s),
         R"({"repositoryId":"repo-1","question":"And then?","conversationId":"conv-1","scope":"codebase"})"},
        {"review question",
         CodebaseAskRequest::make(u"repo-1"_s, u"Is it safe?"_s, std::nullopt, CodebaseAskReviewContext::make(review()),
                                  u"REQ-3"_s),
         R"({"repositoryId":"repo-1","question":"Is it safe?","requestKind":"review_question","scope":"review",)"
         R"("reviewContext":{)" + pullRequest + R"(,"files":[]}})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encoded(c.request), c.body);
        // Each row passes an identifier starting with "REQ-" and no other value contains that
        // text, so finding it would mean the identifier had leaked into the body.
        EXPECT_FALSE(encoded(c.request).contains("REQ-"));
    }
}

TEST(CodebaseAskReviewContextTest, TakesTheTaskFromTheDetailElseTheSummaryElseLeavesItOut)
{
    ReviewDTO withSummary = review();
    // Shares its id with taskDetail() but differs in title and status, so the result reveals which
    // of the two sources was used.
    withSummary.task = ReviewTaskSummaryDTO{.id = u"task-9"_s, .title = u"Summary title"_s, .status = TaskStatus::working};

    const struct {
        const char *name;
        ReviewDTO review;
        std::optional<TaskDetailDTO> detail;
        std::optional<CodebaseAskReviewTaskContext> task;
    } cases[] = {
        {"detail wins over the summary", withSummary, taskDetail(),
         CodebaseAskReviewTaskContext{.id = u"task-9"_s, .title = u"Speed up export"_s, .description = u"It is slow."_s,
                                      .originalRequest = u"Make export fast"_s, .status = u"ready_for_review"_s}},
        {"summary only", withSummary, std::nullopt,
         CodebaseAskReviewTaskContext{.id = u"task-9"_s, .title = u"Summary title"_s, .status = u"working"_s}},
        {"detail without texts", review(),
         [] {
             // Clears both optional texts to show that a detail without them still yields a task,
             // with those two fields unset.
             TaskDetailDTO detail = taskDetail();
             detail.description.reset();
             detail.originalRequest.reset();
             return detail;
         }(),
         CodebaseAskReviewTaskContext{.id = u"task-9"_s, .title = u"Speed up export"_s, .status = u"ready_for_review"_s}},
        {"neither", review(), std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CodebaseAskReviewContext context = CodebaseAskReviewContext::make(c.review, c.detail);
        EXPECT_EQ(context.task, c.task);
        // Looks at the bytes too, because a missing task must be an absent name and not a null.
        EXPECT_EQ(JSONCodec<CodebaseAskReviewContext>::encode(context).contains("\"task\""), c.task.has_value());
    }
}

TEST(CodebaseAskReviewContextTest, WritesTheSummaryOnlyWhenTheReviewHasOne)
{
    ReviewDTO summarised = review();
    summarised.summary = ReviewSummaryDTO{.whatChanged = u"Export"_s, .why = u"Speed"_s,
                                          .technicalDetails = {u"one"_s, u"two"_s}};
    // Has a description but no summary, to show that the description does not stand in for one.
    ReviewDTO described = review();
    described.pullRequest.description = u"Body"_s;

    // implementationApproach was not set, yet it is written as empty text: once there is a
    // summary, its four names are all present.
    EXPECT_EQ(JSONCodec<CodebaseAskReviewContext>::encode(CodebaseAskReviewContext::make(summarised)),
              R"({"pullRequest":{"number":7,"title":"Faster export","description":"","targetBranch":"main",)"
              R"("headSha":"abc123"},"summary":{"whatChanged":"Export","why":"Speed","technicalDetails":["one","two"],)"
              R"("implementationApproach":""},"files":[]})");
    EXPECT_FALSE(JSONCodec<CodebaseAskReviewContext>::encode(CodebaseAskReviewContext::make(described)).contains("summary"));
    EXPECT_EQ(CodebaseAskReviewContext::make(described).pullRequest.description, u"Body"_s);
}

TEST(CodebaseAskReviewContextTest, KeepsTheFirstFortyFilesAndCutsEachPatchToTwelveThousandCharacters)
{
    // A family emoji: seven code points, eleven UTF-16 units, one character.
    const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"_s;
    // Exactly at the limit, to catch a cut that starts one character too early.
    const QString exact = QString(12000, u'a');
    const QString oneOver = QString(12001, u'b');
    // 11,999 letters and the emoji make 12,000 characters but 12,010 UTF-16 units. A cut after
    // 12,000 units would end inside the emoji's first surrogate pair, so the limit has to count
    // whole graphemes, and just "tail" is lost.
    const QString emojiLast = QString(11999, u'c') + family + u"tail"_s;

    const struct {
        const char *name;
        std::optional<QString> patch;
        QString sent;
    } patches[] = {
        {"12,000 characters stay whole", exact, exact},
        {"12,001 characters lose the last", oneOver, QString(12000, u'b')},
        {"an emoji as the 12,000th character stays whole", emojiLast, QString(11999, u'c') + family},
        {"no patch is sent as empty text", std::nullopt, QString()},
    };
    for (const auto &p : patches) {
        SCOPED_TRACE(p.name);
        ReviewDTO withFile = review();
        withFile.files = QList<ReviewFileDTO>{{.path = u"a.cpp"_s, .patch = p.patch}};
        const CodebaseAskReviewContext context = CodebaseAskReviewContext::make(withFile);
        ASSERT_EQ(context.files.size(), 1);
        EXPECT_EQ(context.files[0].patch, p.sent);
        // Repeats the limit in the unit it is defined in; size() would give 12,010 for the emoji
        // row.
        EXPECT_LE(text::graphemeCount(context.files[0].patch), 12000);
    }

    ReviewDTO many = review();
    // The list is optional and unset in review(), so it needs a value before the loop can append
    // through it.
    many.files = QList<ReviewFileDTO>{};
    // 41 files are one more than the limit. Numbering them from 1 shows which are kept: file-1 to
    // file-40 stay in order and file-41 is dropped.
    for (int i = 1; i <= 41; ++i)
        many.files->append({.path = u"file-"_s + QString::number(i), .patch = u"p"_s});
    const CodebaseAskReviewContext context = CodebaseAskReviewContext::make(many);
    ASSERT_EQ(context.files.size(), 40);
    EXPECT_EQ(context.files.first().path, u"file-1"_s);
    EXPECT_EQ(context.files.last().path, u"file-40"_s);
}

TEST(CodebaseAnswerDTOTest, DecodesFieldByFieldAsDeclared)
{
    // The references list must be there even when it is empty, and a null status is refused just
    // as a missing list is. For an optional line number null is fine, but the text "3" is not
    // converted to a number. A suggested task may be left out, but once given it needs its intent.
    const struct {
        const char *name;
        QByteArray json;
        bool decodes;
    } cases[] = {
        {"no references", R"({"conversationId":"c","status":"completed"})", false},
        {"empty references and nothing optional", R"({"conversationId":"c","status":"completed","references":[]})",
         true},
        {"null status", R"({"conversationId":"c","status":null,"references":[]})", false},
        {"reference with a text start line",
         R"({"conversationId":"c","status":"s","references":[{"path":"a","startLine":"3"}]})", false},
        {"reference with a null start line",
         R"({"conversationId":"c","status":"s","references":[{"path":"a","startLine":null}]})", true},
        {"suggested task without intent",
         R"({"conversationId":"c","status":"s","references":[],"suggestedTask":{"title":"t","description":"d"}})",
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.decodes)
            EXPECT_NO_THROW(JSONCodec<CodebaseAnswerDTO>::decode(c.json));
        else
            EXPECT_THROW(JSONCodec<CodebaseAnswerDTO>::decode(c.json), JSONDecodingError);
    }

    const CodebaseAnswerDTO answer = JSONCodec<CodebaseAnswerDTO>::decode(
        R"({"conversationId":"c","status":"completed","references":[{"path":"src/app.c","startLine":null}]})");
    // A null startLine decodes to the same value as one that was left out, so the expected
    // reference sets only its path.
    EXPECT_EQ(answer, (CodebaseAnswerDTO{.conversationId = u"c"_s,
                                         .status = u"completed"_s,
                                         .references = {CodeReferenceDTO{.path = u"src/app.c"_s}}}));
    EXPECT_EQ(answer.references[0].id(), u"src/app.c:0:0"_s);
}

TEST(CodeReferenceDTOTest, IdentityJoinsPathAndLinesWithZeroForAbsentOnes)
{
    EXPECT_EQ((CodeReferenceDTO{.path = u"src/app.c"_s, .startLine = 10, .endLine = 20}.id()), u"src/app.c:10:20"_s);
    // Zero holds the place of the missing start line, so the end line keeps its position and
    // cannot be mistaken for a start.
    EXPECT_EQ((CodeReferenceDTO{.path = u"src/app.c"_s, .endLine = 20}.id()), u"src/app.c:0:20"_s);
    // The summary is not part of the identity: two references to the same path and lines get the
    // same id even when their summaries differ.
    EXPECT_EQ((CodeReferenceDTO{.path = u"a"_s, .startLine = 1, .summary = u"x"_s}.id()),
              (CodeReferenceDTO{.path = u"a"_s, .startLine = 1, .summary = u"y"_s}.id()));
}

} // namespace
} // namespace corvane::testing
