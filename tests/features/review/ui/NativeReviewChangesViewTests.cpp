/*
 * Drives the review changes screen and its action sheet through clicks, keys and new inputs, then
 * reads back selection, texts, geometry and enabled states. A test fills a
 * NativeReviewChangesInputs from a ReviewDTO, adds callbacks that count or record their calls, and
 * mostly passes it to the fixture's show, which keeps the current screen alive. Diffs are prepared
 * and coroutine handlers finish through the event loop, so their results are awaited with qWaitFor
 * before they are checked. Tests that need another scale build the screen as a local instead.
 */
#include "features/review/ui/NativeReviewActionSheet.h"
#include "features/review/ui/NativeDiffStatsView.h"
#include "features/review/ui/NativeDiffView.h"
#include "features/review/ui/NativeReviewChangesView.h"

#include "core/APIError.h"
#include "platform/SharedTask.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/KitTesting.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/TextLabel.h"
#include "support/WidgetTesting.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QCoro/QCoroSignal>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace corvane {
namespace {

using namespace Qt::StringLiterals;

// Keeps changedFiles in step with the list and starts from a clean merge state; a test that needs
// a conflict or other totals changes the result afterwards.
ReviewDTO reviewWith(const QString &id, const QList<ReviewFileDTO> &files)
{
    ReviewDTO review;
    review.id = id;
    review.pullRequest.changedFiles = files.size();
    review.mergeability.state = u"clean"_s;
    review.files = files;
    return review;
}

// The order matters: the two lib files stand around the src file, so the list, which groups them,
// shows a, c, b while stepping goes a, b, c. The third has no patch at all, which differs from an
// empty one.
const QList<ReviewFileDTO> threeFiles = {
    {.path = u"lib/a.go"_s, .patch = u"@@ -1 +1 @@\n-a\n+b\n"_s},
    {.path = u"src/b.tsx"_s, .patch = u"@@ -1 +1,2 @@\n x\n+y\n"_s},
    {.path = u"lib/c.go"_s, .patch = std::nullopt},
};

// An open pull request with no callbacks and no merge permission set. Without a review the screen
// falls back to its loading, error or empty body.
NativeReviewChangesInputs openInputs(std::optional<ReviewDTO> review)
{
    return NativeReviewChangesInputs{
        .title = u"Tidy the importer"_s,
        .pullRequestNumber = 42,
        .pullRequestState = u"open"_s,
        .review = std::move(review),
        .closeTitle = u"Back"_s,
    };
}

// A handler that waits until the test lets it go (on a signal without
// QObject's private tag, which QCoro would bind as a null reference).
struct Gate {
    detail::SharedTaskSignal signal;
    // The signal is not remembered: open() wakes a coroutine that is already in wait(), and an
    // earlier call would be lost. Call it once the handler is known to have started.
    void open() { Q_EMIT signal.finished(); }
    QCoro::Task<void> wait() { co_await qCoro(&signal, &detail::SharedTaskSignal::finished); }
};

class ReviewChangesViewTest : public ::testing::Test {
protected:
    // The look is set anew before each test, so one that switches to dark does not affect the
    // next.
    void SetUp() override { testing::useLook(ColorScheme::light); }

    // Replaces the screen of an earlier call, so a reference returned before is dangling from then
    // on. The size is fixed because several tests measure the layout.
    NativeReviewChangesView &show(NativeReviewChangesInputs inputs)
    {
        view = std::make_unique<NativeReviewChangesView>(CorvaneLayoutMetrics{}, std::move(inputs));
        view->resize(1100, 760);
        view->show();
        return *view;
    }

    // Lives until the next show() or the end of the fixture, which comes after the locals of the
    // test body are gone. Handlers that capture those locals by reference must not be called that
    // late.
    std::unique_ptr<NativeReviewChangesView> view;
};

TEST_F(ReviewChangesViewTest, ChoosesItsBodyByReviewThenLoadingThenError)
{
    struct Case {
        const char *name;
        bool review;
        bool loading;
        bool error;
        NativeReviewBodyState state;
    } const cases[] = {
        {"loading", false, true, false, NativeReviewBodyState::loading},
        {"loading wins over an error", false, true, true, NativeReviewBodyState::loading},
        {"error", false, false, true, NativeReviewBodyState::error},
        {"nothing", false, false, false, NativeReviewBodyState::noReview},
        {"a review wins over a reload and its failure", true, true, true, NativeReviewBodyState::review},
    };
    // The cases pin an order of precedence: a review comes first, then loading, then an error, and
    // the empty state if there is none of these. A failed reload therefore does not take away a
    // review that is already shown.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NativeReviewChangesInputs inputs = openInputs(c.review ? std::optional(reviewWith(u"r1"_s, threeFiles))
                                                               : std::nullopt);
        inputs.isLoading = c.loading;
        if (c.error)
            inputs.errorMessage = u"The service is down."_s;
        int reloads = 0;
        inputs.reload = [&] { ++reloads; };
        NativeReviewChangesView &screen = show(std::move(inputs));
        EXPECT_EQ(screen.bodyState(), c.state);
        if (c.state == NativeReviewBodyState::error) {
            QPushButton *retry = nullptr;
            // The button has no accessor, so it is found by its title among all the push buttons
            // of the screen.
            for (QPushButton *button : screen.findChildren<QPushButton *>()) {
                if (button->text() == NativeReviewChangesView::retryTitle)
                    retry = button;
            }
            ASSERT_NE(retry, nullptr);
            // One click must call reload exactly once.
            QTest::mouseClick(retry, Qt::LeftButton);
            EXPECT_EQ(reloads, 1);
        }
        // The footer is there in every state.
        EXPECT_TRUE(screen.previousButton()->isVisible());
        EXPECT_TRUE(screen.feedbackButton()->isVisible());
    }
}

