/*
 * Renders the views that stand in for a task list (loading, no results, empty, two kinds of error,
 * no selection) at fixed sizes, then checks their texts, geometry, colours and signals. Child
 * labels are found by object name, and their rectangles are mapped into the view's own coordinates
 * so that spacing and centring can be compared. The notice tests work differently: a scripted
 * sleeper on a manual clock replaces real waiting, so a test shows the notice, advances the clock,
 * lets the event loop run and only then counts dismiss requests. Both fixtures set the light look
 * first, since expected colours are looked up for the light scheme.
 */
#include "ui/kit/KitTesting.h"

#include "../TasksViewModelTestSupport.h"
#include "features/tasks/ui/TaskListStateViews.h"
#include "features/tasks/ui/TaskTransientNotice.h"
#include "support/LayoutCheck.h"
#include "support/Printers.h"
#include "support/WidgetTesting.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"

#include <QAbstractButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace corvane {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Filter = TaskListFilter;

class TaskListStateViewTest : public ::testing::Test {
protected:
    void SetUp() override { testing::useLook(ColorScheme::light); }
};

// Searches the whole tree below the view, by type and object name, and gives null when nothing
// matches. The names are plain strings, so renaming a label in a view breaks these tests at run
// time, not when they are built.
TextLabel *label(QWidget &view, const char *name)
{
    return view.findChild<TextLabel *>(QString::fromLatin1(name));
}

// Maps the child's top left corner through its parents, so the child must sit somewhere below the
// view. Keep in mind that QRect::bottom() is top + height - 1, the last row inside the rectangle.
QRect geometryIn(QWidget &view, QWidget *child)
{
    return QRect(child->mapTo(&view, QPoint(0, 0)), child->size());
}

// Long enough to need several lines in the error views at the widths used below; shortening it
// would weaken the wrapping checks.
const QString longSentence = u"The service did not answer in time. Check your connection and try again; if this "
                             u"keeps happening, the service may be down for maintenance, so wait a few minutes "
                             u"before you retry the list."_s;

TEST_F(TaskListStateViewTest, LoadingShowsASpinnerOverItsTextInTheMiddle)
{
    TaskLoadingView view;
    testing::renderWidget(view, QSize(460, 400));
    TextLabel *text = label(view, "loadingText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), u"Loading tasks…"_s);
    auto *spinner = view.findChild<Spinner *>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isAnimating());
    // The last row of the spinner lies above the first row of the text, so the two cannot overlap.
    EXPECT_LT(geometryIn(view, spinner).bottom(), geometryIn(view, text).top());
    EXPECT_NEAR(geometryIn(view, text).center().x(), view.width() / 2, 2);
    // The pair is centred as one block: the midpoint between the spinner's top and the text's
    // bottom is compared, not the middle of either part. The 2 pixels allow for integer rounding.
    EXPECT_NEAR((geometryIn(view, spinner).top() + geometryIn(view, text).bottom()) / 2, view.height() / 2, 2);
}

TEST_F(TaskListStateViewTest, NoResultsNamesTheSearchOrTheMode)
{
    // The search decides before the mode does. Three spaces still count as a search, so the
    // working case expects the no-match texts; with an empty search the title names the mode
    // instead.
    struct Case {
        Filter mode;
        QString search;
        QString title;
        QString subtitle;
    } const cases[] = {
        {Filter::all, u"payment"_s, u"No matching tasks"_s, u"Try a different title, repository, project, or idea."_s},
        {Filter::working, u"   "_s, u"No matching tasks"_s, u"Try a different title, repository, project, or idea."_s},
        {Filter::needsInput, {}, u"No needs input tasks"_s, u"Tasks will appear here when they are available."_s},
        {Filter::todo, {}, u"No to do tasks"_s, u"Tasks will appear here when they are available."_s},
        {Filter::archived, {}, u"No archived tasks"_s, u"Tasks will appear here when they are available."_s},
    };
    // One view goes through the cases in turn, so texts left over from the case before would show
    // up. The view built inside the loop checks that the constructor arrives at the same texts as
    // setContent().
    TaskNoResultsView view(Filter::all, {});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        view.setContent(c.mode, c.search);
        EXPECT_EQ(view.title(), c.title);
        EXPECT_EQ(view.subtitle(), c.subtitle);
        TaskNoResultsView built(c.mode, c.search);
        EXPECT_EQ(built.title(), c.title);
        EXPECT_EQ(built.subtitle(), c.subtitle);
    }
}

