/*
 * Builds a review changes view from invented pull request data, shows it, and checks both its
 * picture and its widget geometry. Two helpers supply the review and the inputs made from it; the
 * tests then vary colour scheme, zoom, mergeability, task title and width. The order matters: the
 * look is set before the view is constructed, and the size is fixed and the view shown before
 * anything is measured. Each test also saves its picture, so a person can look at what the numeric
 * checks passed or failed.
 */
#include "features/review/ui/NativeDiffStatsView.h"
#include "features/review/ui/NativeDiffView.h"
#include "features/review/ui/NativeReviewChangesView.h"

#include "support/LayoutCheck.h"
#include "support/WidgetTesting.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/KitTesting.h"
#include "ui/kit/ProminentButton.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace Qt::StringLiterals;

// A pull request touching a component, its test and the build settings: three
// groups, and a first file whose diff has comments, strings, numbers and
// keywords to colour.
ReviewDTO sampleReview()
{
    ReviewDTO review;
    review.id = u"rev_demo_1"_s;
    review.repository = {.id = u"repo_web"_s, .name = u"web"_s, .fullName = u"acme/web"_s};
    review.pullRequest.number = 128;
    review.pullRequest.title = u"Retry uploads after a dropped connection"_s;
    review.pullRequest.state = u"open"_s;
    review.pullRequest.changedFiles = 4;
    review.pullRequest.additions = 23;
    review.pullRequest.deletions = 6;
    review.mergeability = {.mergeable = true, .state = u"clean"_s};
    // The narrow pane test writes through this task with the arrow operator, so it has to be set
    // here.
    review.task = ReviewTaskSummaryDTO{.id = u"t-7"_s, .identifier = u"ACME-127"_s,
                                       .title = u"Retry uploads after a dropped connection"_s};
    // In these patches the first character of a line gives its kind: plus for added, minus for
    // removed, a space for unchanged. An empty unchanged line is therefore a single space and not
    // an empty string.
    review.files = QList<ReviewFileDTO>{
        {.path = u"src/components/UploadQueue.tsx"_s,
         .patch = u"@@ -12,9 +12,16 @@ import { upload } from \"../api\";\n"
                  " export function UploadQueue({ files }: Props) {\n"
                  "-  const [failed, setFailed] = useState(0);\n"
                  "+  // Retry a dropped upload a few times before giving up.\n"
                  "+  const maxAttempts = 3;\n"
                  "+  const [failed, setFailed] = useState<number>(0);\n"
                  " \n"
                  "   async function send(file: File) {\n"
                  "-    await upload(file);\n"
                  "+    for (let attempt = 1; attempt <= maxAttempts; attempt++) {\n"
                  "+      try {\n"
                  "+        return await upload(file);\n"
                  "+      } catch (error) {\n"
                  "+        console.warn(\"upload failed\", attempt);\n"
                  "+      }\n"
                  "+    }\n"
                  "     setFailed((count) => count + 1);\n"
                  "   }\n"
                  " \n"
                  "   return <Queue files={files} onSend={send} />;"_s},
        {.path = u"src/components/UploadQueue.test.tsx"_s,
         .patch = u"@@ -1,4 +1,9 @@\n"
                  " import { render } from \"@testing-library/react\";\n"
                  "+\n"
                  "+test(\"retries three times\", async () => {\n"
                  "+  const upload = mockUpload({ failures: 2 });\n"
                  "+  await render(<UploadQueue files={[file]} />);\n"
                  "+  expect(upload).toHaveBeenCalledTimes(3);\n"
                  "+});"_s},
        {.path = u"src/styles/queue.css"_s,
         .patch = u"@@ -3,3 +3,3 @@ .queue {\n   display: flex;\n-  gap: 4px;\n+  gap: 8px;\n }"_s},
        {.path = u"package.json"_s,
         .patch = u"@@ -20,7 +20,7 @@\n   \"dependencies\": {\n-    \"react\": \"18.2.0\",\n"
                  "+    \"react\": \"18.3.1\",\n     \"zod\": \"3.23.8\""_s},
    };
    return review;
}

