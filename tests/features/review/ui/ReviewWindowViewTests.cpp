// The review window's content, offscreen, over a coordinator whose review
// service talks to the loopback fake service.
#include "features/review/ReviewWindowTestSupport.h"
#include "support/ScreenContextTesting.h"

#include "core/APIClient.h"
#include "core/APIConfiguration.h"
#include "core/APIError.h"
#include "core/SessionProviding.h"
#include "features/review/ReviewService.h"
#include "features/review/ReviewWindowCoordinator.h"
#include "features/review/ui/NativeDiffStatsView.h"
#include "features/review/ui/NativeDiffView.h"
#include "features/review/ui/NativeReviewActionSheet.h"
#include "features/review/ui/ReviewWindowView.h"
#include "features/tasks/TaskActionAvailability.h"
#include "support/LayoutCheck.h"
#include "support/WidgetTesting.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/KitTesting.h"
#include "ui/kit/ProminentButton.h"
#include "ui/widgets/PlaceholderView.h"

#include <QComboBox>
#include <QLayout>
#include <QPixmapCache>
#include <QPlainTextEdit>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;
using namespace corvane::testing::review;
using namespace Qt::Literals::StringLiterals;

namespace {

// A signed-in session that can hold the next request back until the test
// lets it go.
class HoldingSession final : public SessionProviding {
public:
    // Arms a one-shot flag. The next accessToken() call uses it up, so requests after that one
    // pass straight through even while the first is still parked.
    void holdNext() { m_holdNext = true; }
    // Tests wait for this to reach 1 before they act. That proves the load has started but is
    // parked at its token, ahead of the request the service would record.
    int heldCount() const { return m_gate.waiting(); }
    void releaseHeld() { m_gate.open(); }

    QCoro::Task<std::optional<QString>> accessToken(std::optional<QString>) override
    {
        // The exchange clears the flag before the coroutine suspends. If it were cleared after the
        // wait, a second request made in the meantime would park too, and the repository switch
        // test could never see the second load finish first.
        if (std::exchange(m_holdNext, false))
            co_await m_gate.wait();
        co_return std::optional<QString>(u"token-abc"_s);
    }
    QCoro::Task<std::optional<QString>> workspaceId() override { co_return std::optional<QString>(u"ws-a"_s); }
    QCoro::Task<std::optional<QString>> currentUserId() override { co_return std::optional<QString>(); }

private:
    bool m_holdNext = false;
    Gate m_gate;
};

// A reviewable task: ready for review with its pull request, so merging
// is offered.
TaskDetailDTO mergeableTask(const QString &id)
{
    // Both the pull request's review id and its number matter to the tests: rev-api picks the
    // served path and appears in the load key, and 41 comes back as the changes view's pull
    // request number.
    TaskDetailDTO detail = reviewedTask(id);
    detail.pullRequest = pullRequest(u"rev-api"_s, 41);
    return detail;
}

class ReviewWindowViewTest : public ScreenContextTest {
protected:
    // The window's content, shown; dismissing it counts.
    std::unique_ptr<ReviewWindowView> makeView()
    {
        // The context dies when this function returns while the view lives on, so the view's
        // constructor has to take what it needs from it. The coordinator is a fixture member and
        // outlives the views, which are locals of the tests.
        const std::unique_ptr<ScreenContext> context = makeContext();
        auto view = std::make_unique<ReviewWindowView>(*context, coordinator, [this] { ++dismissals; });
        view->resize(view->sizeHint());
        view->show();
        return view;
    }

    // Hands the coordinator a feedback callback and a merge callback, in that order. Both record
    // the call before they look at failActions, so failed attempts are counted as well. The flag
    // is read when the callback runs, so a test may set it after presenting.
    void presentTwoRepositories(const TaskDetailDTO &detail = mergeableTask(u"t1"_s))
    {
        coordinator.present(
            detail, detail.pullRequest, twoRepositories(), &reviews,
            [this](QString taskId, QString text) -> QCoro::Task<void> {
                // The text is stored exactly as it arrives, so " Rename it " shows up as "t1|
                // Rename it " and any trimming on the way would be noticed.
                feedbackCalls.append(taskId + u'|' + text);
                if (failActions)
                    throw APIError::http(409, u"The pull request is closed."_s);
                // This makes the lambda a coroutine. Without it, or the co_return in the merge
                // callback below, the body would be a plain function that ends without returning
                // its Task.
                co_return;
            },
            [this](QString taskId) -> QCoro::Task<void> {
                mergeCalls.append(taskId);
                if (failActions)
                    throw APIError::http(409, u"The pull request is closed."_s);
                co_return;
            });
    }

