/*
 * Checks how a task row is laid out, painted and explained by tooltip, and how the status badge
 * follows its status. Most tests turn small TaskShape values into TaskDTOs, put them through the
 * list filter into a TaskListModel, and ask TaskRowDelegate for a layout whose items are compared
 * by kind, text and rectangle. Expected distances are written in points and turned into pixels by
 * px(). The later tests paint rows into images and send a help event through a list view. The
 * model and delegate belong to the fixture, so a new fill() replaces the rows of the one before.
 */
#include "ui/kit/KitTesting.h"

#include "features/tasks/TaskListModel.h"
#include "features/tasks/ui/TaskRowDelegate.h"
#include "features/tasks/ui/TaskStatusBadge.h"
#include "support/Printers.h"
#include "support/WidgetTesting.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QToolTip>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace corvane {
namespace {

using namespace Qt::Literals::StringLiterals;
using Kind = TaskRowItem::Kind;

// The parts of a task that change what a row shows. The defaults make a working task with a
// repository but no identifier or project, so a case names just what it is about.
struct TaskShape {
    QString id;
    QString title = u"Fix the login redirect"_s;
    TaskStatus status = TaskStatus::working;
    std::optional<QString> identifier;
    std::optional<QString> repository = u"acme/app"_s;
    std::optional<QString> project;
};

// The age sets the minute of creation: age 0 gives 09:59 and age 1 gives 09:58. Ages have to stay
// within 0 to 59, or the text is no longer a valid time.
TaskDTO makeTask(const TaskShape &shape, int age = 0)
{
    TaskDTO task{.id = shape.id, .identifier = shape.identifier, .title = shape.title, .status = shape.status};
    task.executor.type = ExecutorType::corvane;
    // A missing repository or project leaves the field unset, while an empty name still sets it.
    // The two are different inputs for the second line.
    if (shape.repository)
        task.repository = RepositorySummaryDTO{.id = u"repo"_s, .name = u"app"_s, .fullName = *shape.repository};
    if (shape.project)
        task.goal = ProjectRelationshipSummaryDTO{.id = u"goal"_s, .name = *shape.project};
    // Newer tasks come first; `age` keeps the order of the list given.
    task.createdAt = u"2025-05-01T09:%1:00Z"_s.arg(59 - age, 2, 10, QChar(u'0'));
    task.updatedAt = task.createdAt;
    return task;
}

QList<TaskDTO> makeTasks(const QList<TaskShape> &shapes)
{
    // The position in the list becomes the age, so the first shape is the newest task and
    // newest-first sorting keeps the order written in the test.
    QList<TaskDTO> tasks;
    for (int i = 0; i < shapes.size(); ++i)
        tasks.append(makeTask(shapes[i], i));
    return tasks;
}

// The same mode goes into the filter and into the model: the first picks the tasks, the second
// goes with them as the mode the rows are built for. The search text is left empty.
void fill(TaskListModel &model, const QList<TaskDTO> &tasks, TaskListFilter mode = TaskListFilter::all,
          bool showRepository = true)
{
    model.setContent(taskListContent::filteredTasks(tasks, mode, QString()), mode, showRepository, std::nullopt);
}

// Builds the option by hand, as no view is there to fill it. Height questions pass an empty
// rectangle; layout and painting need the real one.
QStyleOptionViewItem optionFor(const QRect &rect, QStyle::State state = QStyle::State_Enabled,
                               ColorScheme scheme = ColorScheme::light)
{
    QStyleOptionViewItem option;
    option.rect = rect;
    option.state = state;
    option.palette = CorvanePalette::palette(scheme);
    return option;
}

QStringList textsOf(const QList<TaskRowItem> &items)
{
    QStringList texts;
    for (const TaskRowItem &item : items)
        texts.append(item.text);
    return texts;
}

// The first line's items left to right.
QList<Kind> firstLineKinds(const TaskRowLayout &layout)
{
    QList<TaskRowItem> first;
    // The title marks where the first line begins, so the layout must hold one: front() on an
    // empty list is undefined. A section layout cannot be passed here.
    const int top = layout.itemsOf(Kind::title).front().rect.top();
    for (const TaskRowItem &item : layout.items) {
        // The 2 pixels of slack let items of slightly different heights count as one line. The
        // meta kinds are left out by name and not by position.
        if (item.kind != Kind::meta && item.kind != Kind::metaDot && item.rect.top() <= top + 2)
            first.append(item);
    }
    // Sorted by position, so the result tells what the reader sees and not the order in which the
    // delegate added the items.
    std::sort(first.begin(), first.end(), [](const auto &a, const auto &b) { return a.rect.left() < b.rect.left(); });
    QList<Kind> kinds;
    for (const TaskRowItem &item : first)
        kinds.append(item.kind);
    return kinds;
}

// Rounds to the nearest pixel, with halves away from zero: px(7, 1.25) is 8.75 and gives 9, px(1,
// 1.5) gives 2. Sums of rounded parts can differ from a rounded sum, so expectations round each
// distance by itself.
int px(double points, double scale = 1.0)
{
    return int(std::lround(points * scale));
}

class TaskRowTest : public ::testing::Test {
protected:
    void SetUp() override { testing::useLook(ColorScheme::light); }