TEST_F(ReviewChangesViewTest, GroupsFilesAndResetsTheSelectionOnlyForANewReviewID)
{
    NativeReviewChangesView &screen = show(openInputs(reviewWith(u"r1"_s, threeFiles)));
    EXPECT_EQ(screen.selectedPath(), u"lib/a.go"_s);
    // Two groups in first-file order: a header row before each group's files.
    QStringList rows;
    // Headers are rows of the same list, so three files in two groups make five rows, with headers
    // at 0 and 3.
    for (int row = 0; row < screen.fileList()->count(); ++row)
        rows << screen.fileList()->item(row)->text();
    EXPECT_EQ(rows, (QStringList{u"Implementation"_s, u"lib/a.go"_s, u"lib/c.go"_s, u"Product behavior"_s,
                                 u"src/b.tsx"_s}));

    screen.selectPath(u"lib/c.go"_s);
    ASSERT_EQ(screen.fileList()->selectedItems().size(), 1);
    EXPECT_EQ(screen.fileList()->selectedItems().first()->text(), u"lib/c.go"_s);

    // The same review without the selected file: nothing selected, the pane
    // shows the first file, and "Next file" starts from it.
    screen.setInputs(openInputs(reviewWith(u"r1"_s, {threeFiles.at(0), threeFiles.at(1)})));
    EXPECT_EQ(screen.selectedPath(), u"lib/c.go"_s);
    EXPECT_TRUE(screen.fileList()->selectedItems().isEmpty());
    EXPECT_EQ(screen.resolvedFile()->path, u"lib/a.go"_s);
    // Previous is judged by the file shown, which is the first one.
    EXPECT_FALSE(screen.previousButton()->isEnabled());
    ASSERT_TRUE(screen.nextButton()->isEnabled());
    // The selected path is not in the list, so the step lands on the first file and not on the
    // second.
    QTest::mouseClick(screen.nextButton(), Qt::LeftButton);
    EXPECT_EQ(screen.selectedPath(), u"lib/a.go"_s);

    // Another review: its first file, whatever was selected.
    screen.selectPath(u"src/b.tsx"_s);
    // The new review lists lib/c.go first, which shows that its own order decides and not the
    // order of the names.
    screen.setInputs(openInputs(reviewWith(u"r2"_s, {threeFiles.at(2), threeFiles.at(1)})));
    EXPECT_EQ(screen.selectedPath(), u"lib/c.go"_s);
    // Taking the review away clears the selection and the remembered id. When r2 comes back it
    // counts as new, so the first file is selected again.
    screen.setInputs(openInputs(std::nullopt));
    EXPECT_EQ(screen.selectedPath(), std::nullopt);
    screen.setInputs(openInputs(reviewWith(u"r2"_s, threeFiles)));
    EXPECT_EQ(screen.selectedPath(), u"lib/a.go"_s);
}

// A group's header is no file: clicking it, or a key press while it is
// current, leaves the shown file highlighted in the list.
TEST_F(ReviewChangesViewTest, ClickingAGroupHeaderKeepsTheShownFileHighlighted)
{
    NativeReviewChangesView &screen = show(openInputs(reviewWith(u"r1"_s, threeFiles)));
    QListWidget *list = screen.fileList();
    screen.selectPath(u"src/b.tsx"_s);
    // Reads the selection from the list widget itself, since the screen's selected path could be
    // right while the highlight is wrong.
    const auto highlighted = [list] {
        QStringList texts;
        for (const QListWidgetItem *item : list->selectedItems())
            texts << item->text();
        return texts;
    };
    ASSERT_EQ(highlighted(), QStringList{u"src/b.tsx"_s});
    // Rows 0 and 3 are the headers of the two groups. One stands apart from the selected file and
    // the other directly above it.
    for (const int header : {0, 3}) {
        SCOPED_TRACE(list->item(header)->text().toStdString());
        const QRect rect = list->visualItemRect(list->item(header));
        // The rectangle of an item is in viewport coordinates, so the click goes to the viewport
        // and not to the list.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        EXPECT_EQ(screen.selectedPath(), u"src/b.tsx"_s);
        EXPECT_EQ(highlighted(), QStringList{u"src/b.tsx"_s});
        ASSERT_NE(list->currentItem(), nullptr);
        // The current item must return to the file as well. If it stayed on the header, the key
        // press that follows would act on the header.
        EXPECT_EQ(list->currentItem()->text(), u"src/b.tsx"_s);
        QTest::keyClick(list, Qt::Key_Space);
        EXPECT_EQ(highlighted(), QStringList{u"src/b.tsx"_s});
    }
    // The arrow keys move on past a header to the next group's file.
    list->setFocus();
    // Starts at row 4, src/b.tsx. The first Up meets the header at row 3 and leaves the highlight
    // alone; the second goes on to row 2, lib/c.go.
    list->setCurrentItem(list->item(4));
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(highlighted(), QStringList{u"src/b.tsx"_s});
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(screen.selectedPath(), u"lib/c.go"_s);
    EXPECT_EQ(highlighted(), QStringList{u"lib/c.go"_s});
    // A file row still selects its file.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(screen.selectedPath(), u"lib/a.go"_s);
    EXPECT_EQ(highlighted(), QStringList{u"lib/a.go"_s});
}

