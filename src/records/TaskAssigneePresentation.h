#pragma once

#include "records/TaskDTO.h"
#include "records/WorkspaceMemberDTO.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace corvane::TaskAssigneePresentation {

inline constexpr QStringView unassignedText = u"Unassigned";
inline constexpr QStringView agentText = u"Corvane";
inline constexpr QStringView youText = u"You";
inline constexpr QStringView workspaceMemberText = u"Workspace member";
// A placeholder name the service may send; never produced as a label.
inline constexpr QStringView assignedMemberText = u"Assigned member";

// Whether the name may be shown as a person's name: not blank, and not one
// of the two placeholder names in any letter case.
bool isMeaningfulName(const std::optional<QString> &name);

// Whether two user ids name the same user: both not blank once trimmed and
// equal ignoring letter case, since the session and the service may write
// the same id in different cases.
bool isSameUser(const std::optional<QString> &userId, const std::optional<QString> &otherUserId);

// "Unassigned", "Corvane", "You", the trimmed display name, or
// "Workspace member"; never an e-mail address.
QString label(const TaskExecutorDTO &executor, const std::optional<QString> &signedInUserId);

// "You", the trimmed display name, or "Workspace member".
QString memberLabel(const WorkspaceMemberDTO &member, const std::optional<QString> &signedInUserId);

// The member's trimmed e-mail when another named member of the list carries
// the same label (ignoring letter case); otherwise none.
std::optional<QString> disambiguatingEmail(const WorkspaceMemberDTO &member, const QList<WorkspaceMemberDTO> &members,
                                           const std::optional<QString> &signedInUserId);

} // namespace corvane::TaskAssigneePresentation
