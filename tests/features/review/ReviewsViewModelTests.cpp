/*
 * Runs the reviews view model against a fake HTTP service and checks its list, selection, detail,
 * actions and reset through the model's state and the requests that reached the service. Most
 * tests first load a list, which selects a review and fetches its detail, then act and compare
 * request counts with those taken earlier. List records carry no files while details do, so the
 * presence of files tells which of the two the model is showing. Where timing matters, a test
 * holds a request back, changes the model meanwhile, then releases the request before running the
 * pending task to its end.
 */
#include "ReviewsTestSupport.h"

#include "features/listdetail/ListDetailViewModelTestSupport.h"

#include "features/review/ReviewService.h"
#include "features/review/ReviewsViewModel.h"

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

// An empty scope stands for no repository filter; it is the same value the request helpers below
// default to, so their counts match loads made with it.
const std::optional<QString> allRepositories;

// A reviews view model on the loopback fake service (ListDetailViewModelTest).
class ReviewsViewModelTest : public ListDetailViewModelTest<ReviewService, ReviewsViewModel> {
protected:
    // The list of the scope and every review's detail.
    void serveReviews(const QList<ReviewDTO> &list, const std::optional<QString> &scope = std::nullopt)
    {
        // The list reply holds the bare records, and the detail replies are rebuilt from id and
        // number alone. A record's other changed fields, such as its status, would therefore show
        // in the list but not in the detail.
        serve("GET", reviewListTarget(scope), reviewListReply(list));
        for (const ReviewDTO &review : list)
            serve("GET", reviewTarget(review.id), reviewDetailReply(reviewDetail(review.id, review.pullRequest.number)));
    }
    // Every action gets a successful reply, so a test that expects an action not to be sent must
    // count requests; a stray one would not fail by itself.
    void serveActions(const QString &reviewId)
    {
        for (const QByteArray action : {"feedback", "conflict", "merge"})
            serve("POST", reviewTarget(reviewId) + '/' + action, FakeReply::json(200, "{\"ok\":true}"));
    }

    qsizetype countOf(const QByteArray &method, const QByteArray &target) const
    {
        // Counts what has arrived at the service, so a request the session still holds back is not
        // included.
        return requestsTo(method, target).size();
    }
    qsizetype listRequests(const std::optional<QString> &scope = std::nullopt) const
    {
        return countOf("GET", reviewListTarget(scope));
    }
    qsizetype detailRequests(const QString &id) const { return countOf("GET", reviewTarget(id)); }

    // Waits until no request of the model is on its way.
    void settle()
    {
        // Turning the event loop before polling lets work queued by the previous step start and
        // raise its loading flag; otherwise the flags could all read idle too early. The turn
        // after polling lets handlers queued by the last reply run before the test checks
        // anything.
        QTest::qWait(0);
        EXPECT_TRUE(eventually([&] {
            return !model->isLoading() && !model->isDetailLoading() && !model->isListRequestInFlight();
        }));
        QTest::qWait(0);
    }

    // Loads the list of every repository; the list repair selects the first
    // review and loads its detail.
    void loadList(const QList<ReviewDTO> &list)
    {
        serveReviews(list);
        run(model->load(allRepositories));
        // A failed assertion here leaves only this helper, not the calling test, so later checks
        // in the test may fail as a consequence.
        ASSERT_EQ(model->loadState(), CollectionLoadState::loaded);
    }
};

// ---- list





TEST_F(ReviewsViewModelTest, ALoadedListSelectsItsFirstReviewAndWaitsForItsDetail)
{
    // Both details are served, but only the first review's may be requested by the load.
    serveReviews({reviewRecord(u"rev-1"_s, 1), reviewRecord(u"rev-2"_s, 2)});
    // Keeps the loading flag as it was at the first change signal that showed files. Later signals
    // leave it alone, and an empty value at the end would mean no detail was ever seen. True shows
    // that the load still counted as running when the detail came in.
    std::optional<bool> loadingWhenDetailArrived;
    QObject::connect(model.get(), &ReviewsViewModel::changed, [&] {
        if (!loadingWhenDetailArrived && model->selectedReview() && model->selectedReview()->files)
            loadingWhenDetailArrived = model->isLoading();
    });

    run(model->load(allRepositories));

    EXPECT_EQ(model->selectedReviewID(), std::optional(u"rev-1"_s));
    EXPECT_EQ(detailRequests(u"rev-1"_s), 1);
    EXPECT_EQ(loadingWhenDetailArrived, std::optional(true));
    EXPECT_FALSE(model->isLoading());
    EXPECT_TRUE(model->hasCachedDetail(u"rev-1"_s));
}

