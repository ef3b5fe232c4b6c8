/*
 * Checks what taskReviewWindow::open hands to the shared review window and where that window's
 * actions end up. Three tests start the model, call open() with a task detail decoded from JSON,
 * and then read the coordinator behind model->reviewWindow(), the windowRequested signal or the
 * requests recorded by the fake server. Replies have to be registered before start(). The last
 * test needs no model: it calls the feedback and merge actions built over a null view model and
 * reads their errors.
 */
#include "TasksViewTestSupport.h"

#include "core/APIError.h"
#include "core/JSONCodec.h"
#include "features/review/ReviewWindowCoordinator.h"
#include "app/model/TaskReviewWindowOpening.h"
#include "support/Await.h"

#include <QSignalSpy>

namespace corvane {
namespace {

using namespace Qt::StringLiterals;
using testing::ListedTask;

// The "Review changes" of a task: what the shared review window is given,
// and where its feedback and merge go.
class TaskReviewWindowOpeningTest : public testing::TasksViewTest {
protected:
    // Goes through JSON and the real decoder, so the detail has the shape a server answer would
    // give it. The pull request is laid over the task's own JSON; std::nullopt leaves that JSON as
    // it is.
    static TaskDetailDTO detailOf(const ListedTask &task, std::optional<QJsonObject> pullRequest)
    {
        QJsonObject json = task.detailJSON();
        if (pullRequest)
            json.insert(u"pullRequest"_s, *pullRequest);
        return JSONCodec<TaskDetailDTO>::decode(QJsonDocument(json).toJson());
    }

    static QJsonObject pullRequest(const QString &reviewId)
    {
        QJsonObject record{{u"number"_s, 12}, {u"url"_s, u"https://github.com/acme/app/pull/12"_s},
                           {u"state"_s, u"open"_s}};
        // An empty id leaves the key out altogether, so the decoder meets a missing reviewId and
        // not an empty one.
        if (!reviewId.isEmpty())
            record.insert(u"reviewId"_s, reviewId);
        return record;
    }

    // The reply repeats the task id and the action from the path, so each registered route answers
    // for its own task.
    void serveAction(const QByteArray &taskId, const QByteArray &action)
    {
        serve("POST", "/api/v1/tasks/" + taskId + "/" + action,
                   jsonReply(200, QJsonObject{{u"ok"_s, true}, {u"taskId"_s, QString::fromUtf8(taskId)},
                                              {u"action"_s, QString::fromUtf8(action)}}));
    }

    const ListedTask first{.id = u"task-a"_s, .title = u"Tidy the checkout"_s, .status = u"ready_for_review"_s};
    const ListedTask second{.id = u"task-b"_s, .title = u"Speed up search"_s};
};

TEST_F(TaskReviewWindowOpeningTest, WithoutAPullRequestNothingIsWrittenAndNoWindowOpens)
{
    start();
    QSignalSpy requested(model.get(), &AppModel::windowRequested);

    // The detail does carry a pull request here, but the separate argument is empty. The argument
    // alone decides whether a window opens.
    taskReviewWindow::open(*model, std::nullopt, detailOf(first, pullRequest(u"rev-1"_s)), {});

    EXPECT_EQ(model->reviewWindow().requestKey(), ReviewWindowCoordinator::emptyRequestKey);
    EXPECT_FALSE(model->reviewWindow().detail().has_value());
    EXPECT_EQ(requested.count(), 0);
}

TEST_F(TaskReviewWindowOpeningTest, ATaskWithoutReviewOptionsOpensOnItsOwnPullRequest)
{
    start();
    QSignalSpy requested(model.get(), &AppModel::windowRequested);
    const TaskDetailDTO detail = detailOf(first, pullRequest(u"rev-1"_s));

    taskReviewWindow::open(*model, detail.pullRequest, detail, {});

    const ReviewWindowCoordinator &window = model->reviewWindow();
    ASSERT_TRUE(window.detail().has_value());
    EXPECT_EQ(window.detail()->id, u"task-a"_s);
    ASSERT_TRUE(window.pullRequest().has_value());
    EXPECT_EQ(window.pullRequest()->reviewId, u"rev-1"_s);
    // No review options were given, so there is no repository to choose and no review loaded; the
    // pull request comes straight from the detail.
    EXPECT_FALSE(window.selectedRepositoryID().has_value());
    EXPECT_FALSE(window.branchOnly());
    EXPECT_FALSE(window.review().has_value());
    EXPECT_EQ(window.reviewService(), model->reviewService());
    EXPECT_TRUE(window.hasFeedbackAction());
    EXPECT_TRUE(window.hasMergeAction());
    // The key joins the task id and the review id with a colon: "task-a" and "rev-1" give
    // "task-a:rev-1".
    EXPECT_EQ(window.requestKey(), u"task-a:rev-1"_s);
    ASSERT_EQ(requested.count(), 1);
    EXPECT_EQ(requested.at(0).at(0).toString(), u"review-changes"_s);
}

TEST_F(TaskReviewWindowOpeningTest, FeedbackAndMergeFromTheWindowReachTheTaskItShowsAfterTheListMovedOn)
{
    serveTasks({first, second});
    serveAction("task-a", "merge");
    // The second task gets working replies too, so the zero counts at the end speak of where the
    // requests went and not of a route that was absent.
    serveAction("task-b", "merge");
    serveAction("task-a", "feedback");
    serveAction("task-b", "feedback");
    start();
    const TaskDetailDTO detail = detailOf(first, pullRequest(u"rev-1"_s));
    taskReviewWindow::open(*model, detail.pullRequest, detail, {});
    // The main window moves on to another task while the review window stays.
    viewModel().selectTask(u"task-b"_s);

    testing::await(model->reviewWindow().sendFeedback(u"  Keep the old name as an alias. "_s));
    testing::await(model->reviewWindow().merge());

    const QList<testing::RecordedRequest> feedback = requestsTo("POST", "/api/v1/tasks/task-a/feedback");
    // Stops the test here if the count is wrong, as feedback.at(0) below needs an entry.
    ASSERT_EQ(feedback.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(feedback.at(0).body).object().value(u"instructions"_s).toString(),
              u"  Keep the old name as an alias. "_s);
    EXPECT_EQ(countOf("POST", "/api/v1/tasks/task-a/merge"), 1);
    EXPECT_EQ(countOf("POST", "/api/v1/tasks/task-b/feedback"), 0);
    EXPECT_EQ(countOf("POST", "/api/v1/tasks/task-b/merge"), 0);
}

TEST_F(TaskReviewWindowOpeningTest, WithoutTheTaskViewModelTheWindowsActionsFailWithTheirSentences)
{
    // Both actions can be built without a view model; the failure comes when they are called, as
    // an APIError with the coordinator's own message.
    const ReviewWindowCoordinator::FeedbackAction feedback = taskReviewWindow::feedbackAction(nullptr);
    const ReviewWindowCoordinator::MergeAction merge = taskReviewWindow::mergeAction(nullptr);

    const std::optional<APIError> feedbackError =
        testing::failureOf<APIError>(feedback(u"task-a"_s, u"Shorter, please."_s));
    ASSERT_TRUE(feedbackError);
    EXPECT_EQ(feedbackError->errorDescription(), ReviewWindowCoordinator::feedbackUnavailableMessage);
    const std::optional<APIError> mergeError = testing::failureOf<APIError>(merge(u"task-a"_s));
    ASSERT_TRUE(mergeError);
    EXPECT_EQ(mergeError->errorDescription(), ReviewWindowCoordinator::mergeUnavailableMessage);
}

} // namespace
} // namespace corvane