// Its sizes become pixels by the one rule of every screen, rounded once:
// at 110 % the file list's 14-point type is 15.4 pixels, 15 and not 16, and
// the header's 14-point margin likewise.
TEST_F(ReviewChangesViewTest, ItsSizesBecomePixelsByTheOneRule)
{
    const double scale = 1.1;
    // Built directly, since show() uses metrics with the default scale.
    NativeReviewChangesView screen(CorvaneLayoutMetrics{.scale = scale}, openInputs(reviewWith(u"r1"_s, threeFiles)));
    EXPECT_EQ(screen.fileList()->font().pixelSize(), CorvaneSpacing::pixels(14, scale));
    // Checked against the number as well as the shared function, so that a change in the rounding
    // rule itself is noticed.
    EXPECT_EQ(screen.fileList()->font().pixelSize(), 15);
    // The header's margin belongs to the layout of the widget that holds the heading, so the
    // heading label is looked up by its text first.
    QLabel *heading = nullptr;
    for (QLabel *label : screen.findChildren<QLabel *>()) {
        if (label->text() == NativeReviewChangesView::headingText)
            heading = label;
    }
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->parentWidget()->layout()->contentsMargins().top(), CorvaneSpacing::pixels(14, scale));
}

TEST_F(ReviewChangesViewTest, TheFileListTakesTheColoursOfANewLook)
{
    // Overrides the light look of SetUp before the screen is built, so that the later switch is a
    // real change.
    testing::useLook(ColorScheme::dark);
    NativeReviewChangesView &screen = show(openInputs(reviewWith(u"r1"_s, threeFiles)));
    // A list item stores its own foreground brush and does not follow the widget's palette, so the
    // screen has to set it again when the look changes. The lambdas read the present value at each
    // call.
    const auto headerColour = [&] { return screen.fileList()->item(0)->foreground().color(); };
    const auto selectionFill = [&] { return screen.fileList()->palette().color(QPalette::Highlight); };
    // Makes sure the dark colours were in place, as the checks after the switch would otherwise
    // prove little.
    ASSERT_EQ(headerColour(), CorvanePalette::color(ColorRole::secondaryText, screen));

    testing::useLook(ColorScheme::light);

    EXPECT_EQ(headerColour(), CorvanePalette::color(ColorRole::secondaryText, screen));
    EXPECT_EQ(selectionFill(), CorvanePalette::color(ColorRole::selectionFill, screen));
    // Refreshing the colours must not reset the selection, for instance by building the list anew.
    EXPECT_EQ(screen.selectedPath(), u"lib/a.go"_s);
}

TEST_F(ReviewChangesViewTest, MovesThroughTheFilesWithoutWrapping)
{
    NativeReviewChangesView &screen = show(openInputs(reviewWith(u"r1"_s, threeFiles)));
    EXPECT_FALSE(screen.previousButton()->isEnabled());
    // The selected path can be dereferenced because a review with files always starts with its
    // first file selected.
    QStringList visited{*screen.selectedPath()};
    // Ends when Next is disabled at the last file. If the navigation wrapped round, the button
    // would stay enabled and the loop would not finish.
    while (screen.nextButton()->isEnabled()) {
        QTest::mouseClick(screen.nextButton(), Qt::LeftButton);
        visited << *screen.selectedPath();
    }
    // Stepping follows the order of the review's files, so src/b.tsx comes second although the
    // grouped list shows it last.
    EXPECT_EQ(visited, (QStringList{u"lib/a.go"_s, u"src/b.tsx"_s, u"lib/c.go"_s}));
    // Calls the method directly, since a click on a disabled button would do nothing. A step past
    // the end must leave the selection where it is.
    screen.moveSelection(+1);
    EXPECT_EQ(screen.selectedPath(), u"lib/c.go"_s);
    ASSERT_TRUE(screen.previousButton()->isEnabled());
    QTest::mouseClick(screen.previousButton(), Qt::LeftButton);
    EXPECT_EQ(screen.selectedPath(), u"src/b.tsx"_s);
}

TEST_F(ReviewChangesViewTest, ShowsWhatAFileHasInPlaceOfADiff)
{
    // files can be absent or an empty list, and a file's patch can be absent or empty. An empty
    // listText means that no message is expected in place of the list.
    struct Case {
        const char *name;
        std::optional<QList<ReviewFileDTO>> files;
        bool branchOnly;
        QString listText;
        QString paneText;
        bool stats;
        bool diff;
    } const cases[] = {
        {"no files of a pull request", QList<ReviewFileDTO>{}, false,
         NativeReviewChangesView::noPullRequestFilesText, NativeReviewChangesView::selectFileTitle, false, false},
        {"files absent on a branch", std::nullopt, true, NativeReviewChangesView::noBranchFilesText,
         NativeReviewChangesView::selectFileTitle, false, false},
        {"an empty patch", QList<ReviewFileDTO>{{.path = u"a.txt"_s, .patch = u""_s}}, false, QString(),
         NativeReviewChangesView::noInlineDiffText, true, false},
        {"no patch", QList<ReviewFileDTO>{{.path = u"a.bin"_s}}, false, QString(),
         NativeReviewChangesView::noInlineDiffText, false, false},
        {"a patch", QList<ReviewFileDTO>{threeFiles.at(0)}, false, QString(), QString(), true, true},
    };
    // Two rules follow from the cases. The counts appear as soon as a file has a patch, even an
    // empty one, while the diff itself needs a patch with text; where a file has no diff, the pane
    // says so.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Built without files and then given the ones of the case, because reviewWith takes a list
        // and cannot express absent files.
        ReviewDTO review = reviewWith(u"r1"_s, {});
        review.files = c.files;
        NativeReviewChangesInputs inputs = openInputs(review);
        inputs.branchOnly = c.branchOnly;
        NativeReviewChangesView &screen = show(std::move(inputs));
        if (!c.listText.isEmpty()) {
            EXPECT_EQ(screen.visibleStateText(), NativeReviewChangesView::noFilesTitle);
            // findChildren also returns hidden labels, so a text counts as shown only if its label
            // is visible.
            bool found = false;
            for (QLabel *text : screen.findChildren<QLabel *>())
                found = found || (text->text() == c.listText && text->isVisible());
            EXPECT_TRUE(found);
            // With no files there is nothing to step to in either direction.
            EXPECT_FALSE(screen.previousButton()->isEnabled());
            EXPECT_FALSE(screen.nextButton()->isEnabled());
        }
        EXPECT_EQ(screen.filePaneText(), c.paneText);
        EXPECT_EQ(screen.diffStatsView() != nullptr, c.stats);
        EXPECT_EQ(screen.diffView() != nullptr, c.diff);
    }
}

