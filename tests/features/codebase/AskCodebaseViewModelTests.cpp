/*
 * Drives the Ask view model through whole exchanges: a test queues newline-delimited JSON events
 * on a fake service, awaits ask(), then compares the model's state, the results seen at each
 * resultChanged and the request the service recorded. A reply is queued before the question that
 * uses it. The fixture's model carries its state from one question to the next, which lets the
 * tests observe follow-ups and is why the table tests that use it call reset() for each row. Two
 * plain tests at the end check the static text builders without any service.
 */
#include "core/APIClient.h"
#include "features/codebase/AskCodebaseViewModel.h"
#include "features/codebase/CodebaseAskService.h"
#include "records/RepositoryDTO.h"
#include "support/Await.h"
#include "support/FakeService.h"
#include "support/Printers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSet>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace corvane::testing {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

RepositoryDTO repository(const QString &id)
{
    return RepositoryDTO{.id = id, .owner = u"acme"_s, .name = id, .fullName = u"acme/"_s + id};
}

// The line break ends the event. Compact output contains no raw line breaks of its own, so several
// events can be joined into one body and still be split again line by line.
QByteArray line(const QJsonObject &event)
{
    return QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n";
}

QByteArray start(const QString &conversationId = u"conv-1"_s)
{
    return line({{u"type"_s, u"start"_s}, {u"conversationId"_s, conversationId}});
}

QByteArray delta(const QString &text)
{
    return line({{u"type"_s, u"delta"_s}, {u"text"_s, text}});
}

