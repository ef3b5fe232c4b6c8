/*
 * Checks the functions that turn a project's detail into what its overview shows: ordered tasks,
 * status counts and groups, labels, the recent activity feed and the target date. The tests build
 * details in memory and call the functions directly, with no service or model involved. In the
 * table-driven tests, records get their position in the table as their id, so an expected list of
 * ids reads as an order of positions. Locale, time zone and current user are passed in where they
 * matter, which keeps the results independent of the machine.
 */
#include "GoalsTestSupport.h"

#include "features/projects/GoalOverviewSummaries.h"

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

using namespace GoalOverviewSummaries;

// Each status becomes one task whose id is its index, so {done, working} gives task "0" done and
// task "1" working.
GoalDetailDTO projectWithTasks(const QList<TaskStatus> &statuses)
{
    QList<GoalTaskSummaryDTO> tasks;
    for (qsizetype i = 0; i < statuses.size(); ++i)
        tasks.append(goalTask(QString::number(i), statuses[i]));
    return goalDetail(goalRow(u"goal-1"_s), {}, tasks);
}

// Lets the tables hold plain literals and still be compared with a QStringList, which prints
// readably when a check fails.
QStringList strings(const QList<const char *> &texts)
{
    QStringList list;
    for (const char *text : texts)
        list.append(QString::fromUtf8(text));
    return list;
}

QStringList idsOf(const QList<GoalTaskSummaryDTO> &tasks)
{
    QStringList ids;
    for (const GoalTaskSummaryDTO &task : tasks)
        ids.append(task.id);
    return ids;
}

