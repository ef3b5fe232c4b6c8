/*
 * Exercises how the view model fills in a task's missing preview after its detail has been shown.
 * A test serves a detail over the loopback service, selects the task, scripts a reply for the
 * preview path, then awaits loadSelectedTaskPreview and compares the shown detail with the cached
 * one. The cases cover when no request goes out, and what is kept after a failure, an empty
 * answer, a changed selection, a cancellation or two overlapping fetches. Replies must be scripted
 * before the call that asks for them, since an unscripted request gets a 404.
 */
#include "TasksViewModelTestSupport.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

namespace {

TaskDetailPullRequestDTO pullRequest(std::optional<QString> reviewId)
{
    return TaskDetailPullRequestDTO{.reviewId = std::move(reviewId),
                                    .number = 7,
                                    .url = u"https://github.example/acme/app/pull/7"_s,
                                    .state = u"open"_s};
}

TaskPreviewDTO preview(const QString &url)
{
    return TaskPreviewDTO{.provider = u"corvane"_s, .url = url, .status = u"ready"_s};
}

// Meets the conditions for a preview fetch: a pull request with a review id, and no preview yet.
// The cases that expect no request each break one of these or ask for another task.
TaskDetailDTO reviewable(const QString &id)
{
    TaskDetailDTO detail = taskDetail(id, TaskStatus::readyForReview);
    detail.pullRequest = pullRequest(u"rv-1"_s);
    return detail;
}

QByteArray previewPath(const QString &id)
{
    return taskPath(id) + "/preview";
}

class TasksPreviewTest : public TasksViewModelTest {
protected:
    // The detail is served before the selection that requests it. A failed ASSERT_EQ returns only
    // from this helper, so the calling test would still run on.
    void show(const TaskDetailDTO &detail)
    {
        serveDetail(detail);
        selectAndSettle(detail.id);
        ASSERT_EQ(model->selectedTaskDetail(), detail);
    }
};

TEST_F(TasksPreviewTest, WritesTheFetchedPreviewIntoTheCachedAndShownDetail)
{
    show(reviewable(u"t1"_s));
    serve("GET", previewPath(u"t1"_s), previewReply(preview(u"https://preview.example/t1"_s)));
    clock.advance(20s);

    run(model->loadSelectedTaskPreview(u"t1"_s));

    ASSERT_TRUE(model->selectedTaskDetail());
    EXPECT_EQ(model->selectedTaskDetail()->preview, preview(u"https://preview.example/t1"_s));
    EXPECT_EQ(model->cachedDetail(u"t1"_s), model->selectedTaskDetail());
    EXPECT_EQ(service.lastRequest().header("x-corvane-caller"), "TasksViewModel.detailPreview");
    // Not a fresh load: 10 more seconds make the detail stale as before.
    const qsizetype sent = detailRequests(u"t1"_s);
    // With the 20 s above, 30 s have now passed since the detail was loaded; only 10 s have passed
    // since the preview was written.
    clock.advance(10s);
    // The left operand runs first, so the count on the right already includes a request sent by
    // this load.
    EXPECT_FALSE(run(model->loadDetail(u"t1"_s, false)) && detailRequests(u"t1"_s) == sent);
}

TEST_F(TasksPreviewTest, AsksNothingWhenThereIsNothingToHydrate)
{
    struct Case {
        const char *name;
        std::function<TaskDetailDTO()> detail;
        QString requestedId;
    };
    const QList<Case> cases{
        {"already has a preview",
         [] {
             TaskDetailDTO detail = reviewable(u"t1"_s);
             detail.preview = preview(u"https://preview.example/t1"_s);
             return detail;
         },
         u"t1"_s},
        {"no pull request", [] { return taskDetail(u"t1"_s, TaskStatus::readyForReview); }, u"t1"_s},
        {"a pull request without a review",
         [] {
             TaskDetailDTO detail = taskDetail(u"t1"_s, TaskStatus::readyForReview);
             detail.pullRequest = pullRequest(std::nullopt);
             return detail;
         },
         u"t1"_s},
        {"another task than the selected one", [] { return reviewable(u"t1"_s); }, u"t2"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new model per case, so no selection or cached detail carries over from the case
        // before.
        makeModel();
        show(c.detail());
        const TaskDetailDTO before = *model->selectedTaskDetail();

        run(model->loadSelectedTaskPreview(c.requestedId));

        // An unscripted preview request would get a 404 and could leave the detail unchanged, so
        // the request count is checked as well.
        EXPECT_EQ(countOf("GET", previewPath(c.requestedId)), 0);
        EXPECT_EQ(model->selectedTaskDetail(), before);
    }
}

TEST_F(TasksPreviewTest, DropsTheAnswerWhenTheSelectionMovedMeanwhile)
{
    show(reviewable(u"t1"_s));
    // The delayed reply leaves time for the selection to move to t2 first.
    serve("GET", previewPath(u"t1"_s), slow(previewReply(preview(u"https://preview.example/t1"_s))));
    serveDetail(taskDetail(u"t2"_s));

    QCoro::Task<void> hydration = model->loadSelectedTaskPreview(u"t1"_s);
    model->selectTask(u"t2"_s);
    run(std::move(hydration));

    EXPECT_EQ(model->cachedDetail(u"t1"_s)->preview, std::nullopt);
    settle();
    EXPECT_EQ(model->selectedTaskDetail(), taskDetail(u"t2"_s));
}

TEST_F(TasksPreviewTest, AFailedFetchChangesNothingAndReportsNothing)
{
    show(reviewable(u"t1"_s));
    serve("GET", previewPath(u"t1"_s), failureReply(502, "Preview service down."));

    run(model->loadSelectedTaskPreview(u"t1"_s));

    EXPECT_EQ(model->selectedTaskDetail(), reviewable(u"t1"_s));
    EXPECT_EQ(model->detailErrorMessage(), std::nullopt);
    EXPECT_EQ(model->mutationError(), std::nullopt);
    EXPECT_EQ(model->errorMessage(), std::nullopt);

    // A later call asks again.
    serve("GET", previewPath(u"t1"_s), previewReply(preview(u"https://preview.example/t1"_s)));
    // serve() replaced the 502 stored under the same key, so this fetch gets the preview.
    run(model->loadSelectedTaskPreview(u"t1"_s));
    EXPECT_EQ(model->selectedTaskDetail()->preview, preview(u"https://preview.example/t1"_s));
}

TEST_F(TasksPreviewTest, AnAnswerWithoutAPreviewIsStoredAsNone)
{
    show(reviewable(u"t1"_s));
    serve("GET", previewPath(u"t1"_s), previewReply(std::nullopt));

    run(model->loadSelectedTaskPreview(u"t1"_s));

    // The detail looks the same as before the call, so the count shows that a fetch really took
    // place.
    EXPECT_EQ(countOf("GET", previewPath(u"t1"_s)), 1);
    EXPECT_EQ(model->selectedTaskDetail(), reviewable(u"t1"_s));
    EXPECT_EQ(model->cachedDetail(u"t1"_s), reviewable(u"t1"_s));
}

TEST_F(TasksPreviewTest, TwoHydrationsInARowEachWriteWhatTheirFetchBrought)
{
    show(reviewable(u"t1"_s));
    serveOnce("GET", previewPath(u"t1"_s), previewReply(preview(u"https://preview.example/second"_s)));

    // The hold applies to one request only: this one waits for its access token while the next
    // call passes and uses up the "second" reply.
    QCoro::Task<void> first = heldBackRequest([&] { return model->loadSelectedTaskPreview(u"t1"_s); });
    run(model->loadSelectedTaskPreview(u"t1"_s));
    EXPECT_EQ(model->selectedTaskDetail()->preview, preview(u"https://preview.example/second"_s));

    serveOnce("GET", previewPath(u"t1"_s), previewReply(preview(u"https://preview.example/first"_s)));
    // The "first" reply had to be queued before this release, because the one-shot script was
    // already empty. The call that started earlier now finishes last, and its answer is the one
    // that stays.
    session.releaseNext();
    run(std::move(first));
    EXPECT_EQ(model->selectedTaskDetail()->preview, preview(u"https://preview.example/first"_s));
    EXPECT_EQ(model->cachedDetail(u"t1"_s), model->selectedTaskDetail());
}

TEST_F(TasksPreviewTest, ACancelledCallerWritesNothing)
{
    show(reviewable(u"t1"_s));
    serve("GET", previewPath(u"t1"_s), previewReply(preview(u"https://preview.example/t1"_s)));
    const CancellationToken screenTask = CancellationToken::create();

    // The coroutine starts running at the call, before it is awaited, so the cancellation reaches
    // work already under way.
    QCoro::Task<void> hydration = model->loadSelectedTaskPreview(u"t1"_s, screenTask);
    screenTask.cancel();
    run(std::move(hydration));

    // The request still reached the service, so what the cancellation holds back is the write to
    // the detail.
    EXPECT_EQ(countOf("GET", previewPath(u"t1"_s)), 1);
    EXPECT_EQ(model->selectedTaskDetail(), reviewable(u"t1"_s));
}

} // namespace