TEST_F(TaskListStateViewTest, NoResultsStacksItsLinesTenPointsApartInTheMiddle)
{
    for (const QSize size : {QSize(470, 400), QSize(900, 600)}) {
        // The scale of 1.25 is what makes the gap check below meaningful: a gap that followed it
        // would come to 12.5 points, not 10.
        TaskNoResultsView view(Filter::needsInput, {}, 1.25);
        testing::renderWidget(view, size);
        TextLabel *title = label(view, "noResultsTitle");
        TextLabel *subtitle = label(view, "noResultsSubtitle");
        const QRect top = geometryIn(view, title);
        const QRect bottom = geometryIn(view, subtitle);
        // Short texts keep to one line each; 10 points between, unscaled.
        EXPECT_LT(top.height(), 2 * title->fontMetrics().height());
        EXPECT_LT(bottom.height(), 2 * subtitle->fontMetrics().height());
        // The extra 1 is there because bottom() is the last row inside the title. With a title
        // ending at row 99 and a subtitle starting at row 110, rows 100 to 109 lie between: 110 -
        // 99 - 1 = 10.
        EXPECT_EQ(bottom.top() - top.bottom() - 1, 10);
        EXPECT_NEAR(top.center().x(), view.width() / 2, 2);
        EXPECT_NEAR(bottom.center().x(), view.width() / 2, 2);
        EXPECT_NEAR((top.top() + bottom.bottom()) / 2, view.height() / 2, 2);
    }
}

TEST_F(TaskListStateViewTest, EmptyViewOffersNewTaskOnlyWhenItCanCreate)
{
    TaskEmptyView view(true);
    testing::renderWidget(view, QSize(460, 400));
    EXPECT_EQ(label(view, "emptyText")->text(), u"No tasks yet"_s);
    QAbstractButton *button = view.createButton();
    // A child widget counts as visible only once its parents are shown, so the view has to be
    // rendered before this holds.
    ASSERT_TRUE(button->isVisible());
    EXPECT_EQ(button->text(), u"New Task"_s);
    EXPECT_FALSE(button->icon().isNull());
    QSignalSpy requested(&view, &TaskEmptyView::createTaskRequested);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(requested.count(), 1);

    TaskEmptyView without(false);
    testing::renderWidget(without, QSize(460, 400));
    EXPECT_FALSE(without.canCreate());
    // The button exists even when tasks cannot be created; it is just not shown. Rendering the
    // view first matters here too, as a button in a view not yet shown would be invisible anyway.
    EXPECT_FALSE(without.createButton()->isVisible());
    EXPECT_EQ(label(without, "emptyText")->text(), u"No tasks yet"_s);
}

// Both error views share the retry button's states.
template <typename View>
void expectRetryFollowsLoading()
{
    // The view type needs a default constructor, setMessage(), setIsLoading(), retryButton() and a
    // retryRequested signal.
    View view;
    view.setMessage(u"Tasks could not be loaded."_s);
    testing::renderWidget(view, QSize(460, 300));
    QAbstractButton *retry = view.retryButton();
    QSignalSpy requested(&view, &View::retryRequested);

    view.setIsLoading(true);
    EXPECT_EQ(retry->text(), u"Retrying…"_s);
    EXPECT_FALSE(retry->isEnabled());
    // Qt does not deliver mouse clicks to a disabled widget, so no request may come from this one.
    // The same spy then counts exactly one after loading ends, which shows that the zero was not
    // due to a missing connection.
    QTest::mouseClick(retry, Qt::LeftButton);
    EXPECT_EQ(requested.count(), 0);

    view.setIsLoading(false);
    EXPECT_EQ(retry->text(), u"Retry"_s);
    EXPECT_TRUE(retry->isEnabled());
    QTest::mouseClick(retry, Qt::LeftButton);
    EXPECT_EQ(requested.count(), 1);
}