// A branch review built without a patch has no line counts to give: its
// totals say so rather than "+0" and "−0", which read as nothing changed.
// A pull request's counts come from GitHub and stand without patches.
TEST_F(ReviewChangesViewTest, TotalsOfABranchWithoutAPatchSayTheChangeCouldNotBeRead)
{
    // Two files whose patch is absent, used for a branch and for a pull request: the same files
    // must lead to different totals.
    const QList<ReviewFileDTO> unread = {{.path = u"src/a.ts"_s}, {.path = u"src/b.ts"_s}};
    struct Case {
        const char *name;
        bool branchOnly;
        QList<ReviewFileDTO> files;
        QStringList metrics;
        bool saysUnread;
    } const cases[] = {
        {"a branch without a patch", true, unread, {u"2"_s}, true},
        {"a branch with its patch", true, threeFiles, {u"3"_s, u"+1"_s, u"\u22121"_s}, false},
        {"a pull request without patches", false, unread, {u"2"_s, u"+1"_s, u"\u22121"_s}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReviewDTO review = reviewWith(u"r1"_s, c.files);
        // Totals are given in each case but the branch without a patch, where they stay as the DTO
        // has them by default. The screen must then show the file count alone and not two zeros.
        if (!c.branchOnly || c.files != unread) {
            review.pullRequest.additions = 1;
            review.pullRequest.deletions = 1;
        }
        NativeReviewChangesInputs inputs = openInputs(review);
        inputs.branchOnly = c.branchOnly;
        NativeReviewChangesView &screen = show(std::move(inputs));
        QStringList shown;
        // Metrics come in the order of the widget tree, and hidden ones are skipped. The expected
        // order is files, additions, deletions.
        for (const DiffMetric *metric : screen.findChildren<DiffMetric *>()) {
            if (metric->isVisible())
                shown << metric->valueText();
        }
        EXPECT_EQ(shown, c.metrics);
        // The sentence and the line counts exclude each other: it is visible just where the two
        // counts are left out.
        bool says = false;
        for (const QLabel *text : screen.findChildren<QLabel *>())
            says = says || (text->isVisible() && text->text() == NativeReviewChangesView::unreadBranchChangeText);
        EXPECT_EQ(says, c.saysUnread);
    }
}

// The selected file's diff takes the pane's height and scrolls its rows
// itself: the pane does not scroll, so there is one scroll bar, and a short
// diff's box ends under its rows.
TEST_F(ReviewChangesViewTest, TheDiffFillsThePaneAndScrollsItsOwnRows)
{
    // 2000 context lines are far more than the window's height of 760 can show, so the diff has to
    // scroll.
    QString longPatch = u"@@ -1,2000 +1,2000 @@"_s;
    for (int line = 1; line <= 2000; ++line)
        longPatch += u"\n let value = %1;"_s.arg(line);
    const QList<ReviewFileDTO> files = {{.path = u"src/long.ts"_s, .patch = longPatch}, threeFiles.at(0)};
    NativeReviewChangesView &screen = show(openInputs(reviewWith(u"r1"_s, files)));
    // The view may not exist yet or may still show its progress indicator; both must be over
    // before its geometry means anything.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto *diff = qobject_cast<NativeDiffView *>(screen.diffView());
        return diff && !diff->isShowingProgress();
    }));
    // The end of preparation can change the size the diff asks for, so the layout gets a turn
    // before positions are read.
    QApplication::processEvents();
    auto *diff = qobject_cast<NativeDiffView *>(screen.diffView());
    EXPECT_TRUE(screen.findChildren<QScrollArea *>().isEmpty());
    const QWidget *pane = diff->parentWidget();
    const int inset = 20;
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1: in a pane 700 high
    // with an inset of 20 the diff should end at 679, give or take a pixel.
    EXPECT_NEAR(diff->geometry().bottom(), pane->height() - 1 - inset, 1);
    EXPECT_GT(diff->height(), 400);
    EXPECT_GT(diff->verticalScrollBar()->maximum(), 0);
    testing::saveScreenshot(testing::renderWidget(screen, screen.size()), u"review/review-changes-long-file.png"_s);

    screen.moveSelection(+1);
    // The previous diff shows no progress either, so the patch is compared too; otherwise the wait
    // could end while the old file is still there.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto *shown = qobject_cast<NativeDiffView *>(screen.diffView());
        return shown && !shown->isShowingProgress() && shown->patch() == threeFiles.at(0).patch;
    }));
    QApplication::processEvents();
    diff = qobject_cast<NativeDiffView *>(screen.diffView());
    // The short diff takes just its least height, and more than 100 pixels of the pane stay free
    // under it.
    EXPECT_EQ(diff->height(), diff->minimumSizeHint().height());
    EXPECT_LT(diff->geometry().bottom(), pane->height() - 100);
    EXPECT_EQ(diff->verticalScrollBar()->maximum(), 0);
}

