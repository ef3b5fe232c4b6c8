// The review window's coordinator on the loopback fake service: the review
// context, loads keyed by the request, and the actions bound to the shown
// task.
#include "ReviewWindowTestSupport.h"
#include "features/tasks/TasksViewModelTestSupport.h"

#include "core/APIError.h"
#include "features/review/ReviewService.h"
#include "features/review/ReviewWindowCoordinator.h"

#include <QSignalSpy>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using namespace corvane;
using namespace corvane::testing;
using namespace corvane::testing::review;
using namespace Qt::Literals::StringLiterals;
using ::testing::ElementsAre;

namespace {

// One call an action received. A merge has no text and leaves it empty, so the defaulted equality
// can compare whole records of both kinds in ElementsAre.
struct RecordedAction {
    QString taskId;
    QString text;
    friend bool operator==(const RecordedAction &, const RecordedAction &) = default;
};

// The coordinator over the real review service on the fake service. The
// session can hold a request back, so the test decides when each reply
// comes; the task view model of the same client stands in for the pane's
// actions where a test needs the real ones.
class ReviewWindowCoordinatorTest : public TasksViewModelTest {
protected:
    // The base fixture's client exists by the time this body runs, so the review service shares
    // it, and its holdable session, with the task view model.
    ReviewWindowCoordinatorTest() { reviews.emplace(client); }

    // The context of a task with the given options, its actions recording
    // what they were called with.
    void presentTask(const QString &taskId, QList<TaskRepositoryReviewOption> options,
                     std::optional<TaskDetailPullRequestDTO> taskPullRequest = std::nullopt)
    {
        // The coordinator is given the address of the service inside the optional, so `reviews`
        // must not be emplaced again or reset while a context is presented.
        coordinator.present(reviewedTask(taskId), std::move(taskPullRequest), std::move(options), &*reviews,
                            recordingFeedback(), recordingMerge());
    }

    // Records the call before it waits at the gate, so a held action is already in
    // `feedbackCalls`. The lambda is a coroutine: id and text are taken by value so that its frame
    // keeps them across the wait.
    ReviewWindowCoordinator::FeedbackAction recordingFeedback()
    {
        return [this](QString taskId, QString text) -> QCoro::Task<void> {
            feedbackCalls.append({taskId, text});
            co_await gate();
        };
    }
    // Like the feedback action, but it can fail. `failMerge` is read after the gate, through the
    // captured `this`, so the closure has to live until the gate opens; the call is recorded even
    // when it then throws.
    ReviewWindowCoordinator::MergeAction recordingMerge()
    {
        return [this](QString taskId) -> QCoro::Task<void> {
            mergeCalls.append({taskId, {}});
            co_await gate();
            if (failMerge)
                throw APIError::http(409, u"The pull request has conflicts."_s);
        };
    }
    // Decides once, when an action starts, whether it waits. Clearing `holdActions` later does not
    // free an action that is already waiting; only opening `actionGate` does.
    QCoro::Task<void> gate()
    {
        if (holdActions)
            co_await actionGate.wait();
    }

    // Starts a load whose GET the session holds back until releaseNext().
    QCoro::Task<void> heldLoad(CancellationToken cancellation = {})
    {
        // The hold must be armed before the load starts: a QCoro task runs at once up to its first
        // suspension, so its GET could otherwise pass the session unheld.
        session.holdNext();
        QCoro::Task<void> loading = coordinator.load(cancellation);
        // The count is absolute, not a difference, so no other request may be held when this
        // helper is called; an earlier one would satisfy the wait too soon.
        EXPECT_TRUE(eventually([&] { return session.heldCount() == 1; }));
        return loading;
    }

    qsizetype reviewRequests(const QString &reviewId) const { return countOf("GET", reviewPath(reviewId)); }