// Drawn at the size it asks for, the button shows the same label as when
// it is given room to spare: nothing is cut short.
TEST_F(TaskListStateViewTest, NewTaskButtonShowsItsWholeLabelAtItsOwnSize)
{
    for (const double scale : {1.0, 1.25}) {
        SCOPED_TRACE(scale);
        TaskEmptyView view(true, scale);
        testing::renderWidget(view, QSize(470, 240));
        QAbstractButton *button = view.createButton();
        const QSize own = button->sizeHint();
        // The comparison rests on the layout giving the button exactly its size hint; at another
        // size the crops below would not line up.
        ASSERT_EQ(button->size(), own);
        const QImage snug = button->grab().toImage();
        const int spare = 40;
        button->resize(own.width() + spare, own.height());
        const QImage roomy = button->grab().toImage();
        // The label is centred, so in the roomy picture it sits spare/2 to
        // the right.
        const int inset = 8;
        // Both crops have the same size and leave out 8 pixels at each end, where the button's own
        // edges would differ. For a button 100 wide, the snug crop covers columns 8 to 91 and the
        // roomy one, 140 wide with its label moved by 20, columns 28 to 111. The crops count image
        // pixels, which match widget units at a device pixel ratio of 1.
        const QImage snugLabel = snug.copy(inset, 0, own.width() - 2 * inset, own.height());
        const QImage roomyLabel = roomy.copy(inset + spare / 2, 0, own.width() - 2 * inset, own.height());
        EXPECT_EQ(snugLabel, roomyLabel);
    }
}

TEST_F(TaskListStateViewTest, RetryIsDisabledAndSaysRetryingWhileLoading)
{
    {
        // The checks live in a shared helper, so a failure reports the same line for both views;
        // the trace tells which one it was. The braces end each trace before the next begins.
        SCOPED_TRACE("error view");
        expectRetryFollowsLoading<TaskErrorView>();
    }
    {
        SCOPED_TRACE("inline error view");
        expectRetryFollowsLoading<TaskInlineErrorView>();
    }
}

