/*
 * Checks how the application model hands a review over to the codebase question feature, and what
 * is left of that feature when the configuration is incomplete. A review question passes through
 * askCodebase into the ask view model and raises the model's request counter. Without a
 * configuration the services and view models are null and only the plain request still counts.
 */
#include "app/model/AppModelTestSupport.h"

#include "features/codebase/AskCodebaseViewModel.h"
#include "features/codebase/CodebaseAskService.h"
#include "features/codebase/CodebaseBrowserService.h"
#include "features/codebase/CodebaseBrowserViewModel.h"
#include "records/ReviewDTO.h"
#include "records/TaskDetailDTO.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

class AppModelCodebaseTest : public AppModelTest {};

// The task title here differs from the one in the detail that the first test passes along, so the
// title found in the review context tells which source was used.
ReviewDTO reviewOf(const QString &repositoryID)
{
    ReviewDTO review;
    review.id = QStringLiteral("review-1");
    review.repository.id = repositoryID;
    review.pullRequest.number = 12;
    review.task = ReviewTaskSummaryDTO{.id = QStringLiteral("task-1"), .title = QStringLiteral("From the summary")};
    return review;
}

TEST_F(AppModelCodebaseTest, AskingAboutAReviewPreparesItsQuestionInItsRepositoryAndAsksForThePanel)
{
    AppModel &app = makeModel();
    ASSERT_NE(app.codebaseAskService(), nullptr);
    ASSERT_NE(app.codebaseBrowserService(), nullptr);
    ASSERT_NE(app.codebaseBrowserViewModel(), nullptr);
    AskCodebaseViewModel *ask = app.codebaseAskViewModel();
    ASSERT_NE(ask, nullptr);

    TaskDetailDTO detail;
    detail.id = QStringLiteral("task-1");
    detail.title = QStringLiteral("From the detail");
    app.askCodebase(reviewOf(QStringLiteral("repo-review")), detail);

    EXPECT_EQ(app.codebaseAskRequestID(), 1);
    EXPECT_TRUE(ask->isReviewQuestion());
    EXPECT_EQ(ask->questionRequestID(), 1);
    EXPECT_EQ(ask->reviewRepositoryID(), QStringLiteral("repo-review"));
    // Stops the test before the lines below dereference an empty context or task.
    ASSERT_TRUE(ask->reviewContext() && ask->reviewContext()->task);
    EXPECT_EQ(ask->reviewContext()->task->title, QStringLiteral("From the detail"));
    EXPECT_EQ(ask->reviewContext()->pullRequest.number, 12);
}

TEST_F(AppModelCodebaseTest, WithoutAConfigurationThereIsNoCodebaseAndAReviewQuestionDoesNothing)
{
    // The key has to be gone before makeModel runs, since the model takes its configuration from
    // this bundle while it is being made.
    QJsonObject keys = bundleKeys();
    keys.remove(QStringLiteral("APIBaseURL"));
    bundle = InMemoryBundleInfo(keys);
    AppModel &app = makeModel();

    EXPECT_EQ(app.codebaseAskService(), nullptr);
    EXPECT_EQ(app.codebaseBrowserService(), nullptr);
    EXPECT_EQ(app.codebaseAskViewModel(), nullptr);
    EXPECT_EQ(app.codebaseBrowserViewModel(), nullptr);
    app.askCodebase(reviewOf(QStringLiteral("repo-review")));
    // Still 0: a review question that cannot be prepared must not ask for the panel either.
    EXPECT_EQ(app.codebaseAskRequestID(), 0);
    // The plain request acts all the same.
    app.requestCodebaseAsk();
    EXPECT_EQ(app.codebaseAskRequestID(), 1);
}

} // namespace
