/*
 * Turns task executors and workspace members into the names shown for people. Both label functions
 * end in personLabel(), so a person gets the same wording in either place, and
 * disambiguatingEmail() compares those finished labels to find namesakes. Text is trimmed before
 * it is tested, so absent and blank values behave alike.
 */
#include "records/TaskAssigneePresentation.h"

#include "platform/Text.h"

namespace corvane::TaskAssigneePresentation {

namespace {

QString trimmedOrEmpty(const std::optional<QString> &text)
{
    return text ? text::trimmed(*text) : QString();
}

QString personLabel(const std::optional<QString> &userId, const std::optional<QString> &displayName,
                    const std::optional<QString> &signedInUserId)
{
    // The id test comes first, so the signed-in user reads "You" even with a usable display name.
    if (isSameUser(userId, signedInUserId))
        return youText.toString();
    if (isMeaningfulName(displayName))
        return text::trimmed(*displayName);
    return workspaceMemberText.toString();
}

} // namespace

bool isMeaningfulName(const std::optional<QString> &name)
{
    const QString trimmed = trimmedOrEmpty(name);
    return !trimmed.isEmpty() && trimmed.compare(workspaceMemberText, Qt::CaseInsensitive) != 0
        && trimmed.compare(assignedMemberText, Qt::CaseInsensitive) != 0;
}

bool isSameUser(const std::optional<QString> &userId, const std::optional<QString> &otherUserId)
{
    const QString trimmed = trimmedOrEmpty(userId);
    const QString otherTrimmed = trimmedOrEmpty(otherUserId);
    // Without the emptiness tests two absent ids would match, and with nobody signed in a person
    // without an id would be labelled "You".
    return !trimmed.isEmpty() && !otherTrimmed.isEmpty() && trimmed.compare(otherTrimmed, Qt::CaseInsensitive) == 0;
}

QString label(const TaskExecutorDTO &executor, const std::optional<QString> &signedInUserId)
{
    switch (executor.type) {
    case ExecutorType::unassigned:
        return unassignedText.toString();
    case ExecutorType::corvane:
        return agentText.toString();
    case ExecutorType::human:
        break;
    }
    return personLabel(executor.userId, executor.displayName, signedInUserId);
}

QString memberLabel(const WorkspaceMemberDTO &member, const std::optional<QString> &signedInUserId)
{
    return personLabel(member.userId, member.displayName, signedInUserId);
}

std::optional<QString> disambiguatingEmail(const WorkspaceMemberDTO &member, const QList<WorkspaceMemberDTO> &members,
                                           const std::optional<QString> &signedInUserId)
{
    if (!isMeaningfulName(member.displayName))
        return std::nullopt;
    const QString email = trimmedOrEmpty(member.email);
    if (email.isEmpty())
        return std::nullopt;
    const QString ownLabel = memberLabel(member, signedInUserId);
    qsizetype namesakes = 0;
    for (const WorkspaceMemberDTO &other : members) {
        // Counts `member` itself when the list contains it, hence the threshold of 2 below: "Alex"
        // and "alex" give 2 and the e-mail is returned, a lone "Alex" gives 1 and none is.
        if (isMeaningfulName(other.displayName)
            && memberLabel(other, signedInUserId).compare(ownLabel, Qt::CaseInsensitive) == 0)
            ++namesakes;
    }
    if (namesakes < 2)
        return std::nullopt;
    return email;
}

} // namespace corvane::TaskAssigneePresentation