// The order is needs you, working, ready for review, failed, done, to do, stopped; archived tasks
// are left out. Only the first five statuses are counted, and a status without tasks gets no entry
// instead of a zero.
TEST(GoalSummariesTest, OrdersCurrentWorkByUrgencyAndCountsTheFiveCountedStatuses)
{
    using S = TaskStatus;
    struct Case {
        const char *name;
        QList<TaskStatus> statuses; // task i has id "i"
        QList<const char *> currentWork;
        QList<StatusCount> counts;
    };
    // In the fourth case tasks 1 and 3 need the user, 2 is working and 0 is done, which gives 1,
    // 3, 2, 0: equal statuses keep their list order. The last case lists the statuses from least
    // to most urgent, so the ids come out reversed, without the archived task 0.
    const QList<Case> cases = {
        {"no tasks", {}, {}, {}},
        {"only archived", {S::archived, S::archived}, {}, {}},
        {"to do and stopped are listed but not counted", {S::stopped, S::todo, S::todo}, {"1", "2", "0"}, {}},
        {"urgent first, list order within a status",
         {S::done, S::needsYou, S::working, S::needsYou},
         {"1", "3", "2", "0"},
         {{S::needsYou, 2}, {S::working, 1}, {S::done, 1}}},
        {"every status",
         {S::archived, S::stopped, S::todo, S::done, S::failed, S::readyForReview, S::working, S::needsYou},
         {"7", "6", "5", "4", "3", "2", "1"},
         {{S::needsYou, 1}, {S::working, 1}, {S::readyForReview, 1}, {S::failed, 1}, {S::done, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const GoalDetailDTO goal = projectWithTasks(c.statuses);
        EXPECT_EQ(idsOf(currentWorkTasks(goal)), strings(c.currentWork));
        EXPECT_EQ(statusCounts(goal), c.counts);

        // The tasks tab's groups are the same order, one group per status.
        QStringList grouped;
        // Catches a status that is split over two groups, which the joined ids alone would not
        // show if the groups were neighbours.
        QList<TaskStatus> seen;
        for (const TaskStatusGroup &group : taskStatusGroups(goal)) {
            EXPECT_FALSE(group.tasks.isEmpty());
            EXPECT_FALSE(seen.contains(group.status));
            seen.append(group.status);
            grouped += idsOf(group.tasks);
        }
        // Joining the groups must give the current work list again, so a change to the order or to
        // the statuses left out has to reach both functions.
        EXPECT_EQ(grouped, strings(c.currentWork));
    }
}

TEST(GoalSummariesTest, NamesRepositoriesAndLabelsStatuses)
{
    GoalDetailDTO goal = goalDetail(u"goal-1"_s);
    // Full names are joined in list order; with no repositories the text is empty and has no stray
    // separator.
    goal.repositories = {repositorySummary(u"app"_s), repositorySummary(u"web"_s)};
    EXPECT_EQ(repositoryNamesText(goal), u"acme/app, acme/web"_s);
    goal.repositories = {};
    EXPECT_EQ(repositoryNamesText(goal), QString());

    // A status has two wordings, a short one beside a count and a longer one on a task's row, so
    // the two functions are not interchangeable.
    EXPECT_EQ(countLabel(TaskStatus::readyForReview), u"Review"_s);
    EXPECT_EQ(rowLabel(TaskStatus::readyForReview), u"Ready for review"_s);
    EXPECT_EQ(countLabel(TaskStatus::needsYou), u"Needs input"_s);
    EXPECT_EQ(colour(TaskStatus::needsYou), StatusColour::orange);
    EXPECT_EQ(colour(TaskStatus::stopped), StatusColour::secondary);
    const QList<TaskStatusGroup> groups = taskStatusGroups(projectWithTasks({TaskStatus::needsYou}));
    // An ASSERT, because first() on an empty list is not allowed.
    ASSERT_EQ(groups.size(), 1);
    // The group's id is the underscored text of the status and not its label.
    EXPECT_EQ(groups.first().id(), u"needs_you"_s);
}

// Dates that parse are compared as instants, others as text, and entries without a date come last.
// Ties go to tasks before ideas and then to list order, and the feed stops at three entries.
TEST(GoalSummariesTest, FeedsTheThreeLatestEntriesComparingInstantsWhereTheyParse)
{
    struct Entry {
        const char *kind; // "task" or "idea"
        const char *date; // empty: none
    };
    struct Case {
        const char *name;
        QList<Entry> entries; // entry i has id "i"
        QList<const char *> expected;
    };
    // In the first case 10:00+02:00 is 08:00 UTC, so it comes after 09:00Z although its text is
    // greater. In the last case 01:00+02:00 on December 1 is 23:00 UTC on November 30; as text,
    // "2026-11-30T23" sorts after "2026-11-30 evening" because T is greater than a space, so the
    // idea counts as the later of the two.
    const QList<Case> cases = {
        {"an offset east of UTC is earlier than its text suggests",
         {{"task", "2026-12-01T10:00:00+02:00"}, {"task", "2026-12-01T09:00:00Z"}},
         {"task-1", "task-0"}},
        {"a fraction of a second is later than the whole second",
         {{"task", "2026-12-01T09:00:00Z"}, {"idea", "2026-12-01T09:00:00.500Z"}},
         {"idea-1", "task-0"}},
        {"the same instant written twice keeps tasks before ideas",
         {{"idea", "2026-12-01T09:00:00+00:00"}, {"task", "2026-12-01T09:00:00Z"}},
         {"task-1", "idea-0"}},
        {"equal texts keep list order, tasks before ideas",
         {{"idea", "2026-12-01T09:00:00Z"}, {"task", "2026-12-01T09:00:00Z"}, {"task", "2026-12-01T09:00:00Z"}},
         {"task-1", "task-2", "idea-0"}},
        {"empty dates go last, only three are kept",
         {{"task", ""}, {"task", "2026-12-01T09:00:00Z"}, {"idea", ""}, {"idea", "2026-12-02T09:00:00Z"}},
         {"idea-3", "task-1", "task-0"}},
        {"of four dates the three latest remain",
         {{"task", "2026-12-01T09:00:00Z"}, {"task", "2026-12-04T09:00:00Z"}, {"idea", "2026-12-02T09:00:00Z"},
          {"idea", "2026-12-03T09:00:00Z"}},
         {"task-1", "idea-3", "idea-2"}},
        {"text that does not parse is compared as text and still ahead of an empty date",
         {{"task", ""}, {"task", "someday"}},
         {"task-1", "task-0"}},
        {"text beside instants compares with their UTC form",
         {{"task", "2026-11-30 evening"}, {"idea", "2026-12-01T01:00:00+02:00"}, {"task", "2026-11-29T23:00:00Z"}},
         {"idea-1", "task-0", "task-2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GoalDetailDTO goal = goalDetail(u"goal-1"_s);
        for (qsizetype i = 0; i < c.entries.size(); ++i) {
            const QString text = QString::fromUtf8(c.entries[i].date);
            // An empty text in the table stands for a missing date, so no case here passes a date
            // that is present but empty.
            const std::optional<QString> date = text.isEmpty() ? std::nullopt : std::optional(text);
            // Tasks and ideas share one numbering but go into separate lists, so the table's order
            // between a task and an idea is lost. This is why an idea listed first can still come
            // second in a tie.
            if (QByteArrayView(c.entries[i].kind) == "task")
                goal.tasks.append(goalTask(QString::number(i), TaskStatus::working, date));
            else
                goal.ideas.append(goalIdea(QString::number(i), date));
        }
        QStringList ids;
        for (const RecentActivityEntry &entry : recentActivity(goal, std::nullopt))
            ids.append(entry.id);
        EXPECT_EQ(ids, strings(c.expected));
    }
}

TEST(GoalSummariesTest, WordsActivityByAssigneeAndOutcome)
{
    GoalDetailDTO goal = goalDetail(u"goal-1"_s);
    // Task a belongs to the user passed in below and is done, so it reads "You completed". Task b
    // has no assignee and has failed, and reads "Unassigned updated".
    goal.tasks = {goalTask(u"a"_s, TaskStatus::done, u"2026-12-03T09:00:00Z"_s, ExecutorType::human, u"user-1"_s),
                  goalTask(u"b"_s, TaskStatus::failed, u"2026-12-02T09:00:00Z"_s)};
    // An empty title is not replaced by other words, so the expected sentence ends in a space.
    goal.tasks[1].title.clear();
    goal.ideas = {goalIdea(u"c"_s, u"2026-12-01T09:00:00Z"_s)};
    // The user id decides who is "You"; the feed test above passes none.
    const QList<RecentActivityEntry> entries = recentActivity(goal, u"user-1"_s);
    const QList<RecentActivityEntry> expected = {
        {u"task-a"_s, u"You completed Task a"_s, u"2026-12-03T09:00:00Z"_s},
        {u"task-b"_s, u"Unassigned updated "_s, u"2026-12-02T09:00:00Z"_s},
        {u"idea-c"_s, u"New idea linked: Idea c"_s, u"2026-12-01T09:00:00Z"_s},
    };
    EXPECT_EQ(entries, expected);
}

TEST(GoalSummariesTest, WritesTheTargetDateWestOfUTC)
{
    // Fixed so that the month names and the order of day and year don't depend on the machine's
    // locale.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    struct Case {
        QString targetDate;
        QString expected;
    };
    // At five hours behind UTC, 02:00Z on December 1 is 21:00 on November 30, while 12:00+01:00 is
    // 06:00 on December 1 and keeps its day. A bare date must not be read as midnight UTC, or it
    // would slip back a day as well. Impossible days, other words and non-ASCII digits give
    // "Unknown date" and are not adjusted to a near date.
    const QList<Case> cases = {
        // An instant is shown on its local day: the evening before, here.
        {u"2026-12-01T02:00:00Z"_s, u"Nov 30, 2026"_s},
        {u"2026-12-01T02:00:00.250Z"_s, u"Nov 30, 2026"_s},
        {u"2026-12-01T12:00:00.123456+01:00"_s, u"Dec 1, 2026"_s},
        // A bare date, as the creation sheet sends it, is that day.
        {u"2026-12-01"_s, u"Dec 1, 2026"_s},
        {u"2027-01-01"_s, u"Jan 1, 2027"_s},
        {u""_s, u"Unknown date"_s},
        {u"soon"_s, u"Unknown date"_s},
        {u"2026-13-01"_s, u"Unknown date"_s},
        {u"2026-02-30"_s, u"Unknown date"_s},
        {u"٢٠٢٦-١٢-٠١"_s, u"Unknown date"_s},
    };
    // New York is five hours behind UTC in December and January, so the named zone and the fixed
    // offset share one set of expected texts. A summer instant added to the table would need
    // different ones.
    for (const QTimeZone &zone : {QTimeZone("America/New_York"), QTimeZone(-5 * 3600)}) {
        // The named zone is valid only where the system has time zone data; without it the later
        // comparisons would mean nothing, so the test stops.
        ASSERT_TRUE(zone.isValid());
        for (const Case &c : cases) {
            SCOPED_TRACE((zone.id() + ' ' + c.targetDate.toUtf8()).toStdString());
            EXPECT_EQ(targetDateText(c.targetDate, english, zone), c.expected);
        }
    }
}

TEST(GoalSummariesTest, WritesTheTargetDateInTheGregorianCalendarOfAnyLocale)
{
    // Thai dates default to the Buddhist era (2569); the year written is
    // the Gregorian one.
    const QString thai = targetDateText(u"2026-12-01"_s, QLocale(u"th_TH"_s), QTimeZone::utc());
    // Only the year is checked, because the rest of the wording comes from the locale data. The
    // Buddhist year is 543 ahead: 2026 + 543 = 2569.
    EXPECT_TRUE(thai.contains(u"2026"_s)) << thai.toStdString();
    EXPECT_FALSE(thai.contains(u"2569"_s)) << thai.toStdString();
}

} // namespace
} // namespace corvane::testing
