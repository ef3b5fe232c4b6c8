// The review endpoints of the demo service: the light list, one review's
// whole record with its files, feedback, conflict repair, merge and the
// preview credential, carried out on the sample reviews in memory.

#include "DemoService.h"

#include "private/DemoReplies.h"

#include <QDateTime>
#include <QUuid>

namespace corvane::demo {

using testing::FakeReply;

namespace {

// Copies only the keys named, those the sample has.
QJsonObject pick(const QJsonObject &object, std::initializer_list<QString> keys)
{
    // A key the sample lacks is left out of the result instead of being sent as null, and a
    // missing source object simply yields an empty one.
    QJsonObject picked;
    for (const QString &key : keys) {
        if (object.contains(key))
            picked.insert(key, object.value(key));
    }
    return picked;
}

// The "web-list" projection: no description, branches, head commit,
// comments, summary, files or check items.
QJsonObject listItem(const QJsonObject &review)
{
    // These keys are copied whole, nested objects included. The pull request and the checks are
    // cut down separately below, and a review lacking either one still gets an empty object under
    // that key.
    QJsonObject item = pick(review, {u"id"_s, u"repository"_s, u"status"_s, u"statusReason"_s, u"review"_s,
                                     u"mergeability"_s, u"canMerge"_s, u"mergeBlocker"_s, u"task"_s});
    item.insert(u"pullRequest"_s,
                pick(review.value(u"pullRequest"_s).toObject(),
                     {u"number"_s, u"title"_s, u"state"_s, u"draft"_s, u"author"_s, u"updatedAt"_s,
                      u"changedFiles"_s, u"additions"_s, u"deletions"_s}));
    item.insert(u"checks"_s, pick(review.value(u"checks"_s).toObject(),
                                  {u"state"_s, u"total"_s, u"passed"_s, u"failed"_s, u"pending"_s}));
    return item;
}

qsizetype reviewIndex(const QJsonArray &reviews, const QString &id)
{
    // A plain walk in list order, where the first match wins. The position holds just until the
    // array next changes, so callers use it within the same request.
    for (qsizetype i = 0; i < reviews.size(); ++i) {
        if (reviews.at(i).toObject().value(u"id"_s).toString() == id)
            return i;
    }
    return -1;
}

// Marks the pull request whose review id this is as merged, in the task's
// own record and in its repository entries; the task is done once none of
// its pull requests is still open.
bool markMerged(QJsonObject &task, const QString &reviewId)
{
    // Two separate facts: whether this call found the review's pull request anywhere in the task,
    // and whether some other repository entry is still open.
    bool changed = false;
    bool anyOpen = false;
    QJsonObject pullRequest = task.value(u"pullRequest"_s).toObject();
    if (pullRequest.value(u"reviewId"_s).toString() == reviewId) {
        pullRequest.insert(u"state"_s, u"merged"_s);
        task.insert(u"pullRequest"_s, pullRequest);
        changed = true;
    }
    QJsonArray repositories = task.value(u"repositories"_s).toArray();
    for (qsizetype i = 0; i < repositories.size(); ++i) {
        // Qt's JSON arrays hand out copies, so the changed entry has to be put back at its
        // position, and the whole array back into the task after the loop.
        QJsonObject entry = repositories.at(i).toObject();
        QJsonObject entryPullRequest = entry.value(u"pullRequest"_s).toObject();
        if (entryPullRequest.value(u"reviewId"_s).toString() == reviewId) {
            entryPullRequest.insert(u"state"_s, u"merged"_s);
            entry.insert(u"pullRequest"_s, entryPullRequest);
            entry.insert(u"finalization"_s, QJsonObject{{u"state"_s, u"merged"_s}});
            repositories[i] = entry;
            // An entry merged just now does not count as open. With two open entries, merging the
            // first leaves anyOpen true and the status as it was; merging the second finds nothing
            // open and the task becomes done.
            changed = true;
        } else if (entryPullRequest.value(u"state"_s).toString() == u"open") {
            anyOpen = true;
        }
    }
    // Without this check a task that has no repository list would gain an empty one.
    if (task.contains(u"repositories"_s))
        task.insert(u"repositories"_s, repositories);
    // A task with just its own pull request record has no entries to look at, so anyOpen stays
    // false and that one merge finishes it.
    if (changed && !anyOpen)
        task.insert(u"status"_s, u"done"_s);
    return changed;
}

} // namespace

FakeReply DemoService::answerReviews(const Call &call)
{
    // Taken by reference, because the actions further down change the workspace's own reviews and
    // tasks.
    Workspace &workspace = currentWorkspace(call);
    const QStringList &s = call.segments; // "v1", "reviews", …
    if (s.size() == 2) {
        requireMethod(call.method, {"GET"});
        // The projection is required: leaving it out is refused in the same way as naming another
        // one.
        if (call.query.queryItemValue(u"projection"_s) != u"web-list")
            refuse(400, u"invalid_projection"_s, u"Ask for the web-list projection."_s);
        const QString repositoryId = call.query.queryItemValue(u"repositoryId"_s, QUrl::FullyDecoded);
        QJsonArray reviews;
        for (const QJsonValue &value : std::as_const(workspace.reviews)) {
            const QJsonObject review = value.toObject();
            // An absent or empty repositoryId means no filter, so the reviews of the whole
            // workspace are listed.
            if (!repositoryId.isEmpty()
                && review.value(u"repository"_s).toObject().value(u"id"_s).toString() != repositoryId)
                continue;
            reviews.append(listItem(review));
        }
        return jsonReply(QJsonObject{{u"reviews"_s, reviews}});
    }
    const qsizetype index = reviewIndex(workspace.reviews, s.at(2));
    // The code below uses the index unchecked and so relies on refuse not returning, just as this
    // method ends in refuseNotFound without a reply.
    if (index < 0)
        refuse(404, u"review_not_found"_s, u"That review does not exist in this workspace."_s);
    if (s.size() == 3) {
        requireMethod(call.method, {"GET"});
        return jsonReply(workspace.reviews.at(index).toObject());
    }
    if (s.size() == 4)
        return answerReviewAction(call, workspace, index, s.at(3));
    refuseNotFound();
}

FakeReply DemoService::answerReviewAction(const Call &call, Workspace &workspace, qsizetype index,
                                          const QString &action)
{
    // Every action is a POST, checked before the action's name, so a GET on an unknown action
    // fails on its method first.
    requireMethod(call.method, {"POST"});
    // A copy: feedback has to write it back, while a merge drops the original. The values below
    // are read up front, since after a merge the index no longer points at this review.
    QJsonObject review = workspace.reviews.at(index).toObject();
    const QString reviewId = review.value(u"id"_s).toString();
    const QString me = m_profile.value(u"displayName"_s).toString();
    const QString taskId = review.value(u"task"_s).toObject().value(u"id"_s).toString();
    // Stays at -1 for a review without a task; both branches below then change the review alone.
    const qsizetype taskAt = taskId.isEmpty() ? -1 : taskIndex(workspace, taskId);
    const qint64 number = review.value(u"pullRequest"_s).toObject().value(u"number"_s).toInteger();

    if (action == u"web-preview-credential") {
        // The loopback git host's token of the repository when it serves it,
        // so that the preview can fetch the pull request's head from it.
        const QString fullName = review.value(u"repository"_s).toObject().value(u"fullName"_s).toString();
        // Without a served repository the fallback is a fresh random token on each request, so two
        // calls give different values.
        const QString token = m_gitTokens.value(fullName, u"demo_ghs_"_s + QUuid::createUuid().toString(QUuid::Id128));
        return jsonReply(QJsonObject{
            {u"gitToken"_s, token},
            {u"expiresAt"_s, QDateTime::currentDateTimeUtc().addSecs(3600).toString(Qt::ISODate)},
        });
    }

    if (action == u"feedback" || action == u"conflict") {
        const QString instructions = call.body.value(u"instructions"_s).toString().trimmed();
        // The text is trimmed first, so blanks alone are refused too, before anything has been
        // changed.
        if (instructions.isEmpty())
            refuse(422, u"validation_failed"_s, u"Tell Corvane what to change."_s);
        const bool conflict = action == u"conflict";
        review.insert(u"status"_s, u"waiting"_s);
        review.insert(u"statusReason"_s, conflict ? u"Corvane is resolving the merge conflicts."_s
                                                  : u"Corvane is working on your feedback."_s);
        // From here on a merge request is answered with 409. As the old blocker goes as well, that
        // refusal falls back to its general sentence.
        review.insert(u"canMerge"_s, false);
        review.remove(u"mergeBlocker"_s);
        if (taskAt >= 0) {
            QJsonObject task = workspace.tasks.at(taskAt).toObject();
            task.insert(u"status"_s, u"working"_s);
            task.insert(u"phase"_s, conflict ? u"Resolving conflicts"_s : u"Applying feedback"_s);
            // Reads the reason set a few lines above, so that the task and the review show the
            // same sentence.
            task.insert(u"progress"_s, QJsonObject{{u"summary"_s, review.value(u"statusReason"_s)}});
            touch(task, u"feedback"_s, me + u" on #"_s + QString::number(number) + u": "_s + instructions);
            workspace.tasks[taskAt] = task;
            // The review carries its own short copy of the task, which must follow the task's new
            // status or the two would disagree.
            QJsonObject summary = review.value(u"task"_s).toObject();
            summary.insert(u"status"_s, u"working"_s);
            review.insert(u"task"_s, summary);
        }
        // Outside the task branch, so that feedback on a review without a task is kept as well.
        workspace.reviews[index] = review;
        return jsonReply(QJsonObject{{u"ok"_s, true}});
    }

    if (action == u"merge") {
        // A missing canMerge reads as false, so a merge needs an explicit true. The blocker's
        // text, where there is one, becomes the refusal's message.
        if (!review.value(u"canMerge"_s).toBool())
            refuse(409, u"not_mergeable"_s,
                   review.value(u"mergeBlocker"_s).toString(u"This pull request cannot be merged yet."_s));
        // A merged review leaves the list, so asking for it again gives 404. The task's position
        // stays valid, because the tasks are a separate array.
        workspace.reviews.removeAt(index);
        if (taskAt >= 0) {
            QJsonObject task = workspace.tasks.at(taskAt).toObject();
            // The event is recorded and the task stored just when the task really refers to this
            // review; otherwise it stays untouched.
            if (markMerged(task, reviewId)) {
                touch(task, u"pull_request_merged"_s,
                      me + u" merged pull request #"_s + QString::number(number) + u'.');
                workspace.tasks[taskAt] = task;
            }
        }
        return jsonReply(QJsonObject{{u"ok"_s, true}});
    }
    refuseNotFound();
}

} // namespace corvane::demo
