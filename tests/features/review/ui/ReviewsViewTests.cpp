/*
 * Tests the reviews screen at two levels: the list model and the row text helpers on plain values,
 * and the whole screen against a loopback service. In the screen tests replies flow from the fake
 * service through ReviewService into a ReviewsViewModel, and from there into the ReviewsView. A
 * test first serves its replies, then calls start(), which builds the view model, and then
 * makeView() or showLoaded(), which depend on it. It then acts through clicks, keys, selection
 * calls or the shared repository filter, and checks the view, the view model and the recorded
 * requests. Replies arrive through the event loop, so results are awaited with eventually(), and
 * the back-off is passed by advancing a test clock.
 */
#include "features/review/ReviewService.h"
#include "features/review/ReviewsTestSupport.h"
#include "features/review/ReviewsViewModel.h"
#include "features/review/ui/NativeDiffStatsView.h"
#include "features/review/ui/NativeDiffView.h"
#include "features/review/ui/ReviewListModel.h"
#include "features/review/ui/ReviewRow.h"
#include "features/review/ui/ReviewsView.h"
#include "support/LayoutCheck.h"
#include "support/ScreenContextTesting.h"
#include "support/WidgetTesting.h"
#include "ui/kit/KitTesting.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The screen on its own contexts over the loopback fake service, with one
// workspace and two repositories; the reviews the test lists are served
// with their details.
class ReviewsViewTest : public ScreenContextTest {
protected:
    void SetUp() override
    {
        useLook(ColorScheme::light);
        serveWorkspace(u"ws-1"_s);
        serveRepositories({u"acme/app"_s, u"acme/web"_s});
    }

    // Sets up the list reply and one detail reply per review. Calling it after a failure reply was
    // served makes later loads succeed, which the retry tests rely on.
    void serveReviews(const QList<ReviewDTO> &reviews)
    {
        serve("GET", "/api/v1/reviews", reviewListReply(reviews));
        for (const ReviewDTO &review : reviews) {
            ReviewDTO detail = review;
            // The file goes into the detail copy alone; the list reply carries the reviews just as
            // the test made them.
            detail.files = QList<ReviewFileDTO>{
                {.path = u"src/"_s + review.id + u".cpp"_s, .patch = u"@@ -1,1 +1,1 @@\n-old\n+new"_s}};
            serve("GET", reviewTarget(review.id), reviewDetailReply(detail));
        }
    }

    void start()
    {
        // If the contexts fail to load, this returns before the view model is built, and
        // viewModel() must not be used then.
        ASSERT_NO_FATAL_FAILURE(loadContexts());
        // The view model gets the fixture's clock, so a test passes the back-off with
        // monotonic.advance() and does not have to sleep.
        reviewsModel = std::make_unique<ReviewsViewModel>(
            reviewService, ReviewsViewModelEnvironment{.monotonicClock = monotonic.clock()});
    }

    // Dereferences the pointer without a check, so start() has to come first.
    ReviewsViewModel &viewModel() const { return *reviewsModel; }

    ReviewsView &makeView()
    {
        // The old view goes before the context it was built on is replaced. The view model stays,
        // so a new view begins with whatever has been loaded already.
        view.reset();
        screenContext = makeContext();
        // Ids of tasks the screen asks to open are collected here, since the test has no task
        // screen to open them in.
        view = std::make_unique<ReviewsView>(*screenContext, viewModel(),
                                             [this](QString taskId) { openedTasks.append(taskId); });
        view->resize(1300, 800);
        return *view;
    }

    // Shows the screen and waits for its list and the first review's detail.
    ReviewsView &showLoaded()
    {
        // Builds a fresh view on every call, replacing one the test may have made earlier, so
        // references to the earlier view are dead afterwards.
        ReviewsView &shown = makeView();
        shown.show();
        // An EXPECT, because ASSERT macros need a function that returns void. After a timeout the
        // caller still gets the view, and its own checks go on.
        EXPECT_TRUE(eventually([&] {
            return viewModel().loadState() == CollectionLoadState::loaded && !viewModel().isLoading();
        }));
        // Gives queued updates one more turn, so that the widgets have caught up with the view
        // model before a test reads them.
        QTest::qWait(0);
        return shown;
    }