QJsonObject bodyOf(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

CodebaseAskReviewContext reviewContext()
{
    return CodebaseAskReviewContext{.pullRequest = {.number = 7, .title = u"Faster export"_s}};
}

// What one resultChanged() showed.
struct Published {
    QUuid id;
    QString answer;
    qsizetype kept;
};

// The Ask view model on the real stream client and the loopback fake.
class AskCodebaseViewModelTest : public ::testing::Test {
protected:
    AskCodebaseViewModelTest()
    {
        QObject::connect(&model, &AskCodebaseViewModel::resultChanged, [this] {
            // A change that clears the result is not recorded, so after an interruption the last
            // entry is still the last answer that was shown.
            if (model.result())
                published.append({model.result()->id, model.result()->answer, model.resultAnswerKeptLength()});
            // Runs after the snapshot is stored, because a handler may reset the model and so
            // raise the signal again from inside this call.
            if (onResult)
                onResult();
        });
    }

    // Starts the question and runs the event loop until it has been sent.
    QCoro::Task<void> startAsking(const QString &question, std::optional<RepositoryDTO> repo = repository(u"repo-1"_s))
    {
        // Taken before ask() is called, so the wait below looks for one request more than earlier
        // questions had already caused.
        const int sent = service.requestCount();
        QCoro::Task<void> task = model.ask(question, std::move(repo));
        // EXPECT rather than ASSERT, since a failing ASSERT returns without a value and this
        // function has to hand back the task.
        EXPECT_TRUE(service.waitForRequests(sent + 1));
        return task;
    }

    // The order of these members matters, because each initialiser uses those above it: client
    // needs the service's address and the network manager, ask needs client, and model needs ask.
    // Moving one up would use a member that is not built yet.
    FakeService service;
    QNetworkAccessManager network;
    APIClient client{APIConfiguration::fromBaseURL(service.baseURL()), &network};
    CodebaseAskService ask{client};
    AskCodebaseViewModel model{ask};
    QList<Published> published;
    std::function<void()> onResult;
};

TEST_F(AskCodebaseViewModelTest, StreamsAnAnswerAndAFollowUpContinuesTheConversation)
{
    // The delay lets the second delta arrive apart from the first, so that the two texts give two
    // separate updates.
    service.enqueue(FakeReply{.chunks = {FakeChunk{.data = start() + delta(u"Export "_s)},
                                         FakeChunk{.data = delta(u"is slow."_s), .delayBefore = 20ms}}});
    QList<std::optional<QString>> progressDuringUpdates;
    // Samples the progress text at the moment of each result change, since it is already cleared
    // by the time ask() has finished.
    onResult = [this, &progressDuringUpdates] { progressDuringUpdates.append(model.progressMessage()); };

    // The third argument is file context. It goes into the question sent to the service, while the
    // question shown and remembered is just the trimmed text.
    await(model.ask(u"  Why is export slow?\n"_s, repository(u"repo-1"_s), u"int main();"_s));

    ASSERT_TRUE(model.result());
    EXPECT_EQ(model.result()->question, u"Why is export slow?"_s);
    EXPECT_EQ(model.result()->answer, u"Export is slow."_s);
    EXPECT_EQ(model.lastQuestion(), u"Why is export slow?"_s);
    EXPECT_FALSE(model.isLoading());
    EXPECT_EQ(model.progressMessage(), std::nullopt);
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    EXPECT_EQ(model.conversationID(), u"conv-1"_s);

    // Placeholder, two updates, the answer: each a new record, each keeping
    // what the one before had shown.
    ASSERT_EQ(published.size(), 4);
    EXPECT_EQ((QSet<QUuid>{published[0].id, published[1].id, published[2].id, published[3].id}).size(), 4);
    EXPECT_EQ(published[0].answer, u""_s);
    EXPECT_EQ(published[1].answer, u"Export "_s);
    EXPECT_EQ(published[2].answer, u"Export is slow."_s);
    // The kept length counts the leading characters that the previous record already showed:
    // "Export " has 7, and the finished "Export is slow." has 15, so the last record adds no new
    // text.
    EXPECT_EQ(published[2].kept, 7);
    EXPECT_EQ(published[3].kept, 15);
    // Entries 1 and 2 belong to the two streamed updates. The placeholder and the final answer are
    // left out of this check.
    EXPECT_EQ(progressDuringUpdates.mid(1, 2),
              (QList<std::optional<QString>>(2, AskCodebaseViewModel::codebaseProgress)));

    const RecordedRequest first = service.lastRequest();
    EXPECT_EQ(bodyOf(first).value(u"question"_s), u"int main();\n\nQuestion: Why is export slow?"_s);
    // A first question has no conversation to continue, so the name is left out.
    EXPECT_FALSE(bodyOf(first).contains(u"conversationId"_s));
    const QByteArray requestId = first.header("x-corvane-request-id").value_or("");
    // 32 hexadecimal digits and 4 hyphens make 36, so the identifier is sent without braces.
    EXPECT_EQ(requestId.size(), 36);
    // Checked separately because QUuid::fromString accepts either case, so the comparison below
    // would also pass for lower-case digits.
    EXPECT_EQ(requestId, requestId.toUpper());
    EXPECT_EQ(QUuid::fromString(QString::fromLatin1(requestId)), model.activeRequestID());

    const AskInvestigationResult answered = *model.result();
    // This start event names no conversation, so the identifier sent with the follow-up has to
    // come from the first answer.
    service.enqueue(FakeReply::text(200, line({{u"type"_s, u"start"_s}}) + delta(u"Yes."_s)));

    await(model.ask(u"Is it the writer?"_s, repository(u"repo-1"_s)));

    EXPECT_EQ(bodyOf(service.lastRequest()).value(u"conversationId"_s), u"conv-1"_s);
    EXPECT_EQ(bodyOf(service.lastRequest()).value(u"question"_s), u"Is it the writer?"_s);
    // Asking again moves the finished result, unchanged, into the earlier turns before the new one
    // takes its place.
    EXPECT_EQ(model.previousTurns(), QList<AskInvestigationResult>{answered});
    EXPECT_EQ(model.result()->question, u"Is it the writer?"_s);
    EXPECT_EQ(model.result()->answer, u"Yes."_s);
}

TEST_F(AskCodebaseViewModelTest, IgnoresAQuestionItCannotAskAndOneAskedWhileAnotherRuns)
{
    // Blank: nothing at all.
    await(model.ask(u" \n\t "_s, repository(u"repo-1"_s)));
    EXPECT_TRUE(published.isEmpty());
    EXPECT_FALSE(model.isLoading());
    EXPECT_EQ(model.errorMessage(), std::nullopt);

    // No repository: only the sentence.
    await(model.ask(u"Where?"_s, std::nullopt));
    EXPECT_EQ(model.errorMessage(), AskCodebaseViewModel::chooseRepository);
    EXPECT_TRUE(published.isEmpty());
    EXPECT_EQ(model.lastQuestion(), std::nullopt);
    // Covers both refusals above: neither the blank question nor the one without a repository
    // reached the service.
    EXPECT_EQ(service.requestCount(), 0);

    // A second question while one runs changes nothing.
    service.enqueue(FakeReply{.chunks = {FakeChunk{.data = start() + delta(u"Part"_s)}}, .stallAfterChunks = true});
    // The reply stalls after its chunk, so this task stays unfinished while the second question is
    // tried.
    QCoro::Task<void> running = startAsking(u"First?"_s);
    // Waits for text and not just for a result, because the placeholder published at the start is
    // a result with an empty answer.
    ASSERT_TRUE(QTest::qWaitFor([this] { return model.result() && !model.result()->answer.isEmpty(); }));
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    const AskInvestigationResult shown = *model.result();
    // Returns although the first question is still running. Only one request has been made, and
    // the shown result and last question still belong to the first.
    await(model.ask(u"Second?"_s, repository(u"repo-1"_s)));
    EXPECT_EQ(model.result(), shown);
    EXPECT_EQ(model.lastQuestion(), u"First?"_s);
    EXPECT_EQ(service.requestCount(), 1);

    // Has to come before the await, because the stalled reply would not end by itself. Cancelling
    // is not treated as a failure: the partial answer stays and no error sentence appears.
    model.cancelActiveRequest();
    await(std::move(running));
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    EXPECT_EQ(model.result(), shown);
}

TEST_F(AskCodebaseViewModelTest, DropsWhatARequestDeliversOnceItWasResetOrSuperseded)
{
    const struct {
        const char *name;
        std::function<void(AskCodebaseViewModel &)> interrupt;
        // How far the interruption moves questionRequestID: preparing a question adds 1, a plain
        // reset adds nothing.
        int requestIDRaise;
    } cases[] = {
        {"reset", [](AskCodebaseViewModel &m) { m.reset(); }, 0},
        {"codebase question prepared", [](AskCodebaseViewModel &m) { m.prepareCodebaseQuestion(u"New?"_s); }, 1},
        {"review question prepared",
         [](AskCodebaseViewModel &m) { m.prepareReviewQuestion(reviewContext(), u"repo-2"_s); }, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        model.reset();
        published.clear();
        // The rest of the answer follows the first delta at once, in the
        // same read, so only the interruption keeps it off the screen.
        service.enqueue(FakeReply::text(200, start() + delta(u"One"_s) + delta(u" two"_s) + delta(u" three"_s)));
        // Read afresh for each row, because reset() does not set the counter back and earlier rows
        // may have raised it.
        const int requestID = model.questionRequestID();
        // Interrupts from inside the signal, while the model is still handling the first delta.
        // The interruption clears the result, so the condition is false if the signal is raised
        // again and the handler does not repeat itself.
        onResult = [this, &c] {
            if (model.result() && model.result()->answer == u"One"_s)
                c.interrupt(model);
        };

        await(model.ask(u"Count?"_s, repository(u"repo-1"_s)));
        // The handler refers to this row, so it is removed before the next row starts with a
        // reset.
        onResult = nullptr;

        EXPECT_EQ(model.result(), std::nullopt);
        EXPECT_FALSE(model.isLoading());
        EXPECT_EQ(model.progressMessage(), std::nullopt);
        EXPECT_EQ(model.errorMessage(), std::nullopt);
        EXPECT_EQ(model.activeRequestID(), std::nullopt);
        EXPECT_EQ(model.conversationID(), std::nullopt);
        EXPECT_EQ(model.questionRequestID(), requestID + c.requestIDRaise);
        // Had " two" or " three" still been applied, a later record would follow this one. The
        // cleared result leaves no entry of its own.
        EXPECT_EQ(published.last().answer, u"One"_s);
    }
}

TEST_F(AskCodebaseViewModelTest, AFailureShowsItsSentenceAndKeepsWhatStreamedForTheNextTurn)
{
    const struct {
        const char *name;
        QByteArray body;
        QString error;
        QString answer;
        // Whether the failed question counts as an earlier turn once another is asked. "Partial"
        // does, while a result whose answer stayed empty is dropped.
        bool becomesTurn;
    } cases[] = {
        {"error event after some text",
         start() + delta(u"Partial"_s) + line({{u"type"_s, u"error"_s}, {u"error"_s, u"Model overloaded."_s}}),
         u"Model overloaded."_s, u"Partial"_s, true},
        {"stream without text", start(), u"The answer stream ended without a response."_s, u""_s, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        model.reset();
        service.enqueue(FakeReply::text(200, c.body));

        await(model.ask(u"Why?"_s, repository(u"repo-1"_s)));

        EXPECT_EQ(model.errorMessage(), c.error);
        EXPECT_FALSE(model.isLoading());
        EXPECT_EQ(model.progressMessage(), std::nullopt);
        ASSERT_TRUE(model.result());
        EXPECT_EQ(model.result()->answer, c.answer);
        // Both bodies begin with a start event naming conv-1, yet a failed question does not make
        // the model adopt that conversation.
        EXPECT_EQ(model.conversationID(), std::nullopt);

        // The second question must succeed for the model to show both effects: the old error goes
        // away, and the failed result is either kept as a turn or dropped.
        service.enqueue(FakeReply::text(200, start() + delta(u"Now it works."_s)));
        await(model.ask(u"Again?"_s, repository(u"repo-1"_s)));
        EXPECT_EQ(model.errorMessage(), std::nullopt);
        EXPECT_EQ(model.previousTurns().size(), c.becomesTurn ? 1 : 0);
    }
}

TEST_F(AskCodebaseViewModelTest, AReviewQuestionGoesToTheReviewsRepositoryWithItsContext)
{
    model.prepareReviewQuestion(reviewContext(), u"repo-review"_s);
    EXPECT_TRUE(model.isReviewQuestion());
    EXPECT_EQ(model.questionRequestID(), 1);
    // Preparing a review question sets the context but leaves no question text to collect.
    EXPECT_EQ(model.consumePendingQuestion(), std::nullopt);

    service.enqueue(FakeReply{
        .chunks = {FakeChunk{.data = line({{u"type"_s, u"start"_s},
                                           {u"conversationId"_s, u"conv-r"_s},
                                           {u"contextRefreshed"_s, true}})},
                   FakeChunk{.data = delta(u"Looks safe."_s), .delayBefore = 20ms}}});
    QList<std::optional<QString>> progress;
    // Connected after the preparation, so the list holds just the changes made while the question
    // runs.
    QObject::connect(&model, &AskCodebaseViewModel::progressMessageChanged,
                     [this, &progress] { progress.append(model.progressMessage()); });

    // A different repository is passed on purpose: the one stored by prepareReviewQuestion must
    // win in the request body.
    await(model.ask(u"Is it safe?"_s, repository(u"repo-other"_s)));

    const QJsonObject body = bodyOf(service.lastRequest());
    EXPECT_EQ(body.value(u"repositoryId"_s), u"repo-review"_s);
    EXPECT_EQ(body.value(u"requestKind"_s), u"review_question"_s);
    EXPECT_EQ(body.value(u"scope"_s), u"review"_s);
    EXPECT_EQ(body.value(u"reviewContext"_s).toObject().value(u"pullRequest"_s).toObject().value(u"number"_s), 7);
    // The whole sequence is compared: the review text first, then the notice caused by
    // contextRefreshed in the start event, then nothing once the answer is complete.
    EXPECT_EQ(progress, (QList<std::optional<QString>>{AskCodebaseViewModel::reviewProgress,
                                                        CodebaseAskService::contextRefreshedNotice, std::nullopt}));
    EXPECT_EQ(model.result()->answer, u"Looks safe."_s);
}

TEST_F(AskCodebaseViewModelTest, PreparingHandsOverThePendingQuestionOnceAndResetKeepsTheCounter)
{
    // An empty question still counts as pending. It is handed over once as empty text, and only
    // the next call returns nullopt, so callers must not treat the two alike.
    model.prepareCodebaseQuestion(u""_s, u"file text"_s, u"src/main.cpp"_s);
    EXPECT_EQ(model.questionRequestID(), 1);
    EXPECT_EQ(model.contextFilePath(), u"src/main.cpp"_s);
    EXPECT_FALSE(model.isReviewQuestion());
    EXPECT_EQ(model.consumePendingQuestion(), u""_s);
    EXPECT_EQ(model.consumePendingQuestion(), std::nullopt);
    // The context is collected separately: taking the question twice above has not used it up.
    EXPECT_EQ(model.consumePendingQuestionContext(), u"file text"_s);
    EXPECT_EQ(model.consumePendingQuestionContext(), std::nullopt);

    model.prepareReviewQuestion(reviewContext(), u"repo-review"_s);
    EXPECT_EQ(model.questionRequestID(), 2);
    // Preparing a review question also drops the file path left by the codebase question before
    // it.
    EXPECT_EQ(model.contextFilePath(), std::nullopt);

    model.reset();
    // The counter survives a reset, so the next prepared question gets a new number and not one
    // that was already used.
    EXPECT_EQ(model.questionRequestID(), 2);
    EXPECT_FALSE(model.isReviewQuestion());
    EXPECT_EQ(model.reviewContext(), std::nullopt);
    EXPECT_EQ(model.reviewRepositoryID(), std::nullopt);
}

TEST(AskCodebaseTextsTest, ComposesTheQuestionWithItsContext)
{
    // White space decides only whether there is context at all; real context is then kept exactly
    // as given. In the last row the context's own line break and the two of the separator add up
    // to three before "Question:".
    const struct {
        std::optional<QString> context;
        QString composed;
    } cases[] = {
        {std::nullopt, u"Why?"_s},
        {u""_s, u"Why?"_s},
        {u"  \n "_s, u"Why?"_s},
        {u" int x; \n"_s, u" int x; \n\n\nQuestion: Why?"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AskCodebaseViewModel::composeQuestion(u"Why?"_s, c.context), c.composed);
}

TEST(AskCodebaseTextsTest, DescribesATaskFromAnAnswer)
{
    // One reference for each way of printing lines: 10 to 24 gives ":10-24", equal start and end
    // give ":5", and no lines give the bare path.
    const QList<CodeReferenceDTO> references = {
        {.path = u"export/writer"_s, .startLine = 10, .endLine = 24, .summary = u"double read"_s},
        {.path = u"export/reader"_s, .startLine = 5, .endLine = 5},
        {.path = u"README"_s},
    };
    // The description joins up to three parts, the trimmed question, the diagnosis and the code
    // list, with a blank line between them, and a part with nothing in it disappears together with
    // its heading. A suggestion that is not blank replaces everything and keeps its outer spaces.
    // Unlike the other texts, a reference summary is dropped only when it is empty, so two spaces
    // still print as "(  )".
    const struct {
        const char *name;
        QString question;
        QString answer;
        QList<CodeReferenceDTO> references;
        std::optional<QString> suggested;
        QString description;
    } cases[] = {
        {"question, answer and references", u"  Why is the export slow?\n"_s,
         u"The exporter reads every file twice."_s, references, std::nullopt,
         u"Why is the export slow?\n\nDiagnosis:\nThe exporter reads every file twice.\n\nRelevant code:\n"
         "- export/writer:10-24 (double read)\n- export/reader:5\n- README"_s},
        {"a suggested description wins as it stands", u"Q"_s, u"A"_s, references, u"  Do it \n"_s, u"  Do it \n"_s},
        {"a blank suggested description is ignored", u"Q"_s, u"A"_s, {}, u" \n"_s, u"Q\n\nDiagnosis:\nA"_s},
        {"a blank answer leaves its part out", u"Q"_s, u"  "_s, {}, std::nullopt, u"Q"_s},
        {"an end line without a start line is not shown", u""_s, u""_s,
         {{.path = u"a"_s, .endLine = 9, .summary = u""_s}}, std::nullopt, u"Relevant code:\n- a"_s},
        {"a summary of spaces is kept", u""_s, u""_s, {{.path = u"a"_s, .startLine = 1, .summary = u"  "_s}},
         std::nullopt, u"Relevant code:\n- a:1 (  )"_s},
        {"nothing at all", u" "_s, u""_s, {}, std::nullopt, u""_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AskCodebaseViewModel::taskDescription(c.question, c.answer, c.references, c.suggested),
                  c.description);
    }
}

} // namespace
} // namespace corvane::testing