TEST_F(TaskListStateViewTest, ErrorViewWrapsItsMessageWithin420Points)
{
    // At this scale a limit that grew along would be 525, so the 420 below tells a fixed limit
    // from a scaled one.
    TaskErrorView view(1.25);
    view.setMessage(longSentence);
    testing::renderWidget(view, QSize(900, 600));
    EXPECT_EQ(label(view, "errorHeading")->text(), u"Tasks could not be loaded"_s);
    TextLabel *message = label(view, "errorMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(view.message(), longSentence);
    // Plain text keeps markup in a message from being interpreted; it is shown as written.
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    // Fixed, whatever the scale.
    EXPECT_LE(message->width(), 420);
    // The lower bound catches a label squeezed into a narrow column, which would still pass the
    // limit of 420.
    EXPECT_GT(message->width(), 300);
    const int lineHeight = message->fontMetrics().height();
    EXPECT_GE(message->height(), 2 * lineHeight);
    // Measures the wrapped sentence at the width the label really got. The height of 10000 is only
    // room to spare, so that it does not limit the result.
    const QRect needed = message->fontMetrics().boundingRect(QRect(0, 0, message->width(), 10000),
                                                             Qt::TextWordWrap, longSentence);
    EXPECT_GE(message->height(), needed.height());
    // Heading, message and button stacked, each centred.
    QAbstractButton *retry = view.retryButton();
    EXPECT_LT(geometryIn(view, message).bottom(), geometryIn(view, retry).top());
    EXPECT_NEAR(geometryIn(view, message).center().x(), view.width() / 2, 2);
    EXPECT_NEAR(geometryIn(view, retry).center().x(), view.width() / 2, 2);
}

// Over a list that stays, the sentence of a failed refresh is read whole:
// it wraps in the room the retry button leaves, the most common one ("could
// not reach the server") in the list column at 100 % and 125 % included.
TEST_F(TaskListStateViewTest, InlineErrorWrapsItsWholeSentenceInRed)
{
    const QString unreachable = u"Corvane could not reach the server. Check your connection and try again."_s;
    for (const double scale : {1.0, 1.25}) {
        SCOPED_TRACE(scale);
        // The column owns its layout and the view, so neither is deleted by hand. The stretch
        // below the view takes the spare height; without it the row would fill the column and its
        // height would say nothing about the message.
        QWidget column;
        auto *layout = new QVBoxLayout(&column);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *view = new TaskInlineErrorView(scale, &column);
        layout->addWidget(view);
        layout->addStretch(1);
        for (const QString &sentence : {unreachable, longSentence}) {
            view->setMessage(sentence);
            // The column widens with the scale just as the text does. Rendering again after each
            // message lays the row out anew before it is measured.
            const QImage shown = testing::renderWidget(column, QSize(CorvaneSpacing::pixels(470, scale), 300));
            EXPECT_EQ(view->message(), sentence);
            auto *message = view->findChild<TextLabel *>(u"errorMessage"_s);
            ASSERT_NE(message, nullptr);
            EXPECT_EQ(message->text(), sentence);
            EXPECT_TRUE(message->wordWrap());
            // Tall enough for every line of it.
            EXPECT_GE(message->height(), message->heightForWidth(message->width()));
            EXPECT_GT(message->height(), message->fontMetrics().height()) << "on more than one line";
            EXPECT_EQ(testing::screenFaults(column, shown), QStringList());
            // The button keeps its whole label at the right.
            QAbstractButton *retry = view->retryButton();
            EXPECT_GE(retry->width(), retry->sizeHint().width());
            EXPECT_LT(geometryIn(*view, message).right(), geometryIn(*view, retry).left());
        }
        // A short one takes one line, and the row shrinks back to it.
        const int tall = view->height();
        view->setMessage(u"Offline."_s);
        testing::renderWidget(column, QSize(CorvaneSpacing::pixels(470, scale), 300));
        const auto *message = view->findChild<TextLabel *>(u"errorMessage"_s);
        EXPECT_LT(message->heightForWidth(message->width()), 2 * message->fontMetrics().height());
        EXPECT_LT(view->height(), tall);
    }

    // The symbol and the colours are settled on construction, so this view needs neither a message
    // nor rendering.
    TaskInlineErrorView view;
    auto *symbol = view.findChild<SymbolView *>();
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->symbol(), u"exclamationmark.triangle.fill"_s);
    EXPECT_EQ(symbol->colorRole(), ColorRole::red);
    EXPECT_EQ(view.findChild<TextLabel *>(u"errorMessage"_s)->colorRole(), ColorRole::red);
    EXPECT_EQ(view.retryButton()->palette().color(QPalette::ButtonText),
              CorvanePalette::textColor(ColorRole::red, ColorScheme::light));
}

TEST_F(TaskListStateViewTest, DetailPlaceholderSaysSelectATaskInTheMiddle)
{
    TaskDetailEmptyView view;
    testing::renderWidget(view, QSize(700, 500));
    TextLabel *text = label(view, "detailPlaceholder");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), u"Select a task"_s);
    EXPECT_EQ(text->colorRole(), ColorRole::secondaryText);
    EXPECT_NEAR(geometryIn(view, text).center().x(), view.width() / 2, 2);
    EXPECT_NEAR(geometryIn(view, text).center().y(), view.height() / 2, 2);
}