    // The list requests of every repository and of one repository.
    qsizetype listRequests(const std::optional<QString> &repositoryId = std::nullopt) const
    {
        // Without an id this counts requests to the unfiltered list, not the sum over all
        // repositories. After a switch to one repository the unfiltered count stays at 1 and the
        // new request is counted under that repository's id.
        qsizetype count = 0;
        for (const RecordedRequest &request : service.requests())
            count += request.method == "GET" && request.target == reviewListTarget(repositoryId);
        return count;
    }

    // The rows' texts as the list shows them: headers as they read, reviews
    // by id.
    static QStringList rowsOf(const ReviewListModel &list)
    {
        QStringList rows;
        for (int row = 0; row < list.rowCount(); ++row) {
            const QModelIndex index = list.index(row);
            rows.append(list.rowKind(row) == ReviewListModel::RowKind::section
                            ? index.data().toString()
                            : index.data(ReviewListModel::reviewIdRole).toString());
        }
        return rows;
    }

    ReviewService reviewService{client};
    std::unique_ptr<ReviewsViewModel> reviewsModel;
    std::unique_ptr<ScreenContext> screenContext;

    // Declared after the view model and the context, so it is destroyed before them. The view was
    // given references to both.
    std::unique_ptr<ReviewsView> view;
    QStringList openedTasks;
};

// ---- the list's sections and the rows' texts

