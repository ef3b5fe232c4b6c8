// The release-batch endpoints of the demo service: a batch of ready-for-review
// tasks of one repository, combined on a temporary release branch. Tasks whose
// pull requests change the same file conflict; the service's resolution is
// queued for one read and runs for three more, then the combined change is
// validated for a read before the batch is ready. Shipping marks the tasks
// done with their pull requests merged.

#include "DemoService.h"

#include "private/DemoReplies.h"

namespace corvane::demo {

using testing::FakeReply;

namespace {

// Reads a batch stays in each step before it moves on.
constexpr int readsWhileQueued = 1;
// Counted down by reads of the release, not by time, so a batch nobody reads stays where it is.
constexpr int readsWhileRunning = 3;
constexpr int readsWhileValidating = 1;

// Marked as not returning, so callers can go on after a failed check without an else.
[[noreturn]] void refuseState(const QString &message)
{
    refuse(409, u"invalid_release_state"_s, message);
}

QString statusOf(const QJsonObject &batch)
{
    return batch.value(u"status"_s).toString();
}

// A batch without a resolution reads as "idle", which no step of a read acts on.
QString resolutionStatusOf(const QJsonObject &batch)
{
    return batch.value(u"resolution"_s).toObject().value(u"status"_s).toString(u"idle"_s);
}

// The files the task's pull request changes in the batch's repository.
QStringList changedFiles(const QJsonObject &task, const QString &repositoryId)
{
    // A task can span several repositories; only entries of the batch's own count, so equal paths
    // in different repositories do not conflict.
    QStringList files;
    for (const QJsonValue &entry : task.value(u"repositories"_s).toArray()) {
        const QJsonObject object = entry.toObject();
        if (object.value(u"repository"_s).toObject().value(u"id"_s).toString() != repositoryId)
            continue;
        for (const QJsonValue &file : object.value(u"changedFiles"_s).toArray())
            files.append(file.toString());
    }
    return files;
}

// "passed" is present only when there are checks and they have finished. (true, false, 3) gives
// three pending checks without it, (false, true, 3) gives it as true, and a count of 0 reports no
// checks at all.
QJsonObject checks(bool pending, bool passed, int count)
{
    QJsonObject combined{{u"hasChecks"_s, count > 0},
                         {u"pending"_s, pending},
                         {u"failed"_s, false},
                         {u"checkCount"_s, count}};
    if (!pending && count > 0)
        combined.insert(u"passed"_s, passed);
    return combined;
}

// One issue per pair of tasks whose pull requests change the same files.
QJsonArray overlaps(const QList<QJsonObject> &tasks, const QString &repositoryId)
{
    // Starting j at i + 1 visits each pair once and no task against itself. Three tasks that all
    // change one file give three issues: first and second, first and third, second and third.
    QJsonArray issues;
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        const QStringList first = changedFiles(tasks.at(i), repositoryId);
        for (qsizetype j = i + 1; j < tasks.size(); ++j) {
            QStringList shared;
            for (const QString &file : changedFiles(tasks.at(j), repositoryId)) {
                // The comparison is by path alone, so two pull requests that touch the same file
                // conflict wherever in it their changes are.
                if (first.contains(file))
                    shared.append(file);
            }
            if (shared.isEmpty())
                continue;
            const QJsonObject a = tasks.at(i).value(u"pullRequest"_s).toObject();
            const QJsonObject b = tasks.at(j).value(u"pullRequest"_s).toObject();
            const qint64 numberA = a.value(u"number"_s).toInteger();
            const qint64 numberB = b.value(u"number"_s).toInteger();
            issues.append(QJsonObject{
                {u"taskIds"_s, QJsonArray{tasks.at(i).value(u"id"_s), tasks.at(j).value(u"id"_s)}},
                {u"pullRequestNumbers"_s, QJsonArray{numberA, numberB}},
                {u"files"_s, QJsonArray::fromStringList(shared)},
                {u"code"_s, u"merge_conflict"_s},
                {u"message"_s, u"#%1 and #%2 change the same lines."_s.arg(numberA).arg(numberB)},
            });
        }
    }
    return issues;
}

// Collects the conflicting files without repeats. It has to run while the batch still holds its
// issues, since a finished resolution empties them.
QStringList issueFiles(const QJsonObject &batch)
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

// The task as the batch lists it; refuses a task that cannot ship together.
QJsonObject DemoService::releaseTask(const Workspace &workspace, const QString &taskId) const
{
    const qsizetype index = taskIndex(workspace, taskId);
    if (index < 0)
        refuse(404, u"task_not_found"_s, u"One of the selected Tasks no longer exists."_s);
    const QJsonObject task = workspace.tasks.at(index).toObject();
    const QJsonObject pullRequest = task.value(u"pullRequest"_s).toObject();
    // Both conditions are needed: shipping marks the pull request merged, so a task that has the
    // right status but no pull request is refused as well.
    if (task.value(u"status"_s).toString() != u"ready_for_review" || pullRequest.isEmpty())
        refuse(422, u"task_not_ready"_s, u"Only ready-for-review Tasks with a pull request can ship together."_s);
    // A snapshot taken when the batch is created. Later changes to the task's title, status or
    // head commit do not reach it.
    return QJsonObject{{u"id"_s, taskId},
                       {u"title"_s, task.value(u"title"_s)},
                       {u"status"_s, task.value(u"status"_s)},
                       {u"pullRequestNumber"_s, pullRequest.value(u"number"_s).toInteger()},
                       {u"pullRequestUrl"_s, pullRequest.value(u"url"_s).toString()},
                       {u"frozenHeadSha"_s, pullRequest.value(u"headSha"_s).toString(u"0000000"_s)}};
}

// Writes the shipped state back to the workspace's own tasks. The batch holds only snapshots, so
// each task is looked up again by id, and one that has gone since is skipped.
void DemoService::shipReleaseTasks(Workspace &workspace, const QJsonObject &batch)
{
    const QString me = m_profile.value(u"displayName"_s).toString();
    for (const QJsonValue &entry : batch.value(u"tasks"_s).toArray()) {
        const qsizetype index = taskIndex(workspace, entry.toObject().value(u"id"_s).toString());
        if (index < 0)
            continue;
        QJsonObject task = workspace.tasks.at(index).toObject();
        task.insert(u"status"_s, u"done"_s);
        // The pull request is recorded on the task and again in its repository entries, so both
        // places are marked merged to keep them in agreement.
        QJsonObject pullRequest = task.value(u"pullRequest"_s).toObject();
        pullRequest.insert(u"state"_s, u"merged"_s);
        task.insert(u"pullRequest"_s, pullRequest);
        QJsonArray repositories = task.value(u"repositories"_s).toArray();
        for (qsizetype i = 0; i < repositories.size(); ++i) {
            QJsonObject repository = repositories.at(i).toObject();
            // Without this check the insert below would give the entry a pull request it never
            // had.
            if (!repository.contains(u"pullRequest"_s))
                continue;
            QJsonObject entryPullRequest = repository.value(u"pullRequest"_s).toObject();
            entryPullRequest.insert(u"state"_s, u"merged"_s);
            repository.insert(u"pullRequest"_s, entryPullRequest);
            repositories[i] = repository;
        }
        // Keeps a task that has no repository entries from gaining an empty list.
        if (!repositories.isEmpty())
            task.insert(u"repositories"_s, repositories);
        touch(task, u"release_shipped"_s, me + u" shipped the task in a combined release."_s);
        // The edits above were made on a copy and take effect only with this assignment, so it
        // stays last.
        workspace.tasks[index] = task;
    }
}

// POST /api/v1/releases; GET /api/v1/releases/{id} (each read moves a
// resolution or a validation on); POST …/{id}/ship, /resolve and /cancel.
FakeReply DemoService::answerReleases(const Call &call)
{
    // Two segments create a batch, three read it and four act on it. The path's release id is
    // resolved once, before the read and action branches that share it.
    const QStringList &s = call.segments;
    Workspace &workspace = currentWorkspace(call);
    const QString workspaceId = workspace.summary.value(u"id"_s).toString();

    if (s.size() == 2) {
        requireMethod(call.method, {"POST"});
        QList<QJsonObject> tasks;
        // releaseTask refuses on the first unsuitable task, before a batch exists, so a failed
        // request stores nothing.
        for (const QJsonValue &id : call.body.value(u"taskIds"_s).toArray())
            tasks.append(releaseTask(workspace, id.toString()));
        if (tasks.isEmpty())
            refuse(422, u"no_tasks"_s, u"Choose the Tasks to ship together."_s);
        // The first task sets the repository that the loop below holds the others to.
        const qsizetype first = taskIndex(workspace, tasks.first().value(u"id"_s).toString());
        const QJsonObject repository = workspace.tasks.at(first).toObject().value(u"repository"_s).toObject();
        const QString repositoryId = repository.value(u"id"_s).toString();
        QList<QJsonObject> records;
        QJsonArray listed;
        for (const QJsonObject &task : std::as_const(tasks)) {
            const QJsonObject record =
                workspace.tasks.at(taskIndex(workspace, task.value(u"id"_s).toString())).toObject();
            if (record.value(u"repository"_s).toObject().value(u"id"_s).toString() != repositoryId)
                refuse(422, u"mixed_repositories"_s, u"Select only ready-for-review Tasks from the same repository."_s);
            // Two lists are kept in the same order: the full records for overlaps, which needs
            // their changed files, and the short forms for the batch.
            records.append(record);
            listed.append(task);
        }
        // This decides how the batch starts. No overlap means "validating" with three pending
        // checks; any overlap means "conflict" with none.
        const QJsonArray issues = overlaps(records, repositoryId);
        const QString moment = now();
        Release release{.workspaceId = workspaceId};
        release.batch = QJsonObject{
            {u"id"_s, newId(u"rel"_s)},
            {u"status"_s, issues.isEmpty() ? u"validating"_s : u"conflict"_s},
            {u"repository"_s, repository},
            {u"baseBranch"_s, u"main"_s},
            {u"tasks"_s, listed},
            {u"issues"_s, issues},
            {u"combinedChecks"_s, checks(issues.isEmpty(), false, issues.isEmpty() ? 3 : 0)},
            {u"canShip"_s, false},
            {u"resolution"_s, QJsonObject{{u"status"_s, u"idle"_s}, {u"files"_s, QJsonArray{}}}},
            {u"createdAt"_s, moment},
            {u"updatedAt"_s, moment},
        };
        // Only a batch without issues starts counting reads here. One in conflict waits for the
        // resolve action to set its counter.
        if (issues.isEmpty()) {
            release.readsToNextStep = readsWhileValidating;
            release.batch.insert(u"previewUrl"_s, apiURL().toString() + u"/demo/previews/"_s
                                                      + tasks.first().value(u"id"_s).toString());
        }
        const QString id = release.batch.value(u"id"_s).toString();
        m_releases.insert(id, release);
        return jsonReply(release.batch);
    }

    // A release of another workspace answers just like one that does not exist. value(2) gives
    // empty text where at(2) would assert on a path too short.
    const auto found = m_releases.find(s.value(2));
    if (found == m_releases.end() || found->workspaceId != workspaceId)
        refuse(404, u"release_not_found"_s, u"This combined release no longer exists."_s);
    // References into the stored release, so the steps below persist without being written back.
    Release &release = *found;
    QJsonObject &batch = release.batch;
    // A copy from before any change, so the checks below judge the state in which the request
    // found the batch.
    const QString status = statusOf(batch);

    if (s.size() == 3) {
        requireMethod(call.method, {"GET"});
        const QString resolution = resolutionStatusOf(batch);
        // A resolution on the user's computer moves by the app's reports.
        const bool resolving = !release.resolvedHere && (resolution == u"queued" || resolution == u"running");
        const bool moving = resolving || status == u"validating";
        // The counter drops only while something is moving, thanks to the short-circuit. After a
        // resolve by the service it is 1: read one turns to "running" and sets 3, reads two and
        // three only count, read four turns to "validating" and sets 1, and read five makes the
        // batch ready.
        if (moving && --release.readsToNextStep <= 0) {
            if (resolution == u"queued") {
                QJsonObject next = batch.value(u"resolution"_s).toObject();
                next.insert(u"status"_s, u"running"_s);
                batch.insert(u"resolution"_s, next);
                release.readsToNextStep = readsWhileRunning;
            } else if (resolution == u"running") {
                // Taken before the issues are cleared a few lines down, since the list is built
                // from them.
                const QStringList files = issueFiles(batch);
                batch.insert(u"resolution"_s,
                             QJsonObject{{u"status"_s, u"succeeded"_s},
                                         {u"summary"_s, u"Kept both changes: the delivery window is computed once in "
                                                        u"the warehouse's time zone and the confirmation page "
                                                        u"reads it from there."_s},
                                         {u"files"_s, QJsonArray::fromStringList(files)}});
                batch.insert(u"issues"_s, QJsonArray{});
                batch.insert(u"status"_s, u"validating"_s);
                batch.insert(u"combinedChecks"_s, checks(true, false, 3));
                release.readsToNextStep = readsWhileValidating;
            } else {
                // Reached while validating, with the resolution "idle" for a batch that had no
                // conflict or "succeeded" for a resolved one.
                batch.insert(u"status"_s, u"ready"_s);
                batch.insert(u"combinedChecks"_s, checks(false, true, 3));
                batch.insert(u"canShip"_s, true);
                // A batch created without issues already has its preview address; one that began
                // in conflict gets it here, built the same way from its first task.
                if (!batch.contains(u"previewUrl"_s)) {
                    const QString first =
                        batch.value(u"tasks"_s).toArray().first().toObject().value(u"id"_s).toString();
                    batch.insert(u"previewUrl"_s, apiURL().toString() + u"/demo/previews/"_s + first);
                }
            }
            // Runs only when a step was taken, so a read that merely counts leaves the time
            // unchanged.
            batch.insert(u"updatedAt"_s, now());
        }
        return jsonReply(batch);
    }

    const QString action = s.value(3);
    // Handed over before the check below, whose list of actions does not include this one.
    if (s.size() == 4 && action == u"local-resolution")
        return answerLocalResolution(call, release);
    if (s.size() != 4 || (action != u"ship" && action != u"resolve" && action != u"cancel"))
        refuseNotFound();
    requireMethod(call.method, {"POST"});
    if (action == u"ship") {
        // Set only when validation ends and cleared on shipping or cancelling, so a second ship
        // request is refused.
        if (!batch.value(u"canShip"_s).toBool())
            refuseState(u"This combined release is not ready to ship yet."_s);
        batch.insert(u"status"_s, u"succeeded"_s);
        batch.insert(u"canShip"_s, false);
        // The number comes from the count of stored releases: with two of them the address ends in
        // /pull/502.
        batch.insert(u"productionPullRequestUrl"_s,
                     u"https://github.com/"_s + batch.value(u"repository"_s).toObject().value(u"fullName"_s).toString()
                         + u"/pull/"_s + QString::number(500 + m_releases.size()));
        shipReleaseTasks(workspace, batch);
    } else if (action == u"resolve") {
        if (status != u"conflict")
            refuseState(u"Only a combined release with a conflict can be resolved."_s);
        batch.insert(u"resolution"_s, QJsonObject{{u"status"_s, u"queued"_s}, {u"files"_s, QJsonArray{}}});
        // The service's countdown is set up first. If the hand-over succeeds, its flag makes reads
        // ignore the counter; if not, the countdown simply runs, so the returned value is not
        // needed.
        release.readsToNextStep = readsWhileQueued;
        handOverResolution(release);
    } else {
        // Shipping has already changed the tasks and cancelling does not undo that, so it is
        // refused. The other states may be cancelled, and the batch stays stored and readable.
        if (status == u"succeeded")
            refuseState(u"A shipped release cannot be cancelled."_s);
        batch.insert(u"status"_s, u"cancelled"_s);
        batch.insert(u"canShip"_s, false);
    }
    batch.insert(u"updatedAt"_s, now());
    return jsonReply(batch);
}

} // namespace corvane::demo