// Time in these tests moves only when sleeper.advance() is called, so no test waits for real
// seconds.
class TaskTransientNoticeTest : public ::testing::Test {
protected:
    void SetUp() override { testing::useLook(ColorScheme::light); }

    std::unique_ptr<TaskTransientNotice> makeNotice(const QString &message = u"Task archived"_s)
    {
        auto notice = std::make_unique<TaskTransientNotice>(message, sleeper.sleeper());
        // Lets show() and hide() run through their normal events without a window appearing on the
        // desktop.
        notice->setAttribute(Qt::WA_DontShowOnScreen);
        return notice;
    }

    // Lets cancelled waits wake and end.
    static void settle() { QCoreApplication::processEvents(); }

    // Declared before the sleeper, which is built on it: the clock is constructed first and
    // destroyed last.
    testing::ManualMonotonicClock clock;
    testing::ScriptedSleeper sleeper{clock};
};

TEST_F(TaskTransientNoticeTest, DismissesOnceTheFullDelayAfterComingOnScreen)
{
    auto notice = makeNotice();
    QSignalSpy dismissed(notice.get(), &TaskTransientNotice::dismissRequested);
    // Far more than the full delay passes before the notice is shown, and still nothing waits: the
    // time counts from show(), not from construction.
    sleeper.advance(10s);
    EXPECT_EQ(sleeper.waitingCount(), 0);

    notice->show();
    ASSERT_EQ(sleeper.durations, (QList<std::chrono::nanoseconds>{2500ms}));
    // One millisecond short of 2500 must not be enough. Settling before the count gives a request
    // sent too early the chance to arrive.
    sleeper.advance(2499ms);
    settle();
    EXPECT_EQ(dismissed.count(), 0);
    sleeper.advance(1ms);
    EXPECT_TRUE(testing::eventually([&] { return dismissed.count() == 1; }));

    // Once per message: shown again, it does not wait or ask again.
    notice->hide();
    notice->show();
    sleeper.advance(10s);
    settle();
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_EQ(sleeper.durations.size(), 1);
}

TEST_F(TaskTransientNoticeTest, NewMessageStartsTheFullWaitAgain)
{
    auto notice = makeNotice();
    QSignalSpy dismissed(notice.get(), &TaskTransientNotice::dismissRequested);
    notice->show();
    // Leaves 500 ms of the first wait, so the new message arrives while that wait is still
    // running.
    sleeper.advance(2s);
    notice->setMessage(u"Task restored"_s);
    EXPECT_EQ(notice->message(), u"Task restored"_s);
    settle();
    // The first wait has been cancelled and has ended; were both still running, the old one would
    // dismiss the new message early.
    EXPECT_EQ(sleeper.waitingCount(), 1);
    EXPECT_EQ(sleeper.durations, (QList<std::chrono::nanoseconds>{2500ms, 2500ms}));

    // 2.5 seconds after the first message: the new one stays.
    sleeper.advance(500ms);
    settle();
    EXPECT_EQ(dismissed.count(), 0);
    // Counted from the second message: 500 + 1999 = 2499 ms, one short of the full wait. The final
    // millisecond completes it.
    sleeper.advance(1999ms);
    settle();
    EXPECT_EQ(dismissed.count(), 0);
    sleeper.advance(1ms);
    EXPECT_TRUE(testing::eventually([&] { return dismissed.count() == 1; }));

    // The same message again is no new message.
    notice->setMessage(u"Task restored"_s);
    EXPECT_EQ(sleeper.durations.size(), 2);
    // A new one after the dismissal gets its own wait and its own request.
    notice->setMessage(u"Task moved"_s);
    sleeper.advance(2500ms);
    EXPECT_TRUE(testing::eventually([&] { return dismissed.count() == 2; }));
}

