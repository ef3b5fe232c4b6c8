#pragma once

#include "records/TaskChecksAndActivity.h"
#include "records/TaskDetailDTO.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace corvane {

// What the checks card says about a task's verification checks, decided
// from the checks and whether this machine's validation of the task has
// passed. Plain functions, so the card only lays out what these say.
namespace taskChecks {

// The colours the card speaks in; the screen maps them to its palette.
enum class Tone { green, red, orange, secondary };

inline constexpr QStringView allPassedTitle = u"All passed";
inline constexpr QStringView needsAttentionTitle = u"Checks need attention";
inline constexpr QStringView macValidationTitle = u"Mac validation required";
inline constexpr QStringView completeTitle = u"Checks complete";
inline constexpr QStringView notVerifiedTitle = u"No additional verification";
inline constexpr QStringView runningTitle = u"Checks are still running";

// A check's status as the card shows it. A passed validation on this machine
// settles every check that asked for one. Until then a check flagged as
// needing it still needs it, even when the service reports it passed: the
// merge rule counts it as blocking, so the card must offer the way on.
TaskDetailCheckStatus effectiveStatus(const TaskDetailCheckDTO &check, bool validationPassed);

// The number of checks whose reported status is the given one.
int checkCount(const QList<TaskDetailCheckDTO> &checks, TaskDetailCheckStatus status);
bool needsMacValidation(const QList<TaskDetailCheckDTO> &checks, bool validationPassed);
// Not empty, and every check passed as shown.
bool allPassed(const QList<TaskDetailCheckDTO> &checks, bool validationPassed);

struct Headline {
    QString title;
    QString symbol;
    Tone tone = Tone::orange;

    friend bool operator==(const Headline &, const Headline &) = default;
};
Headline headline(const QList<TaskDetailCheckDTO> &checks, bool validationPassed);

// "2 passed · 1 failed · 1 skipped", leaving out the parts that are zero;
// empty when all are.
QString countsLine(const QList<TaskDetailCheckDTO> &checks, bool validationPassed);

// What kind of check failed, read from its name (test words before build
// words, so "xcodebuild test" is a test).
QString failureTitle(const QString &name);

// The row of one check in the details: symbol, colour and word by the shown
// status.
struct StatusLook {
    QString symbol;
    Tone tone = Tone::secondary;
    QString word;

    friend bool operator==(const StatusLook &, const StatusLook &) = default;
};
StatusLook statusLook(TaskDetailCheckStatus status);

// The failure title for a failed check, else its name.
QString rowTitle(const TaskDetailCheckDTO &check);
// Whether a details row has its command, exit code and output lines.
bool hasDetailLines(const TaskDetailCheckDTO &check);
// "Exit code: 1", "Exit code: unavailable" when only output came, or none.
std::optional<QString> exitLine(const TaskDetailCheckDTO &check);

// The sentences under the counts when no validation is asked for.
inline constexpr QStringView dependenciesUnavailable = u"Project dependencies were not available.";
inline constexpr QStringView probesNotVerified = u"Some non-authoritative probes were not verified.";
// The one of them that applies (skipped checks first), if any.
std::optional<QString> skippedSentence(const QList<TaskDetailCheckDTO> &checks);

} // namespace taskChecks

// Which cards tell how far a task has got, and in which order.
namespace taskResultCards {

enum class Card { progress, failure, checks, repositoryChanges, pullRequest, revertSource };

// The reviewable repositories that report changes, in their order.
QList<TaskDetailRepositoryDTO> changedRepositories(const TaskDetailDTO &detail);
// Why a failed task failed: the service's summary of it, else the last
// failure event's sentence as the timeline shows it; none for another
// status or when nothing says.
std::optional<QString> failureLine(const TaskDetailDTO &detail);
// Progress while unfinished, or why a failed task failed; checks when
// there are any, the changed repositories or else (with no reviewable
// repository at all) the pull request, then the task this one reverts.
QList<Card> cards(const TaskDetailDTO &detail);

} // namespace taskResultCards

} // namespace corvane