TEST(ReviewListModelTest, GroupsReviewsIntoBucketSectionsInTheFixedOrderWithTheirCounts)
{
    struct Case {
        const char *name;
        QList<ReviewDTO> reviews;
        QStringList rows;
    };
    // The first case arrives as w1, n1, b1, n2 and comes out as n1, n2, then b1, then w1: the
    // section order is fixed, while n1 stays ahead of n2 as the service sent them. Buckets without
    // reviews get no header.
    const QList<Case> cases = {
        {"mixed buckets, service order kept inside each",
         {reviewRecord(u"w1"_s, 1, ReviewBucket::waiting), reviewRecord(u"n1"_s, 2, ReviewBucket::needsReview),
          reviewRecord(u"b1"_s, 3, ReviewBucket::blocked), reviewRecord(u"n2"_s, 4, ReviewBucket::needsReview)},
         {u"Needs review \u00B7 2"_s, u"n1"_s, u"n2"_s, u"Blocked \u00B7 1"_s, u"b1"_s, u"Waiting \u00B7 1"_s,
          u"w1"_s}},
        {"only waiting reviews: one section",
         {reviewRecord(u"w2"_s, 1, ReviewBucket::waiting), reviewRecord(u"w1"_s, 2, ReviewBucket::waiting)},
         {u"Waiting \u00B7 2"_s, u"w2"_s, u"w1"_s}},
        {"no reviews: no header", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReviewListModel list;
        list.setReviews(c.reviews);
        QStringList rows;
        for (int row = 0; row < list.rowCount(); ++row) {
            const QModelIndex index = list.index(row);
            const bool header = list.rowKind(row) == ReviewListModel::RowKind::section;
            rows.append(header ? index.data().toString() : index.data(ReviewListModel::reviewIdRole).toString());
            // Headers are rows of the same model, so this flag is what keeps the selection on
            // reviews.
            EXPECT_EQ(list.flags(index).testFlag(Qt::ItemIsSelectable), !header);
        }
        EXPECT_EQ(rows, c.rows);
    }
}

TEST(ReviewRowTest, DisplayTitlesFallBackFromPlaceholdersToTheTaskThenTheNumber)
{
    struct Case {
        QString title;
        std::optional<QString> taskTitle;
        QString shown;
    };
    // A blank title, "untitled", "PR", "yes" and "pull request" count as no title, and "UnTitled"
    // shows that case does not matter. The whole trimmed title has to match, so "Untitled draft"
    // is kept. The task's title is trimmed too, and a blank one is passed over in favour of the
    // number, here 42.
    const QList<Case> cases = {
        {u"   "_s, std::nullopt, u"Pull request #42"_s},
        {u"UnTitled"_s, u"  Fix the upload retry \n"_s, u"Fix the upload retry"_s},
        {u"PR"_s, u"   "_s, u"Pull request #42"_s},
        {u"Yes"_s, std::nullopt, u"Pull request #42"_s},
        {u"pull request"_s, u"Task title"_s, u"Task title"_s},
        {u"  Retry uploads \n"_s, u"Task title"_s, u"Retry uploads"_s},
        {u"Untitled draft"_s, std::nullopt, u"Untitled draft"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        ReviewDTO review = reviewRecord(u"r"_s, 42, ReviewBucket::needsReview, u"x"_s);
        review.pullRequest.title = c.title;
        if (c.taskTitle)
            review.task = ReviewTaskSummaryDTO{.id = u"t-1"_s, .title = *c.taskTitle};
        EXPECT_EQ(reviewRow::displayTitle(review), c.shown);
    }
}

TEST(ReviewRowTest, AuthorLabelsNameTheAppOnlyForABlankAuthorOrItsOwnBot)
{
    struct Case {
        QString author;
        QString shown;
    };
    // The app's name replaces a login when it is blank after trimming, or when it both begins with
    // the app's name, in any case, and ends in "[bot]". "corvanefan" lacks the ending and
    // "dependabot[bot]" lacks the name, so both stay as they are.
    const QList<Case> cases = {
        {u""_s, u"Corvane"_s},
        {u"   "_s, u"Corvane"_s},
        {u"corvane-app[bot]"_s, u"Corvane"_s},
        {u"CorVane[bot]"_s, u"Corvane"_s},
        // People keep their login, even one holding the word.
        {u"corvanefan"_s, u"corvanefan"_s},
        {u"Ana-Corvane"_s, u"Ana-Corvane"_s},
        {u"dependabot[bot]"_s, u"dependabot[bot]"_s},
        {u"  octocat \n"_s, u"octocat"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.author.toStdString());
        ReviewDTO review = reviewRecord(u"r"_s);
        review.pullRequest.author = c.author;
        EXPECT_EQ(reviewRow::authorLabel(review), c.shown);
    }
}

TEST(ReviewRowTest, FileCountsSayFileOnlyForOne)
{
    EXPECT_EQ(reviewRow::fileCountText(0), u"0 files"_s);
    EXPECT_EQ(reviewRow::fileCountText(1), u"1 file"_s);
    EXPECT_EQ(reviewRow::fileCountText(2), u"2 files"_s);
}

TEST(ReviewRowTest, TheStatusLineKeepsTheTimeWholeAndElidesTheLabelsBesideIt)
{
    // Widths are measured with the running application's font, so the cases below hold whatever
    // font the platform supplies.
    const QFontMetrics metrics(QApplication::font());
    const QString checks = u"Checks unknown"_s;
    const QString files = u"12 files"_s;
    const QString time = u"Yesterday, 9:41"_s;
    const int gap = 7;
    const int dot = metrics.horizontalAdvance(u"\u00B7"_s);
    // The full line has five pieces, the checks, a dot, the files, a dot and the time, with four
    // gaps between them. Two of those gaps are counted together with the dots.
    const int whole = 2 * (dot + gap) + metrics.horizontalAdvance(checks) + gap + metrics.horizontalAdvance(files)
        + gap + metrics.horizontalAdvance(time);
    struct Case {
        const char *name;
        int width;
        bool timeWhole;
        bool checksWhole;
        bool filesWhole;
    };
    // The room shrinks from case to case. First the file count gives way while the checks stay
    // whole, then both labels are cut, and the time is cut when the width is below its own.
    const QList<Case> cases{
        {"room for all", whole + 10, true, true, true},
        {"a little short", whole - metrics.horizontalAdvance(u"files"_s), true, true, false},
        {"short", metrics.horizontalAdvance(time) + 2 * (dot + gap) + metrics.horizontalAdvance(u"Chec…"_s) + gap, true,
         false, false},
        {"not even the time", metrics.horizontalAdvance(time) / 2, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const reviewRow::StatusLineTexts texts = reviewRow::fittedStatusLine(metrics, checks, files, time, c.width, gap);
        EXPECT_EQ(texts.time == time, c.timeWhole) << texts.time.toStdString();
        EXPECT_EQ(texts.checks == checks, c.checksWhole) << texts.checks.toStdString();
        EXPECT_EQ(texts.files == files, c.filesWhole) << texts.files.toStdString();
        // The width is not checked in the last case, where even the time had to be cut.
        if (c.timeWhole) {
            // Counts both dots and all four gaps, even where a label was cut short. The bound
            // below therefore allows up to two gaps beyond the given width.
            const int used = 2 * (dot + gap) + metrics.horizontalAdvance(texts.checks) + gap
                + metrics.horizontalAdvance(texts.files) + gap + metrics.horizontalAdvance(texts.time);
            EXPECT_LE(used, c.width + 2 * gap);
        }
    }
}

// ---- the list column

TEST_F(ReviewsViewTest, ShowsLoadingBeforeTheFirstRequestThenTheSectionsAndCount)
{
    serveReviews({reviewRecord(u"n1"_s, 1), reviewRecord(u"b1"_s, 2, ReviewBucket::blocked),
                  reviewRecord(u"w1"_s, 3, ReviewBucket::waiting)});
    start();
    // Built but not shown, so nothing has been requested yet and the loading state can be read.
    makeView();
    EXPECT_EQ(view->listContent(), ReviewsView::ListContent::loading);

    showLoaded();

    EXPECT_EQ(view->listContent(), ReviewsView::ListContent::list);
    EXPECT_EQ(rowsOf(*view->listModel()), (QStringList{u"Needs review \u00B7 1"_s, u"n1"_s, u"Blocked \u00B7 1"_s,
                                                        u"b1"_s, u"Waiting \u00B7 1"_s, u"w1"_s}));
    // Counts reviews, not rows: the list has six rows here, three of them headers.
    EXPECT_EQ(view->countText(), u"3"_s);
    EXPECT_EQ(view->repositoryText(), u"All repositories"_s);
    // The first review in the list is selected without any click.
    EXPECT_EQ(view->selection(), std::optional(u"n1"_s));
    // Two views were built in this test, but the first was never shown, and a single request went
    // out.
    EXPECT_EQ(listRequests(), 1);
}

TEST_F(ReviewsViewTest, AFailedFirstLoadShowsTheErrorWhoseRetryLoadsAgain)
{
    serve("GET", "/api/v1/reviews", reviewFailureReply(500, "The review service is down."));
    start();
    makeView().show();
    ASSERT_TRUE(eventually([&] { return viewModel().loadState() == CollectionLoadState::failed; }));
    QTest::qWait(0);

    EXPECT_EQ(view->listContent(), ReviewsView::ListContent::error);
    EXPECT_EQ(view->listErrorText(), u"The review service is down."_s);
    ASSERT_TRUE(view->listRetryButton()->isEnabled());

    // The good reply has to be in place and the clock moved on before the click. Otherwise the
    // retry would meet the old failure or fall inside the back-off.
    serveReviews({reviewRecord(u"n1"_s)});
    monotonic.advance(5s); // past the back-off
    QTest::mouseClick(view->listRetryButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return view->listContent() == ReviewsView::ListContent::list; }));
    // The failed load and the retry make two, so nothing was retried behind the test's back.
    EXPECT_EQ(listRequests(), 2);
}

TEST_F(ReviewsViewTest, AnEmptyListSaysNoReviewsWaitingAndLeavesTheDetailBlank)
{
    serveReviews({});
    start();
    showLoaded();

    EXPECT_EQ(view->listContent(), ReviewsView::ListContent::empty);
    // Blank is a state of its own: with reviews in the list but none selected, the pane shows a
    // placeholder instead.
    EXPECT_EQ(view->detailContent(), ReviewsView::DetailContent::blank);
    EXPECT_EQ(view->countText(), u"0"_s);
    QStringList shown;
    // Collects all the visible labels on the page, so the comparison fails on any extra text as
    // well as on a missing message.
    for (const QLabel *label : view->frame()->currentListPage()->findChildren<QLabel *>())
        if (label->isVisible())
            shown.append(label->text());
    EXPECT_EQ(shown, QStringList{u"No reviews waiting"_s});
}

TEST_F(ReviewsViewTest, AFailedReloadKeepsTheShownListWithoutAnError)
{
    serveReviews({reviewRecord(u"n1"_s)});
    start();
    showLoaded();
    // Swapped in after the first load succeeded, so the refresh is the request that fails.
    serve("GET", "/api/v1/reviews", reviewFailureReply());

    QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return viewModel().loadState() == CollectionLoadState::failed; }));

    // The load state is now failed, yet the list stays. The error page is for a failure with
    // nothing to show, as in the failed first load.
    EXPECT_EQ(view->listContent(), ReviewsView::ListContent::list);
    EXPECT_EQ(rowsOf(*view->listModel()), (QStringList{u"Needs review \u00B7 1"_s, u"n1"_s}));
}

