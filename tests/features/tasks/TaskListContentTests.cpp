/*
 * These tests pin down how a task list is filtered, searched, ordered, grouped, counted and
 * selected, by feeding small lists to free functions and comparing what comes back. Most start
 * from a short TaskShape, which taskOf turns into a full TaskDTO; the list then goes through
 * filteredTasks, whose result is compared by id or handed on to sections or prune. The tables of
 * cases run in a loop, and a failure usually prints the case's name or mode. No state is shared
 * between tests, as each builds its own lists.
 */
#include "features/tasks/TaskListContent.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <numeric>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace corvane;
using namespace Qt::Literals::StringLiterals;

namespace {

using Status = TaskStatus;
using Filter = TaskListFilter;
using Group = TaskListGroup;

// Holds just the fields these tests vary. Designated initializers must follow the order of
// declaration, so moving a field breaks the lists below. Tasks that leave createdAt alone all
// share one timestamp, so the list orders them by id, the greater first: "b" comes before "a".
struct TaskShape {
    QString id;
    Status status = Status::todo;
    QString title = u"Task"_s;
    QString createdAt = u"2025-05-01T09:00:00Z"_s;
    std::optional<QString> repository; // full name
    std::optional<QString> project;
    std::optional<QString> idea;
    ExecutorType executor = ExecutorType::corvane;
};

TaskDTO taskOf(const TaskShape &shape)
{
    TaskDTO task{.id = shape.id, .title = shape.title, .status = shape.status, .createdAt = shape.createdAt};
    task.executor.type = shape.executor;
    // This asks whether a value is present, not whether it has text. A shape with an empty
    // repository still yields a repository whose full name is empty, which the row item cases need
    // to tell apart from no repository at all.
    if (shape.repository)
        task.repository = RepositorySummaryDTO{.id = u"repo-"_s + shape.id, .name = u"app"_s, .fullName = *shape.repository};
    // The shape's project is stored in the DTO's goal field; that is where the search text and the
    // row items find the project name checked below.
    if (shape.project)
        task.goal = ProjectRelationshipSummaryDTO{.id = u"goal-"_s + shape.id, .name = *shape.project};
    if (shape.idea)
        task.idea = TaskRelationshipSummaryDTO{.id = u"idea-"_s + shape.id, .title = *shape.idea};
    return task;
}

QList<TaskDTO> tasksOf(const QList<TaskShape> &shapes)
{
    QList<TaskDTO> tasks;
    for (const TaskShape &shape : shapes)
        tasks.append(taskOf(shape));
    return tasks;
}

// Keeps order and duplicates, so comparing two of these lists checks the sequence as well as the
// members.
QStringList idsOf(const QList<TaskDTO> &tasks)
{
    QStringList ids;
    for (const TaskDTO &task : tasks)
        ids.append(task.id);
    return ids;
}

// One task of every status, each created a minute after the one before, so
// that the list order is the reverse of this one.
QList<TaskDTO> oneTaskPerStatus()
{
    return tasksOf({
        {.id = u"todo"_s, .status = Status::todo, .createdAt = u"2025-05-01T09:01:00Z"_s},
        {.id = u"working"_s, .status = Status::working, .createdAt = u"2025-05-01T09:02:00Z"_s},
        {.id = u"needsYou"_s, .status = Status::needsYou, .createdAt = u"2025-05-01T09:03:00Z"_s},
        {.id = u"ready"_s, .status = Status::readyForReview, .createdAt = u"2025-05-01T09:04:00Z"_s},
        {.id = u"done"_s, .status = Status::done, .createdAt = u"2025-05-01T09:05:00Z"_s},
        {.id = u"failed"_s, .status = Status::failed, .createdAt = u"2025-05-01T09:06:00Z"_s},
        {.id = u"stopped"_s, .status = Status::stopped, .createdAt = u"2025-05-01T09:07:00Z"_s},
        {.id = u"archived"_s, .status = Status::archived, .createdAt = u"2025-05-01T09:08:00Z"_s},
    });
}

TEST(TaskListFilterTest, RawValuesAreTheCaseNamesAndNothingElseReadsBack)
{
    // The round trip covers both directions for each mode in allCases, so a mode missing from
    // either conversion shows up here.
    for (const Filter filter : taskListFilter::allCases)
        EXPECT_EQ(taskListFilter::fromRawValue(taskListFilter::rawValue(filter)), filter);
    // A round trip would pass with any set of distinct spellings, so one exact text is checked as
    // well.
    EXPECT_EQ(taskListFilter::rawValue(Filter::needsInput), u"needsInput"_s);
    // Each of these must be refused: reading is exact, with no change of case, no trimming of the
    // trailing space in "review " and no default mode for an empty text.
    for (const QString &other : {u"needs_you"_s, u"NeedsInput"_s, u"review "_s, u""_s, u"ready_for_review"_s})
        EXPECT_EQ(taskListFilter::fromRawValue(other), std::nullopt) << other.toStdString();
}

TEST(TaskListFilterTest, ChipTextsAndTooltipsFollowTheTitle)
{
    struct Case {
        Filter filter;
        QString title;
        QString compact;
        QString toolTip;
    };
    // In these rows the tooltip is "Show ", the lower-cased full title and " tasks". It uses the
    // full title even where the chip is shortened: needsInput shows "Input" on the chip but "needs
    // input" in the tooltip.
    const QList<Case> cases{
        {Filter::all, u"All"_s, u"All"_s, u"Show all tasks"_s},
        {Filter::todo, u"To do"_s, u"To do"_s, u"Show to do tasks"_s},
        {Filter::review, u"Review"_s, u"Review"_s, u"Show review tasks"_s},
        {Filter::needsInput, u"Needs input"_s, u"Input"_s, u"Show needs input tasks"_s},
        {Filter::archived, u"Archived"_s, u"Archived"_s, u"Show archived tasks"_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(taskListFilter::title(c.filter), c.title);
        EXPECT_EQ(taskListFilter::compactTitle(c.filter), c.compact);
        EXPECT_EQ(taskListFilter::chipToolTip(c.filter), c.toolTip);
    }
}

TEST(TaskListContentTest, EachModeNarrowsTheListToItsStatuses)
{
    struct Case {
        Filter mode;
        QStringList ids; // newest first
    };
    const QList<Case> cases{
        {Filter::all, {u"archived"_s, u"stopped"_s, u"failed"_s, u"done"_s, u"ready"_s, u"needsYou"_s, u"working"_s,
                       u"todo"_s}},
        {Filter::todo, {u"todo"_s}},
        {Filter::working, {u"working"_s, u"todo"_s}},
        {Filter::review, {u"ready"_s}},
        {Filter::needsInput, {u"needsYou"_s}},
        {Filter::failed, {u"stopped"_s, u"failed"_s}},
        {Filter::done, {u"done"_s}},
        {Filter::archived, {u"archived"_s}},
    };
    const QList<TaskDTO> tasks = oneTaskPerStatus();
    for (const Case &c : cases) {
        EXPECT_EQ(idsOf(taskListContent::filteredTasks(tasks, c.mode, QString())), c.ids)
            << taskListFilter::rawValue(c.mode).toStdString();
    }
}

TEST(TaskListContentTest, SearchMatchesTheJoinedLowerCasedFields)
{
    const QList<TaskDTO> tasks = tasksOf({
        {.id = u"login"_s, .title = u"Fix Login Button"_s, .repository = u"acme/web-app"_s},
        {.id = u"billing"_s, .title = u"Billing export"_s, .repository = u"acme/api"_s, .project = u"Q3 Revenue"_s},
        {.id = u"idea"_s, .title = u"Dark mode"_s, .idea = u"Night Theme"_s},
        {.id = u"accent"_s, .title = u"Résumé upload"_s},
        {.id = u"bare"_s, .title = u"Bare"_s, .project = u"Ops"_s},
    });
    struct Case {
        std::string name;
        QString searchText;
        QStringList ids; // in any order
    };
    // The query is trimmed at both ends and lower-cased, but white space inside it is kept as
    // typed. The login task's text begins "fix login button acme/web-app", so "button acme/w" is
    // found across the join while the same words with two spaces are not. A query of white space
    // alone trims to nothing and hides no task.
    const QList<Case> cases{
        {"empty", u""_s, {u"login"_s, u"billing"_s, u"idea"_s, u"accent"_s, u"bare"_s}},
        {"spaces, tabs and newlines only", u"  \n\t \r\n "_s, {u"login"_s, u"billing"_s, u"idea"_s, u"accent"_s, u"bare"_s}},
        {"capitals against a mixed-case title", u"FIX LOGIN"_s, {u"login"_s}},
        {"surrounding white space trimmed", u"\n  login \t"_s, {u"login"_s}},
        {"the repository's full name", u"acme/"_s, {u"login"_s, u"billing"_s}},
        {"the project's name", u"q3 rev"_s, {u"billing"_s}},
        {"the idea's title", u"night"_s, {u"idea"_s}},
        {"the last title word, one space, the repository's start", u"button acme/w"_s, {u"login"_s}},
        {"the same with two spaces", u"button  acme/w"_s, {}},
        // An absent repository is an empty field between two separators.
        {"across an absent repository", u"bare  ops"_s, {u"bare"_s}},
        {"no diacritic folding", u"resume"_s, {}},
        {"diacritics as typed", u"RÉSUMÉ"_s, {u"accent"_s}},
        {"nothing matches", u"zebra"_s, {}},
    };
    for (const Case &c : cases) {
        const QList<TaskDTO> visible = taskListContent::filteredTasks(tasks, Filter::all, c.searchText);
        QStringList sortedIDs = idsOf(visible);
        QStringList wanted = c.ids;
        // Both sides are sorted because this test is about which tasks match. The tasks share a
        // timestamp, so their list order would merely reflect their ids.
        std::sort(sortedIDs.begin(), sortedIDs.end());
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(sortedIDs, wanted) << c.name;
    }
}

TEST(TaskListContentTest, SearchTextJoinsTheFieldsWithOneSpaceEachAbsentOneEmpty)
{
    EXPECT_EQ(taskListContent::searchText(taskOf({.id = u"a"_s,
                                                   .title = u"Fix Login"_s,
                                                   .repository = u"Acme/App"_s,
                                                   .project = u"Q3"_s,
                                                   .idea = u"Big Idea"_s})),
              u"fix login acme/app q3 big idea"_s);
    // Absent fields keep their separators: "only title", a space, no repository, a space, no
    // project, a space, "idea". That makes three spaces in a row.
    EXPECT_EQ(taskListContent::searchText(taskOf({.id = u"b"_s, .title = u"Only Title"_s, .idea = u"Idea"_s})),
              u"only title   idea"_s);
}

// The search text is lowered four ASCII characters at a time; whatever the
// characters, it must equal what QString::toLower makes of the joined text.
TEST(TaskListContentTest, SearchTextIsLowerCasedAsQStringDoesIt)
{
    // The lengths matter as much as the letters. One and three characters never fill a block of
    // four, nine leave one over and twenty-six leave two. Other texts put a character beyond ASCII
    // next to capitals, so a block can hold both kinds, and U+007F with U+0080 sits right on the
    // boundary of ASCII.
    const QList<QString> texts{
        u"@AZ[`az{"_s, // the neighbours of both letter ranges
        u"ABCDEFGHIJKLMNOPQRSTUVWXYZ"_s,
        u"X"_s,
        u"XYZ"_s,
        u"ABCDEFGHI"_s,
        u"\u007F\u0080ABCD"_s,
        u"ABCDÉCOLE"_s,
        u"ÀÉÎÕÜ ×ÞßÿĀ"_s,
        u"STRASSE Straße"_s,
        u"İSTANBUL"_s,      // lowered to two characters
        u"ΣΑΣ ΟΔΟΣ"_s,
        u"Ǆ ǅ ǈ"_s,
        u"ABC\U00010400DEF"_s, // a letter outside the basic plane
        u""_s,
    };
    for (const QString &text : texts) {
        // The second text has zero, four or five characters, which shifts where the project field
        // starts in the joined text. With "X" as the title, the project begins at index 3, 7 or 8,
        // so the same letters are met at different alignments.
        for (const QString &other : {u""_s, u"ABCD"_s, u"Ñandú"_s}) {
            const TaskDTO task = taskOf({.id = u"a"_s, .title = text, .repository = other, .project = text, .idea = other});
            // The expected value lowers the whole joined text in one call, so the result must
            // agree even where lower-casing changes the length of a field.
            EXPECT_EQ(taskListContent::searchText(task),
                      (text + u' ' + other + u' ' + text + u' ' + other).toLower())
                << text.toStdString();
        }
    }
}

TEST(TaskListContentTest, SearchAppliesWithinTheMode)
{
    const QList<TaskDTO> tasks = tasksOf({
        {.id = u"a"_s, .status = Status::working, .title = u"Sync drafts"_s},
        {.id = u"b"_s, .status = Status::done, .title = u"Sync avatars"_s},
        {.id = u"c"_s, .status = Status::todo, .title = u"Offline cache"_s},
    });
    // Each of the other two tasks passes just one of the two tests: "b" matches the text but is
    // done, and "c" belongs to the working mode as a to-do task but lacks the word.
    EXPECT_EQ(idsOf(taskListContent::filteredTasks(tasks, Filter::working, u"sync"_s)), QStringList{u"a"_s});
}

// The order of the list: instants newest first, then the greater text, then
// the greater id; timestamps that do not parse after all that do.
TEST(TaskListContentTest, SortsByInstantNewestFirst)
{
    struct Case {
        std::string name;
        TaskShape first;
        TaskShape second;
    };
    // Worked out in UTC, 11:00+02:00 is 09:00 and so older than 10:00Z despite its greater text,
    // while 08:00-03:00 is 11:00 and so newer. At one instant the texts decide: "12:00" beats
    // "10:00", "Z" beats ".", and a text beats its own prefix. The year 9999 ranks with the texts
    // that do not parse; read as a date it would come first. Where time or text should decide, the
    // expected first task has the smaller id, so a comparison by id alone would fail.
    const QList<Case> cases{
        {"a fraction of a second later",
         {.id = u"a"_s, .createdAt = u"2025-05-01T10:00:00.5Z"_s},
         {.id = u"b"_s, .createdAt = u"2025-05-01T10:00:00Z"_s}},
        {"an offset that puts a greater text earlier",
         {.id = u"a"_s, .createdAt = u"2025-05-01T10:00:00Z"_s},
         {.id = u"b"_s, .createdAt = u"2025-05-01T11:00:00+02:00"_s}},
        {"a negative offset that puts a smaller text later",
         {.id = u"a"_s, .createdAt = u"2025-05-01T08:00:00-03:00"_s},
         {.id = u"b"_s, .createdAt = u"2025-05-01T10:00:00Z"_s}},
        {"a day apart",
         {.id = u"a"_s, .createdAt = u"2025-05-02T00:00:00Z"_s},
         {.id = u"b"_s, .createdAt = u"2025-05-01T23:59:59.999Z"_s}},
        {"one instant, zone written two ways: the greater text",
         {.id = u"a"_s, .createdAt = u"2025-05-01T12:00:00+02:00"_s},
         {.id = u"b"_s, .createdAt = u"2025-05-01T10:00:00Z"_s}},
        {"one instant, with and without a fraction: the greater text",
         {.id = u"a"_s, .createdAt = u"2025-05-01T10:00:00Z"_s},
         {.id = u"b"_s, .createdAt = u"2025-05-01T10:00:00.000Z"_s}},
        {"one instant, with and without a zone: the greater text",
         {.id = u"a"_s, .createdAt = u"2025-05-01T10:00:00Z"_s},
         {.id = u"b"_s, .createdAt = u"2025-05-01T10:00:00"_s}},
        {"the same text: the greater id",
         {.id = u"t-10"_s, .createdAt = u"2025-05-01T10:00:00Z"_s},
         {.id = u"t-09"_s, .createdAt = u"2025-05-01T10:00:00Z"_s}},
        {"a timestamp that parses before one that does not",
         {.id = u"a"_s, .createdAt = u"2025-05-01T10:00:00Z"_s},
         {.id = u"b"_s, .createdAt = u"yesterday"_s}},
        {"a timestamp that parses before an empty one",
         {.id = u"a"_s, .createdAt = u"1999-01-01T00:00:00Z"_s},
         {.id = u"z"_s, .createdAt = u""_s}},
        {"a timestamp that parses before one out of range",
         {.id = u"a"_s, .createdAt = u"2025-05-01T10:00:00Z"_s},
         {.id = u"b"_s, .createdAt = u"9999-01-01T00:00:00Z"_s}},
        {"two that do not parse: the greater text",
         {.id = u"a"_s, .createdAt = u"soon"_s},
         {.id = u"b"_s, .createdAt = u"later"_s}},
        {"two equal texts that do not parse: the greater id",
         {.id = u"b"_s, .createdAt = u"never"_s},
         {.id = u"a"_s, .createdAt = u"never"_s}},
    };
    // Each pair is given in both orders. A sort that wrongly took the two for equal could leave
    // them as they came and pass one way round, but not both.
    for (const Case &c : cases) {
        const QStringList expected{c.first.id, c.second.id};
        EXPECT_EQ(idsOf(taskListContent::filteredTasks(tasksOf({c.first, c.second}), Filter::all, QString())), expected)
            << c.name;
        EXPECT_EQ(idsOf(taskListContent::filteredTasks(tasksOf({c.second, c.first}), Filter::all, QString())), expected)
            << c.name << ", given the other way round";
    }
}

// A consistent order gives one result whatever order the list came in.
TEST(TaskListContentTest, SortGivesOneOrderForEveryArrangementOfTheList)
{
    QList<TaskShape> shapes{
        {.id = u"late"_s, .createdAt = u"2025-05-01T10:00:00.25Z"_s},
        {.id = u"zoned"_s, .createdAt = u"2025-05-01T12:00:00+02:00"_s},
        {.id = u"utc"_s, .createdAt = u"2025-05-01T10:00:00Z"_s},
        {.id = u"early"_s, .createdAt = u"2025-05-01T09:59:59Z"_s},
        {.id = u"word"_s, .createdAt = u"unknown"_s},
        {.id = u"empty"_s, .createdAt = u""_s},
    };
    // "zoned" and "utc" are the same instant, 10:00 UTC, and the greater text "12:00" goes first.
    // The last two do not parse, so they come after every dated task, "unknown" before the empty
    // text because it is the greater.
    const QStringList expected{u"late"_s, u"zoned"_s, u"utc"_s, u"early"_s, u"word"_s, u"empty"_s};
    std::vector<int> order(size_t(shapes.size()));
    // The indices must start in ascending order. std::next_permutation stops after the last
    // arrangement in lexicographic order, so any other start would skip the arrangements before
    // it.
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    int arrangements = 0;
    do {
        QList<TaskShape> arranged;
        for (const int i : order)
            arranged.append(shapes[i]);
        const QStringList ids = idsOf(taskListContent::filteredTasks(tasksOf(arranged), Filter::all, QString()));
        // An assertion that ends the test is used here, so a broken order is reported once with
        // its arrangement number and not up to 720 times.
        ASSERT_EQ(ids, expected) << "arrangement " << arrangements;
        ++arrangements;
    } while (std::next_permutation(order.begin(), order.end()));
    // Six tasks have 6! = 720 arrangements, which proves the loop went through them all. A seventh
    // shape would need 5040 here.
    EXPECT_EQ(arrangements, 720);
}

TEST(TaskListContentTest, ModesShowTheirSectionsInOrder)
{
    struct Case {
        Filter mode;
        QList<Group> groups;
    };
    // An empty list of groups means the mode is not divided into sections. It does not mean that
    // the mode has no tasks.
    const QList<Case> cases{
        {Filter::all, {}},
        {Filter::archived, {}},
        // To-do tasks belong to the Working group, the only one that can
        // hold a row in this mode.
        {Filter::todo, {Group::working}},
        {Filter::working, {Group::working}},
        {Filter::review, {Group::readyForReview}},
        {Filter::needsInput, {Group::needsInput}},
        {Filter::failed, {Group::failed}},
        {Filter::done, {Group::done}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(taskListFilter::sectionGroups(c.mode), c.groups) << taskListFilter::rawValue(c.mode).toStdString();
}

TEST(TaskListContentTest, EveryGroupOfAModeCanHoldARow)
{
    for (const Filter mode : taskListFilter::allCases) {
        for (const Group group : taskListFilter::sectionGroups(mode)) {
            const QList<Status> statuses = allCases<Status>();
            const bool holdsOne = std::any_of(statuses.begin(), statuses.end(), [&](Status status) {
                return taskListFilter::matches(mode, status) && taskListGroup::contains(group, status);
            });
            EXPECT_TRUE(holdsOne) << taskListFilter::rawValue(mode).toStdString() << " shows "
                                  << taskListGroup::title(group).toStdString();
        }
    }
}

TEST(TaskListContentTest, SectionsHoldTheirTasksInListOrderAndEmptyOnesAreLeftOut)
{
    struct Case {
        Filter mode;
        QList<Group> groups;
        QList<QStringList> ids;
    };
    // The last two rows expect no sections although their filtered lists hold eight tasks and one
    // task. A caller must therefore take the rows of these modes from the filtered list, as an
    // empty result of sections does not mean an empty list.
    const QList<Case> cases{
        {Filter::working, {Group::working}, {{u"working"_s, u"todo"_s}}},
        {Filter::todo, {Group::working}, {{u"todo"_s}}},
        {Filter::failed, {Group::failed}, {{u"stopped"_s, u"failed"_s}}},
        {Filter::all, {}, {}},
        {Filter::archived, {}, {}},
    };
    const QList<TaskDTO> tasks = oneTaskPerStatus();
    for (const Case &c : cases) {
        // The mode is passed twice, once to choose the tasks and once to choose the groups. The
        // two must agree, since sections only distributes the tasks it is given.
        const QList<taskListContent::TaskListSection> sections =
            taskListContent::sections(taskListContent::filteredTasks(tasks, c.mode, QString()), c.mode);
        QList<Group> groups;
        QList<QStringList> ids;
        for (const taskListContent::TaskListSection &section : sections) {
            groups.append(section.group);
            ids.append(idsOf(section.tasks));
        }
        EXPECT_EQ(groups, c.groups) << taskListFilter::rawValue(c.mode).toStdString();
        EXPECT_EQ(ids, c.ids) << taskListFilter::rawValue(c.mode).toStdString();
    }

    // The review mode has one group and no task for it here. The group is left out altogether, not
    // returned as a section with an empty task list.
    const QList<TaskDTO> noneReady = tasksOf({{.id = u"w"_s, .status = Status::working}});
    EXPECT_TRUE(taskListContent::sections(taskListContent::filteredTasks(noneReady, Filter::review, QString()),
                                          Filter::review)
                    .isEmpty());
}

TEST(TaskListContentTest, SectionsFollowTheSearch)
{
    const QList<TaskDTO> tasks = tasksOf({
        {.id = u"a"_s, .status = Status::working, .title = u"Sync drafts"_s},
        {.id = u"b"_s, .status = Status::todo, .title = u"Sync avatars"_s},
        {.id = u"c"_s, .status = Status::todo, .title = u"Offline cache"_s},
    });
    const QList<taskListContent::TaskListSection> sections =
        taskListContent::sections(taskListContent::filteredTasks(tasks, Filter::working, u"sync"_s), Filter::working);
    // The test must stop here on a wrong size, because the next line reads the first section.
    ASSERT_EQ(sections.size(), 1);
    // Both tasks fall into the Working group, one as working and one as to-do. They share a
    // timestamp, so the greater id "b" leads; the status plays no part in the order within a
    // section.
    EXPECT_EQ(idsOf(sections[0].tasks), (QStringList{u"b"_s, u"a"_s}));
}

TEST(TaskListContentTest, CountsEveryModeOverTheLoadedList)
{
    QList<TaskDTO> tasks = oneTaskPerStatus();
    tasks += tasksOf({{.id = u"todo-2"_s, .status = Status::todo}, {.id = u"stopped-2"_s, .status = Status::stopped}});
    // The eight tasks of oneTaskPerStatus and two more make ten. Working counts one working and
    // two to-do tasks, and failed counts one failed and two stopped. Since to-do tasks count under
    // two modes, the counts other than all add up to 12 and not to 10.
    const QHash<Filter, int> expected{
        {Filter::all, 10},    {Filter::todo, 2},   {Filter::working, 3}, {Filter::review, 1},
        {Filter::needsInput, 1}, {Filter::failed, 3}, {Filter::done, 1},    {Filter::archived, 1},
    };
    const QHash<Filter, int> counts = taskListContent::filterCounts(tasks);
    EXPECT_EQ(counts, expected);
    // Each count is the size of its mode's list before any search.
    for (const Filter mode : taskListFilter::allCases)
        EXPECT_EQ(counts.value(mode, -1), taskListContent::filteredTasks(tasks, mode, QString()).size());

    const QHash<Filter, int> none = taskListContent::filterCounts({});
    // An empty list still gives an entry for each of the eight modes. The default of -1 in the
    // lookups below keeps a missing entry from passing for a count of zero.
    EXPECT_EQ(none.size(), 8);
    for (const Filter mode : taskListFilter::allCases)
        EXPECT_EQ(none.value(mode, -1), 0);
}

TEST(TaskListContentTest, ContentStateIsTheFirstThatApplies)
{
    using State = TaskListContentState;
    using Load = CollectionLoadState;
    struct Case {
        Load load;
        int loaded;
        int filtered;
        State state;
    };
    // The idle rows give loading even with tasks at hand. In the other load states, loaded tasks
    // come first: some shown gives list and none shown gives noResults, also while loading again
    // or after a failure. Only with nothing loaded does the load state choose between loading,
    // error and empty. So a failed reload with three tasks keeps the list on screen, and the error
    // view is for a failure with nothing to show.
    const QList<Case> cases{
        {Load::idle, 0, 0, State::loading},
        {Load::idle, 3, 3, State::loading},
        {Load::loading, 0, 0, State::loading},
        {Load::loading, 3, 2, State::list},
        {Load::loading, 3, 0, State::noResults},
        {Load::failed, 0, 0, State::error},
        {Load::failed, 3, 3, State::list},
        {Load::failed, 3, 0, State::noResults},
        {Load::loaded, 0, 0, State::empty},
        {Load::loaded, 3, 0, State::noResults},
        {Load::loaded, 3, 1, State::list},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(taskListContent::contentState(c.load, c.loaded, c.filtered), c.state)
            << "load state " << int(c.load) << ", " << c.loaded << " loaded, " << c.filtered << " shown";
    }
}

TEST(TaskListContentTest, ErrorViewFallsBackToItsOwnSentenceOnlyWithoutAMessage)
{
    // The fallback sentence stands in for an absent message; a message that is present is passed
    // through unchanged.
    EXPECT_EQ(taskListContent::errorViewMessage(std::nullopt), u"Tasks could not be loaded."_s);
    EXPECT_EQ(taskListContent::errorViewMessage(u"You are offline."_s), u"You are offline."_s);
}

TEST(TaskListContentTest, RowMetaItemsNameRepositoryProjectAndAssignee)
{
    struct Case {
        std::string name;
        TaskShape shape;
        bool showRepository;
        std::optional<QString> currentUserID;
        QStringList items;
    };
    // The items come in a fixed order: repository, project, assignee. Empty names are not treated
    // alike: a project with an empty name is dropped, while a repository with an empty full name
    // keeps its place as an empty item. The assignee item is there in each row, even for an
    // unassigned task.
    const QList<Case> cases{
        {"repository, project and the agent",
         {.id = u"a"_s, .repository = u"acme/app"_s, .project = u"Launch"_s},
         true,
         std::nullopt,
         {u"acme/app"_s, u"Launch"_s, u"Corvane"_s}},
        {"repository hidden though present",
         {.id = u"a"_s, .repository = u"acme/app"_s, .project = u"Launch"_s},
         false,
         std::nullopt,
         {u"Launch"_s, u"Corvane"_s}},
        {"no repository, no project", {.id = u"a"_s}, true, std::nullopt, {u"Corvane"_s}},
        {"a project with an empty name",
         {.id = u"a"_s, .repository = u"acme/app"_s, .project = u""_s},
         true,
         std::nullopt,
         {u"acme/app"_s, u"Corvane"_s}},
        {"a repository with an empty full name",
         {.id = u"a"_s, .repository = u""_s},
         true,
         std::nullopt,
         {u""_s, u"Corvane"_s}},
        {"unassigned", {.id = u"a"_s, .executor = ExecutorType::unassigned}, true, std::nullopt, {u"Unassigned"_s}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(taskListContent::rowMetaItems(taskOf(c.shape), c.showRepository, c.currentUserID), c.items) << c.name;

    TaskDTO mine = taskOf({.id = u"m"_s});
    // The executor is replaced as a whole because a TaskShape carries only its type, while a human
    // assignee also needs a user id and a display name.
    mine.executor = TaskExecutorDTO{.type = ExecutorType::human, .userId = u"user-7"_s, .displayName = u"Ada"_s};
    // User ids are compared without regard to case, so "USER-7" is the assignee "user-7" and the
    // row says "You". Any other id, as on the next line, gives the display name.
    EXPECT_EQ(taskListContent::rowMetaItems(mine, true, u"USER-7"_s), QStringList{u"You"_s});
    EXPECT_EQ(taskListContent::rowMetaItems(mine, true, u"user-8"_s), QStringList{u"Ada"_s});
}

TEST(TaskListSelectionTest, PruneKeepsOnlyVisibleIDs)
{
    struct Case {
        std::string name;
        std::optional<QString> selection;
        QSet<QString> selected;
        QStringList visible;
        taskListSelection::PrunedSelection pruned;
    };
    // The shown task and the set of selected ids are pruned separately. When "a" is hidden and "b"
    // stays visible, the shown task becomes empty and "b" remains selected; it does not move up to
    // become the shown task.
    const QList<Case> cases{
        {"everything hidden", u"a"_s, {u"a"_s, u"b"_s}, {u"c"_s}, {std::nullopt, {}}},
        {"some hidden, not the shown task",
         u"a"_s,
         {u"a"_s, u"b"_s, u"c"_s},
         {u"a"_s, u"c"_s},
         {u"a"_s, {u"a"_s, u"c"_s}}},
        {"the shown task hidden, others kept", u"a"_s, {u"a"_s, u"b"_s}, {u"b"_s}, {std::nullopt, {u"b"_s}}},
        {"nothing hidden", u"a"_s, {u"a"_s, u"b"_s}, {u"a"_s, u"b"_s, u"c"_s}, {u"a"_s, {u"a"_s, u"b"_s}}},
        {"nothing selected", std::nullopt, {}, {u"a"_s}, {std::nullopt, {}}},
        {"an empty list", u"a"_s, {u"a"_s}, {}, {std::nullopt, {}}},
    };
    for (const Case &c : cases) {
        QList<TaskShape> shapes;
        for (const QString &id : c.visible)
            shapes.append({.id = id});
        const QList<TaskDTO> visible = tasksOf(shapes);
        EXPECT_EQ(taskListSelection::prune(c.selection, c.selected, visible), c.pruned) << c.name;
        // The same with the visible tasks picked out of a longer list.
        QList<TaskDTO> loaded = visible;
        loaded.append(taskOf({.id = u"hidden"_s}));
        // This overload takes the visible tasks as positions in the loaded list. The positions run
        // from 0 to one less than the visible count, which leaves out the extra task at the end.
        // With an empty visible list there are no positions, though the loaded list still holds
        // one task.
        QList<qsizetype> positions(visible.size());
        std::iota(positions.begin(), positions.end(), qsizetype(0));
        EXPECT_EQ(taskListSelection::prune(c.selection, c.selected, loaded, positions), c.pruned) << c.name;
    }
}

TEST(TaskListSelectionTest, IDsDroppedByASearchDoNotReturnWhenItIsCleared)
{
    const QList<TaskDTO> tasks = tasksOf({
        {.id = u"a"_s, .title = u"Sync drafts"_s},
        {.id = u"b"_s, .title = u"Offline cache"_s},
        {.id = u"c"_s, .title = u"Sync avatars"_s},
    });
    // The search shows "a" and "c", so "b" leaves both the shown task and the selected set.
    const auto searched = taskListSelection::prune(u"b"_s, {u"a"_s, u"b"_s, u"c"_s},
                                                   taskListContent::filteredTasks(tasks, Filter::all, u"sync"_s));
    EXPECT_EQ(searched, (taskListSelection::PrunedSelection{std::nullopt, {u"a"_s, u"c"_s}}));
    // The second call starts from the pruned result and not from the first selection. Pruning only
    // takes ids away, so "b" stays out although the full list shows it again.
    const auto cleared = taskListSelection::prune(searched.selection, searched.selectedTaskIDs,
                                                  taskListContent::filteredTasks(tasks, Filter::all, QString()));
    EXPECT_EQ(cleared, searched);
}

TEST(TaskListSelectionTest, ShipsTogetherOnlyTwoOrMoreLoadedReadyTasks)
{
    const QList<TaskDTO> tasks = tasksOf({
        {.id = u"r1"_s, .status = Status::readyForReview, .repository = u"acme/app"_s},
        {.id = u"r2"_s, .status = Status::readyForReview, .repository = u"acme/app"_s},
        {.id = u"r3"_s, .status = Status::readyForReview, .repository = u"acme/api"_s},
        {.id = u"w"_s, .status = Status::working, .repository = u"acme/app"_s},
        {.id = u"d"_s, .status = Status::done, .repository = u"acme/app"_s},
    });
    struct Case {
        std::string name;
        QSet<QString> selected;
        bool can;
    };
    // Shipping together needs at least two selected ids, each naming a loaded task that is ready
    // for review. One id that fails this blocks the whole selection instead of being ignored, so
    // adding "w" to two ready tasks turns the answer to false. The repositories need not be the
    // same.
    const QList<Case> cases{
        {"two ready tasks", {u"r1"_s, u"r2"_s}, true},
        {"two ready tasks of different repositories", {u"r1"_s, u"r3"_s}, true},
        {"two ready tasks and a working one", {u"r1"_s, u"r2"_s, u"w"_s}, false},
        {"a ready task and a done one", {u"r2"_s, u"d"_s}, false},
        {"an id without a loaded task", {u"r2"_s, u"gone"_s}, false},
        {"one ready task", {u"r1"_s}, false},
        {"nothing", {}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(taskListSelection::canShipTogether(tasks, c.selected), c.can) << c.name;
}

// Each selected id must name a ready task: a task the list holds twice
// counts once, or it would stand in for another selected id.
TEST(TaskListSelectionTest, ATaskListedTwiceCountsOnceForShippingTogether)
{
    const QList<TaskDTO> tasks = tasksOf({
        {.id = u"r1"_s, .status = Status::readyForReview},
        {.id = u"r2"_s, .status = Status::readyForReview},
        {.id = u"w"_s, .status = Status::working},
        {.id = u"r1"_s, .status = Status::readyForReview},
    });
    struct Case {
        std::string name;
        QSet<QString> selected;
        bool can;
    };
    // In the second row two list entries match the selection and two ids are selected, so
    // comparing those counts would give true although "gone" names no task. Counted by distinct id
    // there is one match for two ids, and the answer is false.
    const QList<Case> cases{
        {"both ready tasks", {u"r1"_s, u"r2"_s}, true},
        {"the twice-listed task and an id without a task", {u"r1"_s, u"gone"_s}, false},
        {"both ready tasks and a working one", {u"r1"_s, u"r2"_s, u"w"_s}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(taskListSelection::canShipTogether(tasks, c.selected), c.can) << c.name;
}

TEST(TaskListSelectionTest, ShippableTasksAreTheSelectedReadyOnesInListOrder)
{
    const QList<TaskDTO> tasks = tasksOf({
        {.id = u"r3"_s, .status = Status::readyForReview},
        {.id = u"w"_s, .status = Status::working},
        {.id = u"r1"_s, .status = Status::readyForReview},
        {.id = u"r2"_s, .status = Status::readyForReview},
    });
    // Unlike canShipTogether, this passes over what cannot ship: "w" is not ready and "gone" is
    // not in the list. The order must come from the list, as a QSet has none of its own; "r3"
    // before "r1" shows that the ids are not sorted either.
    EXPECT_EQ(idsOf(taskListSelection::shippableTasks(tasks, {u"r1"_s, u"r3"_s, u"w"_s, u"gone"_s})),
              (QStringList{u"r3"_s, u"r1"_s}));
}

TEST(TaskListReloadKeyTest, NamesRepositoryArchiveAndOwnership)
{
    struct Case {
        std::optional<QString> repositoryId;
        bool archived;
        TaskOwnershipFilter ownership;
        QString key;
    };
    // The key has three parts joined by hyphens: the repository id or "all-repositories", then
    // "active" or "archived", then the text of the ownership filter. Changing any one of them
    // changes the key in these rows. The parts can contain hyphens themselves, as "repo-9" does,
    // so the key cannot be split back at the hyphens.
    const QList<Case> cases{
        {std::nullopt, false, TaskOwnershipFilter::all, u"all-repositories-active-all"_s},
        {u"repo-9"_s, true, TaskOwnershipFilter::assignedToMe, u"repo-9-archived-assigned_to_me"_s},
        {std::nullopt, true, TaskOwnershipFilter::createdByMe, u"all-repositories-archived-created_by_me"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(taskListReloadKey(c.repositoryId, c.archived, c.ownership), c.key);
}

} // namespace