    // Declared before the coordinator, so it is destroyed after it and the coordinator's pointer
    // stays valid to the end.
    std::optional<ReviewService> reviews;
    ReviewWindowCoordinator coordinator;
    QList<RecordedAction> feedbackCalls;
    QList<RecordedAction> mergeCalls;
    // Both switches are off by default: actions then finish without waiting and merges succeed. A
    // test sets them before it starts the action.
    bool holdActions = false;
    bool failMerge = false;
    Gate actionGate;
};

// The mend: a load for the old key is still out when the user picks
// another repository; the new key's load runs at once, shows its record,
// and the old reply, arriving last, changes nothing.
TEST_F(ReviewWindowCoordinatorTest, ARepositorySwitchMidLoadLoadsTheNewReviewAndDropsTheOldReply)
{
    // Both replies are ready from the start; the order of arrival comes only from what the session
    // holds back.
    serve("GET", reviewPath(u"rev-api"_s), reviewReply(reviewRecord(u"rev-api"_s)));
    serve("GET", reviewPath(u"rev-web"_s), reviewReply(reviewRecord(u"rev-web"_s, u"acme/web"_s)));
    presentTask(u"t1"_s, twoRepositories());

    QCoro::Task<void> oldLoad = heldLoad();
    EXPECT_TRUE(coordinator.isLoading());
    // run() waits for the task to end, and the held GET is released only further down, so a second
    // load that waited for that reply could not finish here.
    run(coordinator.load()); // the same key: returns at once
    EXPECT_EQ(session.heldCount(), 1);

    coordinator.selectRepository(u"tr-web"_s);
    // The key joins task id and review id. Its change from t1:rev-api to t1:rev-web is what lets
    // the next load start while the first is still out.
    ASSERT_EQ(coordinator.requestKey(), u"t1:rev-web"_s);
    // Only one request was marked to be held, so this GET goes straight through and its record is
    // shown first.
    run(coordinator.load());
    ASSERT_TRUE(coordinator.review());
    EXPECT_EQ(coordinator.review()->id, u"rev-web"_s);
    EXPECT_FALSE(coordinator.isLoading());

    // The rev-api reply arrives only now, when rev-web is already on show. Without a check of the
    // key after the wait, it would replace the newer record.
    session.releaseNext();
    run(std::move(oldLoad));
    EXPECT_EQ(coordinator.review()->id, u"rev-web"_s);
    EXPECT_FALSE(coordinator.errorMessage());
    EXPECT_FALSE(coordinator.isLoading());
    EXPECT_EQ(reviewRequests(u"rev-api"_s), 1);
    EXPECT_EQ(reviewRequests(u"rev-web"_s), 1);
}

// After a switch to a key that loads nothing (a branch, a missing service)
// the older load still ends the loading state when its reply comes; a
// cancelled load for the current key drops its reply and ends it too.
TEST_F(ReviewWindowCoordinatorTest, AnOutdatedOrCancelledLoadDropsItsReplyAndEndsLoading)
{
    serve("GET", reviewPath(u"rev-api"_s), reviewReply(reviewRecord(u"rev-api"_s)));
    const TaskRepositoryReviewOption branch = branchOption(u"tr-branch"_s, u"acme/tools"_s);

    presentTask(u"t1"_s, {twoRepositories().first(), branch});
    QCoro::Task<void> outdated = heldLoad();
    // The selection moves to an option without a review to fetch, so no newer load exists that
    // could end the loading state in place of the old one.
    coordinator.selectRepository(u"tr-branch"_s);
    run(coordinator.load()); // a branch: nothing to load
    EXPECT_TRUE(coordinator.isLoading()) << "the old load is still out";
    session.releaseNext();
    run(std::move(outdated));
    EXPECT_FALSE(coordinator.isLoading());
    // The branch keeps the review that came with its option; the late rev-api record must not take
    // its place.
    EXPECT_EQ(coordinator.review(), branch.initialReview);

    // Presenting the repositories again brings back the key t1:rev-api. The first load has ended,
    // so this one sends a GET of its own.
    presentTask(u"t1"_s, twoRepositories());
    const CancellationToken cancellation = CancellationToken::create();
    QCoro::Task<void> cancelled = heldLoad(cancellation);
    // The load holds a copy of the token, and cancelling this one reaches it. It happens before
    // the release, so the reply comes to a load that is already cancelled.
    cancellation.cancel();
    session.releaseNext();
    run(std::move(cancelled));
    EXPECT_FALSE(coordinator.review());
    EXPECT_FALSE(coordinator.isLoading());
    // One GET for the outdated load and one for the cancelled load: both were answered, and both
    // replies were dropped.
    EXPECT_EQ(reviewRequests(u"rev-api"_s), 2);
}

// The window closed mid-load and opened again on the same task: the new
// load is not turned away by the cancelled one; it joins the GET in flight
// and shows its record.
TEST_F(ReviewWindowCoordinatorTest, ACancelledLoadDoesNotTurnAwayTheNextLoadForItsKey)
{
    serve("GET", reviewPath(u"rev-api"_s), reviewReply(reviewRecord(u"rev-api"_s)));
    presentTask(u"t1"_s, twoRepositories());
    const CancellationToken closed = CancellationToken::create();
    QCoro::Task<void> cancelled = heldLoad(closed);
    closed.cancel();

    // The order matters: after the cancel, so that the earlier load no longer blocks its key, and
    // before the release, so that the first GET is still in flight to be joined.
    QCoro::Task<void> reopened = coordinator.load();
    session.releaseNext();
    run(std::move(cancelled));
    run(std::move(reopened));
    EXPECT_EQ(coordinator.review(), reviewRecord(u"rev-api"_s));
    EXPECT_FALSE(coordinator.isLoading());
    // Two loads but a single GET: cancelling the first load did not abort the request the second
    // one relies on.
    EXPECT_EQ(reviewRequests(u"rev-api"_s), 1);
}

// Each case lacks something a load needs: a context, a review to fetch, or a service. The load
// then ends silently, with no signal, no error and no request.
TEST_F(ReviewWindowCoordinatorTest, LoadSendsNothingWithoutAReviewToFetch)
{
    const TaskRepositoryReviewOption branch = branchOption(u"tr-branch"_s, u"acme/tools"_s);
    struct Case {
        const char *name;
        std::function<void()> arrange;
        std::optional<ReviewDTO> review;
    };
    // The cases share one coordinator and run in order. The fresh one has to stay first, since the
    // others present a context that remains.
    const QList<Case> cases = {
        {"a fresh coordinator", [] {}, std::nullopt},
        {"a branch-only option", [&] { presentTask(u"t1"_s, {branch}); }, branch.initialReview},
        {"no review service",
         [&] {
             // The branch comes first, so tr-api has to be selected afterwards. That option has a
             // review id, which leaves the null service as the only reason not to load.
             coordinator.present(reviewedTask(u"t1"_s), std::nullopt, {branch, twoRepositories().first()}, nullptr,
                                 recordingFeedback(), recordingMerge());
             coordinator.selectRepository(u"tr-api"_s);
         },
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // Created after arrange(), so the signals of present() and selectRepository() are not
        // counted.
        QSignalSpy changes(&coordinator, &ReviewWindowCoordinator::changed);
        run(coordinator.load());
        EXPECT_EQ(changes.count(), 0);
        EXPECT_EQ(coordinator.review(), c.review);
        EXPECT_FALSE(coordinator.isLoading());
        EXPECT_FALSE(coordinator.errorMessage());
    }
    EXPECT_EQ(service.requestCount(), 0);
}

// The sentence comes from the service's error body when there is one. A missing review id and a
// 200 reply that cannot be decoded both give the general message.
TEST_F(ReviewWindowCoordinatorTest, ALoadFailureBecomesOneSentence)
{
    struct Case {
        const char *name;
        std::optional<QString> reviewId;
        std::optional<FakeReply> reply;
        QString sentence;
    };
    const QList<Case> cases = {
        {"no review id", std::nullopt, std::nullopt, ReviewWindowCoordinator::loadFailedMessage},
        {"the service's sentence", u"rev-gone"_s,
         FakeReply::json(404, R"({"error":"This review no longer exists."})"), u"This review no longer exists."_s},
        {"an undecodable record", u"rev-odd"_s, FakeReply::json(200, R"({"id":"rev-odd"})"),
         ReviewWindowCoordinator::loadFailedMessage},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The id is dereferenced only here, so a case with a reply must also have a review id.
        if (c.reply)
            serve("GET", reviewPath(*c.reviewId), *c.reply);
        // The fake counts requests over the whole test, so each case compares with the count
        // before it: one more where a reply is served, none where the id is missing.
        const qsizetype before = service.requestCount();
        presentTask(u"t1"_s, {pullRequestOption(u"tr-1"_s, u"acme/api"_s, c.reviewId, 5)});
        run(coordinator.load());
        EXPECT_EQ(coordinator.errorMessage(), c.sentence);
        EXPECT_FALSE(coordinator.isLoading());
        EXPECT_FALSE(coordinator.review());
        EXPECT_EQ(service.requestCount() - before, c.reply ? 1 : 0);
    }
}

TEST_F(ReviewWindowCoordinatorTest, PresentSetsTheContextOfTheFirstOptionAndItsKey)
{
    const TaskRepositoryReviewOption branch = branchOption(u"tr-branch"_s, u"acme/tools"_s);
    const TaskDetailPullRequestDTO taskPullRequest = pullRequest(u"rev-task"_s, 9);
    struct Case {
        const char *name;
        QList<TaskRepositoryReviewOption> options;
        std::optional<TaskDetailPullRequestDTO> taskPullRequest;
        std::optional<TaskDetailPullRequestDTO> pullRequest;
        std::optional<QString> selected;
        bool branchOnly;
        std::optional<ReviewDTO> review;
        QString key;
    };
    // The first option's pull request wins over the task's, which is used only when there are no
    // options. With rev-task on the task and rev-api first, the key is t1:rev-api; a branch first
    // gives t1:missing-review-id, although the task's pull request has an id.
    const QList<Case> cases = {
        {"no options", {}, taskPullRequest, taskPullRequest, std::nullopt, false, std::nullopt, u"t1:rev-task"_s},
        {"no options, no review id", {}, pullRequest(std::nullopt, 9), pullRequest(std::nullopt, 9), std::nullopt,
         false, std::nullopt, u"t1:missing-review-id"_s},
        {"two pull requests", twoRepositories(), taskPullRequest, twoRepositories().first().pullRequest,
         u"tr-api"_s, false, std::nullopt, u"t1:rev-api"_s},
        {"a branch first", {branch, twoRepositories().last()}, taskPullRequest, branch.pullRequest,
         u"tr-branch"_s, true, branch.initialReview, u"t1:missing-review-id"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier failure is cleared by the new context.
        coordinator.present(reviewedTask(u"t0"_s), pullRequest(std::nullopt, 1), {}, &*reviews, {}, {});
        // The pull request has no review id, so this load fails without a request and leaves the
        // error that the next present() has to clear.
        run(coordinator.load());
        ASSERT_TRUE(coordinator.errorMessage());

        QSignalSpy changes(&coordinator, &ReviewWindowCoordinator::changed);
        presentTask(u"t1"_s, c.options, c.taskPullRequest);
        // The whole context changes under one signal, so a listener does not see a half-replaced
        // one.
        EXPECT_EQ(changes.count(), 1);
        EXPECT_EQ(coordinator.detail(), reviewedTask(u"t1"_s));
        EXPECT_EQ(coordinator.repositoryOptions(), c.options);
        EXPECT_EQ(coordinator.pullRequest(), c.pullRequest);
        EXPECT_EQ(coordinator.selectedRepositoryID(), c.selected);
        EXPECT_EQ(coordinator.branchOnly(), c.branchOnly);
        EXPECT_EQ(coordinator.review(), c.review);
        EXPECT_FALSE(coordinator.errorMessage());
        EXPECT_EQ(coordinator.requestKey(), c.key);
        EXPECT_EQ(coordinator.reviewService(), &*reviews);
        // The earlier context had no actions, so this shows that present() replaces them too.
        EXPECT_TRUE(coordinator.hasFeedbackAction() && coordinator.hasMergeAction());
    }
}

TEST_F(ReviewWindowCoordinatorTest, SelectingAnUnknownOrTheSelectedRepositoryChangesNothing)
{
    serve("GET", reviewPath(u"rev-api"_s), reviewReply(reviewRecord(u"rev-api"_s)));
    EXPECT_EQ(coordinator.requestKey(), u"empty"_s);
    presentTask(u"t1"_s, twoRepositories());
    run(coordinator.load());
    ASSERT_TRUE(coordinator.review());

    // The selected id, an unknown id, and a known id in other letter case: ids are matched
    // exactly, so TR-WEB does not select tr-web.
    for (const QString &id : {u"tr-api"_s, u"tr-nowhere"_s, u"TR-WEB"_s}) {
        SCOPED_TRACE(id.toStdString());
        QSignalSpy changes(&coordinator, &ReviewWindowCoordinator::changed);
        coordinator.selectRepository(id);
        EXPECT_EQ(changes.count(), 0);
        EXPECT_EQ(coordinator.selectedRepositoryID(), u"tr-api"_s);
        EXPECT_EQ(coordinator.review(), reviewRecord(u"rev-api"_s));
        EXPECT_EQ(coordinator.requestKey(), u"t1:rev-api"_s);
    }

    // A known, different id does switch. The shown review is cleared at once, before any load for
    // the new key.
    coordinator.selectRepository(u"tr-web"_s);
    EXPECT_EQ(coordinator.pullRequest(), twoRepositories().last().pullRequest);
    EXPECT_FALSE(coordinator.review());
    EXPECT_EQ(coordinator.requestKey(), u"t1:rev-web"_s);
}

// Leading spaces and the trailing newline reach the action untouched; the coordinator does not
// trim.
TEST_F(ReviewWindowCoordinatorTest, ActionsRunWithTheShownTaskAndTheTextAsTyped)
{
    presentTask(u"t7"_s, twoRepositories());
    run(coordinator.sendFeedback(u"  keep the old name \n"_s));
    run(coordinator.merge());
    EXPECT_THAT(feedbackCalls, ElementsAre(RecordedAction{u"t7"_s, u"  keep the old name \n"_s}));
    EXPECT_THAT(mergeCalls, ElementsAre(RecordedAction{u"t7"_s, {}}));
    EXPECT_FALSE(coordinator.isMutating());
}

TEST_F(ReviewWindowCoordinatorTest, ASecondActionWhileOneRunsFailsWithTheBusySentence)
{
    presentTask(u"t1"_s, twoRepositories());
    holdActions = true;
    // The task runs to the closed gate before this call returns, so the coordinator is already
    // mutating without a turn of the event loop.
    QCoro::Task<void> first = coordinator.sendFeedback(u"first"_s);
    ASSERT_TRUE(coordinator.isMutating());

    // Feedback and merge share one busy state: running feedback turns away a merge as well as a
    // second feedback.
    for (auto second : {std::function([&] { return coordinator.sendFeedback(u"second"_s); }),
                        std::function([&] { return coordinator.merge(); })}) {
        const std::optional<APIError> error = failureOf<APIError>(second());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), APIError::Kind::configuration);
        EXPECT_EQ(error->message(), u"Another Review action is already in progress."_s);
    }
    actionGate.open();
    run(std::move(first));
    // Only the first call was recorded, so the refused ones failed before they reached their
    // actions.
    EXPECT_EQ(feedbackCalls.size(), 1);
    EXPECT_TRUE(mergeCalls.isEmpty());
    EXPECT_FALSE(coordinator.isMutating());
}

TEST_F(ReviewWindowCoordinatorTest, AMissingActionFailsWithItsSentence)
{
    // Service and repositories are present and only the two actions are empty, so each failure can
    // come from nothing else.
    coordinator.present(reviewedTask(u"t1"_s), std::nullopt, twoRepositories(), &*reviews, {}, {});
    const std::optional<APIError> feedback = failureOf<APIError>(coordinator.sendFeedback(u"text"_s));
    const std::optional<APIError> merge = failureOf<APIError>(coordinator.merge());
    ASSERT_TRUE(feedback && merge);
    EXPECT_EQ(feedback->message(), u"Review feedback is unavailable."_s);
    EXPECT_EQ(merge->message(), u"Review merge is unavailable."_s);
    EXPECT_FALSE(coordinator.isMutating());
}

// The error arrives unchanged, status and sentence alike, and the busy state ends on the exception
// path too; otherwise one failed merge would block every later action.
TEST_F(ReviewWindowCoordinatorTest, AFailingMergePassesItsErrorOnAndEndsMutating)
{
    presentTask(u"t1"_s, twoRepositories());
    failMerge = true;
    const std::optional<APIError> error = failureOf<APIError>(coordinator.merge());
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, APIError::http(409, u"The pull request has conflicts."_s));
    EXPECT_FALSE(coordinator.isMutating());
}