// A short diff with a line wider than the pane: its box makes room for the
// sideways scroll bar under its last row, so every row shows without an
// inner vertical scroll bar, at any width the window is given.
TEST_F(ReviewChangesViewTest, AShortDiffWithAWideLineShowsEveryRowAboveItsSidewaysBar)
{
    const QString wide = u"  return windowFrom(shipsToday ? cutoff : nextBusinessDay(cutoff, warehouse.timeZone), "
                         u"warehouse.transitDays, warehouse.holidays, order.placedAt, order.shippingMethod);"_s;
    // A header, eleven short context lines and one wide addition: 13 rows, few enough to fit the
    // pane in height.
    QString patch = u"@@ -1,12 +1,12 @@"_s;
    for (int line = 1; line <= 11; ++line)
        patch += u"\n const field%1 = %1;"_s.arg(line);
    patch += u"\n+"_s + wide;
    NativeReviewChangesView &screen = show(openInputs(reviewWith(u"r1"_s, {{.path = u"src/zoned.ts"_s, .patch = patch}})));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto *diff = qobject_cast<NativeDiffView *>(screen.diffView());
        return diff && !diff->isShowingProgress();
    }));
    auto *diff = qobject_cast<NativeDiffView *>(screen.diffView());
    const QWidget *pane = diff->parentWidget();
    // Remembers whether the line fitted at one width at least, so that the state without a
    // sideways bar is tested as well.
    bool fitted = false;
    // The widths go down, up and down again, so the bar has to appear and disappear on the same
    // view and the box has to follow each time.
    for (const int width : {1100, 900, 1900, 1000}) {
        SCOPED_TRACE(width);
        screen.resize(width, 760);
        // Two rounds, so that layout work posted while the first one runs is also done before the
        // geometry is read.
        QApplication::processEvents();
        QApplication::processEvents();
        const int rows = int(diff->rowCount()) * diff->rowHeight();
        // The code has the viewport less the number and marker columns on the left and the padding
        // on the right. With a viewport of 700, a code column at 100 and a padding of 10, lines up
        // to 590 wide need no bar.
        const bool scrolls = diff->codeWidth() > diff->viewport()->width() - NativeDiffLineView::codeColumnX
                - NativeDiffLineView::horizontalPadding;
        EXPECT_EQ(diff->horizontalScrollBar()->isVisible(), scrolls);
        EXPECT_EQ(diff->verticalScrollBar()->maximum(), 0);
        EXPECT_FALSE(diff->verticalScrollBar()->isVisible());
        // The bar takes its height from the box, not from the viewport, so the box has to grow by
        // it or the last row would be covered.
        EXPECT_GE(diff->viewport()->height(), rows);
        // Nothing but the bar under the rows, and the box ends there.
        EXPECT_LE(diff->viewport()->height(), std::max(rows, diff->minimumSizeHint().height()));
        EXPECT_LT(diff->geometry().bottom(), pane->height() - 100);
        fitted = fitted || !scrolls;
    }
    EXPECT_TRUE(fitted) << "the line fits at none of the widths";
}