// ---- the detail pane

TEST_F(ReviewsViewTest, TheDetailPaneShowsTheSelectedReviewThePlaceholderOrTheDetailError)
{
    serveReviews({reviewRecord(u"n1"_s, 7, ReviewBucket::needsReview, u"Retry uploads"_s)});
    start();
    showLoaded();
    // The selected review can come from the list before its detail does; waiting for its files
    // makes sure the detail has arrived.
    ASSERT_TRUE(eventually([&] { return viewModel().selectedReview() && viewModel().selectedReview()->files; }));

    EXPECT_EQ(view->detailContent(), ReviewsView::DetailContent::changes);
    ASSERT_NE(view->changesView(), nullptr);
    EXPECT_EQ(view->changesView()->inputs().title, u"Retry uploads"_s);
    EXPECT_EQ(view->changesView()->inputs().pullRequestNumber, 7);
    EXPECT_EQ(view->changesView()->inputs().closeTitle, u"Reviews"_s);
    // Inside this screen the changes view has nothing to close, so no close callback is passed,
    // though a close title is still set.
    EXPECT_FALSE(view->changesView()->inputs().onClose);
    EXPECT_TRUE(view->changesView()->inputs().onConflict);

    view->setSelection(std::nullopt);
    ASSERT_TRUE(eventually([&] { return view->detailContent() == ReviewsView::DetailContent::placeholder; }));
    // Clearing the selection removes the changes view, so pointers to it must not be kept across a
    // selection change.
    EXPECT_EQ(view->changesView(), nullptr);

    // An id the list does not hold, whose detail the service refuses.
    serve("GET", reviewTarget(u"gone"_s), reviewFailureReply(404, "That review no longer exists."));
    // The selection accepts an id that is not in the list and loads its detail directly. The
    // service's own message then becomes the error text.
    view->setSelection(u"gone"_s);
    ASSERT_TRUE(eventually([&] { return view->detailContent() == ReviewsView::DetailContent::error; }));
    EXPECT_EQ(view->detailErrorText(), u"That review no longer exists."_s);
    EXPECT_TRUE(view->detailRetryButton()->isEnabled());
}