    // Counts requests the service recorded, not calls to fetchReview(), so a fetch that joins one
    // already in flight adds nothing.
    qsizetype reviewRequests(const QString &reviewId) const { return countOf("GET", reviewPath(reviewId)); }

    static QString placeholderText(const QWidget &view, const char *name)
    {
        // A missing label and a hidden one both give an empty string, so comparing with the
        // expected text also proves that the label is showing. Visibility is judged relative to
        // the view, whatever the state of the view itself.
        const auto *label = view.findChild<QLabel *>(QString::fromLatin1(name));
        return label && label->isVisibleTo(&view) ? label->text() : QString();
    }

    // Declaration order is construction order: the client takes the session's address and the
    // review service takes the client, so these three have to stay in this sequence.
    HoldingSession session;
    APIClient client{APIConfiguration::fromBaseURL(service.baseURL()), &network, &session};
    ReviewService reviews{client};
    ReviewWindowCoordinator coordinator;
    QStringList feedbackCalls;
    QStringList mergeCalls;
    bool failActions = false;
    int dismissals = 0;
};

TEST_F(ReviewWindowViewTest, WithoutATaskPullRequestThePlaceholderShowsAndNothingLoads)
{
    struct Case {
        const char *name;
        std::function<void()> arrange;
    };
    // The cases share one coordinator, and the second presents a task to it, so the empty case has
    // to run first.
    const QList<Case> cases = {
        {"an empty coordinator", [] {}},
        {"a task without a pull request",
         [&] { coordinator.present(reviewedTask(u"t1"_s), std::nullopt, {}, &reviews, {}, {}); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const auto view = makeView();
        // One turn of the event loop gives a load that should not exist the chance to start before
        // the checks look for it.
        QTest::qWait(0);
        EXPECT_EQ(view->changesView(), nullptr);
        EXPECT_EQ(placeholderText(*view, "placeholderTitle"), u"Review changes"_s);
        EXPECT_EQ(placeholderText(*view, "placeholderMessage"), u"Select a task pull request to review."_s);
        EXPECT_FALSE(coordinator.isLoading());
    }
    // Checked after the loop, so it covers both cases together.
    EXPECT_EQ(service.requestCount(), 0);
}

TEST_F(ReviewWindowViewTest, ItsSizesFollowTheContentZoom)
{
    struct Case {
        double zoom;
        QSizeF minimum;
        QSizeF ideal;
    };
    // Both sizes are multiplied by the zoom and keep their fractions: at 1.25 the minimum height
    // is 650 × 1.25 = 812.5 and the ideal width is 1280 × 1.25 = 1600.
    for (const Case &c : {Case{1.0, {800, 650}, {1280, 850}}, Case{1.25, {1000, 812.5}, {1600, 1062.5}},
                          Case{0.9, {720, 585}, {1152, 765}}}) {
        SCOPED_TRACE(c.zoom);
        // The context picks up the zoom when it is made, so this has to be set before
        // makeContext().
        zoom = c.zoom;
        const ReviewWindowView view(*makeContext(), coordinator, {});
        EXPECT_EQ(view.minimumContentSize(), c.minimum);
        EXPECT_EQ(view.idealContentSize(), c.ideal);
        // Widget sizes are whole pixels, so a height such as 812.5 has to be converted. The
        // expectation uses the same conversion helper and so does not fix a rounding direction of
        // its own.
        EXPECT_EQ(view.minimumSize(),
                  QSize(CorvaneSpacing::pixels(c.minimum.width()), CorvaneSpacing::pixels(c.minimum.height())));
        EXPECT_EQ(view.sizeHint(), QSize(CorvaneSpacing::pixels(c.ideal.width()), CorvaneSpacing::pixels(c.ideal.height())));
    }
}

// The placeholder is the app's shared one, whose lengths are fixed points
// at every zoom while its text follows the zoom.
TEST_F(ReviewWindowViewTest, ThePlaceholderIsTheSharedOneWithItsFixedLengths)
{
    zoom = 1.1;
    const ReviewWindowView view(*makeContext(), coordinator, {});
    const auto *placeholder = view.placeholder()->findChild<PlaceholderView *>();
    ASSERT_NE(placeholder, nullptr);
    const QMargins margins = placeholder->layout()->contentsMargins();
    // At zoom 1.1 scaled lengths would come to 26.4 and 8.8, so the plain 24 and 8 show that the
    // zoom is not applied to them.
    EXPECT_EQ(margins, QMargins(24, 24, 24, 24));
    EXPECT_EQ(placeholder->layout()->spacing(), 8);
    // A second placeholder at zoom 1.0 serves as the yardstick, which spares the test from naming
    // a font size.
    const PlaceholderView atOneHundred(ReviewWindowView::placeholderTitle, ReviewWindowView::placeholderMessage, 1.0);
    const auto titleFont = [](const QWidget &view) {
        return view.findChild<QLabel *>(u"placeholderTitle"_s)->font().pixelSize();
    };
    EXPECT_GT(titleFont(*placeholder), titleFont(atOneHundred));
}

TEST_F(ReviewWindowViewTest, TheChangesViewShowsTheCoordinatorsContext)
{
    serve("GET", reviewPath(u"rev-api"_s), reviewReply(reviewRecord(u"rev-api"_s)));
    TaskDetailDTO blocked = mergeableTask(u"t2"_s);
    // One failed check is what separates this task from the first apart from its id, and it is
    // enough to withdraw merging. Both tasks point at rev-api, so a single served reply covers
    // them.
    blocked.checks = {TaskDetailCheckDTO{.name = u"build"_s, .status = TaskDetailCheckStatus::failed}};
    for (const TaskDetailDTO &detail : {mergeableTask(u"t1"_s), blocked}) {
        SCOPED_TRACE(detail.id.toStdString());
        presentTwoRepositories(detail);
        const auto view = makeView();
        // Waits for the review and for the end of loading, because the inputs compared below
        // include both.
        ASSERT_TRUE(eventually([&] { return coordinator.review().has_value() && !coordinator.isLoading(); }));

        ASSERT_NE(view->changesView(), nullptr);
        const NativeReviewChangesInputs &inputs = view->changesView()->inputs();
        EXPECT_EQ(inputs.title, detail.title);
        EXPECT_EQ(inputs.pullRequestNumber, 41);
        EXPECT_EQ(inputs.pullRequestState, u"open"_s);
        EXPECT_FALSE(inputs.branchOnly);
        EXPECT_EQ(inputs.repositoryOptions, twoRepositories());
        EXPECT_EQ(inputs.selectedRepositoryID, u"tr-api"_s);
        EXPECT_EQ(inputs.review, reviewRecord(u"rev-api"_s));
        EXPECT_FALSE(inputs.isLoading);
        EXPECT_EQ(inputs.canMerge, TaskActionAvailability::fromDetail(detail).canMerge);
        // This window passes no conflict handler and no linked task, unlike the reviews screen,
        // whose changes view does get a conflict handler.
        EXPECT_FALSE(inputs.onConflict);
        EXPECT_FALSE(inputs.linkedTask);
        EXPECT_FALSE(inputs.onOpenTask);
        EXPECT_EQ(inputs.closeTitle, u"Task"_s);
    }
    // The loop compares canMerge with the same function that is called here, so it would pass even
    // if both tasks gave the same answer. These two lines pin down that they differ.
    EXPECT_TRUE(TaskActionAvailability::fromDetail(mergeableTask(u"t1"_s)).canMerge);
    EXPECT_FALSE(TaskActionAvailability::fromDetail(blocked).canMerge);
}

// Picking the other repository while the first review is still loading:
// the view cancels that load and starts one for the new key; the first
// reply, arriving last, is dropped.
TEST_F(ReviewWindowViewTest, ChoosingAnotherRepositoryRestartsTheLoad)
{
    serve("GET", reviewPath(u"rev-api"_s), reviewReply(reviewRecord(u"rev-api"_s)));
    serve("GET", reviewPath(u"rev-web"_s), reviewReply(reviewRecord(u"rev-web"_s, u"acme/web"_s)));
    presentTwoRepositories();
    // Has to be armed before the view exists, so that the view's first load is the request that
    // gets parked.
    session.holdNext();
    const auto view = makeView();
    ASSERT_TRUE(eventually([&] { return session.heldCount() == 1; }));
    // The key joins the task id with the review id of the selected repository, not with the
    // repository's own id: choosing tr-web below turns it into t1:rev-web.
    EXPECT_EQ(view->loadKey(), u"t1:rev-api"_s);

    QComboBox *picker = view->changesView()->repositoryPicker();
    ASSERT_TRUE(picker->isVisibleTo(view.get()));
    // QComboBox emits activated for a user's choice but not when code sets the index, so the test
    // emits the signal itself.
    Q_EMIT picker->activated(picker->findData(u"tr-web"_s));
    EXPECT_EQ(view->loadKey(), u"t1:rev-web"_s);
    // The second load can finish while the first is still parked, because the session's hold was
    // already used up.
    ASSERT_TRUE(eventually([&] { return coordinator.review().has_value() && !coordinator.isLoading(); }));
    EXPECT_EQ(coordinator.review()->id, u"rev-web"_s);
    EXPECT_EQ(view->changesView()->inputs().review, coordinator.review());

    // A fetch of the same review joins the one in flight and is woken after
    // the old load, so when it returns the old load has seen its reply.
    session.releaseHeld();
    EXPECT_EQ(await(reviews.fetchReview(u"rev-api"_s)), reviewRecord(u"rev-api"_s));
    // One request in all: the parked load sent it after the release, and the fetch above shared
    // its reply.
    EXPECT_EQ(reviewRequests(u"rev-api"_s), 1);
    EXPECT_EQ(coordinator.review()->id, u"rev-web"_s);
    EXPECT_FALSE(coordinator.errorMessage());
    EXPECT_FALSE(coordinator.isLoading());
    EXPECT_EQ(reviewRequests(u"rev-web"_s), 1);
}

TEST_F(ReviewWindowViewTest, HidingTheWindowCancelsItsLoad)
{
    serve("GET", reviewPath(u"rev-api"_s), reviewReply(reviewRecord(u"rev-api"_s)));
    presentTwoRepositories();
    session.holdNext();
    auto view = makeView();
    ASSERT_TRUE(eventually([&] { return session.heldCount() == 1; }));
    // Destroys the view, not merely hides it, while its load is still waiting for a token.
    view.reset();
    session.releaseHeld();
    // The request still goes out after the release. Cancelling the load means that its reply is
    // not stored, which the missing review then confirms.
    ASSERT_TRUE(eventually([&] { return reviewRequests(u"rev-api"_s) == 1 && !coordinator.isLoading(); }));
    EXPECT_FALSE(coordinator.review());

    // Shown again with the same context, it loads again under the same key.
    view = makeView();
    ASSERT_TRUE(eventually([&] { return coordinator.review().has_value(); }));
    // The second showing makes a request of its own and reuses nothing from the cancelled load.
    EXPECT_EQ(reviewRequests(u"rev-api"_s), 2);
}

TEST_F(ReviewWindowViewTest, TheTaskButtonAndASuccessfulActionCloseTheWindow)
{
    serve("GET", reviewPath(u"rev-api"_s), reviewReply(reviewRecord(u"rev-api"_s)));
    struct Case {
        const char *name;
        bool fail;
        std::function<void(NativeReviewChangesView &)> act;
        int dismissals;
    };
    const auto giveFeedback = [](NativeReviewChangesView &screen) {
        // Opens the action sheet that the next lines type into. A failed assertion here leaves
        // just this lambda, and the expectations in the loop still run.
        screen.beginAction(NativeReviewActionMode::feedback);
        ASSERT_NE(screen.actionSheet(), nullptr);
        QTest::keyClicks(screen.actionSheet()->editor(), u" Rename it "_s);
        QTest::mouseClick(screen.actionSheet()->submitButton(), Qt::LeftButton);
    };
    const QList<Case> cases = {
        {"the Task button",
         false,
         [](NativeReviewChangesView &screen) {
             const auto buttons = screen.findChildren<QToolButton *>();
             const auto task = std::find_if(buttons.cbegin(), buttons.cend(),
                                            [](const QToolButton *b) { return b->text() == u"Task"_s; });
             // Guards the dereference below in case no button carries that text.
             ASSERT_NE(task, buttons.cend());
             QTest::mouseClick(*task, Qt::LeftButton);
         },
         1},
        {"feedback", false, giveFeedback, 1},
        {"merge", false, [](NativeReviewChangesView &screen) { screen.confirmMerge(); }, 1},
        {"failing feedback", true, giveFeedback, 0},
        {"failing merge", true, [](NativeReviewChangesView &screen) { screen.confirmMerge(); }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        presentTwoRepositories();
        // The dismissal count starts afresh for each case, while the two call lists keep growing
        // and are checked once after the loop.
        dismissals = 0;
        failActions = c.fail;
        const auto view = makeView();
        ASSERT_TRUE(eventually([&] { return coordinator.review().has_value(); }));
        const QString key = coordinator.requestKey();

        c.act(*view->changesView());
        QTest::qWait(0);
        // A successful action closes the window. A failed one leaves it open, so that the error
        // text can be read there.
        EXPECT_EQ(dismissals, c.dismissals);
        // The presented task, its key and the loaded review survive the action whether it succeeds
        // or fails; closing is left to the dismiss callback.
        EXPECT_EQ(coordinator.requestKey(), key);
        EXPECT_EQ(coordinator.detail(), mergeableTask(u"t1"_s));
        EXPECT_EQ(coordinator.review(), reviewRecord(u"rev-api"_s));
        EXPECT_FALSE(coordinator.isMutating());
        if (c.fail) {
            EXPECT_EQ(view->changesView()->actionError(), u"The pull request is closed."_s);
        }
    }
    // Two entries, one from the successful case and one from the failing one, each with the typed
    // spaces intact.
    EXPECT_EQ(feedbackCalls, QStringList({u"t1| Rename it "_s, u"t1| Rename it "_s}));
    EXPECT_EQ(mergeCalls, QStringList({u"t1"_s, u"t1"_s}));
}

TEST_F(ReviewWindowViewTest, RendersATwoRepositoryTaskInBothSchemes)
{
    ReviewDTO record = reviewRecord(u"rev-api"_s);
    record.pullRequest.title = u"Tidy the importer"_s;
    serve("GET", reviewPath(u"rev-api"_s), reviewReply(record));
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(schemeName(scheme).toStdString());
        useLook(scheme);
        // Symbols drawn by earlier tests, before the icon theme was set up,
        // are cached blank.
        QPixmapCache::clear();
        presentTwoRepositories();
        const auto view = makeView();
        // Both the diff and its statistics have to be past their progress display, or the picture
        // could catch a half-loaded window. The casts give null until the native views are in
        // place, which keeps the wait going.
        ASSERT_TRUE(eventually([&] {
            if (!coordinator.review() || !view->changesView())
                return false;
            const auto *diff = qobject_cast<NativeDiffView *>(view->changesView()->diffView());
            const auto *stats = qobject_cast<NativeDiffStatsView *>(view->changesView()->diffStatsView());
            return diff && stats && !diff->isShowingProgress() && !stats->isShowingProgress();
        }));
        const QImage image = renderWidget(*view, view->sizeHint());
        const QString path = saveScreenshot(image, u"review/review-window-%1.png"_s.arg(schemeName(scheme)));
        EXPECT_EQ(screenFaults(*view, image), QStringList());
        EXPECT_FALSE(path.isEmpty());
        // The pixel near the left edge at half height stands for the background. More than 5% of
        // the picture has to differ from it, so a blank render fails.
        EXPECT_GT(shareOfPixelsUnlike(image, image.pixelColor(2, image.height() / 2)), 0.05);
    }
}

} // namespace
