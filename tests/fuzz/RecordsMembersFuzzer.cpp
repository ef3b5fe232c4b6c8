/*
 * Tries each input in four shapes in turn: the members reply, a bare list of members, the pending
 * invitations and an invitation's acceptance. A decoding failure ends only its own shape, so the
 * later ones still run.
 */
#include "RecordRoundTrip.h"

#include "records/PendingWorkspaceInvitationDTO.h"
#include "records/WorkspaceMemberDTO.h"
#include "records/WorkspaceMembersResponse.h"

#include <QList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace corvane;
    const QByteArrayView input = fuzz::bytes(data, size);
    fuzz::checkRoundTrip<WorkspaceMembersResponse>(input, "WorkspaceMembersResponse");
    fuzz::checkRoundTrip<QList<WorkspaceMemberDTO>>(input, "QList<WorkspaceMemberDTO>");
    fuzz::checkRoundTrip<PendingWorkspaceInvitationsResponse>(input, "PendingWorkspaceInvitationsResponse");
    fuzz::checkRoundTrip<WorkspaceInvitationAcceptanceResponse>(input, "WorkspaceInvitationAcceptanceResponse");
    return 0;
}