TEST_F(ReviewsViewTest, TheChangesViewFitsThePaneOfANarrowWindow)
{
    serveReviews({reviewRecord(u"n1"_s, 7, ReviewBucket::needsReview, u"Retry uploads"_s)});
    start();
    // Shown by hand, because showLoaded() would put up a new view at its usual width of 1300.
    ReviewsView &shown = makeView();
    // What is left of a 1280-point main window beside its sidebar.
    shown.resize(1030, 800);
    shown.show();
    ASSERT_TRUE(eventually([&] { return view->changesView() != nullptr; }));
    QTest::qWait(0);

    const QWidget *pane = view->findChild<QWidget *>(u"reviewsDetail"_s);
    ASSERT_NE(pane, nullptr);
    // The changes view cannot shrink below 440, so the pane has to be at least that wide, and the
    // next two lines check that it is and that it still ends inside the window.
    EXPECT_EQ(view->changesView()->minimumSize().width(), 440);
    EXPECT_LE(view->changesView()->width(), pane->width());
    EXPECT_LE(pane->geometry().right(), shown.width());
}

TEST_F(ReviewsViewTest, MergingIsOfferedOnlyForAMergeableReviewWithoutABlocker)
{
    struct Case {
        const char *id;
        bool canMerge;
        std::optional<QString> blocker;
        bool offered;
    };
    // Both conditions are needed: "blocked" may be merged according to its flag, but the blocker's
    // text alone withdraws the offer.
    const QList<Case> cases = {
        {"free", true, std::nullopt, true},
        {"blocked", true, u"Required checks are failing."_s, false},
        {"refused", false, std::nullopt, false},
    };
    QList<ReviewDTO> reviews;
    for (const Case &c : cases) {
        ReviewDTO review = reviewRecord(QString::fromLatin1(c.id), reviews.size() + 1);
        review.canMerge = c.canMerge;
        review.mergeBlocker = c.blocker;
        reviews.append(review);
    }
    serveReviews(reviews);
    start();
    showLoaded();

    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        view->setSelection(QString::fromLatin1(c.id));
        // Changing the selection does not swap the changes view at once, so the wait looks for the
        // review's id. Without it the checks could read the previous case's inputs.
        ASSERT_TRUE(eventually([&] { return view->changesView() && view->changesView()->inputs().review
                                            && view->changesView()->inputs().review->id == QString::fromLatin1(c.id); }));
        // Checks the inputs the screen works out and then those that reached the changes view, so
        // a lost update between the two would show.
        EXPECT_EQ(view->changesInputs()->canMerge, c.offered);
        EXPECT_EQ(view->changesView()->inputs().canMerge, c.offered);
    }
}

