/*
 * Drives the Ask panel through its own widgets against a loopback stream, and checks both what it
 * shows and what it posts. Most cases follow one path: select a repository, perhaps prepare a
 * question on the view model, show the panel, serve a reply, submit, wait for answered(), then
 * read the panel's texts and the recorded request bodies. The panel has two faces, the composer
 * and the results, and the first submission leads from one to the other. A reply has to be served
 * before the click or key press that needs it. The reference line labels are checked at the end
 * without a panel.
 */
#include "AskCodebaseTestSupport.h"

#include "features/codebase/ui/private/AskAnswerText.h"

#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

using View = AskCodebaseView;

// The question is prepared before the panel exists, so the panel has to pick up what the view
// model already holds instead of reacting to a change.
TEST_F(AskCodebaseViewTest, AdoptsAPreparedQuestionWithItsContextAndSendsTheContextWithIt)
{
    selectRepository(u"repo-1"_s);
    viewModel->prepareCodebaseQuestion(u"Why does checkout retry twice?"_s, u"// src/cart.ts\nretry(2);"_s,
                                       u"src/cart.ts"_s);
    View &shown = showPanel();

    EXPECT_EQ(shown.question(), u"Why does checkout retry twice?"_s);
    EXPECT_EQ(shown.questionEditor()->toPlainText(), u"Why does checkout retry twice?"_s);
    EXPECT_EQ(shown.questionContext(), u"// src/cart.ts\nretry(2);"_s);
    // Asked of the panel and not of the application: a widget remembers its focus child even while
    // its window is not active, so the check does not depend on the window system.
    EXPECT_EQ(shown.focusWidget(), shown.questionEditor());
    EXPECT_EQ(shown.titleText(), View::askTitle);
    EXPECT_EQ(shown.repositoryLineText(), u"Using acme/app, src/cart.ts"_s);
    EXPECT_TRUE(shown.askButton()->isEnabled());

    serve("POST", "/api/v1/ask/stream", askAnswer(u"conv-1"_s, {u"It retries on 503."_s}));
    QTest::mouseClick(shown.askButton(), Qt::LeftButton);
    ASSERT_TRUE(answered());
    ASSERT_EQ(askRequests().size(), 1);
    const QJsonObject body = bodyOf(askRequests().constFirst());
    EXPECT_EQ(body.value(u"repositoryId"_s).toString(), u"repo-1"_s);
    // The context travels inside the question field: first the context, then a blank line, then
    // "Question: " and the typed text.
    EXPECT_EQ(body.value(u"question"_s).toString(),
              u"// src/cart.ts\nretry(2);\n\nQuestion: Why does checkout retry twice?"_s);
    EXPECT_EQ(body.value(u"scope"_s).toString(), u"codebase"_s);
    // A submission leaves the context for the follow-ups.
    EXPECT_EQ(shown.questionContext(), u"// src/cart.ts\nretry(2);"_s);
    EXPECT_TRUE(shown.question().isEmpty());
}