TEST_F(ReviewChangesViewTest, OffersTheFooterActionsByStateAndMergeability)
{
    // Does nothing; it is there because the conflict button depends on the handler being set.
    const auto handler = [](QString) -> QCoro::Task<void> { co_return; };
    // Inputs first, then the expected footer. Feedback needs an open pull request or a branch-only
    // review, and a host that is not busy. The conflict button needs a handler as well as a merge
    // state that calls for it. States are matched without regard to case, as "OPEN" and "DiRtY"
    // show.
    struct Case {
        const char *name;
        QString state;
        bool branchOnly;
        std::optional<bool> mergeable;
        QString mergeState;
        bool withConflict;
        bool isMutating;
        bool canMerge;
        bool feedbackEnabled;
        bool conflictShown;
        bool mergeEnabled;
    } const cases[] = {
        {"open in capitals, clean", u"OPEN"_s, false, true, u"clean"_s, true, false, true, true, false, true},
        {"closed", u"closed"_s, false, false, u"dirty"_s, true, false, false, false, true, false},
        {"closed branch", u"closed"_s, true, std::nullopt, u"DiRtY"_s, true, false, false, true, true, false},
        {"blocked without a conflict action", u"open"_s, false, false, u"blocked"_s, false, false, true, true, false,
         true},
        {"host busy", u"open"_s, false, std::nullopt, u"blocked"_s, true, true, true, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The optional mergeable flag may be unset; in those cases the state text alone decides
        // whether a conflict is offered.
        ReviewDTO review = reviewWith(u"r1"_s, threeFiles);
        review.mergeability = {.mergeable = c.mergeable, .state = c.mergeState};
        NativeReviewChangesInputs inputs = openInputs(review);
        inputs.pullRequestState = c.state;
        inputs.branchOnly = c.branchOnly;
        inputs.isMutating = c.isMutating;
        inputs.canMerge = c.canMerge;
        if (c.withConflict)
            inputs.onConflict = handler;
        NativeReviewChangesView &screen = show(std::move(inputs));
        EXPECT_EQ(screen.feedbackButton()->isEnabled(), c.feedbackEnabled);
        EXPECT_EQ(screen.conflictButton()->isVisible(), c.conflictShown);
        // The conflict button is enabled under the same conditions as feedback, so both are
        // compared with one expectation; a hidden button is not checked.
        if (c.conflictShown) {
            EXPECT_EQ(screen.conflictButton()->isEnabled(), c.feedbackEnabled);
        }
        EXPECT_EQ(screen.mergeButton()->isVisible(), c.canMerge);
        if (c.canMerge) {
            // A blocked or unknown merge state does not disable the merge button; in the cases
            // that show it, only a busy host does.
            EXPECT_EQ(screen.mergeButton()->isEnabled(), c.mergeEnabled);
            EXPECT_EQ(screen.mergeButton()->text(), c.isMutating ? NativeReviewChangesView::mergingTitle
                                                                 : NativeReviewChangesView::mergeTitle);
        }
    }
}

// At 125 % in the Reviews pane beside the sidebar and the list, the footer
// is too narrow for the navigation and every action on one row: the actions
// go under the navigation, at the trailing edge, and no button overlaps
// another or leaves the view. A wide view keeps them on one row.
TEST_F(ReviewChangesViewTest, TheFooterPutsTheActionsUnderTheNavigationWhenTooNarrow)
{
    // The scaled font is set for the whole application, so the old one is kept here and put back
    // at the end. Leaving the test early would pass the larger font on to later tests.
    const QFont applicationFont = QApplication::font();
    CorvaneType::applyApplicationFont(1.25);
    ReviewDTO review = reviewWith(u"r1"_s, threeFiles);
    review.mergeability = {.mergeable = false, .state = u"dirty"_s};
    NativeReviewChangesInputs inputs = openInputs(review);
    inputs.onConflict = [](QString) -> QCoro::Task<void> { co_return; };
    inputs.canMerge = true;
    NativeReviewChangesView screen(CorvaneLayoutMetrics{.scale = 1.25}, std::move(inputs));
    // As the Reviews pane holds it: its own minimum width is the pane's.
    screen.setMinimumSize(0, 0);
    screen.show();
    for (const int width : {552, 1300}) {
        SCOPED_TRACE(width);
        screen.resize(width, 760);
        QApplication::processEvents();
        const QList<QWidget *> buttons{screen.previousButton(), screen.nextButton(), screen.feedbackButton(),
                                       screen.conflictButton(), screen.mergeButton()};
        // Keeps the order of the buttons: 0 and 1 are the navigation, 2 to 4 the actions. The
        // positions are mapped to the screen because the buttons may have different parents.
        QList<QRect> placed;
        for (QWidget *button : buttons)
            placed.append(QRect(button->mapTo(&screen, QPoint()), button->size()));
        // Compares each pair once, ten pairs for five buttons, after checking that the button lies
        // fully inside the screen.
        for (qsizetype i = 0; i < placed.size(); ++i) {
            EXPECT_TRUE(screen.rect().contains(placed.at(i))) << i;
            for (qsizetype j = i + 1; j < placed.size(); ++j)
                EXPECT_FALSE(placed.at(i).intersects(placed.at(j))) << i << " and " << j;
        }
        // Of the two widths, 552 should stack the footer and 1300 should not; 1000 merely tells
        // them apart and is not the screen's own limit.
        const bool narrow = width < 1000;
        EXPECT_EQ(screen.footerIsStacked(), narrow);
        // The actions keep to the trailing edge, under the navigation when stacked.
        EXPECT_EQ(placed.at(4).right(), screen.width() - 1 - 20);
        // Feedback is the first action and Previous the first navigation button. Its top must lie
        // below the other's bottom when stacked, and must not when both share a row.
        EXPECT_EQ(placed.at(2).top() > placed.at(0).bottom(), narrow);
    }
    QApplication::setFont(applicationFont);
}

TEST_F(ReviewChangesViewTest, KeepsTheSheetAndItsTextWhenFeedbackFailsAndClosesOnSuccess)
{
    struct Case {
        const char *name;
        std::function<void()> fail;
        QString sentence;
    } const cases[] = {
        {"a sentence of the service", [] { throw APIError::configuration(u"This pull request is locked."_s); },
         u"This pull request is locked."_s},
        {"anything else", [] { throw std::runtime_error("boom"); }, NativeReviewChangesView::feedbackFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList sent;
        int closes = 0;
        // The handler captures this by reference, so one and the same handler fails at first and
        // succeeds later without new inputs.
        bool failing = true;
        NativeReviewChangesInputs inputs = openInputs(reviewWith(u"r1"_s, threeFiles));
        // The text is taken by value, so it lives in the coroutine's own frame and does not depend
        // on the caller's string.
        inputs.onFeedback = [&](QString text) -> QCoro::Task<void> {
            sent << text;
            if (failing)
                c.fail();
            co_return;
        };
        inputs.onClose = [&] { ++closes; };
        NativeReviewChangesView &screen = show(std::move(inputs));

        QTest::mouseClick(screen.feedbackButton(), Qt::LeftButton);
        // The pointer is kept to check later that a failure leaves this very sheet open and does
        // not build a new one.
        NativeReviewActionSheet *sheet = screen.actionSheet();
        ASSERT_NE(sheet, nullptr);
        // Return is a line break; Ctrl+Return submits.
        QTest::keyClicks(sheet->editor(), u"  Rename it"_s);
        QTest::keyClick(sheet->editor(), Qt::Key_Return);
        QTest::keyClicks(sheet->editor(), u"please"_s);
        EXPECT_TRUE(sent.isEmpty());
        QTest::keyClick(sheet->editor(), Qt::Key_Return, Qt::ControlModifier);
        // The handler's exception reaches the screen through a coroutine, so the error is waited
        // for and not expected right after the key press.
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen.actionError().has_value(); }));
        // The text is sent as typed: the two leading spaces and the line break are not trimmed.
        EXPECT_EQ(sent, QStringList{u"  Rename it\nplease"_s});
        EXPECT_EQ(*screen.actionError(), c.sentence);
        EXPECT_EQ(screen.actionSheet(), sheet);
        EXPECT_EQ(sheet->instructions(), u"  Rename it\nplease"_s);
        // A failed send must not close the host, or the text just typed would be lost with it.
        EXPECT_EQ(closes, 0);

        failing = false;
        // Sends again from the same sheet without retyping, this time with the button instead of
        // the keyboard.
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return closes == 1; }));
        // By the time the host is told to close, the mode, the sheet and the draft must be
        // cleared, so that nothing of this message turns up when a sheet is next opened.
        EXPECT_EQ(screen.actionMode(), std::nullopt);
        EXPECT_EQ(screen.actionSheet(), nullptr);
        EXPECT_EQ(screen.actionInstructions(), QString());
    }
}