TEST_F(ReviewsViewTest, TheLinkedTaskButtonOpensTheTaskAndAReviewWithoutATaskHasNone)
{
    ReviewDTO linked = reviewRecord(u"linked"_s, 1);
    // The button's text joins the identifier and the title, while the click reports the id, so
    // task-9 and ACME-9 are kept different on purpose of telling them apart.
    linked.task = ReviewTaskSummaryDTO{.id = u"task-9"_s, .identifier = u"ACME-9"_s, .title = u"Retry uploads"_s};
    serveReviews({linked, reviewRecord(u"plain"_s, 2)});
    start();
    showLoaded();
    // "linked" comes first in the list and is therefore the review selected after loading.
    ASSERT_NE(view->changesView(), nullptr);

    QPushButton *button = nullptr;
    for (QPushButton *candidate : view->changesView()->findChildren<QPushButton *>()) {
        if (candidate->text().startsWith(NativeReviewChangesView::linkedTaskPrefix))
            button = candidate;
    }
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), u"Linked Task: ACME-9 \u00B7 Retry uploads"_s);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(openedTasks, QStringList{u"task-9"_s});

    view->setSelection(u"plain"_s);
    ASSERT_TRUE(eventually([&] { return view->changesInputs() && view->changesInputs()->review->id == u"plain"_s; }));
    // Without a linked task no open callback is passed at all.
    EXPECT_FALSE(view->changesInputs()->onOpenTask);
}

// ---- selection and loading