TEST_F(TaskTransientNoticeTest, LeavingTheScreenEarlyNeverDismisses)
{
    // Each way of leaving gets the owning pointer by reference, because the destroyed case has to
    // empty it.
    struct Case {
        const char *name;
        std::function<void(std::unique_ptr<TaskTransientNotice> &)> leave;
    } const cases[] = {
        {"hidden", [](auto &notice) { notice->hide(); }},
        {"destroyed", [](auto &notice) { notice.reset(); }},
        {"parent hidden", [](auto &notice) { notice->parentWidget()->hide(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget parent;
        parent.setAttribute(Qt::WA_DontShowOnScreen);
        // Both the pointer and the parent own the notice once it is reparented. That works because
        // the pointer is declared after the parent and so lets go first; a destroyed child removes
        // itself from its parent.
        std::unique_ptr<TaskTransientNotice> notice = makeNotice();
        notice->setParent(&parent);
        // A plain counter can still be read after the destroyed case has deleted the sender.
        int dismissed = 0;
        QObject::connect(notice.get(), &TaskTransientNotice::dismissRequested, [&dismissed] { ++dismissed; });
        // Showing the parent also shows a child that was not hidden explicitly, and that is enough
        // to start the wait.
        parent.show();
        ASSERT_EQ(sleeper.waitingCount(), 1);
        sleeper.advance(2s);
        c.leave(notice);
        settle();
        EXPECT_EQ(sleeper.waitingCount(), 0);
        // The wait had 500 ms left when the notice went away, so a wait that lived on would end
        // well within these 10 seconds.
        sleeper.advance(10s);
        settle();
        EXPECT_EQ(dismissed, 0);
        // Back on screen, the message gets its full time once more.
        if (notice) {
            // Both calls are needed: the parent was hidden in one case, the notice itself in
            // another, and an explicitly hidden child does not come back with its parent.
            parent.show();
            notice->show();
            sleeper.advance(2499ms);
            settle();
            EXPECT_EQ(dismissed, 0);
            sleeper.advance(1ms);
            EXPECT_TRUE(testing::eventually([&] { return dismissed == 1; }));
        }
        // Ends the notice while the counter its handler writes to still exists; at the end of the
        // scope the counter, declared later, would go first. The sleeper is shared by the rounds,
        // and the next one expects to find a single wait.
        notice.reset();
    }
}

TEST_F(TaskTransientNoticeTest, LooksLikeACapsuleWithRoomForItsShadow)
{
    // The tags are part of the message: the width is measured with them and the accessible name
    // repeats them, so they are not taken as markup.
    auto notice = makeNotice(u"<b>Task</b> archived"_s);
    const QImage image = testing::renderWidget(*notice, notice->sizeHint());
    const QMargins shadow = TaskTransientNotice::shadowMargins();
    // Below the capsule more shadow than above it: it falls downwards.
    EXPECT_GT(shadow.bottom(), shadow.top());
    EXPECT_GE(notice->sizeHint().width(),
              notice->fontMetrics().horizontalAdvance(notice->message()) + 28 + shadow.left() + shadow.right());
    // The capsule's middle is the card colour, its corner the window's.
    const QColor card = CorvanePalette::color(ColorRole::card, ColorScheme::light);
    // The point lies 6 pixels inside the capsule's left edge, clear of the shadow margin. It sits
    // slightly above the picture's middle because the larger shadow below shifts the capsule
    // upwards. The colour may differ a little from the card colour.
    const QPoint inside(shadow.left() + 6, image.height() / 2 - 2);
    EXPECT_TRUE(testing::near(image.pixelColor(inside), card, 12));
    EXPECT_EQ(notice->accessibleName(), u"<b>Task</b> archived"_s);
}

} // namespace
} // namespace corvane

// The scripted sleeper is a QObject of a test-support header that cannot
// share the target's moc unit with the model fixture's header (both define
// the same helpers), so its moc goes into this file alone.
#include "features/tasks/moc_TasksViewModelTestSupport.cpp"