// The actions bound the way the application model binds them: the window
// acts on the task it shows even after the main window selected another.
TEST_F(ReviewWindowCoordinatorTest, ActionsFromTheWindowReachItsTaskAfterTheSelectionMoved)
{
    serveList({taskRow(u"t1"_s), taskRow(u"t2"_s)});
    ASSERT_TRUE(run(model->refreshList(std::nullopt, false, TaskOwnershipFilter::all)));
    serveDetail(taskDetail(u"t1"_s));
    serveDetail(taskDetail(u"t2"_s));
    serve("POST", "/api/v1/tasks/t1/merge", FakeReply::json(200, R"({"ok":true})"));
    serve("POST", "/api/v1/tasks/t1/feedback", FakeReply::json(200, R"({"ok":true})"));
    selectAndSettle(u"t1"_s);

    TasksViewModel &tasksViewModel = *model;
    // The lambdas pass on the task id the coordinator gives them and never read the model's
    // selection. That is what keeps the window on t1.
    coordinator.present(
        reviewedTask(u"t1"_s), std::nullopt, twoRepositories(), &*reviews,
        [&tasksViewModel](QString taskId, QString text) { return tasksViewModel.sendFeedback(taskId, text); },
        [&tasksViewModel](QString taskId) { return tasksViewModel.mergeTask(taskId); });
    selectAndSettle(u"t2"_s);
    // Marks where the set-up requests end, so that mid(first) leaves only what the two actions
    // caused.
    const qsizetype first = service.requestCount();

    run(coordinator.merge());
    run(coordinator.sendFeedback(u" rename it "_s));

    const QList<RecordedRequest> sent = service.requests().mid(first);
    QStringList actions;
    for (const RecordedRequest &request : sent) {
        // Only the POSTs are compared, so GETs sent around the actions do not affect the result.
        if (request.method == "POST")
            actions.append(QString::fromUtf8(request.target));
    }
    EXPECT_THAT(actions, ElementsAre(u"/api/v1/tasks/t1/merge"_s, u"/api/v1/tasks/t1/feedback"_s));
    // The text travels in the `instructions` field with its outer spaces kept.
    EXPECT_EQ(jsonBody(requestsTo("POST", "/api/v1/tasks/t1/feedback").last()),
              QJsonObject({{u"instructions"_s, u" rename it "_s}}));
    // Acting on t1 from the window must not move the main window's selection back.
    EXPECT_EQ(model->selectedTaskID(), u"t2"_s);
    EXPECT_FALSE(coordinator.isMutating());
}

} // namespace

#include "features/tasks/moc_TasksViewModelTestSupport.cpp"