TEST_F(ReviewChangesViewTest, ClosesTheConflictSheetOnSuccessWithoutClosingTheHost)
{
    int closes = 0;
    QStringList sent;
    ReviewDTO review = reviewWith(u"r1"_s, threeFiles);
    // The state text stays "clean" here: a mergeable flag of false is enough by itself to offer
    // the conflict action.
    review.mergeability.mergeable = false;
    NativeReviewChangesInputs inputs = openInputs(review);
    inputs.onConflict = [&](QString text) -> QCoro::Task<void> {
        sent << text;
        co_return;
    };
    inputs.onClose = [&] { ++closes; };
    NativeReviewChangesView &screen = show(std::move(inputs));
    QTest::mouseClick(screen.conflictButton(), Qt::LeftButton);
    ASSERT_NE(screen.actionSheet(), nullptr);
    EXPECT_EQ(screen.actionSheet()->mode(), NativeReviewActionMode::conflict);
    QTest::keyClicks(screen.actionSheet()->editor(), u"Keep theirs"_s);
    QTest::mouseClick(screen.actionSheet()->submitButton(), Qt::LeftButton);
    // The sheet's mode is reset when the handler has finished, which makes it the sign to wait
    // for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.actionMode().has_value(); }));
    EXPECT_EQ(sent, QStringList{u"Keep theirs"_s});
    // Unlike feedback, a conflict request leaves the host open, since the pull request is still to
    // be merged.
    EXPECT_EQ(closes, 0);
}

TEST_F(ReviewChangesViewTest, MergesOnceWhenConfirmedTwiceAndReportsAFailure)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "fails" : "succeeds");
        // A new gate for each pass. Nothing may still wait on it when the pass ends, which is why
        // the test waits below until the action is over.
        Gate gate;
        int merges = 0;
        int closes = 0;
        NativeReviewChangesInputs inputs = openInputs(reviewWith(u"r1"_s, threeFiles));
        inputs.canMerge = true;
        inputs.onMerge = [&]() -> QCoro::Task<void> {
            ++merges;
            // Holds the merge in progress, so that the busy state can be looked at for as long as
            // the test needs.
            co_await gate.wait();
            if (fails)
                throw std::runtime_error("conflict");
        };
        inputs.onClose = [&] { ++closes; };
        NativeReviewChangesView &screen = show(std::move(inputs));

        // The click asks for confirmation and does not merge yet.
        QTest::mouseClick(screen.mergeButton(), Qt::LeftButton);
        ASSERT_TRUE(screen.isMergeConfirmationPresented());
        EXPECT_EQ(merges, 0);
        // The first call runs the handler up to the gate; the second arrives while the merge is
        // under way and must be ignored. Otherwise merges would be 2.
        screen.confirmMerge();
        screen.confirmMerge();
        EXPECT_EQ(merges, 1);
        EXPECT_TRUE(screen.isActionBusy());
        EXPECT_EQ(screen.mergeButton()->text(), NativeReviewChangesView::mergingTitle);
        EXPECT_FALSE(screen.previousButton()->isEnabled());

        // The handler is known to be waiting, as merges is 1, so the signal cannot come too early.
        gate.open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.isActionBusy(); }));
        EXPECT_EQ(merges, 1);
        // Success closes the host once and leaves no error. A failure keeps it open with the
        // general merge sentence and not the text of the exception.
        EXPECT_EQ(closes, fails ? 0 : 1);
        EXPECT_EQ(screen.actionError(),
                  fails ? std::optional(NativeReviewChangesView::mergeFailed) : std::nullopt);
        screen.mergeConfirmation()->close();
    }
}

TEST_F(ReviewChangesViewTest, OffersARepositoryPickerForTwoOrMoreOptions)
{
    // Fills in just the fields that the picker's label and choice depend on; the rest keep their
    // defaults.
    const auto option = [](QString id, QString name, bool primary, bool branchOnly, qint64 number) {
        TaskRepositoryReviewOption result;
        result.taskRepositoryID = id;
        result.repositoryName = name;
        result.primary = primary;
        result.branchOnly = branchOnly;
        result.pullRequest.number = number;
        return result;
    };
    // One option has a pull request and is primary, the other is a branch without one. Their
    // labels differ accordingly: "PR #12 · Primary" and "Branch ready", with no number for the
    // branch.
    const TaskRepositoryReviewOption web = option(u"tr-1"_s, u"acme/web"_s, true, false, 12);
    const TaskRepositoryReviewOption api = option(u"tr-2"_s, u"acme/api"_s, false, true, 0);

    NativeReviewChangesInputs one = openInputs(reviewWith(u"r1"_s, threeFiles));
    one.repositoryOptions = {web};
    // The picker exists even with a single option, but it is hidden, as there is nothing to
    // choose.
    EXPECT_FALSE(show(std::move(one)).repositoryPicker()->isVisible());

    QStringList picked;
    NativeReviewChangesInputs two = openInputs(reviewWith(u"r1"_s, threeFiles));
    two.repositoryOptions = {web, api};
    two.onSelectRepository = [&](const QString &id) { picked << id; };
    NativeReviewChangesView &screen = show(std::move(two));
    QComboBox *picker = screen.repositoryPicker();
    ASSERT_TRUE(picker->isVisible());
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->itemText(0), u"acme/web · PR #12 · Primary"_s);
    EXPECT_EQ(picker->itemText(1), u"acme/api · Branch ready"_s);
    EXPECT_EQ(picker->currentIndex(), 0);
    // Emits the signal that Qt sends when the user picks an entry, without opening the popup. The
    // host must receive the taskRepositoryID of the option, not its row or label.
    picker->activated(1);
    EXPECT_EQ(picked, QStringList{u"tr-2"_s});
    // Picking changes nothing until the host says so.
    EXPECT_EQ(picker->currentIndex(), 0);
}

