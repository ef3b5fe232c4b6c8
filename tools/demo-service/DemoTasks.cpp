// The task endpoints of the demo service: the list and its filters, the
// detail, preview and live reads, creation, the lifecycle actions, the edits
// and the pull-request links, carried out on the sample tasks in memory.

#include "DemoService.h"

#include "FormData.h"
#include "private/DemoReplies.h"

#include <QJsonDocument>
#include <QSet>

#include <algorithm>

namespace corvane::demo {

using testing::FakeReply;

namespace {

// The limit holds for each attached file, not for the form as a whole. createTask compares with
// "greater than", so a picture of exactly 10,485,760 bytes still passes.
constexpr qsizetype largestAttachment = 10 * 1024 * 1024;

// The values the "status" action checks a request against. "archived" is a real status and belongs
// in the list, but that action turns it down: archiving also has to record the earlier status and
// the time, which only the "archive" action does.
const QStringList taskStatuses = {u"todo"_s,  u"working"_s, u"needs_you"_s, u"ready_for_review"_s,
                                  u"done"_s,  u"failed"_s,  u"stopped"_s,   u"archived"_s};

// Marked noreturn because the callers write the check as a plain if and go straight on to change
// the task. Were this ever to return, the refused change would be carried out after all.
[[noreturn]] void refuseState(const QString &message)
{
    refuse(409, u"invalid_task_state"_s, message);
}

// A task without a status gives an empty string, which equals none of the status names compared
// against in this file.
QString statusOf(const QJsonObject &task)
{
    return task.value(u"status"_s).toString();
}

// The repository summary of a repository record.
QJsonObject repositorySummary(const QJsonObject &repository)
{
    // value() of a missing key is undefined, and QJsonObject leaves undefined values out, so a
    // record without a name gives a summary without that key instead of a null.
    return QJsonObject{{u"id"_s, repository.value(u"id"_s)},
                       {u"name"_s, repository.value(u"name"_s)},
                       {u"fullName"_s, repository.value(u"fullName"_s)}};
}

// The service names a task whose title was left empty from its
// description: the first line that holds text, cut at a word near 80
// characters.
QString titleFromDescription(const QString &description)
{
    // Counted in UTF-16 units and without the ellipsis, so a shortened title can be 81 long.
    constexpr qsizetype longest = 80;
    for (const QString &line : description.split(u'\n')) {
        // simplified() also folds tabs and runs of spaces inside the line into single spaces, so
        // the length is measured on the text as it will be shown. A line of blanks becomes empty
        // and is passed over.
        const QString text = line.simplified();
        if (text.isEmpty())
            continue;
        if (text.size() <= longest)
            return text;
        // The search runs backwards from index 80. For a text of 100 characters whose last space
        // up to there is at index 76, the title is the first 76 characters and an ellipsis. If the
        // only space is at index 12, or there is none and the result is -1, the cut would leave
        // too little, so the text is cut hard at 80.
        qsizetype cut = text.lastIndexOf(u' ', longest);
        if (cut < longest / 2)
            cut = longest;
        return text.left(cut).trimmed() + u'\u2026';
    }
    // Reached when no line holds text. createTask takes the empty result as "nothing to do was
    // described" and refuses the request.
    return {};
}

// The project reference a task carries for a project id, as the service
// sends it; none for an id no project of the workspace has.
std::optional<QJsonObject> goalReference(const QJsonArray &goals, const QString &goalId)
{
    for (const QJsonValue &value : goals) {
        const QJsonObject goal = value.toObject();
        if (goal.value(u"id"_s).toString() == goalId)
            return QJsonObject{{u"id"_s, goalId}, {u"name"_s, goal.value(u"name"_s)}};
    }
    return std::nullopt;
}

// Moves the task to one project: out of every project's sample list, and
// its own project fields set (or removed for none).
void setTaskGoal(QJsonArray &goals, QJsonObject &task, const std::optional<QString> &goalId)
{
    // The caller owns the task copy and must store it afterwards; the projects, in contrast, are
    // changed in place. The chosen project's own taskIds list does not gain the id here: the new
    // link is carried by the task's goalId and goal fields.
    const QString taskId = task.value(u"id"_s).toString();
    for (qsizetype i = 0; i < goals.size(); ++i) {
        QJsonObject goal = goals.at(i).toObject();
        QJsonArray kept;
        for (const QJsonValue &id : goal.value(u"taskIds"_s).toArray()) {
            if (id.toString() != taskId)
                kept.append(id);
        }
        goal.insert(u"taskIds"_s, kept);
        // at() and toObject() give copies, so the shortened list reaches the project only through
        // this assignment.
        goals[i] = goal;
    }
    // No id and an unknown id are different cases. Without an id the reference stays empty on
    // purpose and the task ends up in no project; an id that finds no project of the workspace is
    // refused with 422.
    const std::optional<QJsonObject> reference = goalId ? goalReference(goals, *goalId) : std::nullopt;
    if (goalId && !reference)
        refuse(422, u"goal_not_found"_s, u"Choose a project of this workspace."_s);
    // The id and the reference with the name are set together or removed together, so a reader of
    // the task doesn't find one without the other.
    if (reference) {
        task.insert(u"goalId"_s, *goalId);
        task.insert(u"goal"_s, *reference);
    } else {
        task.remove(u"goalId"_s);
        task.remove(u"goal"_s);
    }
}

// The needsUser key has to be removed and not just emptied, because liveState reports an action as
// needed whenever the key is present. The flag, in contrast, stays in the record as an explicit
// false.
void clearAttention(QJsonObject &task)
{
    task.remove(u"needsUser"_s);
    task.remove(u"attentionReason"_s);
    task.insert(u"attentionRequired"_s, false);
}

// Replaces the whole progress object, so a caller that wants to keep the old summary must read it
// first, as "merge" does. The phase is what liveState sends as the stage.
void setProgress(QJsonObject &task, const QString &phase, const QString &summary)
{
    task.insert(u"phase"_s, phase);
    task.insert(u"progress"_s, QJsonObject{{u"summary"_s, summary}});
}

// Sets the state of the task's pull request, in the detail's own record and
// in its repository entries.
void setPullRequestState(QJsonObject &task, const QString &state)
{
    // Call this only for a task that has a pull request. A missing one reads as an empty object,
    // and the task would then gain a pull request made of nothing but a state; "merge" checks for
    // it beforehand.
    QJsonObject pullRequest = task.value(u"pullRequest"_s).toObject();
    pullRequest.insert(u"state"_s, state);
    task.insert(u"pullRequest"_s, pullRequest);
    if (!task.contains(u"repositories"_s))
        return;
    QJsonArray repositories = task.value(u"repositories"_s).toArray();
    for (qsizetype i = 0; i < repositories.size(); ++i) {
        QJsonObject entry = repositories.at(i).toObject();
        // An entry without a pull request is left as it is, for the same reason: inserting a state
        // would make it look as if it had one.
        if (!entry.contains(u"pullRequest"_s))
            continue;
        QJsonObject entryPullRequest = entry.value(u"pullRequest"_s).toObject();
        entryPullRequest.insert(u"state"_s, state);
        entry.insert(u"pullRequest"_s, entryPullRequest);
        repositories[i] = entry;
    }
    // The array was edited as a copy, so it has to be put back into the task, and the task in turn
    // is stored by the caller.
    task.insert(u"repositories"_s, repositories);
}

QString pullRequestURL(const QString &fullName, qint64 number)
{
    return u"https://github.com/"_s + fullName + u"/pull/"_s + QString::number(number);
}

} // namespace

// The number of path segments picks the handler: two for the collection, three for one task, four
// for an action on it. Segment 2 is the task id and segment 3 the action's name. The caller must
// have matched at least the first two, since anything other than two goes on to read segment 2.
FakeReply DemoService::answerTasks(const Call &call)
{
    // A reference into the service's own state, so what the handlers change in it is there for the
    // next request.
    Workspace &workspace = currentWorkspace(call);
    const QStringList &s = call.segments;
    if (s.size() == 2) {
        requireMethod(call.method, {"GET", "POST"});
        return call.method == "GET" ? listTasks(call, workspace) : createTask(call, workspace);
    }
    // The task is looked up before the path's length is looked at, so an unknown id gets the
    // task's own 404 whatever follows it. The handlers get the position and not the task, because
    // a task is a plain JSON value in the array and has to be written back to its place.
    const qsizetype index = taskIndex(workspace, s.at(2));
    if (index < 0)
        refuse(404, u"task_not_found"_s, u"That task does not exist in this workspace."_s);
    if (s.size() == 3)
        return answerTask(call, workspace, index);
    if (s.size() == 4)
        return answerTaskAction(call, workspace, index, s.at(3));
    refuseNotFound();
}

FakeReply DemoService::listTasks(const Call &call, const Workspace &workspace) const
{
    // Only the exact text "true" asks for the archive. A missing parameter or any other value
    // lists the active tasks; the two are never mixed in one reply.
    const bool archived = call.query.queryItemValue(u"archived"_s) == u"true";
    const QString repositoryId = call.query.queryItemValue(u"repositoryId"_s, QUrl::FullyDecoded);
    const QString filter = call.query.queryItemValue(u"filter"_s, QUrl::FullyDecoded);
    // An unknown filter is refused instead of ignored, since ignoring it would send the full list
    // as if it were the filtered one.
    if (!filter.isEmpty() && filter != u"assigned_to_me" && filter != u"created_by_me")
        refuse(400, u"invalid_filter"_s, u"Unknown task filter."_s);

    QList<QJsonObject> rows;
    for (const QJsonValue &value : workspace.tasks) {
        const QJsonObject task = value.toObject();
        // Whether a task is archived is decided by archivedAt, not by its status. An action that
        // archives or restores therefore has to set or remove that key along with the status, or
        // the task shows up in the wrong list.
        if (hasValue(task, u"archivedAt"_s) != archived)
            continue;
        // Looks at the task's main repository only. A task that has the wanted one merely among
        // its additional repositories is not listed.
        if (!repositoryId.isEmpty()
            && task.value(u"repository"_s).toObject().value(u"id"_s).toString() != repositoryId)
            continue;
        // Executors of the types "corvane" and "unassigned" carry no userId. They read as an empty
        // string here and so drop out of the list of the user's own tasks.
        if (filter == u"assigned_to_me"
            && task.value(u"executor"_s).toObject().value(u"userId"_s).toString() != signedInUserId())
            continue;
        if (filter == u"created_by_me" && task.value(u"createdBy"_s).toString() != signedInUserId())
            continue;
        rows.append(task);
    }
    // Newest change first, as the service lists them.
    std::stable_sort(rows.begin(), rows.end(), [](const QJsonObject &a, const QJsonObject &b) {
        // The stamps are compared as text, which gives the order in time as long as they share one
        // ISO format and time zone; a stamp written in another form would sort wrongly. Equal
        // stamps keep the workspace's order thanks to the stable sort, and as createTask puts new
        // tasks in front, the newer one still comes first.
        return a.value(u"updatedAt"_s).toString() > b.value(u"updatedAt"_s).toString();
    });
    QJsonArray tasks;
    for (const QJsonObject &row : std::as_const(rows))
        tasks.append(row);
    return jsonReply(QJsonObject{{u"tasks"_s, tasks}});
}

// Takes the fields either as a JSON body or as a multipart form, and brings both into one object
// so that the checks below need not know which it was. The task is built up as a local value, and
// everything added to it must happen before it is put into the workspace at the end.
FakeReply DemoService::createTask(const Call &call, Workspace &workspace)
{
    QJsonObject fields = call.body;
    int attachments = 0;
    const QByteArray contentType = call.request.header("Content-Type").value_or(QByteArray());
    // Only the copy used for the test is put in lower case. The parser gets the header as it came,
    // because the boundary in it is case-sensitive.
    if (contentType.trimmed().toLower().startsWith("multipart/")) {
        const std::optional<QList<FormPart>> parts = parseFormData(contentType, call.request.body);
        if (!parts)
            refuse(400, u"invalid_form"_s, u"The task form could not be read."_s);
        fields = {};
        for (const FormPart &part : *parts) {
            // A filename is what tells a file from a text field. Files are checked and counted but
            // their bytes are not kept: the count is all that remains, as a line in the task's
            // activity.
            if (part.filename) {
                if (!part.contentType.startsWith("image/") || part.data.size() > largestAttachment)
                    refuse(422, u"invalid_attachment"_s, u"Attach pictures of at most 10 MB."_s);
                ++attachments;
            } else {
                // Every text field of a form arrives as a string, whatever it stands for, which is
                // why the one field that is a list needs the conversion after the loop.
                fields.insert(QString::fromUtf8(part.name), QString::fromUtf8(part.data));
            }
        }
        // The form carries the list as JSON text.
        const QJsonDocument additional =
            QJsonDocument::fromJson(fields.value(u"additionalRepositoryConnectionIds"_s).toString().toUtf8());
        // Puts the parsed array in place of the text, so the field has the same type as in a JSON
        // body. A missing field or unreadable text parses to an empty array and means a task with
        // one repository.
        fields.insert(u"additionalRepositoryConnectionIds"_s, additional.array());
    }

    QString title = trimmedText(fields, u"title"_s);
    // The description is consulted only when no title was given. If it holds no text either, there
    // is nothing to name the task by and the request is refused.
    if (title.isEmpty())
        title = titleFromDescription(fields.value(u"description"_s).toString());
    if (title.isEmpty())
        refuse(422, u"validation_failed"_s, u"Describe what needs to be done."_s);
    // Shared by the main and the additional repositories. It returns the short summary, not the
    // workspace's full record, because the summary is what a task carries.
    const auto findRepository = [&workspace](const QString &id) -> std::optional<QJsonObject> {
        for (const QJsonValue &repository : std::as_const(workspace.repositories)) {
            if (repository.toObject().value(u"id"_s).toString() == id)
                return repositorySummary(repository.toObject());
        }
        return std::nullopt;
    };
    const std::optional<QJsonObject> repository =
        findRepository(fields.value(u"repositoryConnectionId"_s).toString());
    if (!repository)
        refuse(422, u"repository_not_found"_s, u"Choose a repository of this workspace."_s);
    // A missing type means "unassigned", but the default applies only when there is no string at
    // all. A form that sends the field empty gets executorFor's refusal, as does a type it doesn't
    // know.
    const QJsonObject executor =
        executorFor(workspace, fields.value(u"executorType"_s).toString(u"unassigned"_s),
                    fields.value(u"executorUserId"_s).toString());

    // This takes the next task number at once, so the title, the main repository and the executor
    // are checked before it.
    QJsonObject task = newTask(workspace, title, fields.value(u"description"_s).toString(), *repository, executor);
    const QJsonArray additional = fields.value(u"additionalRepositoryConnectionIds"_s).toArray();
    if (!additional.isEmpty()) {
        // The repositories list exists only for a task with more than one; for a single one the
        // repository field says it all. The main one comes first and alone is marked primary, so
        // two additional ids give three entries: true, false, false. answerPullRequest relies on
        // that mark.
        QJsonArray entries{QJsonObject{{u"repository"_s, *repository}, {u"primary"_s, true}}};
        for (const QJsonValue &id : additional) {
            const std::optional<QJsonObject> other = findRepository(id.toString());
            if (!other)
                refuse(422, u"repository_not_found"_s, u"Choose repositories of this workspace."_s);
            entries.append(QJsonObject{{u"repository"_s, *other}, {u"primary"_s, false}});
        }
        task.insert(u"repositories"_s, entries);
    }
    // The new id cannot be in a project's list yet, so here the call amounts to checking the
    // project and setting the task's two fields.
    if (hasValue(fields, u"goalId"_s))
        setTaskGoal(workspace.goals, task, fields.value(u"goalId"_s).toString());
    // The link is kept on both sides: the task gets the idea's id and title, the idea gets the
    // task's id. An id that matches no idea leaves the task without one, whereas an unknown
    // project is refused.
    if (hasValue(fields, u"ideaId"_s)) {
        const QString ideaId = fields.value(u"ideaId"_s).toString();
        for (qsizetype i = 0; i < workspace.ideas.size(); ++i) {
            QJsonObject idea = workspace.ideas.at(i).toObject();
            if (idea.value(u"id"_s).toString() != ideaId)
                continue;
            task.insert(u"ideaId"_s, ideaId);
            task.insert(u"idea"_s, QJsonObject{{u"id"_s, ideaId}, {u"title"_s, idea.value(u"title"_s)}});
            QJsonArray taskIds = idea.value(u"taskIds"_s).toArray();
            taskIds.append(task.value(u"id"_s));
            idea.insert(u"taskIds"_s, taskIds);
            workspace.ideas[i] = idea;
        }
    }
    // Both conditions are needed: a task left to a person or to nobody has no agent run to wait
    // for, even if the request asks for local execution.
    if (fields.value(u"executionOwner"_s).toString() == u"local"
        && executor.value(u"type"_s).toString() == u"corvane")
        queueLocalRun(task);
    if (attachments > 0)
        touch(task, u"attachments_added"_s, QString::number(attachments) + u" image(s) attached to the task."_s);
    // The array takes a copy, so later edits of the local task would not reach the workspace.
    // Putting it in front also moves every other task by one, which makes positions found earlier
    // by taskIndex invalid.
    workspace.tasks.prepend(task);
    return jsonReply(QJsonObject{{u"ok"_s, true}, {u"task"_s, task}});
}

FakeReply DemoService::answerTask(const Call &call, Workspace &workspace, qsizetype index)
{
    requireMethod(call.method, {"GET", "DELETE"});
    // Copied before the removal, since the reply to a deletion still needs the id and by then the
    // position belongs to another task or to none.
    const QJsonObject task = workspace.tasks.at(index).toObject();
    if (call.method == "GET")
        return jsonReply(task);
    workspace.tasks.removeAt(index);
    return jsonReply(QJsonObject{{u"ok"_s, true}, {u"taskId"_s, task.value(u"id"_s)}, {u"deleted"_s, true}});
}

// Each action edits a copy of the task and writes it back with store(). A refusal leaves the
// function before that, so the stored task stays as it was. Reads, edits and the delegated actions
// come first because they use other methods than POST. A branch with a reply of its own must call
// store() itself; the others fall through to the shared end.
FakeReply DemoService::answerTaskAction(const Call &call, Workspace &workspace, qsizetype index, const QString &action)
{
    QJsonObject task = workspace.tasks.at(index).toObject();
    const QString taskId = task.value(u"id"_s).toString();
    const QString status = statusOf(task);
    const QString me = m_profile.value(u"displayName"_s).toString();
    QJsonObject reply{{u"ok"_s, true}, {u"taskId"_s, taskId}, {u"action"_s, action}};
    // Captures by reference, so it writes the task as it is at the time of the call. It relies on
    // the position still being right and must run before anything is added to or removed from the
    // workspace's tasks.
    const auto store = [&] { workspace.tasks[index] = task; };

    if (action == u"preview") {
        requireMethod(call.method, {"GET"});
        // Having no preview is a normal state and not an error: the reply is an empty object with
        // status 200 semantics left to jsonReply, not a refusal.
        if (!task.contains(u"preview"_s))
            return jsonReply(QJsonObject{});
        return jsonReply(QJsonObject{{u"preview"_s, task.value(u"preview"_s)}});
    }
    if (action == u"live") {
        requireMethod(call.method, {"GET"});
        return jsonReply(liveState(task));
    }
    if (action == u"pull-request")
        return answerPullRequest(call, workspace, index);
    if (action == u"local-execution")
        return answerLocalExecution(call, workspace, index);

    // Changes exactly one field per request, named by "field". A name that is not handled below is
    // refused before anything is stored.
    if (action == u"inline-edit") {
        requireMethod(call.method, {"PATCH"});
        const QString field = call.body.value(u"field"_s).toString();
        const QJsonValue value = call.body.value(u"value"_s);
        if (field == u"title") {
            if (trimmedText(call.body, u"value"_s).isEmpty())
                refuse(422, u"validation_failed"_s, u"Give the task a title."_s);
            task.insert(u"title"_s, trimmedText(call.body, u"value"_s));
        } else if (field == u"description") {
            // A string is stored as it is, even an empty one. Anything else, such as null, clears
            // the description by removing the key, and the reply then leaves it out as well.
            if (value.isString())
                task.insert(field, value);
            else
                task.remove(field);
        } else if (field == u"goalId") {
            // The service answers with the project's reference beside its id.
            const QString goalId = value.toString().trimmed();
            // An empty text or a null takes the task out of its project; it must not be passed on
            // as an id, because setTaskGoal would look for it and refuse.
            setTaskGoal(workspace.goals, task, goalId.isEmpty() ? std::nullopt : std::optional(goalId));
        } else {
            refuse(422, u"validation_failed"_s, u"That field cannot be edited."_s);
        }
        touch(task, u"task_edited"_s, me + u" edited the task."_s);
        store();
        QJsonObject edited{{u"id"_s, taskId},
                           {u"title"_s, task.value(u"title"_s)},
                           {u"updatedAt"_s, task.value(u"updatedAt"_s)}};
        // Optional fields are sent only when they have a value, so a key missing from the reply
        // tells the app that the field is now empty.
        for (const QString &key : {u"description"_s, u"goalId"_s, u"goal"_s}) {
            if (hasValue(task, key))
                edited.insert(key, task.value(key));
        }
        return jsonReply(QJsonObject{{u"ok"_s, true}, {u"task"_s, edited}});
    }

    // Everything below changes the task and is POST only. The test comes before the action's name
    // is known to be valid, so an unknown action with another method is refused for the method.
    requireMethod(call.method, {"POST"});
    if (action == u"retry") {
        // As the app offers it: a failed task, and one waiting for its pull
        // request to be finished or for a coding agent to be connected.
        const QString need = task.value(u"needsUser"_s).toObject().value(u"type"_s).toString();
        // A waiting task can be retried only for these two reasons. With status "needs_you" and
        // the need "finalization" it goes back to work; with any other need it gets the 409 and
        // has to be resumed, which accepts every waiting task.
        const bool waiting = status == u"needs_you" && (need == u"finalization" || need == u"codex_connection_required");
        if (status != u"failed" && status != u"stopped" && !waiting)
            refuseState(u"Only a failed or stopped task can be tried again."_s);
        task.insert(u"status"_s, u"working"_s);
        task.insert(u"validationStatus"_s, u"pending"_s);
        // Comes after the need was read above, as it removes the needsUser object that the
        // decision depends on.
        clearAttention(task);
        setProgress(task, u"Queued for another attempt"_s, u"Corvane is starting over from the latest commit."_s);
        touch(task, u"execution_retried"_s, me + u" asked Corvane to try again."_s);
    } else if (action == u"stop") {
        if (status != u"working")
            refuseState(u"Only a running task can be stopped."_s);
        task.insert(u"status"_s, u"stopped"_s);
        setProgress(task, u"Stopped"_s, u"Stopped before the work was finished."_s);
        touch(task, u"execution_stopped"_s, me + u" stopped the task."_s);
    } else if (action == u"resume") {
        if (status != u"stopped" && status != u"needs_you")
            refuseState(u"Only a stopped task or one waiting for you can go on."_s);
        // Unlike "retry", this leaves validationStatus alone: the work goes on from where it was
        // and is not started afresh.
        task.insert(u"status"_s, u"working"_s);
        clearAttention(task);
        setProgress(task, u"Resuming"_s, u"Corvane is picking the work up where it stopped."_s);
        touch(task, u"execution_resumed"_s, me + u" let the task go on."_s);
    } else if (action == u"complete") {
        if (status == u"done" || status == u"archived")
            refuseState(u"The task is already finished."_s);
        task.insert(u"status"_s, u"done"_s);
        clearAttention(task);
        touch(task, u"task_completed"_s, me + u" marked the task as done."_s);
    } else if (action == u"merge") {
        if (status != u"ready_for_review" || !task.contains(u"pullRequest"_s))
            refuseState(u"Only a task with a pull request ready for review can be merged."_s);
        task.insert(u"status"_s, u"done"_s);
        setPullRequestState(task, u"merged"_s);
        // setProgress overwrites the whole progress object, so the old summary is read and handed
        // back in. Only the phase changes, and the merged task still says what was done.
        setProgress(task, u"Merged"_s, task.value(u"progress"_s).toObject().value(u"summary"_s).toString());
        touch(task, u"pull_request_merged"_s,
              me + u" merged pull request #"_s
                  + QString::number(task.value(u"pullRequest"_s).toObject().value(u"number"_s).toInteger()) + u'.');
        // Set here because the shared end would otherwise report the task's status, which is
        // "done" after a merge.
        reply.insert(u"state"_s, u"merged"_s);
    } else if (action == u"archive") {
        if (status == u"archived")
            refuseState(u"The task is already archived."_s);
        // Must be saved before the status is overwritten in the next line. A failed task is thus
        // archived with "failed" kept aside, and "restore" brings it back as failed.
        task.insert(u"statusBeforeArchive"_s, status);
        task.insert(u"status"_s, u"archived"_s);
        task.insert(u"archivedAt"_s, now());
        touch(task, u"task_archived"_s, me + u" archived the task."_s);
        reply.insert(u"state"_s, u"archived"_s);
    } else if (action == u"restore") {
        if (status != u"archived")
            refuseState(u"Only an archived task can be restored."_s);
        // A task archived without a saved status, as sample data may have it, comes back as
        // "done". Both helper keys are then removed; as long as archivedAt stayed, the list would
        // go on treating the task as archived.
        task.insert(u"status"_s, task.value(u"statusBeforeArchive"_s).toString(u"done"_s));
        task.remove(u"statusBeforeArchive"_s);
        task.remove(u"archivedAt"_s);
        touch(task, u"task_restored"_s, me + u" restored the task."_s);
        reply.insert(u"state"_s, statusOf(task));
    } else if (action == u"revert") {
        if (status != u"done")
            refuseState(u"Only a finished task can be reverted."_s);
        // The finished task keeps its status. Undoing it is a new task for the agent in the same
        // repository, and revertSource on the new one points back to the original and, if there is
        // one, to its pull request.
        QJsonObject revert = newTask(workspace, u"Revert \u201c"_s + task.value(u"title"_s).toString() + u"\u201d"_s,
                                     u"Undo the change of "_s + task.value(u"identifier"_s).toString() + u'.',
                                     task.value(u"repository"_s).toObject(), executorFor(workspace, u"corvane"_s, {}));
        QJsonObject source{{u"task"_s, QJsonObject{{u"id"_s, taskId},
                                                   {u"title"_s, task.value(u"title"_s)},
                                                   {u"identifier"_s, task.value(u"identifier"_s)}}}};
        if (task.contains(u"pullRequest"_s)) {
            const QJsonObject pullRequest = task.value(u"pullRequest"_s).toObject();
            source.insert(u"pullRequest"_s, QJsonObject{{u"number"_s, pullRequest.value(u"number"_s)},
                                                        {u"url"_s, pullRequest.value(u"url"_s)}});
        }
        revert.insert(u"revertSource"_s, source);
        touch(task, u"task_reverted"_s, me + u" asked Corvane to revert the change."_s);
        // Must come before the prepend. For a task at position 0 the new one takes that very place
        // and the original moves to 1, so storing afterwards would overwrite the new task with the
        // old.
        store();
        workspace.tasks.prepend(revert);
        reply.insert(u"revertedTaskId"_s, revert.value(u"id"_s));
        reply.insert(u"originalTaskId"_s, taskId);
        return jsonReply(reply);
    } else if (action == u"handoff") {
        const QString direction = call.body.value(u"action"_s).toString();
        if (direction != u"take_over" && direction != u"hand_back")
            refuse(422, u"validation_failed"_s, u"Choose whether to take the task over or hand it back."_s);
        const QString fullName = task.value(u"repository"_s).toObject().value(u"fullName"_s).toString();
        const QString branch = u"corvane/"_s + task.value(u"identifier"_s).toString().toLower();
        if (!task.contains(u"pullRequest"_s)) {
            // Derived from the task's number so that it needs no counter: task 104 gets pull
            // request 604. The "create" action of answerPullRequest uses the same formula, so a
            // task gets the same number either way.
            const qint64 number = 500 + task.value(u"taskNumber"_s).toInteger();
            task.insert(u"pullRequest"_s, QJsonObject{{u"number"_s, number},
                                                      {u"url"_s, pullRequestURL(fullName, number)},
                                                      {u"state"_s, u"open"_s},
                                                      {u"headBranch"_s, branch}});
        }
        // Read again after the block above, so the reply is built the same way from a pull request
        // that was there before and from one just made.
        const QJsonObject pullRequest = task.value(u"pullRequest"_s).toObject();
        if (direction == u"take_over") {
            // Picks the signed-in user as the one who takes over. executorFor refuses somebody who
            // is not a member of the workspace, and it does so before the task is stored.
            task.insert(u"executor"_s, executorFor(workspace, u"human"_s, signedInUserId()));
            task.insert(u"status"_s, u"todo"_s);
            touch(task, u"task_taken_over"_s, me + u" took the task over."_s);
        } else {
            task.insert(u"executor"_s, executorFor(workspace, u"corvane"_s, {}));
            task.insert(u"status"_s, u"working"_s);
            touch(task, u"task_handed_back"_s, me + u" handed the task back to Corvane."_s);
        }
        // The branch falls back to the name derived from the identifier, "corvane/nw-104" for
        // NW-104, because a pull request linked by hand through answerPullRequest carries no
        // headBranch.
        reply.insert(u"handoff"_s, QJsonObject{
                                       {u"state"_s, direction == u"take_over" ? u"taken_over"_s : u"handed_back"_s},
                                       {u"pullRequestUrl"_s, pullRequest.value(u"url"_s)},
                                       {u"pullRequestNumber"_s, pullRequest.value(u"number"_s)},
                                       {u"branch"_s, pullRequest.value(u"headBranch"_s).toString(branch)},
                                       {u"headRepository"_s, fullName},
                                       {u"handedOffAt"_s, now()},
                                   });
    } else if (action == u"feedback") {
        const QString instructions = call.body.value(u"instructions"_s).toString().trimmed();
        if (instructions.isEmpty())
            refuse(422, u"validation_failed"_s, u"Tell Corvane what to change."_s);
        // The status before doesn't matter here: feedback sends a finished task back to work just
        // as one in review. The instructions themselves are kept only as the message of the
        // activity entry.
        task.insert(u"status"_s, u"working"_s);
        clearAttention(task);
        setProgress(task, u"Applying feedback"_s, u"Corvane is working on your feedback."_s);
        touch(task, u"feedback"_s, me + u": "_s + instructions);
    } else if (action == u"assignment") {
        const QJsonObject executor = executorFor(workspace, call.body.value(u"executorType"_s).toString(),
                                                 call.body.value(u"executorUserId"_s).toString());
        task.insert(u"executor"_s, executor);
        // Giving a task to the agent starts it only if it was still to do. One that is in review
        // or done keeps its status, and so does a task given to a person or to nobody.
        if (executor.value(u"type"_s).toString() == u"corvane" && status == u"todo")
            task.insert(u"status"_s, u"working"_s);
        touch(task, u"task_assigned"_s, me + u" changed who works on the task."_s);
        store();
        return jsonReply(QJsonObject{
            {u"ok"_s, true},
            {u"task"_s, QJsonObject{{u"id"_s, taskId},
                                    {u"status"_s, task.value(u"status"_s)},
                                    {u"updatedAt"_s, task.value(u"updatedAt"_s)},
                                    {u"executor"_s, executor}}},
        });
    } else if (action == u"status") {
        const QString next = call.body.value(u"status"_s).toString();
        // "archived" is turned down although it is in the list, because setting the status alone
        // would leave out archivedAt and statusBeforeArchive, which the list and "restore" go by.
        if (!taskStatuses.contains(next) || next == u"archived")
            refuse(422, u"validation_failed"_s, u"Choose one of the task statuses."_s);
        task.insert(u"status"_s, next);
        touch(task, u"status_changed"_s, me + u" moved the task."_s);
        store();
        return jsonReply(QJsonObject{
            {u"ok"_s, true},
            {u"task"_s, QJsonObject{{u"id"_s, taskId}, {u"status"_s, next}, {u"updatedAt"_s, task.value(u"updatedAt"_s)}}},
        });
    } else if (action == u"apply-changes") {
        // The commits were applied on the user's side, so nothing but the activity changes here. A
        // body without a list counts as 0 commits.
        const qsizetype commits = call.body.value(u"commits"_s).toArray().size();
        touch(task, u"changes_applied"_s,
              me + u" applied "_s + QString::number(commits) + u" commit(s) to "_s
                  + call.body.value(u"destinationBranch"_s).toString() + u" on their computer."_s);
        store();
        return jsonReply(QJsonObject{{u"ok"_s, true}});
    } else if (action == u"native-verification") {
        const QString result = call.body.value(u"status"_s).toString();
        if (result != u"passed" && result != u"failed")
            refuse(422, u"validation_failed"_s, u"Report the verification as passed or failed."_s);
        // Each report is added as a further check and replaces none, so liveState takes it into
        // account together with those already there. A kind other than "preview" is recorded as a
        // build.
        QJsonArray checks = task.value(u"checks"_s).toArray();
        QJsonObject check{{u"name"_s, call.body.value(u"kind"_s).toString() == u"preview" ? u"Preview on this computer"_s
                                                                                             : u"Build on this computer"_s},
                          {u"status"_s, result}};
        if (call.body.value(u"summary"_s).isString())
            check.insert(u"output"_s, call.body.value(u"summary"_s));
        checks.append(check);
        task.insert(u"checks"_s, checks);
        touch(task, u"native_verification"_s, me + u" reported a check from their computer."_s);
        store();
        return jsonReply(QJsonObject{{u"ok"_s, true}, {u"reconciled"_s, true}});
    } else {
        refuseNotFound();
    }
    // The shared end of the actions that have not returned. The state a branch put into the reply
    // wins; otherwise it is the task's new status. "stop" therefore answers "stopped" without
    // setting anything, while "merge" answers "merged" for a task whose status is "done".
    store();
    reply.insert(u"state"_s, reply.value(u"state"_s).toString(statusOf(task)));
    return jsonReply(reply);
}

// GET lists the pull requests the user can choose from and changes nothing. POST either opens one,
// with the action "create", or links an existing one, and DELETE removes the link. Like the other
// actions it works on a copy of the task, which has to be written back before each successful
// return.
FakeReply DemoService::answerPullRequest(const Call &call, Workspace &workspace, qsizetype index)
{
    requireMethod(call.method, {"GET", "POST", "DELETE"});
    QJsonObject task = workspace.tasks.at(index).toObject();
    const QJsonObject repository = task.value(u"repository"_s).toObject();
    const QString me = m_profile.value(u"displayName"_s).toString();
    if (call.method == "GET") {
        // A pull request opened outside the agent run may live in any
        // connected repository of the workspace, not only the task's own.
        QSet<QString> connected;
        for (const QJsonValue &value : std::as_const(workspace.repositories)) {
            const QJsonObject connection = value.toObject();
            if (connection.value(u"connected"_s).toBool())
                connected.insert(connection.value(u"id"_s).toString());
        }
        QJsonArray pullRequests;
        for (const QJsonValue &value : std::as_const(workspace.pullRequests)) {
            const QJsonObject pullRequest = value.toObject();
            if (connected.contains(pullRequest.value(u"repositoryConnectionId"_s).toString())
                && pullRequest.value(u"state"_s).toString() == u"open")
                pullRequests.append(pullRequest);
        }
        return jsonReply(QJsonObject{{u"pullRequests"_s, pullRequests}});
    }
    if (call.method == "DELETE") {
        if (!task.contains(u"pullRequest"_s))
            refuseState(u"The task has no pull request to unlink."_s);
        task.remove(u"pullRequest"_s);
        touch(task, u"pull_request_unlinked"_s, me + u" unlinked the pull request."_s);
    } else if (call.body.value(u"action"_s).toString() == u"create") {
        const qint64 number = 500 + task.value(u"taskNumber"_s).toInteger();
        // A pushed branch without a pull request in one of the task's
        // repositories (the primary one first) becomes that pull request.
        QJsonArray repositories = task.value(u"repositories"_s).toArray();
        // Holds the entry to use, -1 while none is found. The first pushed branch is kept as a
        // candidate, and a primary entry with a pushed branch replaces it and ends the search.
        // With such branches at 0 (not primary) and 1 (primary), the result goes from 0 to 1. A
        // primary entry without a waiting branch is skipped like any other.
        qsizetype branchAt = -1;
        for (qsizetype i = 0; i < repositories.size(); ++i) {
            const QJsonObject entry = repositories.at(i).toObject();
            if (!entry.value(u"pullRequest"_s).toObject().value(u"branchOnly"_s).toBool())
                continue;
            if (branchAt < 0 || entry.value(u"primary"_s).toBool())
                branchAt = i;
            if (entry.value(u"primary"_s).toBool())
                break;
        }
        if (branchAt >= 0) {
            QJsonObject entry = repositories.at(branchAt).toObject();
            QJsonObject pullRequest = entry.value(u"pullRequest"_s).toObject();
            // Removing the mark is what turns the branch into a pull request: with it still there,
            // the next "create" would pick the same entry again.
            pullRequest.remove(u"branchOnly"_s);
            pullRequest.insert(u"number"_s, number);
            pullRequest.insert(
                u"url"_s, pullRequestURL(entry.value(u"repository"_s).toObject().value(u"fullName"_s).toString(), number));
            pullRequest.insert(u"state"_s, u"open"_s);
            entry.insert(u"pullRequest"_s, pullRequest);
            repositories[branchAt] = entry;
            task.insert(u"repositories"_s, repositories);
            // The task's own pullRequest field stands for the main repository. One opened in an
            // additional repository shows only in its entry, and one that is already there is not
            // replaced.
            if (entry.value(u"primary"_s).toBool() && !task.contains(u"pullRequest"_s))
                task.insert(u"pullRequest"_s, pullRequest);
            touch(task, u"pull_request_opened"_s, u"Corvane opened pull request #"_s + QString::number(number) + u'.');
            workspace.tasks[index] = task;
            return jsonReply(QJsonObject{{u"ok"_s, true}});
        }
        // Looked at only when no branch is waiting. A missing pull request or number reads as 0,
        // so just entries with a real number count as opened.
        const bool opened = std::any_of(repositories.cbegin(), repositories.cend(), [](const QJsonValue &entry) {
            return entry.toObject().value(u"pullRequest"_s).toObject().value(u"number"_s).toInteger() > 0;
        });
        if (task.contains(u"pullRequest"_s) || opened)
            refuseState(u"The task already has a pull request."_s);
        // With no pushed branch and no pull request anywhere, one is made up for the task's main
        // repository, with the branch name derived from the identifier as in "handoff".
        task.insert(u"pullRequest"_s,
                    QJsonObject{{u"number"_s, number},
                                {u"url"_s, pullRequestURL(repository.value(u"fullName"_s).toString(), number)},
                                {u"state"_s, u"open"_s},
                                {u"headBranch"_s, u"corvane/"_s + task.value(u"identifier"_s).toString().toLower()}});
        touch(task, u"pull_request_opened"_s, u"Corvane opened pull request #"_s + QString::number(number) + u'.');
    } else {
        const QString connection = call.body.value(u"repositoryConnectionId"_s).toString();
        // Kept as a JSON value so that its type can be tested. Text or a missing number would turn
        // into 0 in toInteger() and could match a record that has no number itself. Numbers repeat
        // between repositories, so the repository's id has to match too.
        const QJsonValue number = call.body.value(u"number"_s);
        const auto found = std::find_if(workspace.pullRequests.cbegin(), workspace.pullRequests.cend(),
                                        [&](const QJsonValue &pullRequest) {
                                            const QJsonObject object = pullRequest.toObject();
                                            return object.value(u"repositoryConnectionId"_s).toString() == connection
                                                && number.isDouble()
                                                && object.value(u"number"_s).toInteger() == number.toInteger();
                                        });
        if (found == workspace.pullRequests.cend())
            refuse(404, u"pull_request_not_found"_s, u"That pull request is not open in this workspace."_s);
        const QJsonObject pullRequest = found->toObject();
        // In a pull request's record the repository is the full name as a string, whereas a task
        // holds an object there. Only these three fields are taken over; without a headBranch,
        // "handoff" uses the derived branch name.
        task.insert(u"pullRequest"_s,
                    QJsonObject{{u"number"_s, pullRequest.value(u"number"_s)},
                                {u"url"_s, pullRequestURL(pullRequest.value(u"repository"_s).toString(),
                                                          pullRequest.value(u"number"_s).toInteger())},
                                {u"state"_s, pullRequest.value(u"state"_s)}});
        touch(task, u"pull_request_linked"_s,
              me + u" linked pull request #"_s + QString::number(pullRequest.value(u"number"_s).toInteger()) + u'.');
    }
    workspace.tasks[index] = task;
    return jsonReply(QJsonObject{{u"ok"_s, true}});
}

FakeReply DemoService::answerTaskDetailsUpdate(const Call &call)
{
    requireMethod(call.method, {"PATCH"});
    Workspace &workspace = currentWorkspace(call);
    // The path of this endpoint is shorter than that of the other task requests, so the id is
    // segment 1 here and not 2.
    const qsizetype index = taskIndex(workspace, call.segments.at(1));
    if (index < 0)
        refuse(404, u"task_not_found"_s, u"That task does not exist in this workspace."_s);
    const QString title = trimmedText(call.body, u"title"_s);
    if (title.isEmpty())
        refuse(422, u"validation_failed"_s, u"Give the task a title."_s);
    QJsonObject task = workspace.tasks.at(index).toObject();
    task.insert(u"title"_s, title);
    // Title and description are both replaced by every request. A body without a description
    // stores an empty text, whereas the single-field edit removes the key.
    task.insert(u"description"_s, call.body.value(u"description"_s).toString());
    touch(task, u"task_edited"_s, m_profile.value(u"displayName"_s).toString() + u" edited the task."_s);
    workspace.tasks[index] = task;
    return jsonReply(QJsonObject{{u"ok"_s, true}, {u"taskId"_s, task.value(u"id"_s)}, {u"action"_s, u"update_details"_s}});
}

QJsonObject DemoService::liveState(const QJsonObject &task) const
{
    const QJsonArray checks = task.value(u"checks"_s).toArray();
    // The worst check decides: failed before pending before passed. For passed, pending, failed
    // the state goes to pending and then to failed, where the loop can stop because nothing
    // outranks it. Pending has to go on, as a failure may follow. Without checks it stays
    // "unknown" and doesn't count as passed.
    QString checkState = u"unknown"_s;
    if (!checks.isEmpty()) {
        checkState = u"passed"_s;
        for (const QJsonValue &check : checks) {
            const QString status = check.toObject().value(u"status"_s).toString();
            if (status == u"failed") {
                checkState = u"failed"_s;
                break;
            }
            if (status == u"pending")
                checkState = u"pending"_s;
        }
    }
    const QString id = task.value(u"id"_s).toString();
    const QString updatedAt = task.value(u"updatedAt"_s).toString();
    // Follows the presence of needsUser and not the attentionRequired flag, so the two agree only
    // if actions clear them together through clearAttention.
    QJsonObject actionNeeded{{u"required"_s, task.contains(u"needsUser"_s)}};
    if (task.contains(u"needsUser"_s))
        actionNeeded.insert(u"type"_s, task.value(u"needsUser"_s).toObject().value(u"type"_s));
    // The version adds the number of changes to the time, so two changes that fall on the same
    // time stamp still give different versions. A task not changed since the start has the count
    // 0. Only touch() raises it, so a change made without touch() would not show here.
    QJsonObject live{
        {u"id"_s, id},
        {u"status"_s, task.value(u"status"_s)},
        {u"updatedAt"_s, updatedAt},
        {u"version"_s, updatedAt + u'.' + QString::number(m_taskRevisions.value(id))},
        {u"checks"_s, QJsonObject{{u"state"_s, checkState}, {u"count"_s, checks.size()}}},
        {u"actionNeeded"_s, actionNeeded},
    };
    if (hasValue(task, u"phase"_s))
        live.insert(u"stage"_s, task.value(u"phase"_s));
    if (task.contains(u"pullRequest"_s)) {
        const QJsonObject pullRequest = task.value(u"pullRequest"_s).toObject();
        QJsonObject livePullRequest{{u"number"_s, pullRequest.value(u"number"_s)}, {u"url"_s, pullRequest.value(u"url"_s)}};
        // Sent only when known: a pull request linked or made up in this file has no headSha.
        for (const QString &key : {u"state"_s, u"headSha"_s}) {
            if (hasValue(pullRequest, key))
                livePullRequest.insert(key, pullRequest.value(key));
        }
        live.insert(u"pullRequest"_s, livePullRequest);
    }
    if (task.contains(u"preview"_s)) {
        const QJsonObject preview = task.value(u"preview"_s).toObject();
        QJsonObject livePreview{{u"status"_s, preview.value(u"status"_s)}, {u"updatedAt"_s, updatedAt}};
        if (hasValue(preview, u"url"_s))
            livePreview.insert(u"url"_s, preview.value(u"url"_s));
        live.insert(u"preview"_s, livePreview);
    }
    return live;
}

// Builds the task and uses up a number but does not add it to the workspace; the caller finishes
// it and puts it into the list. The signed-in account becomes its creator.
QJsonObject DemoService::newTask(Workspace &workspace, const QString &title, const QString &description,
                                 const QJsonObject &repository, const QJsonObject &executor)
{
    // With the prefix NW and 105 as the next number, the task gets the id "task_nw_105" and the
    // identifier "NW-105", and the workspace goes on with 106. The number is never given back, so
    // ids stay unique after deletions.
    const qint64 number = workspace.nextTaskNumber++;
    const bool byAgent = executor.value(u"type"_s).toString() == u"corvane";
    const QString created = now();
    QJsonObject task{
        {u"id"_s, u"task_"_s + workspace.identifierPrefix.toLower() + u'_' + QString::number(number)},
        {u"taskNumber"_s, number},
        {u"identifier"_s, workspace.identifierPrefix + u'-' + QString::number(number)},
        {u"title"_s, title},
        {u"description"_s, description},
        {u"originalRequest"_s, description},
        {u"status"_s, byAgent ? u"working"_s : u"todo"_s},
        {u"executor"_s, executor},
        {u"repository"_s, repository},
        {u"attentionRequired"_s, false},
        {u"validationStatus"_s, byAgent ? u"pending"_s : u"none"_s},
        {u"priority"_s, u"medium"_s},
        {u"executionOwner"_s, u"cloud"_s},
        {u"progress"_s, QJsonObject{}},
        {u"checks"_s, QJsonArray{}},
        {u"activity"_s, QJsonArray{}},
        {u"createdAt"_s, created},
        {u"updatedAt"_s, created},
        {u"createdBy"_s, signedInUserId()},
    };
    if (byAgent)
        setProgress(task, u"Planning"_s, u"Corvane picked the task up and is reading the repository."_s);
    // Needs the id to be set already, since touch() counts changes by it. It also makes the first
    // activity entry, so a new task starts with revision 1.
    touch(task, u"task_created"_s, m_profile.value(u"displayName"_s).toString() + u" created the task."_s);
    return task;
}

void DemoService::addGeneratedTasks(int count)
{
    if (count <= 0 || m_joined.isEmpty())
        return;
    Workspace &workspace = m_workspaces[m_joined.constFirst()];
    // A copy taken before the loop, so that the tasks appended below don't become samples
    // themselves within this call and the size used for the remainder stays fixed.
    const QJsonArray samples = workspace.tasks;
    if (samples.isEmpty())
        return;
    QDateTime created = QDateTime::currentDateTimeUtc().addDays(-30);
    for (int index = 0; index < count; ++index) {
        // Goes round the samples: with 3 of them, index 4 takes sample 1. The title gets the
        // running number of the call, here "(5)", to tell the copies apart.
        QJsonObject task = samples.at(index % samples.size()).toObject();
        const qint64 number = workspace.nextTaskNumber++;
        // The "_gen_" keeps these ids apart from those newTask makes, though both draw from the
        // same counter.
        task.insert(u"id"_s, u"task_"_s + workspace.identifierPrefix.toLower() + u"_gen_"_s + QString::number(number));
        task.insert(u"taskNumber"_s, number);
        task.insert(u"identifier"_s, workspace.identifierPrefix + u'-' + QString::number(number));
        task.insert(u"title"_s, task.value(u"title"_s).toString() + u" ("_s + QString::number(index + 1) + u')');
        // Generated work is settled and on the active list: nothing of it is
        // still running or archived.
        if (statusOf(task) == u"working" || statusOf(task) == u"archived") {
            task.insert(u"status"_s, u"done"_s);
            task.remove(u"archivedAt"_s);
        }
        // Steps 17 minutes back each time, before the stamp is taken. The first task is 30 days
        // and 17 minutes old and the hundredth another 27 hours and 3 minutes older, so each has a
        // distinct place in the list sorted by updatedAt.
        created = created.addSecs(-17 * 60);
        const QString stamp = created.toString(Qt::ISODateWithMs);
        task.insert(u"createdAt"_s, stamp);
        task.insert(u"updatedAt"_s, stamp);
        // The copy must not claim the sample's pull request as its own. The stamps are set
        // directly and not by touch(), which would date the task to now and move it to the top.
        task.remove(u"pullRequest"_s);
        workspace.tasks.append(task);
    }
}

// Makes the executor object a task carries and is the one place that checks it, for creation,
// assignment and handoff alike. The user id matters for the type "human" only; the other two
// ignore it.
QJsonObject DemoService::executorFor(const Workspace &workspace, const QString &type, const QString &userId) const
{
    if (type == u"corvane")
        return QJsonObject{{u"type"_s, type}, {u"displayName"_s, u"Corvane"_s}};
    if (type == u"unassigned")
        return QJsonObject{{u"type"_s, type}};
    if (type != u"human")
        refuse(422, u"validation_failed"_s, u"Choose who works on the task."_s);
    // The members record is an object whose "members" key holds the list. The name, address and
    // picture are copied into the task as they are now, so a later change of the member does not
    // reach it.
    for (const QJsonValue &value : workspace.members.value(u"members"_s).toArray()) {
        const QJsonObject member = value.toObject();
        if (member.value(u"userId"_s).toString() != userId)
            continue;
        QJsonObject executor{{u"type"_s, type}, {u"userId"_s, userId}};
        for (const QString &key : {u"displayName"_s, u"email"_s, u"avatarUrl"_s}) {
            if (hasValue(member, key))
                executor.insert(key, member.value(key));
        }
        return executor;
    }
    refuse(422, u"member_not_found"_s, u"That person is not a member of this workspace."_s);
}

// Every change of a task should end here: it sets the time the list sorts by, appends an activity
// entry, oldest first, and raises the revision behind liveState's version. It edits the caller's
// copy only, so the caller still has to store the task, while the revision counts at once.
void DemoService::touch(QJsonObject &task, const QString &type, const QString &message)
{
    const QString moment = now();
    task.insert(u"updatedAt"_s, moment);
    QJsonArray activity = task.value(u"activity"_s).toArray();
    activity.append(QJsonObject{{u"id"_s, newId(u"act"_s)},
                                {u"type"_s, type},
                                {u"message"_s, message},
                                {u"createdAt"_s, moment},
                                {u"actor"_s, demoActor()}});
    task.insert(u"activity"_s, activity);
    // The hash creates a missing entry as 0, so the first change of a sample task gives 1.
    ++m_taskRevisions[task.value(u"id"_s).toString()];
}

// Searches from the front and returns -1 for an unknown id, which callers must test before using
// it. The position holds only until a task is added in front or removed.
qsizetype DemoService::taskIndex(const Workspace &workspace, const QString &taskId) const
{
    for (qsizetype i = 0; i < workspace.tasks.size(); ++i) {
        if (workspace.tasks.at(i).toObject().value(u"id"_s).toString() == taskId)
            return i;
    }
    return -1;
}

} // namespace corvane::demo
