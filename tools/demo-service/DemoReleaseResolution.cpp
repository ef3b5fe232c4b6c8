// A release batch resolved on the user's computer: when the local release
// sources know the batch's repository (a loopback git host serving it), its
// "resolve" answers carry a local-resolution manifest for Codex, and the
// app's reports to …/local-resolution move its resolution: "start" runs it,
// "completed" resolves the conflict (validation then finishes as for the
// service's own resolution), "failed" and "cancelled" fail it, so the sheet
// offers the retry, which hands over a new execution.

#include "DemoService.h"

#include "private/DemoReplies.h"

namespace corvane::demo {

using testing::FakeReply;

namespace {

// Merges two sources: the batch gives the repository's identity, the base branch and the release
// id, while the local source gives the clone URL, the token, the base commit and the pull
// requests. A release id of "r1" yields the branch "corvane/release-r1".
QJsonObject manifest(const QString &executionId, const QJsonObject &batch,
                     const DemoService::LocalReleaseSource &source)
{
    const QJsonObject repository = batch.value(u"repository"_s).toObject();
    QJsonArray pullRequests;
    for (const DemoService::LocalReleaseSource::PullRequest &pullRequest : source.pullRequests)
        pullRequests.append(QJsonObject{{u"taskId"_s, pullRequest.taskId},
                                        {u"title"_s, pullRequest.title},
                                        {u"pullRequestNumber"_s, pullRequest.number},
                                        {u"pullRequestHeadSha"_s, pullRequest.headSha},
                                        {u"pullRequestHeadBranch"_s, pullRequest.headBranch},
                                        {u"pullRequestHeadRepository"_s, repository.value(u"fullName"_s)}});
    const QString releaseId = batch.value(u"id"_s).toString();
    return QJsonObject{
        {u"executionId"_s, executionId},
        {u"releaseId"_s, releaseId},
        {u"repository"_s, QJsonObject{{u"id"_s, repository.value(u"id"_s)},
                                      {u"fullName"_s, repository.value(u"fullName"_s)},
                                      {u"cloneUrl"_s, source.cloneUrl}}},
        {u"gitToken"_s, source.gitToken},
        {u"baseBranch"_s, batch.value(u"baseBranch"_s)},
        {u"baseSha"_s, source.baseSha},
        {u"releaseBranch"_s, u"corvane/release-"_s + releaseId},
        {u"sourcePullRequests"_s, pullRequests},
        {u"provider"_s, u"codex"_s},
    };
}

// Collects the files of all issues without repeats, in the order first seen: issues with [a, b]
// and [b, c] give a, b, c.
QStringList issueFilesOf(const QJsonObject &batch)
{
    QStringList files;
    for (const QJsonValue &issue : batch.value(u"issues"_s).toArray()) {
        for (const QJsonValue &file : issue.toObject().value(u"files"_s).toArray()) {
            if (!files.contains(file.toString()))
                files.append(file.toString());
        }
    }
    return files;
}

} // namespace

// Returns false, with the batch untouched, when no local source is set up or it does not know the
// repository. The resolution then stays with the service and moves on by reads.
bool DemoService::handOverResolution(Release &release)
{
    QJsonObject &batch = release.batch;
    if (!m_localReleaseSources)
        return false;
    QStringList taskIds;
    for (const QJsonValue &task : batch.value(u"tasks"_s).toArray())
        taskIds.append(task.toObject().value(u"id"_s).toString());
    const QString fullName = batch.value(u"repository"_s).toObject().value(u"fullName"_s).toString();
    const std::optional<LocalReleaseSource> source = m_localReleaseSources(fullName, taskIds);
    if (!source)
        return false;
    // Every hand-over is a new execution: a retry after a failure is one.
    batch.insert(u"localResolution"_s, manifest(newId(u"exec"_s), batch, *source));
    // While this is set, reads of the release no longer advance a queued or running resolution;
    // only reports do.
    release.resolvedHere = true;
    return true;
}

// Applies one report to the batch. "completed", "failed" and "cancelled" end the hand-over by
// removing the manifest and clearing the flag, so a second final report is refused with 409.
FakeReply DemoService::answerLocalResolution(const Call &call, Release &release)
{
    requireMethod(call.method, {"POST"});
    QJsonObject &batch = release.batch;
    const QJsonObject handedOver = batch.value(u"localResolution"_s).toObject();
    const QString action = call.body.value(u"action"_s).toString();
    // The execution id must be that of the current hand-over. A late report from an execution that
    // a retry has replaced therefore cannot move the new one.
    if (!release.resolvedHere || handedOver.isEmpty()
        || call.body.value(u"executionId"_s).toString() != handedOver.value(u"executionId"_s).toString())
        refuse(409, u"invalid_release_state"_s, u"This release is not being resolved on this computer."_s);

    if (action == u"start") {
        batch.insert(u"resolution"_s, QJsonObject{{u"status"_s, u"running"_s}, {u"files"_s, QJsonArray{}}});
    } else if (action == u"completed") {
        // The files have to be read before the issues are emptied below, or the resolution would
        // list none.
        const QStringList files = issueFilesOf(batch);
        batch.insert(u"resolution"_s,
                     QJsonObject{{u"status"_s, u"succeeded"_s},
                                 {u"summary"_s, call.body.value(u"summary"_s).toString()},
                                 {u"files"_s, QJsonArray::fromStringList(files)}});
        batch.insert(u"issues"_s, QJsonArray{});
        batch.insert(u"status"_s, u"validating"_s);
        batch.remove(u"localResolution"_s);
        release.resolvedHere = false;
        // One read is left for validation: the next GET counts this down to 0 and makes the batch
        // ready.
        release.readsToNextStep = 1;
    } else if (action == u"failed" || action == u"cancelled") {
        // The batch's own status is not touched and stays "conflict", which is what the resolve
        // action requires for a retry.
        batch.insert(u"resolution"_s, QJsonObject{{u"status"_s, u"failed"_s}, {u"files"_s, QJsonArray{}}});
        batch.remove(u"localResolution"_s);
        release.resolvedHere = false;
    } else if (action != u"trace") {
        refuse(422, u"invalid_action"_s, u"Unknown report."_s);
    }
    // A "trace" report passes the checks and changes nothing but this time.
    batch.insert(u"updatedAt"_s, now());
    return jsonReply(QJsonObject{{u"ok"_s, true}});
}

} // namespace corvane::demo