    // Puts the one task into the shared model, asks the delegate for the row's height and lays the
    // row out in a rectangle of exactly that height at the origin. The default width of 460 leaves
    // the short sample texts uncut.
    TaskRowLayout layoutOf(const TaskDTO &task, int width = 460, bool showRepository = true,
                           QStyle::State state = QStyle::State_Enabled)
    {
        fill(model, {task}, TaskListFilter::all, showRepository);
        const QModelIndex index = model.index(0);
        const QRect rect(0, 0, width, delegate.sizeHint(optionFor({}), index).height());
        return delegate.layout(optionFor(rect, state), index);
    }

    TaskListModel model;
    // Uses the default metrics, which the expectations match by calling px() without a scale.
    TaskRowDelegate delegate{CorvaneLayoutMetrics{}};
};

TEST_F(TaskRowTest, BadgeNamesEachStatusInItsColour)
{
    struct Case {
        TaskStatus status;
        ColorRole color;
    } const cases[] = {
        {TaskStatus::todo, ColorRole::secondaryText},
        {TaskStatus::working, ColorRole::blue},
        {TaskStatus::needsYou, ColorRole::orange},
        {TaskStatus::readyForReview, ColorRole::purple},
        {TaskStatus::done, ColorRole::green},
        {TaskStatus::failed, ColorRole::red},
        // Stopped and archived share the grey and differ in their label.
        {TaskStatus::stopped, ColorRole::gray},
        {TaskStatus::archived, ColorRole::gray},
    };
    // One badge goes through all the cases, so its text, accessible name and size hint have to
    // follow each change and not just the constructor's status.
    TaskStatusBadge badge(TaskStatus::todo, CorvaneLayoutMetrics{});
    for (const Case &c : cases) {
        const QString label = displayName(c.status);
        SCOPED_TRACE(label.toStdString());
        EXPECT_EQ(taskStatusBadge::color(c.status), c.color);
        badge.setStatus(c.status);
        EXPECT_EQ(badge.status(), c.status);
        EXPECT_EQ(badge.text(), label);
        EXPECT_EQ(badge.accessibleName(), label);
        // The widget has to ask for the size that the shared badge painter computes, the same
        // painter that sizes the badge inside a row.
        EXPECT_EQ(badge.sizeHint(), taskStatusBadge::painter(CorvaneLayoutMetrics{}).sizeFor(label));
    }
}

// An empty identifier is treated like an absent one: neither a blank text nor a lone dot may take
// up room before the title.
TEST_F(TaskRowTest, FirstLineLeadsWithTheIdentifierAndADotOnlyWhenThereIsOne)
{
    struct Case {
        const char *name;
        std::optional<QString> identifier;
        QList<Kind> firstLine;
    } const cases[] = {
        {"identifier", u"COR-128"_s, {Kind::identifier, Kind::identifierDot, Kind::title, Kind::badge}},
        {"absent", std::nullopt, {Kind::title, Kind::badge}},
        {"empty", u""_s, {Kind::title, Kind::badge}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TaskRowLayout layout = layoutOf(makeTask({.id = u"t1"_s, .identifier = c.identifier}));
        EXPECT_EQ(firstLineKinds(layout), c.firstLine);
        EXPECT_FALSE(layout.isSection);
        // Takes the first item in the layout's own order, which has to be the leftmost one of the
        // first line for the margin check below to hold.
        const QRect first = layout.items.front().rect;
        // The row's text starts 8 points inside the card, which sits 4
        // points inside the row.
        EXPECT_EQ(layout.card.left(), px(4));
        EXPECT_EQ(first.left(), layout.card.left() + px(8));
        if (c.firstLine.front() == Kind::identifier) {
            EXPECT_EQ(layout.itemsOf(Kind::identifier).front().text, u"COR-128"_s);
            EXPECT_EQ(layout.itemsOf(Kind::identifierDot).front().text, u"·"_s);
            const QRect dot = layout.itemsOf(Kind::identifierDot).front().rect;
            // QRect::right() is the last pixel inside the rectangle, so a gap needs one more taken
            // off: a text from 12 with width 20 ends at 31, and a dot at 40 stands 40 - 31 - 1 = 8
            // pixels after it.
            EXPECT_EQ(dot.left() - layout.itemsOf(Kind::identifier).front().rect.right() - 1, px(8));
            EXPECT_EQ(layout.itemsOf(Kind::title).front().rect.left() - dot.right() - 1, px(8));
        }
    }
}

// Each text that is absent, hidden or empty has to vanish together with its dot, so no dot leads,
// trails or stands doubled.
TEST_F(TaskRowTest, SecondLineJoinsTheMetaTextsWithADotBetweenEachTwo)
{
    struct Case {
        const char *name;
        TaskShape shape;
        bool showRepository;
        QStringList meta;
    } const cases[] = {
        {"repository, project and assignee", {.id = u"t"_s, .project = u"Launch"_s}, true,
         {u"acme/app"_s, u"Launch"_s, u"Corvane"_s}},
        {"assignee only", {.id = u"t"_s, .repository = std::nullopt}, true, {u"Corvane"_s}},
        {"repository not shown", {.id = u"t"_s, .project = u"Launch"_s}, false, {u"Launch"_s, u"Corvane"_s}},
        {"project without a name", {.id = u"t"_s, .project = u""_s}, true, {u"acme/app"_s, u"Corvane"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TaskRowLayout layout = layoutOf(makeTask(c.shape), 460, c.showRepository);
        const QList<TaskRowItem> meta = layout.itemsOf(Kind::meta);
        const QList<TaskRowItem> dots = layout.itemsOf(Kind::metaDot);
        EXPECT_EQ(textsOf(meta), c.meta);
        // Three texts have two dots and a single text has none. The loop reads meta[i + 1], so a
        // wrong count has to stop the test before it.
        ASSERT_EQ(dots.size(), c.meta.size() - 1);
        for (qsizetype i = 0; i < dots.size(); ++i) {
            EXPECT_EQ(dots[i].text, u"·"_s);
            // Each dot stands 7 points after the text before it and 7
            // points before the next.
            EXPECT_EQ(dots[i].rect.left() - meta[i].rect.right() - 1, px(7));
            EXPECT_EQ(meta[i + 1].rect.left() - dots[i].rect.right() - 1, px(7));
        }
        // Below the first line, 5 points apart.
        const TaskRowItem title = layout.itemsOf(Kind::title).front();
        const TaskRowItem badge = layout.itemsOf(Kind::badge).front();
        // The second line hangs below whichever of title and badge reaches lower. The added 1
        // turns the last pixel of that item into the first one after it.
        EXPECT_EQ(meta.front().rect.top(), std::max(title.rect.bottom(), badge.rect.bottom()) + 1 + px(5));
    }
}

TEST_F(TaskRowTest, LongTitleIsCutToOneLineBeforeTheBadge)
{
    const QString title = u"Rework the whole onboarding flow so that invited members land in the right workspace"_s;
    const TaskRowLayout layout = layoutOf(
        makeTask({.id = u"t"_s, .title = title, .status = TaskStatus::readyForReview, .identifier = u"COR-9"_s}), 380);
    const TaskRowItem shown = layout.itemsOf(Kind::title).front();
    const TaskRowItem badge = layout.itemsOf(Kind::badge).front();
    EXPECT_TRUE(shown.isElided());
    EXPECT_TRUE(shown.text.endsWith(u"…"_s));
    // The layout keeps the uncut title beside the shown one; the whole text is what a tooltip has
    // to offer.
    EXPECT_EQ(shown.fullText, title);
    // The spacer keeps 8 points, with the line's 8 points either side.
    EXPECT_GE(badge.rect.left() - shown.rect.right() - 1, px(24));
    EXPECT_EQ(badge.text, u"Ready for review"_s);
    EXPECT_EQ(badge.rect.size(), taskStatusBadge::painter(CorvaneLayoutMetrics{}).sizeFor(badge.text));
    // Both sides are inclusive right edges, so this distance needs no correction by one.
    EXPECT_EQ(badge.rect.right(), layout.card.right() - px(8));
    // The first line is top-aligned.
    EXPECT_EQ(badge.rect.top(), shown.rect.top());
}

// The two long texts give way and the short assignee keeps its full width, so the end of the line
// stays readable and inside the card.
TEST_F(TaskRowTest, LongMetaTextsShareTheLineAndAShortOneStaysWhole)
{
    const TaskRowLayout layout =
        layoutOf(makeTask({.id = u"t"_s,
                           .repository = u"a-very-long-organisation-name/an-even-longer-repository-name"_s,
                           .project = u"The project with a name far too long for one row of the list"_s}),
                 380);
    const QList<TaskRowItem> meta = layout.itemsOf(Kind::meta);
    ASSERT_EQ(meta.size(), 3);
    EXPECT_TRUE(meta[0].isElided());
    EXPECT_TRUE(meta[1].isElided());
    EXPECT_FALSE(meta[2].isElided());
    EXPECT_EQ(meta[2].text, u"Corvane"_s);
    EXPECT_LE(meta[2].rect.right(), layout.card.right() - px(8));
    // A cut text ends at its ellipsis: the dot after it keeps its 7 points
    // from what is drawn, not from the room the text was given.
    const QFontMetrics metaMetrics(CorvaneType::systemFont(12));
    const QList<TaskRowItem> dots = layout.itemsOf(Kind::metaDot);
    // The loop below indexes both lists, so the count is settled first.
    ASSERT_EQ(dots.size(), 2);
    for (qsizetype i = 0; i < dots.size(); ++i) {
        // Measured with the 12 point system font, which has to be the font the delegate uses for
        // this line. If the rectangle kept the width it was granted, it would be wider than the
        // cut text.
        EXPECT_EQ(meta[i].rect.width(), metaMetrics.horizontalAdvance(meta[i].text)) << i;
        EXPECT_EQ(dots[i].rect.left() - meta[i].rect.right() - 1, px(7)) << i;
    }
}

TEST_F(TaskRowTest, TextsAreDrawnVerbatimOnOneLine)
{
    // Markup and entities have to show as typed, while a line break or tab becomes one space so
    // that the row stays on its line. The project is meta text 1 because the default repository
    // comes first.
    const TaskRowLayout layout = layoutOf(makeTask(
        {.id = u"t"_s, .title = u"<b>Bold</b>\n&amp;"_s, .identifier = u"<i>X</i>"_s, .project = u"a\tb"_s}));
    EXPECT_EQ(layout.itemsOf(Kind::title).front().text, u"<b>Bold</b> &amp;"_s);
    EXPECT_EQ(layout.itemsOf(Kind::identifier).front().text, u"<i>X</i>"_s);
    EXPECT_EQ(layout.itemsOf(Kind::meta)[1].text, u"a b"_s);
}

TEST_F(TaskRowTest, RowsAreAtLeast56PointsHighAndHoldTheirTextAtEveryScale)
{
    for (const double scale : {1.0, 1.25, 1.5}) {
        SCOPED_TRACE(scale);
        TaskRowDelegate scaled{CorvaneLayoutMetrics{.scale = scale}};
        // The needs-input mode puts a section row first, so the tasks begin at row 1. One task has
        // an identifier and one has not; both rows share the delegate's single task height.
        fill(model, makeTasks({{.id = u"t"_s, .status = TaskStatus::needsYou, .identifier = u"COR-1"_s},
                               {.id = u"u"_s, .status = TaskStatus::needsYou}}),
             TaskListFilter::needsInput);
        ASSERT_EQ(model.rowKind(0), TaskListModel::RowKind::section);
        const QModelIndex task = model.index(1);
        const int height = scaled.sizeHint(optionFor({}), task).height();
        EXPECT_GE(height, px(56, scale));
        EXPECT_EQ(height, scaled.taskRowHeight());
        // A section row has to be lower than a task row at each scale.
        EXPECT_LT(scaled.sizeHint(optionFor({}), model.index(0)).height(), height);

        // The row starts at y 100 and not at 0, so a layout that forgot the row's own offset would
        // fail. At scale 1.25 the card is inset by 5 pixels at each side and 1 at top and bottom,
        // which leaves 575 - 10 = 565 pixels of width.
        const TaskRowLayout layout = scaled.layout(optionFor(QRect(0, 100, px(460, scale), height)), task);
        // 4 points in from each side, 1 point from the top and bottom.
        EXPECT_EQ(layout.card, QRect(px(4, scale), 100 + px(1, scale), px(460, scale) - 2 * px(4, scale),
                                     height - 2 * px(1, scale)));
        for (const TaskRowItem &item : layout.items) {
            // Text has to stay 7 points clear of the card's top and bottom; the sides are held to
            // the card's edge alone.
            EXPECT_TRUE(layout.card.adjusted(0, px(7, scale), 0, -px(7, scale)).contains(item.rect))
                << item.text.toStdString();
        }
    }
}

TEST_F(TaskRowTest, SectionRowShowsSymbolTitleAndCountAlignedWithTheRows)
{
    const QList<TaskDTO> tasks = makeTasks({{.id = u"n1"_s, .status = TaskStatus::needsYou},
                                            {.id = u"n2"_s, .status = TaskStatus::needsYou},
                                            {.id = u"w1"_s, .status = TaskStatus::working}});
    fill(model, tasks, TaskListFilter::needsInput);
    // One section row and the two tasks that need input; the working task is filtered out.
    ASSERT_EQ(model.rowCount(), 3);
    const int width = 460;
    const QModelIndex header = model.index(0);
    const TaskRowLayout section =
        delegate.layout(optionFor(QRect(0, 0, width, delegate.sectionRowHeight())), header);
    EXPECT_TRUE(section.isSection);
    EXPECT_FALSE(section.highlighted);
    EXPECT_EQ(textsOf(section.itemsOf(Kind::sectionSymbol)), QStringList{u"exclamationmark.circle"_s});
    EXPECT_EQ(textsOf(section.itemsOf(Kind::sectionTitle)), QStringList{u"Needs input"_s});
    EXPECT_EQ(textsOf(section.itemsOf(Kind::sectionCount)), QStringList{u"2"_s});

    // Laid out before the model is filled again below, since model.index(1) would mean something
    // else afterwards.
    const TaskRowLayout row = delegate.layout(optionFor(QRect(0, 0, width, delegate.taskRowHeight())), model.index(1));
    // The symbol starts where the rows' text starts; the count ends where
    // their badges end.
    EXPECT_EQ(section.itemsOf(Kind::sectionSymbol).front().rect.left(), row.itemsOf(Kind::title).front().rect.left());
    EXPECT_EQ(section.itemsOf(Kind::sectionCount).front().rect.right(), row.itemsOf(Kind::badge).front().rect.right());
    EXPECT_EQ(section.itemsOf(Kind::sectionTitle).front().rect.left(),
              section.itemsOf(Kind::sectionSymbol).front().rect.right() + 1 + px(6));

    // The same three tasks under another filter: title, symbol and count all have to come from the
    // new mode, and the count drops from 2 to 1.
    fill(model, tasks, TaskListFilter::working);
    const TaskRowLayout working =
        delegate.layout(optionFor(QRect(0, 0, width, delegate.sectionRowHeight())), model.index(0));
    EXPECT_EQ(textsOf(working.itemsOf(Kind::sectionTitle)), QStringList{u"Working"_s});
    EXPECT_EQ(textsOf(working.itemsOf(Kind::sectionSymbol)), QStringList{u"gearshape.2"_s});
    EXPECT_EQ(textsOf(working.itemsOf(Kind::sectionCount)), QStringList{u"1"_s});
}

// The row drawn on the window colour, as the list shows it.
QImage paintRow(const TaskRowDelegate &delegate, const QModelIndex &index, QStyle::State state, QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is filled first. The window colour is also what
    // the half-transparent accent is blended over in the expectations.
    image.fill(CorvanePalette::color(ColorRole::window, ColorScheme::light));
    QPainter painter(&image);
    delegate.paint(&painter, optionFor(QRect(QPoint(0, 0), size), state), index);
    return image;
}

TEST_F(TaskRowTest, ShownAndMultiSelectedRowsLookExactlyAlike)
{
    fill(model, makeTasks({{.id = u"t1"_s, .identifier = u"COR-1"_s}, {.id = u"t2"_s}}));
    const QSize size(420, delegate.taskRowHeight());
    const QModelIndex index = model.index(0);
    // The two images without a shown task have to be taken before setShownTaskID, because the
    // model keeps that id for the images after it.
    const QImage plain = paintRow(delegate, index, QStyle::State_Enabled, size);
    const QImage bulk = paintRow(delegate, index, QStyle::State_Enabled | QStyle::State_Selected, size);
    model.setShownTaskID(u"t1"_s);
    const QImage shown = paintRow(delegate, index, QStyle::State_Enabled, size);
    const QImage both = paintRow(delegate, index, QStyle::State_Enabled | QStyle::State_Selected, size);

    // Without this check the equalities below would also hold for a delegate that marks no row at
    // all.
    EXPECT_NE(plain, shown);
    EXPECT_EQ(shown, bulk);
    EXPECT_EQ(shown, both);

    // Accent at 0.45 along the border, accent at 0.08 inside; nothing in
    // the outer margin.
    const QColor window = CorvanePalette::color(ColorRole::window, ColorScheme::light);
    QColor border = CorvanePalette::color(ColorRole::accent, ColorScheme::light);
    border.setAlphaF(0.45F);
    QColor inside = CorvanePalette::color(ColorRole::accent, ColorScheme::light);
    inside.setAlphaF(0.08F);
    // Half the height keeps the samples away from the card's corners and its upper and lower
    // border.
    const int middle = size.height() / 2;
    // Samples at x 4, 7 and 2: on the border, inside the card and in the margin. The first two
    // allow for rounding in the blend, the margin has to match exactly.
    EXPECT_TRUE(testing::near(shown.pixelColor(px(4), middle), testing::over(border, window), 6));
    EXPECT_TRUE(testing::near(shown.pixelColor(px(4) + 3, middle), testing::over(inside, window), 3));
    EXPECT_TRUE(testing::near(shown.pixelColor(px(4) - 2, middle), window, 0));
    EXPECT_TRUE(testing::near(plain.pixelColor(px(4), middle), window, 0));
}

TEST_F(TaskRowTest, ElidedTitleShowsItsWholeTextAsTooltip)
{
    const QString title = u"A title much longer than the narrow row has room for, so it is cut short"_s;
    fill(model, {makeTask({.id = u"t"_s, .title = title})});
    QListView view;
    view.setModel(&model);
    view.setItemDelegate(&delegate);
    // Rendered first so that the view has a size and its rows have rectangles; visualRect() below
    // depends on that.
    testing::renderWidget(view, QSize(320, 200));
    const QModelIndex index = model.index(0);
    QStyleOptionViewItem option = optionFor(view.visualRect(index));
    // The same option serves the layout and the help event, so the title's rectangle found here is
    // the one the delegate tests the position against.
    const TaskRowItem shown = delegate.layout(option, index).itemsOf(Kind::title).front();
    ASSERT_TRUE(shown.isElided());

    // The event takes the position twice, in viewport coordinates to find the item and in screen
    // coordinates to place the tooltip.
    QHelpEvent onTitle(QEvent::ToolTip, shown.rect.center(), view.viewport()->mapToGlobal(shown.rect.center()));
    EXPECT_TRUE(delegate.helpEvent(&onTitle, &view, option, index));
    EXPECT_EQ(QToolTip::text(), plainTextToolTip(title));
    // The tooltip is shared by the whole application, so it is taken away before other tests run.
    QToolTip::hideText();
    // A view does not own its delegate; this one belongs to the fixture, so it is detached before
    // the view goes.
    view.setItemDelegate(nullptr);
}

} // namespace
} // namespace corvane
