/*
 * Derives what is shown of a project from its detail, keeping nothing between calls. The task list
 * and the task groups both come from bucketsByStatus, which sorts tasks into one bucket per
 * status, so they agree on order and on what is left out. The activity feed ranks tasks and ideas
 * together by date and writes texts for the winners only. Target dates are tried as a bare
 * calendar day first and as a timestamp second, because the two need different time zones.
 */
#include "features/projects/GoalOverviewSummaries.h"

#include "records/CorvaneDateFormatting.h"
#include "records/WireEnum.h"

#include <QDate>
#include <QDateTime>


#include <algorithm>
#include <memory>

namespace corvane::GoalOverviewSummaries {

namespace {

using Instant = CorvaneDateFormatting::Instant;

// Statuses by their order in currentWorkStatusOrder; -1 for archived.
int currentWorkRank(TaskStatus status)
{
    // The position is also the bucket index: needsYou gives 0, stopped 6. A status missing from
    // the order gives -1, so the result must be tested before it is used as an index.
    const auto found = std::find(currentWorkStatusOrder.cbegin(), currentWorkStatusOrder.cend(), status);
    return found == currentWorkStatusOrder.cend() ? -1 : int(found - currentWorkStatusOrder.cbegin());
}

// The tasks of each status of currentWorkStatusOrder, in one pass.
std::array<QList<GoalTaskSummaryDTO>, currentWorkStatusOrder.size()> bucketsByStatus(const GoalDetailDTO &goal)
{
    std::array<QList<GoalTaskSummaryDTO>, currentWorkStatusOrder.size()> buckets;
    for (const GoalTaskSummaryDTO &task : goal.tasks) {
        const int rank = currentWorkRank(task.status);
        if (rank >= 0)
            buckets[size_t(rank)].append(task);
    }
    return buckets;
}

// A parsed activity date written in UTC with fixed widths, so that such
// texts order as their instants do, and can be compared with a text that
// does not parse.
QString instantText(qint64 nanosecondsSinceEpoch)
{
    // Rounds down, where plain division would round towards zero, so that the fraction is never
    // negative. For -1 ns the seconds are -1 and the fraction 999999999, which is
    // 23:59:59.999999999 on the last day of 1969.
    const qint64 seconds = nanosecondsSinceEpoch >= 0 ? nanosecondsSinceEpoch / 1000000000
                                                      : -((-nanosecondsSinceEpoch + 999999999) / 1000000000);
    const qint64 fraction = nanosecondsSinceEpoch - seconds * 1000000000;
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
    // Nine padded digits keep text order equal to time order: 5 and 40 ns become 000000005 and
    // 000000040, while a bare "5" would sort after "40".
    return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss."))
        + QStringLiteral("%1Z").arg(fraction, 9, 10, QLatin1Char('0'));
}

// "yyyy-MM-dd" with ASCII digits and nothing else, as the creation sheet
// sends it.
std::optional<QDate> bareDate(const QString &text)
{
    // The exact length turns away "2024-1-5" as well as full timestamps, which targetDateText then
    // gives to parseDate.
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-')
        return std::nullopt;
    // Returns -1 at the first character that is not an ASCII digit; real values are never
    // negative, so the two cannot be confused. "07" goes from 0 to 7.
    const auto number = [&](qsizetype from, qsizetype length) -> int {
        int value = 0;
        for (qsizetype i = from; i < from + length; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    const int year = number(0, 4);
    const int month = number(5, 2);
    const int day = number(8, 2);
    if (year < 0 || month < 0 || day < 0)
        return std::nullopt;
    // Digits alone do not make a date: "2023-02-30" gets this far and is rejected here.
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

} // namespace

QString TaskStatusGroup::id() const
{
    return wireValue(status);
}

QString countLabel(TaskStatus status)
{
    if (status == TaskStatus::readyForReview)
        return QStringLiteral("Review");
    return rowLabel(status);
}

QString rowLabel(TaskStatus status)
{
    return displayName(status);
}

StatusColour colour(TaskStatus status)
{
    // Without a default label, a compiler that warns about unhandled enumerators can point out a
    // status added later.
    switch (status) {
    case TaskStatus::working:
        return StatusColour::blue;
    case TaskStatus::needsYou:
        return StatusColour::orange;
    case TaskStatus::readyForReview:
        return StatusColour::purple;
    case TaskStatus::done:
        return StatusColour::green;
    case TaskStatus::failed:
        return StatusColour::red;
    case TaskStatus::todo:
    case TaskStatus::stopped:
    case TaskStatus::archived:
        return StatusColour::secondary;
    }
    return StatusColour::secondary;
}

QString repositoryNamesText(const GoalDetailDTO &goal)
{
    QStringList names;
    names.reserve(goal.repositories.size());
    for (const RepositorySummaryDTO &repository : goal.repositories)
        names.append(repository.fullName);
    return names.join(QStringLiteral(", "));
}

QList<GoalTaskSummaryDTO> currentWorkTasks(const GoalDetailDTO &goal)
{
    QList<GoalTaskSummaryDTO> ordered;
    ordered.reserve(goal.tasks.size());
    // The project's order survives inside a bucket: done A, needsYou B, done C come out as B, A,
    // C.
    for (QList<GoalTaskSummaryDTO> &bucket : bucketsByStatus(goal))
        ordered.append(std::move(bucket));
    return ordered;
}

QList<StatusCount> statusCounts(const GoalDetailDTO &goal)
{
    std::array<qsizetype, statusCountOrder.size()> counts{};
    for (const GoalTaskSummaryDTO &task : goal.tasks) {
        const auto found = std::find(statusCountOrder.cbegin(), statusCountOrder.cend(), task.status);
        if (found != statusCountOrder.cend())
            ++counts[size_t(found - statusCountOrder.cbegin())];
    }
    QList<StatusCount> result;
    for (size_t i = 0; i < statusCountOrder.size(); ++i) {
        if (counts[i] > 0)
            result.append(StatusCount{.status = statusCountOrder[i], .count = counts[i]});
    }
    return result;
}

QList<TaskStatusGroup> taskStatusGroups(const GoalDetailDTO &goal)
{
    auto buckets = bucketsByStatus(goal);
    QList<TaskStatusGroup> groups;
    // A bucket is tested for emptiness before its tasks are moved into the group.
    for (size_t i = 0; i < currentWorkStatusOrder.size(); ++i) {
        if (!buckets[i].isEmpty())
            groups.append(TaskStatusGroup{.status = currentWorkStatusOrder[i], .tasks = std::move(buckets[i])});
    }
    return groups;
}

QList<RecentActivityEntry> recentActivity(const GoalDetailDTO &goal, const std::optional<QString> &currentUserId)
{
    constexpr qsizetype kept = 3;
    // Entries by position: the tasks, then the ideas. Texts are written only
    // for the entries kept.
    struct Candidate {
        qsizetype index;
        QString date;
        std::optional<qint64> instant; // nanoseconds since the epoch, when the date parses
        QString key;                   // set only when some date does not parse
    };
    QList<Candidate> candidates;
    candidates.reserve(goal.tasks.size() + goal.ideas.size());
    bool someDateIsText = false;
    // An absent date is treated like an empty one. Neither sets someDateIsText, so missing dates
    // alone do not switch the comparison to text.
    const auto add = [&](qsizetype index, const std::optional<QString> &date) {
        Candidate candidate{index, date.value_or(QString()), std::nullopt, QString()};
        if (!candidate.date.isEmpty()) {
            if (const std::optional<Instant> instant = CorvaneDateFormatting::parseDate(candidate.date))
                candidate.instant =
                    std::chrono::duration_cast<std::chrono::nanoseconds>(instant->time_since_epoch()).count();
            else
                someDateIsText = true;
        }
        candidates.append(std::move(candidate));
    };
    for (qsizetype i = 0; i < goal.tasks.size(); ++i)
        add(i, goal.tasks[i].updatedAt);
    // Ideas are numbered on from the tasks: with four tasks the first idea has index 4, and
    // subtracting the task count below leads back to idea 0.
    for (qsizetype i = 0; i < goal.ideas.size(); ++i)
        add(goal.tasks.size() + i, goal.ideas[i].createdAt);

    // With only instants they are compared as such. A date that does not
    // parse is compared as text, with the instants written as text of one
    // form, so that the order stays one order.
    if (someDateIsText) {
        // Raw texts would mislead: 10:00 at +02:00 looks later than 09:00Z, but its key says 08:00
        // and sorts as older. A text that does not parse keeps its own characters, so one starting
        // with a letter ranks above these keys.
        for (Candidate &candidate : candidates)
            candidate.key = candidate.instant ? instantText(*candidate.instant) : candidate.date;
    }
    // Newest first, empty dates last, equal dates in list order.
    const auto before = [someDateIsText](const Candidate &a, const Candidate &b) {
        if (a.date.isEmpty() != b.date.isEmpty())
            return b.date.isEmpty();
        if (!a.date.isEmpty()) {
            if (someDateIsText) {
                if (a.key != b.key)
                    return a.key > b.key;
            } else if (*a.instant != *b.instant) {
                // Both instants are set here: the dates are not empty, and one that failed to
                // parse would have set someDateIsText.
                return *a.instant > *b.instant;
            }
        }
        // partial_sort does not keep the order of equal elements, so the index has to decide ties.
        return a.index < b.index;
    };
    // With fewer than three candidates all are sorted; with none the loop below does not run.
    const qsizetype count = std::min(kept, candidates.size());
    std::partial_sort(candidates.begin(), candidates.begin() + count, candidates.end(), before);

    QList<RecentActivityEntry> entries;
    for (qsizetype i = 0; i < count; ++i) {
        const Candidate &candidate = candidates[i];
        if (candidate.index < goal.tasks.size()) {
            const GoalTaskSummaryDTO &task = goal.tasks[candidate.index];
            const QString verb =
                task.status == TaskStatus::done ? QStringLiteral(" completed ") : QStringLiteral(" updated ");
            // The prefix keeps a task and an idea with the same id apart in one feed.
            entries.append(RecentActivityEntry{.id = QStringLiteral("task-") + task.id,
                                               .text = task.assigneeLabel(currentUserId) + verb + task.title,
                                               .date = candidate.date});
        } else {
            const GoalIdeaSummaryDTO &idea = goal.ideas[candidate.index - goal.tasks.size()];
            entries.append(RecentActivityEntry{.id = QStringLiteral("idea-") + idea.id,
                                               .text = QStringLiteral("New idea linked: ") + idea.title,
                                               .date = candidate.date});
        }
    }
    return entries;
}

QString targetDateText(const QString &targetDate, const QLocale &locale, const QTimeZone &timeZone)
{
    // Tried before parseDate so that the caller's zone plays no part. Midnight UTC on 1 May is
    // still 30 April in a zone five hours behind, so the day is both built and formatted in UTC.
    if (const std::optional<QDate> date = bareDate(targetDate)) {
        // A calendar day, not an instant: shown as written in every zone.
        const Instant midnight{
            std::chrono::milliseconds(QDateTime(*date, QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch())};
        return CorvaneDateFormatting::abbreviatedDateText(midnight, locale, QTimeZone::utc());
    }
    const std::optional<Instant> instant = CorvaneDateFormatting::parseDate(targetDate);
    if (!instant)
        return unknownDateText.toString();
    // Here the zone does decide the day: 23:30 UTC on 1 May is shown as 2 May in a zone two hours
    // ahead.
    return CorvaneDateFormatting::abbreviatedDateText(*instant, locale, timeZone);
}

} // namespace corvane::GoalOverviewSummaries