TEST_F(ReviewsViewTest, ClickingARowSelectsItsReview)
{
    serveReviews({reviewRecord(u"n1"_s, 1), reviewRecord(u"n2"_s, 2)});
    start();
    showLoaded();
    const int row = view->listModel()->rowOf(u"n2"_s);
    // Row 0 is the section header, so a review's row is greater than 0; n2 is at row 2 here.
    ASSERT_GT(row, 0);
    QListView *list = view->listView();
    const QRect rect = list->visualRect(view->listModel()->index(row));
    // An empty rectangle would mean that the row is not laid out, and the click would then land
    // somewhere else.
    ASSERT_FALSE(rect.isEmpty());

    // Item views receive their mouse events on the viewport, and visualRect() uses the viewport's
    // coordinates, so the click has to go there and not to the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());

    // The view's own selection changes with the click, while the view model and the detail may
    // follow later and are waited for.
    EXPECT_EQ(view->selection(), std::optional(u"n2"_s));
    ASSERT_TRUE(eventually([&] { return viewModel().selectedReviewID() == std::optional(u"n2"_s); }));
    ASSERT_TRUE(eventually([&] { return view->changesView() && view->changesView()->inputs().review->id == u"n2"_s; }));

    // A click on a section header changes nothing.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(view->listModel()->index(0)).center());
    // Lets any unwanted change come through before the check that n2 is still selected.
    QTest::qWait(0);
    EXPECT_EQ(viewModel().selectedReviewID(), std::optional(u"n2"_s));
}

TEST_F(ReviewsViewTest, ArrowKeysMoveTheSelectionOverTheSectionHeadersAndTheDetailFollows)
{
    // The two buckets give four rows: a header, n1, a header and b1. As b1 is the last row, the
    // two presses of Down below cannot carry the selection past it.
    serveReviews({reviewRecord(u"n1"_s, 1), reviewRecord(u"b1"_s, 2, ReviewBucket::blocked)});
    start();
    showLoaded();
    // The first selection has to reach the view model before the keys are sent, so that they start
    // from n1 and are not overtaken by it.
    ASSERT_TRUE(eventually([&] { return viewModel().selectedReviewID() == std::optional(u"n1"_s); }));
    QListView *list = view->listView();
    list->setFocus();
    // Down passes the "Blocked" header to its review.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_TRUE(eventually([&] { return viewModel().selectedReviewID() == std::optional(u"b1"_s); }));
    ASSERT_TRUE(eventually([&] { return view->changesView() && view->changesView()->inputs().review->id == u"b1"_s; }));
    EXPECT_EQ(view->selection(), std::optional(u"b1"_s));
}

TEST_F(ReviewsViewTest, ARepositoryFilterChangeReloadsForThatRepository)
{
    serveReviews({reviewRecord(u"n1"_s, 1)});
    start();
    showLoaded();
    // The key joins the workspace id with the repository filter, where "all" stands for no filter.
    EXPECT_EQ(view->appearanceKey(), u"ws-1:all"_s);
    // Looks the repository up by name, so the test does not depend on how the support code assigns
    // ids, and returns a copy of it.
    const std::optional<RepositoryDTO> web = [&]() -> std::optional<RepositoryDTO> {
        for (const RepositoryDTO &repository : repositories.repositories()) {
            if (repository.fullName == u"acme/web"_s)
                return repository;
        }
        return std::nullopt;
    }();
    ASSERT_TRUE(web);

    // The change is made in the shared repository context, not in the screen, which has to notice
    // it by itself.
    repositories.select(web->id);

    ASSERT_TRUE(eventually([&] { return listRequests(web->id) == 1; }));
    EXPECT_EQ(view->appearanceKey(), u"ws-1:"_s + web->id);
    EXPECT_EQ(view->repositoryText(), u"acme/web"_s);
    ASSERT_TRUE(eventually([&] { return !viewModel().isLoading(); }));
    EXPECT_EQ(viewModel().currentRepositoryID(), std::optional(web->id));
    // The unfiltered list was not requested again; the new load went to the chosen repository
    // alone.
    EXPECT_EQ(listRequests(), 1);
}

