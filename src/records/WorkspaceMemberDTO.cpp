/*
 * Filters the list in one pass, using a set of the trimmed ids already taken to decide whether
 * each member is kept.
 */
#include "records/WorkspaceMemberDTO.h"

#include "platform/Text.h"

#include <QSet>

namespace corvane {

QList<WorkspaceMemberDTO> WorkspaceMemberDTO::deduplicated(const QList<WorkspaceMemberDTO> &members)
{
    QList<WorkspaceMemberDTO> result;
    QSet<QString> seen;
    for (const WorkspaceMemberDTO &member : members) {
        QString userId = text::trimmed(member.userId);
        // The test uses the trimmed id, so " u1" after "u1" counts as a repeat and is skipped.
        if (userId.isEmpty() || seen.contains(userId))
            continue;
        // This must come before the append, which moves the id away.
        seen.insert(userId);
        std::optional<QString> displayName;
        if (member.displayName) {
            QString trimmedName = text::trimmed(*member.displayName);
            if (!trimmedName.isEmpty())
                displayName = std::move(trimmedName);
        }
        result.append(WorkspaceMemberDTO{
            .userId = std::move(userId),
            .email = member.email,
            .displayName = std::move(displayName),
            .avatarUrl = member.avatarUrl,
            .role = member.role,
            .status = member.status,
        });
    }
    return result;
}

} // namespace corvane