// The review with every action offered: feedback, conflict repair, merge,
// the linked task and the close button.
NativeReviewChangesInputs everyActionOf(const ReviewDTO &review)
{
    // The callbacks are set but do nothing, since the tests look at the buttons without pressing
    // them. The coroutine lambdas capture nothing, so their bodies never depend on the lambda
    // object still being alive.
    return NativeReviewChangesInputs{
        .title = review.pullRequest.title,
        .pullRequestNumber = review.pullRequest.number,
        .pullRequestState = review.pullRequest.state,
        .review = review,
        .canMerge = true,
        .onFeedback = [](QString) -> QCoro::Task<void> { co_return; },
        .onConflict = [](QString) -> QCoro::Task<void> { co_return; },
        .onMerge = []() -> QCoro::Task<void> { co_return; },
        .linkedTask = review.task,
        .onOpenTask = [] {},
        .onClose = [] {},
        .closeTitle = u"Tasks"_s,
    };
}

TEST(ReviewScreenshots, RendersTheReviewChangesViewInBothSchemes)
{
    // A failing ASSERT leaves the whole test, so a fatal failure in the light pass means the dark
    // one is not run. The trace adds the scheme's name to failure messages.
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(testing::schemeName(scheme).toStdString());
        testing::useLook(scheme);
        const ReviewDTO review = sampleReview();
        const NativeReviewChangesInputs inputs = everyActionOf(review);
        NativeReviewChangesView view(CorvaneLayoutMetrics{}, inputs);
        const QSize size(1280, 850);
        view.resize(size);
        view.show();
        // The four sample files must fall into three groups, so one group holds two of them.
        ASSERT_EQ(view.fileGroups().size(), 3);
        // The diff is prepared off the main thread; the picture waits for it.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            // Both views are fetched again at each poll, and the cast gives null for a missing
            // widget or one of another type. Null counts as not ready yet, so the wait goes on
            // until its timeout and then fails the test.
            const auto *diff = qobject_cast<NativeDiffView *>(view.diffView());
            const auto *stats = qobject_cast<NativeDiffStatsView *>(view.diffStatsView());
            return diff && stats && !diff->isShowingProgress() && !stats->isShowingProgress();
        }));
        const QImage image = testing::renderWidget(view, size);
        // The scheme's name is part of the file name, which keeps the second pass from overwriting
        // the first picture.
        const QString path = testing::saveScreenshot(
            image, u"review/review-changes-%1.png"_s.arg(testing::schemeName(scheme)));
        EXPECT_EQ(testing::screenFaults(view, image), QStringList());
        EXPECT_FALSE(path.isEmpty());
        // Takes the pixel near the left edge at half height as background and wants more than 5 %
        // of the picture to differ from it, so a blank rendering fails.
        EXPECT_GT(testing::shareOfPixelsUnlike(image, image.pixelColor(2, image.height() / 2)), 0.05);

        // The Linked Task button keeps room between its border and its icon.
        QPushButton *linked = nullptr;
        for (QPushButton *button : view.findChildren<QPushButton *>()) {
            if (button->text().startsWith(NativeReviewChangesView::linkedTaskPrefix))
                linked = button;
        }
        ASSERT_NE(linked, nullptr);
        const QImage button = linked->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // The button's plain fill colour, sampled four pixels in from the right edge at half
        // height.
        const QColor face = button.pixelColor(button.width() - 4, button.height() / 2);
        int firstInk = button.width();
        // Scans columns from the left for the first pixel whose lightness differs from the fill by
        // more than 40. It starts at x = 2 and reads only the middle half of the height, to keep
        // the outline out of the result. In a 32 pixel high button it reads rows 8 to 23; ink
        // first met at x = 12 gives 12, which passes. The break leaves only the inner loop; the
        // outer condition ends the scan.
        for (int x = 2; x < button.width() && firstInk == button.width(); ++x) {
            for (int y = button.height() / 4; y < 3 * button.height() / 4; ++y) {
                const QColor pixel = button.pixelColor(x, y);
                if (std::abs(pixel.lightness() - face.lightness()) > 40) {
                    firstInk = x;
                    break;
                }
            }
        }
        EXPECT_GE(firstInk, 8);
        // This also catches a button without ink, because firstInk then still equals the button's
        // width.
        EXPECT_LT(firstInk, 24);
    }
}