// The cases run in order on one open panel, so each starts from what the one before it left. The
// first has "first context" to drop, and the last has "ctx" to drop.
TEST_F(AskCodebaseViewTest, AQuestionPreparedWhileOpenReplacesTheTextAndAlwaysTheContext)
{
    selectRepository(u"repo-1"_s);
    viewModel->prepareCodebaseQuestion(u"First"_s, u"first context"_s, u"a.ts"_s);
    View &shown = showPanel();
    ASSERT_EQ(shown.questionContext(), u"first context"_s);

    struct Case {
        const char *name;
        // Called inside the loop, after the hand-typed text is in place, so that each case
        // replaces a text and does not merely fill an empty editor.
        std::function<void()> prepare;
        QString question;
        // No value means that the panel must hold no context at all.
        std::optional<QString> context;
        QString repositoryLine;
    };
    const QList<Case> cases = {
        {"a codebase question without context drops the old context",
         [&] { viewModel->prepareCodebaseQuestion(u"Second"_s); }, u"Second"_s, std::nullopt, u"Using acme/app"_s},
        {"an empty prepared question empties the editor",
         [&] { viewModel->prepareCodebaseQuestion(QString(), u"ctx"_s); }, QString(), u"ctx"_s, u"Using acme/app"_s},
        {"a review question empties the editor and names the review's repository",
         [&] { viewModel->prepareReviewQuestion(reviewContext(), u"repo-2"_s); }, QString(), std::nullopt,
         u"Using acme/web"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // This text differs from each expected question, so a preparation that left the editor
        // alone would show, also where the expected text is empty.
        shown.setQuestion(u"typed by hand"_s);
        c.prepare();
        EXPECT_EQ(shown.question(), c.question);
        EXPECT_EQ(shown.questionEditor()->toPlainText(), c.question);
        EXPECT_EQ(shown.questionContext(), c.context);
        // Question and context must have changed as soon as the preparation returns. The
        // repository line is read only after the event loop has had a turn.
        QTest::qWait(0);
        EXPECT_EQ(shown.repositoryLineText(), c.repositoryLine);
    }
}

TEST_F(AskCodebaseViewTest, StreamsTheAnswerIntoTheAnswerCardPieceByPiece)
{
    selectRepository(u"repo-1"_s);
    View &shown = showPanel();
    // The first piece comes at once; the rest only after a while, so the
    // panel must show the start while the fake still holds the rest back.
    serve("POST", "/api/v1/ask/stream",
          askStream({FakeChunk{.data = askStart(u"conv-1"_s)},
                     FakeChunk{.data = askDelta(u"The exporter "_s), .delayBefore = 300ms},
                     FakeChunk{.data = askDelta(u"reads every file "_s) + askDelta(u"twice.\nOnce to count,"_s),
                               .delayBefore = 600ms},
                     FakeChunk{.data = askDelta(u" once to copy."_s) + askDone(), .delayBefore = 300ms}}));

    // The blanks in front and the line break at the end are there to be trimmed: the results show
    // the bare question. Nothing waits between the click and the checks that follow, so they see
    // what the click itself has set.
    askInComposer(u"  Why is the export slow?\n"_s);
    // Before the model has begun: the composer's progress row and the busy
    // Ask button.
    EXPECT_FALSE(shown.showsResults());
    EXPECT_TRUE(shown.showsComposerProgress());
    EXPECT_EQ(shown.composerProgressText(), View::codebaseProgressText);
    EXPECT_EQ(shown.askButton()->text(), View::inspectingTitle);
    EXPECT_FALSE(shown.askButton()->isEnabled());
    EXPECT_FALSE(shown.questionEditor()->isEnabled());

    // The placeholder: the results with the waiting row.
    ASSERT_TRUE(eventually([&] { return shown.showsResults(); }));
    EXPECT_EQ(shown.titleText(), View::resultTitle);
    EXPECT_EQ(shown.resultQuestionText(), u"Why is the export slow?"_s);
    EXPECT_TRUE(shown.showsWaitingRow());
    EXPECT_EQ(shown.waitingText(), AskCodebaseViewModel::codebaseProgress);
    EXPECT_FALSE(shown.sendButton()->isEnabled());
    EXPECT_FALSE(shown.followUpField()->isEnabled());

    // The 600 ms before the next piece leave time to see this text alone, and to see that the
    // first text replaces the waiting row while the question is still running.
    ASSERT_TRUE(eventually([&] { return shown.answerText() == u"The exporter "_s; }));
    EXPECT_FALSE(shown.showsWaitingRow());
    EXPECT_TRUE(shown.isSubmitting());
    // Two deltas share this piece, so only their joined text is awaited. "The exporter reads every
    // file " on its own may never be seen.
    ASSERT_TRUE(eventually([&] { return shown.answerText() == u"The exporter reads every file twice.\nOnce to count,"_s; }));
    ASSERT_TRUE(answered());
    EXPECT_EQ(shown.answerText(), u"The exporter reads every file twice.\nOnce to count, once to copy."_s);
    // Grown piece by piece by appending, never laid out anew as a whole.
    EXPECT_EQ(shown.answerView()->replacementCount(), 0);
    EXPECT_TRUE(shown.referenceRows().isEmpty());
    EXPECT_TRUE(shown.errorText().isEmpty());
    EXPECT_FALSE(shown.showsWaitingRow());
    // QLineEdit::setText() does not emit textEdited, which is kept for edits by the user, so the
    // signal is sent by hand to stand for typing.
    shown.followUpField()->setText(u"x"_s);
    Q_EMIT shown.followUpField()->textEdited(u"x"_s);
    EXPECT_TRUE(shown.sendButton()->isEnabled());
    EXPECT_TRUE(shown.followUpField()->isEnabled());
}

TEST_F(AskCodebaseViewTest, AFollowUpShowsTheEarlierAnswerAsATurnAndContinuesTheConversation)
{
    selectRepository(u"repo-1"_s);
    View &shown = showPanel();
    serveOnce("POST", "/api/v1/ask/stream", askAnswer(u"conv-7"_s, {u"It is in "_s, u"export/writer."_s}));
    serveOnce("POST", "/api/v1/ask/stream", askAnswer(u"conv-7"_s, {u"Line 10."_s}));

    askInComposer(u"Where is the exporter?"_s);
    ASSERT_TRUE(answered());
    askFollowUp(u"Which line?"_s);
    ASSERT_TRUE(answered());

    ASSERT_EQ(askRequests().size(), 2);
    // The first request cannot name a conversation, since the id arrives only with the start event
    // of its reply. The follow-up must send that id back.
    EXPECT_FALSE(bodyOf(askRequests().at(0)).contains(u"conversationId"_s));
    EXPECT_EQ(bodyOf(askRequests().at(1)).value(u"conversationId"_s).toString(), u"conv-7"_s);
    EXPECT_EQ(bodyOf(askRequests().at(1)).value(u"question"_s).toString(), u"Which line?"_s);
    // Only the finished exchange is a turn. The latest question and answer stay in the result
    // card, so two questions make one turn.
    EXPECT_EQ(shown.turnTexts(),
              (QList<QPair<QString, QString>>{{u"Where is the exporter?"_s, u"It is in export/writer."_s}}));
    EXPECT_EQ(shown.resultQuestionText(), u"Which line?"_s);
    EXPECT_EQ(shown.answerText(), u"Line 10."_s);
    // The follow-up's placeholder cleared the first answer once.
    EXPECT_EQ(shown.answerView()->replacementCount(), 1);
    EXPECT_TRUE(shown.followUpField()->text().isEmpty());
}

// A QDialog clicks its default button when Return reaches it, and push buttons inside a dialog can
// become that default by themselves. The panel therefore has to be tried inside a real dialog;
// shown alone, it could not go wrong in this way.
TEST_F(AskCodebaseViewTest, ReturnInTheFollowUpOfTheShellsSheetSendsItAndCreatesNoTask)
{
    selectRepository(u"repo-1"_s);
    View &shown = showPanelInSheet();
    serveOnce("POST", "/api/v1/ask/stream", askAnswer(u"conv-7"_s, {u"It is in export/writer."_s}));
    serveOnce("POST", "/api/v1/ask/stream", askAnswer(u"conv-7"_s, {u"Line 10."_s}));
    askInComposer(u"Where is the exporter?"_s);
    ASSERT_TRUE(answered());
    // Without a visible "Create task" button, a stray Return would have nothing to press and the
    // test would prove nothing.
    ASSERT_TRUE(shown.createTaskButton()->isVisible());

    askFollowUp(u"Which line?"_s);
    ASSERT_TRUE(answered());

    // The sheet closes on dismissRequested, so a sheet still open and a count of zero both say
    // that Return stayed with the follow-up field.
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(dismissals, 0);
    EXPECT_TRUE(created.isEmpty());
    ASSERT_EQ(askRequests().size(), 2);
    EXPECT_EQ(bodyOf(askRequests().at(1)).value(u"question"_s).toString(), u"Which line?"_s);
    EXPECT_EQ(shown.answerText(), u"Line 10."_s);
}

TEST_F(AskCodebaseViewTest, CreateTaskDismissesAndHandsOverTheRepositoryDescriptionAndSource)
{
    selectRepository(u"repo-1"_s);
    View &shown = showPanel();
    // The blanks around the answer tell its two uses apart: the task description gets it trimmed,
    // the source keeps it exactly as it was streamed.
    serve("POST", "/api/v1/ask/stream", askAnswer(u"conv-1"_s, {u"  The exporter reads every file twice.\n"_s}));
    askInComposer(u"Why is the export slow?"_s);
    ASSERT_TRUE(answered());
    ASSERT_TRUE(shown.createTaskButton()->isVisible());
    ASSERT_TRUE(shown.createTaskButton()->isEnabled());

    QTest::mouseClick(shown.createTaskButton(), Qt::LeftButton);

    EXPECT_EQ(dismissals, 1);
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(created[0].repositoryID, u"repo-1"_s);
    // The description is the question, a blank line, the "Diagnosis:" heading and the trimmed
    // answer.
    EXPECT_EQ(created[0].description, u"Why is the export slow?\n\nDiagnosis:\nThe exporter reads every file twice."_s);
    EXPECT_EQ(created[0].source, (TaskSourceContext{.type = u"codebase_question"_s,
                                                     .question = u"Why is the export slow?"_s,
                                                     .answer = u"  The exporter reads every file twice.\n"_s,
                                                     .references = {}}));
}

TEST_F(AskCodebaseViewTest, ShowsMarkupInTheQuestionAndTheAnswerAsTyped)
{
    selectRepository(u"repo-1"_s);
    View &shown = showPanel();
    // The first piece ends in a carriage return and the second begins with the line feed that
    // belongs to it. The later lone carriage return must become a line break of its own.
    serve("POST", "/api/v1/ask/stream",
          askStream({FakeChunk{.data = askStart(u"conv-1"_s) + askDelta(u"Use <b>bold</b> &amp; <a href=\"x\">links</a>\r"_s)},
                     FakeChunk{.data = askDelta(u"\nnext line\rlast"_s) + askDone(), .delayBefore = 200ms}}));
    askInComposer(u"What does <i>this</i> do?"_s);
    // Waits until the first piece is drawn, while the second is held back for 200 ms, so that the
    // line break really is split between two updates of the answer.
    ASSERT_TRUE(eventually([&] { return shown.answerView()->shownLength() > 0; }));
    ASSERT_TRUE(answered());

    EXPECT_EQ(shown.resultQuestionText(), u"What does <i>this</i> do?"_s);
    // A CRLF split across two pieces is still one line break.
    EXPECT_EQ(shown.answerText(), u"Use <b>bold</b> &amp; <a href=\"x\">links</a>\nnext line\nlast"_s);
    // Two line breaks make three blocks. Counting the split pair twice would make four.
    EXPECT_EQ(shown.answerView()->document()->blockCount(), 3);
}

TEST_F(AskCodebaseViewTest, SendsNothingForABlankQuestionOrWithoutARepository)
{
    struct Case {
        const char *name;
        std::optional<QString> repository;
        QString question;
        bool askEnabled;
    };
    // Each of the first two cases lacks one of the two things Ask needs, and the third has both,
    // which shows that the button can be enabled at all.
    for (const Case &c : {Case{"blank with a repository", u"repo-1"_s, u"  \n\t "_s, false},
                          Case{"text without a repository", std::nullopt, u"Where?"_s, false},
                          Case{"text with a repository", u"repo-1"_s, u"Where?"_s, true}}) {
        SCOPED_TRACE(c.name);
        selectRepository(c.repository);
        View &shown = showPanel();
        shown.questionEditor()->setPlainText(c.question);
        EXPECT_EQ(shown.askButton()->isEnabled(), c.askEnabled);
        EXPECT_EQ(shown.repositoryLineText(), c.repository ? u"Using acme/app"_s : u"Using Select a repository"_s);
        // The panel is built over the context, and showPanel() replaces the context before the
        // panel. The old panel has to go first so that it does not outlive the context it was
        // given.
        panel.reset();
    }

    // In the results, "Send" and Return do not test the repository; asking
    // does, and sends nothing.
    selectRepository(u"repo-1"_s);
    serve("POST", "/api/v1/ask/stream", askAnswer(u"conv-1"_s, {u"Here."_s}));
    View &shown = showPanel();
    askInComposer(u"Where?"_s);
    ASSERT_TRUE(answered());
    // The repository is taken away only after an answer is there, because the results can be
    // reached only by asking with one.
    selectRepository(std::nullopt);
    EXPECT_FALSE(shown.createTaskButton()->isEnabled());
    askFollowUp(u"   "_s);
    EXPECT_FALSE(shown.sendButton()->isEnabled());
    // askFollowUp() types into whatever the field holds, so the blanks of the last try are removed
    // first.
    shown.followUpField()->clear();
    askFollowUp(u"And then?"_s);
    // The refused question is still in the field after Return, so "Send" stays enabled and can be
    // tried with the same text.
    EXPECT_TRUE(shown.sendButton()->isEnabled());
    QTest::mouseClick(shown.sendButton(), Qt::LeftButton);
    QTest::mouseClick(shown.createTaskButton(), Qt::LeftButton);
    // There is no event to wait for when nothing should happen. The pause gives a request sent by
    // mistake time to reach the fake before the count, which stays at the one for "Where?".
    QTest::qWait(50);
    EXPECT_EQ(askRequests().size(), 1);
    EXPECT_FALSE(shown.isSubmitting());
    EXPECT_TRUE(created.isEmpty());
    EXPECT_EQ(dismissals, 0);
}

// "Using" and what follows it read as one phrase, a word space apart, with
// a repository or without, at either zoom; the dot before a file stands off
// on both sides.
TEST_F(AskCodebaseViewTest, TheRepositoryLineSetsUsingOneWordSpaceFromTheRepository)
{
    for (const double zoom : {1.0, 1.25}) {
        for (const std::optional<QString> &repository : {std::optional<QString>(u"repo-1"_s), std::optional<QString>()}) {
            SCOPED_TRACE(std::to_string(zoom) + (repository ? " with a repository" : " without"));
            model->setContentZoom(zoom);
            selectRepository(repository);
            viewModel->prepareCodebaseQuestion(u"Where?"_s, std::nullopt, std::nullopt);
            View &shown = showPanel();
            const auto *usingLabel = shown.findChild<QLabel *>(u"askUsing"_s);
            const auto *name = shown.findChild<QWidget *>(u"askRepositoryName"_s);
            ASSERT_TRUE(usingLabel && name);
            const QFontMetrics metrics = usingLabel->fontMetrics();
            // Measured from the text's advance and not from the label's width, so spare room
            // inside the label counts as part of the gap. Both ends are mapped to the panel's
            // coordinates, as the two widgets need not share a parent.
            const int usingEnds = usingLabel->mapTo(&shown, QPoint(metrics.horizontalAdvance(usingLabel->text()), 0)).x();
            // Starts at the contents rectangle, so that a margin inside the name's widget counts
            // towards the gap as well.
            const int nameStarts = name->mapTo(&shown, name->contentsRect().topLeft()).x();
            EXPECT_EQ(nameStarts - usingEnds, metrics.horizontalAdvance(u' '));
            EXPECT_EQ(shown.repositoryLineText(),
                      repository ? u"Using acme/app"_s : u"Using Select a repository"_s);
            panel.reset();
        }
    }
}

TEST_F(AskCodebaseViewTest, AReviewQuestionIsAskedAboutTheReviewsRepositoryWhileAllAreShown)
{
    // With no repository selected, the only source for one is the review's own "repo-2", which
    // both the line and the request must name.
    selectRepository(std::nullopt);
    viewModel->prepareReviewQuestion(reviewContext(), u"repo-2"_s);
    View &shown = showPanel();
    EXPECT_EQ(shown.repositoryLineText(), u"Using acme/web"_s);
    // The start event carries the refreshed mark and comes alone. The 400 ms before the first
    // delta are the time in which the waiting row can show the notice.
    serve("POST", "/api/v1/ask/stream",
          askStream({FakeChunk{.data = askStart(u"conv-r"_s, true)},
                     FakeChunk{.data = askDelta(u"The cache is keyed by page."_s) + askDone(), .delayBefore = 400ms}}));

    shown.questionEditor()->setPlainText(u"Is the cache safe?"_s);
    ASSERT_TRUE(shown.askButton()->isEnabled());
    QTest::mouseClick(shown.askButton(), Qt::LeftButton);
    EXPECT_EQ(shown.composerProgressText(), View::reviewProgressText);
    ASSERT_TRUE(eventually([&] { return shown.waitingText() == CodebaseAskService::contextRefreshedNotice; }));
    ASSERT_TRUE(answered());

    ASSERT_EQ(askRequests().size(), 1);
    const QJsonObject body = bodyOf(askRequests().constFirst());
    EXPECT_EQ(body.value(u"repositoryId"_s).toString(), u"repo-2"_s);
    EXPECT_EQ(body.value(u"scope"_s).toString(), u"review"_s);
    EXPECT_EQ(shown.answerText(), u"The cache is keyed by page."_s);
    // A codebase answer offers "Create task", but an answer about a review does not.
    EXPECT_FALSE(shown.createTaskButton()->isVisible());
}

TEST_F(AskCodebaseViewTest, AFailedQuestionShowsTheErrorAndKeepsThePartialAnswer)
{
    selectRepository(u"repo-1"_s);
    View &shown = showPanel();
    // The stream ends with an error event and no done event, so the error alone has to end the
    // question.
    serve("POST", "/api/v1/ask/stream",
          askStream({FakeChunk{.data = askStart(u"conv-1"_s) + askDelta(u"The exporter"_s)},
                     FakeChunk{.data = askError(u"The repository session ended."_s), .delayBefore = 200ms}}));
    askInComposer(u"Why is the export slow?"_s);
    ASSERT_TRUE(eventually([&] { return !shown.errorText().isEmpty(); }));
    ASSERT_TRUE(answered());

    EXPECT_EQ(shown.errorText(), u"The repository session ended."_s);
    // The text that came before the error stays readable, and the follow-up field is enabled again
    // for another try.
    EXPECT_EQ(shown.answerText(), u"The exporter"_s);
    EXPECT_EQ(shown.resultQuestionText(), u"Why is the export slow?"_s);
    EXPECT_FALSE(shown.isSubmitting());
    EXPECT_TRUE(shown.followUpField()->isEnabled());
}

TEST_F(AskCodebaseViewTest, EveryCloseAndEscapeAskToBeDismissedInBothFaces)
{
    selectRepository(u"repo-1"_s);
    View &shown = showPanel();
    serve("POST", "/api/v1/ask/stream", askAnswer(u"conv-1"_s, {u"Here."_s}));
    // The composer has to come first: asking moves this same panel on to the results, and the
    // second pass relies on that.
    for (const bool results : {false, true}) {
        SCOPED_TRACE(results ? "results" : "composer");
        if (results) {
            askInComposer(u"Where?"_s);
            ASSERT_TRUE(answered());
        }
        ASSERT_EQ(shown.showsResults(), results);
        // Counts afresh for each face: the header's close button, the face's own close button and
        // Escape make three. The signal is only counted here and closes nothing, so the panel is
        // still there for the next click.
        dismissals = 0;
        QTest::mouseClick(shown.headerCloseButton(), Qt::LeftButton);
        QTest::mouseClick(results ? shown.resultsCloseButton() : shown.composerCloseButton(), Qt::LeftButton);
        // The two fields have different widget types, so one is cast to QWidget to give the
        // conditional a common type.
        QWidget *focused = results ? static_cast<QWidget *>(shown.followUpField()) : shown.questionEditor();
        focused->setFocus();
        QTest::keyClick(focused, Qt::Key_Escape);
        EXPECT_EQ(dismissals, 3);
    }
    EXPECT_TRUE(created.isEmpty());
}

// Needs no fixture, because the label comes from a static function of the two line numbers.
TEST(AskCodebaseViewLines, NamesTheLinesOfAReference)
{
    struct Case {
        std::optional<qint64> start;
        std::optional<qint64> end;
        QString shown;
    };
    // An end equal to the start collapses to one line, so 12 to 12 gives "L12". Without a start
    // there is no label, even if an end is given. Large numbers get no group separators:
    // "L1000-1200".
    for (const Case &c : {Case{12, std::nullopt, u"L12"_s}, Case{12, 12, u"L12"_s}, Case{12, 30, u"L12-30"_s},
                          Case{std::nullopt, 30, QString()}, Case{1000, 1200, u"L1000-1200"_s}}) {
        SCOPED_TRACE(c.shown.toStdString());
        EXPECT_EQ(AskCodebaseView::lineText(c.start, c.end), c.shown);
    }
}

} // namespace
} // namespace corvane::testing
