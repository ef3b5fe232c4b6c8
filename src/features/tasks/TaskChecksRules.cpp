/*
 * Decides what the checks card and the result cards say, working only from the values passed in.
 * Some answers use a check's reported status and others its effective one, which also weighs the
 * Mac validation flag and whether validation has passed; the two must not be swapped. Headline and
 * counts mix both kinds. The result cards are chosen from the task's status, checks, repositories
 * and pull request, and a failure reason may be taken from the activity, worded by the same
 * function as the timeline.
 */
#include "features/tasks/TaskChecksRules.h"

#include "features/tasks/TaskActivityText.h"

#include <QStringList>

#include <algorithm>

namespace corvane {
namespace taskChecks {

namespace {

using Status = TaskDetailCheckStatus;

int effectiveCount(const QList<TaskDetailCheckDTO> &checks, Status status, bool validationPassed)
{
    return static_cast<int>(std::count_if(checks.cbegin(), checks.cend(), [&](const TaskDetailCheckDTO &check) {
        return effectiveStatus(check, validationPassed) == status;
    }));
}

// Case-sensitive, so the text has to be lower-cased beforehand.
bool containsAny(const QString &text, std::initializer_list<QStringView> words)
{
    return std::any_of(words.begin(), words.end(), [&](QStringView word) { return text.contains(word); });
}

} // namespace

TaskDetailCheckStatus effectiveStatus(const TaskDetailCheckDTO &check, bool validationPassed)
{
    // A missing flag reads as not needing Mac validation.
    const bool flagged = check.requiresMacValidation.value_or(false);
    // Tested first, because a passed validation overrides whatever a flagged check reported. Below
    // the next test, a flagged check reported as passed would stay at requiresMacValidation.
    if (validationPassed && (flagged || check.status == Status::requiresMacValidation))
        return Status::passed;
    // Only a reported pass is held back. A flagged check that is pending or failed keeps its own
    // status until validation passes.
    if (flagged && check.status == Status::passed)
        return Status::requiresMacValidation;
    return check.status;
}

int checkCount(const QList<TaskDetailCheckDTO> &checks, TaskDetailCheckStatus status)
{
    return static_cast<int>(std::count_if(checks.cbegin(), checks.cend(),
                                          [status](const TaskDetailCheckDTO &check) { return check.status == status; }));
}

bool needsMacValidation(const QList<TaskDetailCheckDTO> &checks, bool validationPassed)
{
    return effectiveCount(checks, Status::requiresMacValidation, validationPassed) > 0;
}

bool allPassed(const QList<TaskDetailCheckDTO> &checks, bool validationPassed)
{
    // Without the empty test, no checks at all would count as all passed, since 0 equals 0.
    return !checks.isEmpty() && effectiveCount(checks, Status::passed, validationPassed) == checks.size();
}

Headline headline(const QList<TaskDetailCheckDTO> &checks, bool validationPassed)
{
    // Passed and needsMac follow the effective status; failed, skipped and notVerified follow the
    // reported one.
    const bool passed = allPassed(checks, validationPassed);
    const bool failed = checkCount(checks, Status::failed) > 0;
    const bool needsMac = needsMacValidation(checks, validationPassed);
    const bool skipped = checkCount(checks, Status::couldNotRun) > 0;
    const bool notVerified = checkCount(checks, Status::notVerified) > 0;

    Headline result;
    // The first true case gives the title, so one failed and one skipped check read "Checks need
    // attention". An empty list matches no case and gets "Checks complete" with the clock symbol.
    if (passed)
        result = {allPassedTitle.toString(), QStringLiteral("checkmark.circle.fill")};
    else if (failed)
        result = {needsAttentionTitle.toString(), QStringLiteral("xmark.circle.fill")};
    else if (needsMac)
        result = {macValidationTitle.toString(), QStringLiteral("laptopcomputer")};
    else if (skipped)
        result = {completeTitle.toString(), QStringLiteral("minus.circle")};
    else if (notVerified)
        result = {notVerifiedTitle.toString(), QStringLiteral("questionmark.circle")};
    else if (checkCount(checks, Status::pending) > 0)
        result = {runningTitle.toString(), QStringLiteral("clock.fill")};
    else
        result = {completeTitle.toString(), QStringLiteral("clock.fill")};

    // The tone has its own order: skipped or unverified checks are looked at before the Mac case,
    // and needsMac then keeps them orange. One skipped and one pending check give "Checks
    // complete" in the secondary tone.
    if (passed)
        result.tone = Tone::green;
    else if (failed)
        result.tone = Tone::red;
    else if (notVerified || skipped)
        result.tone = needsMac ? Tone::orange : Tone::secondary;
    else
        result.tone = Tone::orange;
    return result;
}

QString countsLine(const QList<TaskDetailCheckDTO> &checks, bool validationPassed)
{
    QStringList parts;
    const auto add = [&parts](int count, QStringView word) {
        if (count > 0)
            parts.append(QString::number(count) + u' ' + word.toString());
    };
    // With one plain pass, one flagged pass and one skipped check, the line is "1 passed · 1
    // skipped" before validation and "2 passed · 1 skipped" after it. Pending and unverified
    // checks have no part here.
    add(effectiveCount(checks, Status::passed, validationPassed), u"passed");
    add(checkCount(checks, Status::failed), u"failed");
    add(checkCount(checks, Status::couldNotRun), u"skipped");
    return parts.join(u" · ");
}

QString failureTitle(const QString &name)
{
    const QString lowered = name.toLower();
    // The order settles names that fit several kinds: "eslint tests" is a lint check.
    if (containsAny(lowered, {u"lint", u"eslint", u"swiftformat", u"ktlint"}))
        return QStringLiteral("Lint check failed");
    if (containsAny(lowered, {u"test", u"pytest", u"jest", u"vitest", u"xctest"}))
        return QStringLiteral("Test check failed");
    // Here "macos" counts only as "native macos", unlike in displayMessage, so a failed "macOS
    // smoke" check gets the general title below.
    if (containsAny(lowered, {u"build", u"xcodebuild", u"gradle", u"cargo", u"native macos"}))
        return QStringLiteral("Build check failed");
    return QStringLiteral("Check failed");
}

StatusLook statusLook(TaskDetailCheckStatus status)
{
    switch (status) {
    case Status::passed:
        return {QStringLiteral("checkmark.circle.fill"), Tone::green, QStringLiteral("Passed")};
    case Status::failed:
        return {QStringLiteral("xmark.circle.fill"), Tone::red, QStringLiteral("Failed")};
    case Status::requiresMacValidation:
        return {QStringLiteral("laptopcomputer"), Tone::orange, QStringLiteral("Requires Mac validation")};
    case Status::notVerified:
        return {QStringLiteral("questionmark.circle"), Tone::secondary, QStringLiteral("Not verified")};
    case Status::couldNotRun:
        return {QStringLiteral("minus.circle"), Tone::secondary, QStringLiteral("Skipped")};
    // Leaves the switch for the return below, which also serves a value outside the enumeration.
    // With no default label, compilers can warn when a new status is not handled.
    case Status::pending:
        break;
    }
    return {QStringLiteral("clock"), Tone::orange, QStringLiteral("Pending")};
}

QString rowTitle(const TaskDetailCheckDTO &check)
{
    // Goes by the reported status, not the effective one.
    return check.status == Status::failed ? failureTitle(check.name) : check.name;
}

bool hasDetailLines(const TaskDetailCheckDTO &check)
{
    // Presence is what counts, so an empty output or an exit code of 0 is enough.
    return check.status == Status::failed || check.output.has_value() || check.exitCode.has_value();
}

std::optional<QString> exitLine(const TaskDetailCheckDTO &check)
{
    // Tests whether there is a code, not its value, so 0 gives "Exit code: 0". A failed check with
    // neither code nor output gets no exit line.
    if (check.exitCode)
        return QStringLiteral("Exit code: ") + QString::number(*check.exitCode);
    if (check.output)
        return QStringLiteral("Exit code: unavailable");
    return std::nullopt;
}

std::optional<QString> skippedSentence(const QList<TaskDetailCheckDTO> &checks)
{
    if (checkCount(checks, Status::couldNotRun) > 0)
        return dependenciesUnavailable.toString();
    if (checkCount(checks, Status::notVerified) > 0)
        return probesNotVerified.toString();
    return std::nullopt;
}

} // namespace taskChecks

namespace taskResultCards {

QList<TaskDetailRepositoryDTO> changedRepositories(const TaskDetailDTO &detail)
{
    QList<TaskDetailRepositoryDTO> changed;
    for (const TaskDetailRepositoryDTO &repository : detail.reviewRepositories()) {
        // A repository that does not say whether it changed is treated as unchanged.
        if (repository.changed.value_or(false))
            changed.append(repository);
    }
    return changed;
}

std::optional<QString> failureLine(const TaskDetailDTO &detail)
{
    if (detail.status != TaskStatus::failed)
        return std::nullopt;
    // Trimming is only for the blank test; the summary is returned as it came.
    if (detail.progress.summary && !detail.progress.summary->trimmed().isEmpty())
        return detail.progress.summary;
    // Walks from the end of the list, so the last failure event with something to say wins; one
    // with a blank message is passed over for an earlier one.
    for (auto event = detail.activity.crbegin(); event != detail.activity.crend(); ++event) {
        if (event->type == u"execution_failed") {
            // Uses the default place, the service, so agent names are replaced by Corvane too.
            const QString sentence = taskActivity::displayMessage(*event);
            if (!sentence.isEmpty())
                return sentence;
        }
    }
    return std::nullopt;
}

QList<Card> cards(const TaskDetailDTO &detail)
{
    QList<Card> result;
    // Never appears together with the failure card, which needs the failed status.
    if (detail.status == TaskStatus::todo || detail.status == TaskStatus::working
        || detail.status == TaskStatus::needsYou)
        result.append(Card::progress);
    // A run on this computer has no checks to say why it failed: without
    // this the reason was only in the folded timeline.
    if (failureLine(detail))
        result.append(Card::failure);
    if (!detail.checks.isEmpty())
        result.append(Card::checks);
    // When reviewable repositories exist but none changed, neither card is added, even if there is
    // a pull request.
    if (!changedRepositories(detail).isEmpty())
        result.append(Card::repositoryChanges);
    else if (detail.reviewRepositories().isEmpty() && detail.pullRequest)
        result.append(Card::pullRequest);
    if (detail.revertSource)
        result.append(Card::revertSource);
    return result;
}

} // namespace taskResultCards
} // namespace corvane