// At 125 % in a 1280 by 800 window, with the standard widgets' font of that
// zoom as the app gives it: nothing cut, nothing overlapping, the footer
// whole.
TEST(ReviewScreenshots, RendersTheReviewChangesViewAt125PercentIn1280By800)
{
    testing::useLook(ColorScheme::light);
    // The font is shared by the whole application, so the old one is kept and put back on the last
    // line for later tests.
    const QFont applicationFont = QApplication::font();
    CorvaneType::applyApplicationFont(1.25);
    ReviewDTO review = sampleReview();
    // Here the pull request has conflicts, while the inputs still say that merging is allowed.
    review.mergeability = {.mergeable = false, .state = u"dirty"_s};
    const NativeReviewChangesInputs inputs = everyActionOf(review);
    NativeReviewChangesView view(CorvaneLayoutMetrics{.scale = 1.25}, inputs);
    // Its least height at 125 % is taller than the screen: the review window
    // holding it lets that give way to the screen.
    view.setMinimumSize(0, 0);
    const QSize size(1280, 800);
    view.resize(size);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto *diff = qobject_cast<NativeDiffView *>(view.diffView());
        return diff && !diff->isShowingProgress();
    }));
    const QImage image = testing::renderWidget(view, size);
    EXPECT_FALSE(testing::saveScreenshot(image, u"review/review-changes-125-1280x800.png"_s).isEmpty());
    EXPECT_EQ(testing::screenFaults(view, image, {.horizontalScrollAllowed = {u"reviewDiff"_s}}), QStringList());
    EXPECT_FALSE(view.footerIsStacked());
    // Maps the merge button's bottom edge into the view's coordinates; it may touch y = 800 but
    // not pass it.
    EXPECT_LE(view.mergeButton()->mapTo(&view, QPoint(0, view.mergeButton()->height())).y(), size.height());
    QApplication::setFont(applicationFont);
}

// A long linked task title in a narrow pane ends in an ellipsis rather than
// widening the pane past its window; the tooltip keeps the whole title.
TEST(ReviewScreenshots, ALongLinkedTaskTitleFitsANarrowPane)
{
    testing::useLook(ColorScheme::light);
    ReviewDTO review = sampleReview();
    review.task->title = u"Fix timezone drift in delivery estimates for every warehouse in every region we ship to"_s;
    // The feedback, conflict, merge and close actions are left at their defaults, leaving the
    // linked task as the only action supplied.
    NativeReviewChangesInputs inputs{
        .title = review.pullRequest.title,
        .pullRequestNumber = review.pullRequest.number,
        .pullRequestState = review.pullRequest.state,
        .review = review,
        .linkedTask = review.task,
        .onOpenTask = [] {},
    };
    NativeReviewChangesView view(CorvaneLayoutMetrics{.scale = 1.25}, inputs);
    // As the Reviews screen shows it: narrower than the review window's own minimum.
    view.setMinimumSize(550, 0);
    // Above the minimum width of 550 set just before, so the resize is not clamped.
    const QSize size(620, 800);
    view.resize(size);
    view.show();
    QPushButton *linked = nullptr;
    for (QPushButton *button : view.findChildren<QPushButton *>()) {
        // Matched by tooltip, since the button's text is expected to be shortened.
        if (button->toolTip().startsWith(NativeReviewChangesView::linkedTaskPrefix))
            linked = button;
    }
    ASSERT_NE(linked, nullptr);
    // Lets pending events run, so that the text and positions read below reflect the new size.
    QTest::qWait(0);

    EXPECT_TRUE(linked->text().endsWith(u'\u2026')) << linked->text().toStdString();
    EXPECT_EQ(linked->toolTip(), NativeReviewChangesView::linkedTaskPrefix + u"ACME-127 \u00B7 "_s + review.task->title);
    EXPECT_LE(linked->mapTo(&view, QPoint(linked->width(), 0)).x(), view.width());
    // The hint comes from the view's contents and is unaffected by setMinimumSize, so this shows
    // that the long title does not push the needed width past 620.
    EXPECT_LE(view.minimumSizeHint().width(), size.width());
    const QImage image = testing::renderWidget(view, size);
    EXPECT_FALSE(testing::saveScreenshot(image, u"review/review-changes-narrow-linked-task.png"_s).isEmpty());
    EXPECT_EQ(testing::screenFaults(view, image, {.horizontalScrollAllowed = {u"reviewDiff"_s}}), QStringList());
}

} // namespace
} // namespace corvane