TEST_F(ReviewsViewTest, LeavingTheScreenClearsTheMessagesAndComingBackLoadsWhenStale)
{
    serve("GET", "/api/v1/reviews", reviewFailureReply());
    start();
    makeView().show();
    ASSERT_TRUE(eventually([&] { return viewModel().errorMessage().has_value(); }));

    // Hiding clears the message at once, so the check needs no wait.
    view->hide();
    EXPECT_FALSE(viewModel().errorMessage());

    serveReviews({reviewRecord(u"n1"_s)});
    // Moves past the back-off left by the failed load, so that showing the screen again is allowed
    // to load.
    monotonic.advance(5s);
    view->show();
    ASSERT_TRUE(eventually([&] { return viewModel().loadState() == CollectionLoadState::loaded; }));
    // One failed request from the first showing and one from the second; hiding the screen made
    // none.
    EXPECT_EQ(listRequests(), 2);
}

// ---- the picture

TEST_F(ReviewsViewTest, RendersTheScreenWithReviewsInThreeBucketsInBothSchemes)
{
    ReviewDTO upload = reviewRecord(u"rev-1"_s, 128, ReviewBucket::needsReview, u"Retry uploads after a dropped connection"_s);
    // Shown as the app's name, since this is the app's own bot account.
    upload.pullRequest.author = u"corvane-app[bot]"_s;
    upload.pullRequest.changedFiles = 4;
    upload.task = ReviewTaskSummaryDTO{.id = u"task-7"_s, .identifier = u"ACME-127"_s,
                                       .title = u"Retry uploads after a dropped connection"_s};
    ReviewDTO docs = reviewRecord(u"rev-2"_s, 131, ReviewBucket::needsReview, u"Document the release checklist"_s);
    docs.review.state = ReviewState::approved;
    docs.pullRequest.author = u"ana"_s;
    ReviewDTO blocked = reviewRecord(u"rev-3"_s, 119, ReviewBucket::blocked,
                                     u"Move session storage to the keychain and drop the legacy plain-file fallback"_s);
    blocked.checks.state = ReviewCheckState::failing;
    blocked.review.state = ReviewState::changesRequested;
    blocked.canMerge = false;
    blocked.mergeBlocker = u"Required checks are failing."_s;
    blocked.mergeability = {.mergeable = false, .state = u"dirty"_s};
    // "PR" counts as a placeholder title, so the row falls back to the linked task's title, "Speed
    // up the search index".
    ReviewDTO waiting = reviewRecord(u"rev-4"_s, 97, ReviewBucket::waiting, u"PR"_s);
    waiting.task = ReviewTaskSummaryDTO{.id = u"task-3"_s, .title = u"Speed up the search index"_s};
    waiting.checks.state = ReviewCheckState::pending;
    waiting.review.state = ReviewState::commented;
    waiting.pullRequest.changedFiles = 12;
    serveReviews({upload, docs, blocked, waiting});
    start();

    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(schemeName(scheme).toStdString());
        // Has to come before showLoaded(), which builds the view, so that the view is made in the
        // scheme being drawn.
        useLook(scheme);
        ReviewsView &shown = showLoaded();
        // The list being loaded is not enough: the diff of the selected review has its own
        // progress display, which must be gone before the picture is taken.
        ASSERT_TRUE(eventually([&] {
            const auto *diff = shown.changesView() ? qobject_cast<NativeDiffView *>(shown.changesView()->diffView())
                                                   : nullptr;
            return diff && !diff->isShowingProgress();
        }));
        const QSize size(1400, 860);
        const QImage image = renderWidget(shown, size);
        const QString path = saveScreenshot(image, u"reviews/reviews-%1.png"_s.arg(schemeName(scheme)));
        EXPECT_EQ(testing::screenFaults(shown, image), QStringList());
        EXPECT_FALSE(path.isEmpty());
        // A pixel near the lower left corner stands for the background, and more than 5% of the
        // picture has to differ from it, so an empty render fails.
        EXPECT_GT(shareOfPixelsUnlike(image, image.pixelColor(2, image.height() - 2)), 0.05);
        // Removes this round's view before the look changes for the next one. The view model is
        // kept, so the second round begins with the reviews already loaded.
        view.reset();
    }
}

} // namespace
} // namespace corvane::testing