// The picker is at most 340 wide: a long repository name gives way in the
// middle, with an ellipsis, and the pull request and "Primary" stay whole.
TEST_F(ReviewChangesViewTest, TheRepositoryPickerElidesALongNameAndKeepsItsTail)
{
    const auto option = [](QString id, QString name, bool primary, qint64 number) {
        TaskRepositoryReviewOption result;
        result.taskRepositoryID = id;
        result.repositoryName = name;
        result.primary = primary;
        result.pullRequest.number = number;
        return result;
    };
    NativeReviewChangesInputs inputs = openInputs(reviewWith(u"r1"_s, threeFiles));
    // Two options, because the picker is hidden for one. The first has a label far too long for
    // 340 pixels.
    inputs.repositoryOptions = {
        option(u"tr-1"_s, u"acme-industries/customer-portal-web-frontend-monorepo"_s, true, 1234),
        option(u"tr-2"_s, u"acme/api"_s, false, 7)};
    NativeReviewChangesView &screen = show(std::move(inputs));
    QApplication::processEvents();
    QComboBox *picker = screen.repositoryPicker();
    EXPECT_LE(picker->width(), 340);
    // The text as shown, which differs from the item's own text once the name has been shortened.
    const QString shown = screen.repositoryPickerText();
    EXPECT_TRUE(shown.endsWith(u" · PR #1234 · Primary"_s)) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(u"acme"_s)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(u'…')) << shown.toStdString();
    // The full label stays available as a tooltip, which is wrapped so that it is taken as plain
    // text.
    EXPECT_EQ(picker->toolTip(),
              plainTextToolTip(u"acme-industries/customer-portal-web-frontend-monorepo · PR #1234 · Primary"_s));
    testing::saveScreenshot(testing::renderWidget(screen, screen.size()),
                            u"review/review-changes-long-repository-name.png"_s);

    const QFontMetrics metrics(picker->font());
    const QString name = u"acme/web"_s;
    const QString tail = u" · PR #12 · Primary"_s;
    // The exact width of the complete label, the limit between the cases: at this width nothing is
    // shortened, and one pixel less is already too little.
    const int whole = metrics.horizontalAdvance(name + tail);
    struct Case {
        const char *name;
        int width;
        QString expected; // empty: elided at the end
    };
    // At one pixel less the name gets what the tail leaves over and is cut in the middle. If the
    // width is just that of the tail, nothing is left for the name, so the whole label is cut at
    // its end and the name still comes first.
    for (const Case &c : QList<Case>{{"fits", whole, name + tail},
                                     {"name gives way", whole - 1,
                                      ElidedLabel::fitted(metrics, name, Qt::ElideMiddle,
                                                          whole - 1 - metrics.horizontalAdvance(tail)) + tail},
                                     {"no room for the tail", metrics.horizontalAdvance(tail), QString()}}) {
        SCOPED_TRACE(c.name);
        const QString fitted = NativeReviewChangesView::fittedRepositoryLabel(metrics, name, tail, c.width);
        // Holds for each case: whichever way the label is shortened, it may not be wider than the
        // space it was given.
        EXPECT_LE(metrics.horizontalAdvance(fitted), c.width);
        if (!c.expected.isEmpty())
            EXPECT_EQ(fitted, c.expected);
        else
            EXPECT_TRUE(fitted.endsWith(u'…') && fitted.startsWith(u"acme"_s)) << fitted.toStdString();
    }
}

TEST(ReviewActionSheetTest, SubmitsOnlyTextWithContentAndShowsItsBusyState)
{
    testing::useLook(ColorScheme::light);
    int submits = 0;
    const auto submit = [&]() -> QCoro::Task<void> {
        ++submits;
        co_return;
    };
    // Starts with nothing but white space, which counts as empty, in conflict mode and not yet
    // submitting. The last argument, for cancelling, does nothing here.
    NativeReviewActionSheet sheet(CorvaneLayoutMetrics{}, NativeReviewActionMode::conflict, u" \n\t "_s, false,
                                  submit, [] {});
    sheet.show();
    EXPECT_FALSE(sheet.submitButton()->isEnabled());
    // The shortcut does not go through the button, so a disabled button does not stop it; the
    // sheet has to check the text for itself.
    QTest::keyClick(sheet.editor(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(submits, 0);

    // New text must enable the button at once, with no key press in the editor.
    sheet.setInstructions(u"x"_s);
    EXPECT_TRUE(sheet.submitButton()->isEnabled());
    // The text is valid now, so it is the busy state alone that blocks both the button and the
    // shortcut. It also changes the title and shows the spinner.
    sheet.setSubmitting(true);
    EXPECT_FALSE(sheet.submitButton()->isEnabled());
    EXPECT_EQ(sheet.submitButton()->text(), u"Resolving…"_s);
    EXPECT_TRUE(sheet.progressIndicator()->isVisible());
    QTest::keyClick(sheet.editor(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(submits, 0);
    // Leaving the busy state makes the shortcut work again with the same text, and it submits
    // once.
    sheet.setSubmitting(false);
    QTest::keyClick(sheet.editor(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(submits, 1);

    // The busy title depends on the mode: feedback is "Sending…", while the conflict sheet above
    // reads "Resolving…".
    EXPECT_EQ(nativeReviewActionMode::busyTitle(NativeReviewActionMode::feedback), u"Sending…"_s);
    // Raw values are matched exactly, including case: "feedback" gives a mode but "Feedback" does
    // not. Text that is not known yields no value instead of a default mode.
    struct Raw {
        QString raw;
        std::optional<NativeReviewActionMode> mode;
    } const raws[] = {
        {u"feedback"_s, NativeReviewActionMode::feedback},
        {u"conflict"_s, NativeReviewActionMode::conflict},
        {u"Feedback"_s, std::nullopt},
        {u""_s, std::nullopt},
    };
    for (const Raw &r : raws)
        EXPECT_EQ(nativeReviewActionMode::fromRawValue(r.raw), r.mode) << r.raw.toStdString();
}

} // namespace
} // namespace corvane