TEST_F(ReviewsViewModelTest, ARefreshedListRepairsTheSelection)
{
    struct Case {
        const char *name;
        QList<QString> refreshed;
        std::optional<QString> selection;
    };
    // The refresh starts with rev-2 selected, which is not the first review. A selection that
    // vanishes is therefore cleared rather than moved to rev-1, unlike the first load, where
    // nothing was selected before.
    const QList<Case> cases = {
        {"the selected review left the list", {u"rev-1"_s}, std::nullopt},
        {"the selected review is still listed", {u"rev-1"_s, u"rev-2"_s}, u"rev-2"_s},
        {"the list is empty", {}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeModel();
        loadList({reviewRecord(u"rev-1"_s, 1), reviewRecord(u"rev-2"_s, 2)});
        run(model->select(u"rev-2"_s));
        QList<ReviewDTO> refreshed;
        for (const QString &id : c.refreshed)
            refreshed.append(reviewRecord(id));
        // Set up only after loadList, whose own list request would otherwise use up this single
        // reply.
        serveOnce("GET", reviewListTarget(), reviewListReply(refreshed));

        run(model->load(allRepositories));

        EXPECT_EQ(model->loadState(), CollectionLoadState::loaded);
        EXPECT_EQ(model->selectedReviewID(), c.selection);
        EXPECT_EQ(model->selectedReview().has_value(), c.selection.has_value());
    }
}

// ---- selection and detail



TEST_F(ReviewsViewModelTest, AFailedDetailKeepsTheListRecordAndSaysSo)
{
    // Serves list and detail separately, since serveReviews would answer the detail request with
    // success.
    serve("GET", reviewListTarget(), reviewListReply({reviewRecord(u"rev-1"_s)}));
    serve("GET", reviewTarget(u"rev-1"_s), reviewFailureReply(500, "Detail unavailable."));

    run(model->load(allRepositories));

    EXPECT_EQ(model->detailErrorMessage(), std::optional(u"Detail unavailable."_s));
    ASSERT_TRUE(model->selectedReview());
    // No files means the selected review is still the list's record, kept in place of the detail
    // that failed.
    EXPECT_FALSE(model->selectedReview()->files);
    EXPECT_FALSE(model->isDetailLoading());
}

// ---- actions

TEST_F(ReviewsViewModelTest, AnActionWithoutASelectionFailsWithItsSentenceAndSendsNothing)
{
    serveReviews({});
    run(model->load(allRepositories));
    // Taken after the load, so that the load's own request does not count against the actions.
    const qsizetype before = service.requestCount();

    // With an empty list nothing gets selected, so each action stops at its own message before
    // reaching the service.
    EXPECT_EQ(configurationMessage(model->sendFeedback(u"Tighten this"_s)),
              u"Select a review before giving feedback."_s);
    EXPECT_EQ(configurationMessage(model->repairConflict(u"Keep ours"_s)),
              u"Select a review before requesting a conflict repair."_s);
    EXPECT_EQ(configurationMessage(model->mergePullRequest()), u"Select a review before merging."_s);
    EXPECT_EQ(service.requestCount(), before);
    EXPECT_FALSE(model->isMutating());
}

TEST_F(ReviewsViewModelTest, ASecondActionWhileOneRunsFailsAsBusyAndSendsNothing)
{
    loadList({reviewRecord(u"rev-1"_s)});
    serveActions(u"rev-1"_s);
    // Holding the feedback request keeps the first action unfinished. The task starts running when
    // called, so the model is already mutating on the next line, before anything awaits the task.
    session.holdNext();
    QCoro::Task<void> feedback = model->sendFeedback(u"Rename the flag"_s);
    ASSERT_TRUE(model->isMutating());

    EXPECT_EQ(configurationMessage(model->mergePullRequest()), u"Another Review action is already in progress."_s);
    EXPECT_EQ(configurationMessage(model->repairConflict(u"x"_s)), u"Another Review action is already in progress."_s);
    // The rejected calls must not clear the flag that belongs to the feedback still running.
    EXPECT_TRUE(model->isMutating());

    // The release has to come before the run, which would otherwise wait for a reply that cannot
    // arrive.
    session.releaseNext();
    run(std::move(feedback));
    settle();
    EXPECT_FALSE(model->isMutating());
    // Both endpoints would have answered, so the zeros prove that the rejected actions were never
    // sent, not even after the first one ended.
    EXPECT_EQ(countOf("POST", reviewTarget(u"rev-1"_s) + "/merge"), 0);
    EXPECT_EQ(countOf("POST", reviewTarget(u"rev-1"_s) + "/conflict"), 0);
    EXPECT_EQ(countOf("POST", reviewTarget(u"rev-1"_s) + "/feedback"), 1);
}

TEST_F(ReviewsViewModelTest, AFailedActionReachesTheCallerWithoutANotice)
{
    loadList({reviewRecord(u"rev-1"_s)});
    serve("POST", reviewTarget(u"rev-1"_s) + "/merge", reviewFailureReply(409, "The pull request is not mergeable."));

    // The error is handed to the caller with its status code, and the model itself only returns to
    // its idle state.
    const std::optional<APIError> error = failureOf<APIError>(model->mergePullRequest());

    ASSERT_TRUE(error);
    EXPECT_EQ(error->statusCode(), 409);
    EXPECT_FALSE(model->isMutating());
    EXPECT_FALSE(model->noticeMessage());
}

TEST_F(ReviewsViewModelTest, FeedbackShowsItsNoticeAndRefreshesTheDetailAndTheList)
{
    loadList({reviewRecord(u"rev-1"_s)});
    serveActions(u"rev-1"_s);
    const qsizetype lists = listRequests();

    run(model->sendFeedback(u"Please add a test"_s));

    EXPECT_EQ(model->noticeMessage(), std::optional(u"Feedback sent. Corvane is addressing the review."_s));
    // Two detail requests are the one from loadList and one refresh. The counts are polled because
    // the refreshes need not have reached the service by the time the feedback task ends.
    ASSERT_TRUE(eventually([&] { return detailRequests(u"rev-1"_s) == 2 && listRequests() == lists + 1; }));
    settle();
    EXPECT_EQ(countOf("POST", reviewTarget(u"rev-1"_s) + "/feedback"), 1);
}

TEST_F(ReviewsViewModelTest, FeedbackThatEndsAfterTheSelectionMovedShowsNothingAndReconcilesNothing)
{
    loadList({reviewRecord(u"rev-1"_s, 1), reviewRecord(u"rev-2"_s, 2)});
    serveActions(u"rev-1"_s);
    const qsizetype lists = listRequests();
    // Only the feedback request is held, so selecting rev-2 can load its detail and finish while
    // the feedback is still pending.
    session.holdNext();
    QCoro::Task<void> feedback = model->sendFeedback(u"Please add a test"_s);
    run(model->select(u"rev-2"_s));

    session.releaseNext();
    run(std::move(feedback));
    settle();

    EXPECT_FALSE(model->noticeMessage());
    // The list count is unchanged and rev-1 keeps the single detail request from loadList, so the
    // late success triggered no refresh.
    EXPECT_EQ(listRequests(), lists);
    EXPECT_EQ(detailRequests(u"rev-1"_s), 1);
}

TEST_F(ReviewsViewModelTest, AfterAMergeTheSelectionFollowsTheReloadedList)
{
    struct Case {
        const char *name;
        QList<QString> reloaded;
        std::optional<QString> selection;
        qsizetype mergedDetailRequests;
    };
    const QList<Case> cases = {
        {"the merged review is gone", {u"rev-2"_s, u"rev-3"_s}, u"rev-2"_s, 0},
        {"nothing is left", {}, std::nullopt, 0},
        {"the merged review is still listed", {u"rev-1"_s, u"rev-2"_s}, u"rev-1"_s, 1},
    };
    // Provides rev-3's detail, which loadList does not serve in the cases below; the list served
    // here is replaced by loadList.
    serveReviews({reviewRecord(u"rev-3"_s, 3)});
    serveActions(u"rev-1"_s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeModel();
        loadList({reviewRecord(u"rev-1"_s, 1), reviewRecord(u"rev-2"_s, 2)});
        ASSERT_EQ(model->selectedReviewID(), std::optional(u"rev-1"_s));
        QList<ReviewDTO> reloaded;
        for (const QString &id : c.reloaded)
            reloaded.append(reviewRecord(id));
        serveOnce("GET", reviewListTarget(), reviewListReply(reloaded));
        // loadList has already fetched rev-1's detail, so only the difference shows what the merge
        // caused: 1 when rev-1 stays selected and must be fetched anew, 0 when it has left the
        // list.
        const qsizetype mergedDetailsBefore = detailRequests(u"rev-1"_s);

        run(model->mergePullRequest());

        EXPECT_EQ(model->selectedReviewID(), c.selection);
        EXPECT_EQ(model->selectedReview().has_value(), c.selection.has_value());
        if (c.selection) {
            EXPECT_TRUE(model->selectedReview()->files) << "the new selection's detail was loaded";
        }
        EXPECT_FALSE(model->isMutating());
        // The merged review's cached detail is gone: selecting it again fetches it.
        EXPECT_EQ(detailRequests(u"rev-1"_s) - mergedDetailsBefore, c.mergedDetailRequests);
        // The notice belongs to the merged review: it goes when the selection does.
        EXPECT_EQ(model->noticeMessage().has_value(), c.selection == std::optional(u"rev-1"_s));
    }
}

// ---- notices



TEST_F(ReviewsViewModelTest, AResetForgetsTheWorkspaceLeftAndDropsTheRepliesOnTheirWay)
{
    loadList({reviewRecord(u"rev-1"_s), reviewRecord(u"rev-2"_s)});
    ASSERT_TRUE(model->selectedReview());
    // A refresh of the old workspace's list is on its way when the user leaves it.
    session.holdNext();
    // The task is kept so that it can be finished later, after the model has been reset and loaded
    // again.
    QCoro::Task<void> old = model->load(allRepositories);
    ASSERT_EQ(session.heldCount(), 1);

    model->reset();

    EXPECT_TRUE(model->reviews().isEmpty());
    EXPECT_FALSE(model->selectedReviewID());
    EXPECT_FALSE(model->selectedReview());
    EXPECT_EQ(model->loadState(), CollectionLoadState::idle);
    EXPECT_FALSE(model->hasCachedDetail(u"rev-1"_s));
    EXPECT_FALSE(model->currentRepositoryID());

    // The next load, of the same scope, sends its own request at once; the
    // old reply, whenever it comes, shows nothing.
    serveReviews({reviewRecord(u"rev-9"_s)});
    // The scope equals that of the held load, so this shows that the model does not wait for or
    // join the request from before the reset.
    run(model->load(allRepositories));
    EXPECT_EQ(sleeper.waitingCount(), 0);
    ASSERT_TRUE(eventually([&] { return model->loadState() == CollectionLoadState::loaded; }));
    settle();
    // One request came from loadList and one from the load after the reset; the held one has not
    // arrived yet and becomes the third once released.
    EXPECT_EQ(listRequests(), 2) << "the old request is still held back";
    EXPECT_EQ(idsOf(model->reviews()), QList<QString>{u"rev-9"_s});
    EXPECT_EQ(model->selectedReviewID(), std::optional(u"rev-9"_s));

    session.releaseNext();
    run(std::move(old));
    settle();
    EXPECT_EQ(listRequests(), 3);
    EXPECT_EQ(idsOf(model->reviews()), QList<QString>{u"rev-9"_s}) << "the old workspace's reply must not come back";
    EXPECT_EQ(model->selectedReviewID(), std::optional(u"rev-9"_s));
}

} // namespace
} // namespace corvane::testing
