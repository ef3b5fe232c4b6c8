// The project endpoints of the demo service: the list and one project in
// full, creation, whole and one-field changes, deletion, and new ideas
// linked to a project. A project's tasks are the sample tasks it names and
// those created for it; its counts and progress are worked out from them
// on every reply, as the service does.

#include "DemoService.h"

#include "private/DemoReplies.h"

#include <cmath>

namespace corvane::demo {

using testing::FakeReply;

namespace {

// The values a status change may set, compared exactly, so "Active" is refused. Creation does not
// look here: it starts a project at "active".
const QStringList goalStatuses = {u"active"_s, u"paused"_s, u"completed"_s};

// Returns the position of the first record with this id, or -1, which callers must test before
// they use it with at(). The position holds only until a record is inserted or removed ahead of
// it.
qsizetype indexById(const QJsonArray &records, const QString &id)
{
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (records.at(i).toObject().value(u"id"_s).toString() == id)
            return i;
    }
    return -1;
}

// Keeps three fields of the repository. Inserting an undefined value leaves its key out, so a
// field the record lacks is missing here too, not null.
QJsonObject repositorySummary(const QJsonObject &repository)
{
    return QJsonObject{{u"id"_s, repository.value(u"id"_s)},
                       {u"name"_s, repository.value(u"name"_s)},
                       {u"fullName"_s, repository.value(u"fullName"_s)}};
}

// A task as a project lists it: the executor flattened.
QJsonObject taskSummary(const QJsonObject &task)
{
    QJsonObject summary;
    // Only keys that pass hasValue are copied, so a reader of the summary must be ready for any of
    // them to be missing.
    for (const QString &key : {u"id"_s, u"taskNumber"_s, u"identifier"_s, u"title"_s, u"status"_s, u"updatedAt"_s}) {
        if (hasValue(task, key))
            summary.insert(key, task.value(key));
    }
    summary.insert(u"attentionRequired"_s, task.value(u"attentionRequired"_s).toBool());
    // A task without an executor object gives an empty one here, and the type then falls back to
    // "unassigned".
    const QJsonObject executor = task.value(u"executor"_s).toObject();
    summary.insert(u"executorType"_s, executor.value(u"type"_s).toString(u"unassigned"_s));
    if (hasValue(executor, u"userId"_s))
        summary.insert(u"executorUserId"_s, executor.value(u"userId"_s));
    if (hasValue(executor, u"displayName"_s))
        summary.insert(u"executorDisplayName"_s, executor.value(u"displayName"_s));
    if (hasValue(executor, u"email"_s))
        summary.insert(u"executorEmail"_s, executor.value(u"email"_s));
    if (task.value(u"repository"_s).isObject())
        summary.insert(u"repository"_s, repositorySummary(task.value(u"repository"_s).toObject()));
    return summary;
}

} // namespace

// Joins tasks to the project from both sides: the project's taskIds and the task's own goalId. The
// single pass with an "or" lists a task linked both ways once. The order is that of the
// workspace's tasks, not of taskIds, and an id that names no task adds nothing.
QJsonArray DemoService::goalTasks(const Workspace &workspace, const QJsonObject &goal) const
{
    const QString id = goal.value(u"id"_s).toString();
    QStringList named;
    for (const QJsonValue &taskId : goal.value(u"taskIds"_s).toArray())
        named.append(taskId.toString());
    QJsonArray tasks;
    for (const QJsonValue &value : workspace.tasks) {
        const QJsonObject task = value.toObject();
        if (named.contains(task.value(u"id"_s).toString()) || task.value(u"goalId"_s).toString() == id)
            tasks.append(taskSummary(task));
    }
    return tasks;
}

// Turns a stored project into its reply form. Callers store the bare project and use this result
// only for the reply, so the derived counts do not end up in the workspace, where they would go
// stale as tasks change.
QJsonObject DemoService::goalRecord(const Workspace &workspace, const QJsonObject &goal, bool detail) const
{
    const QString id = goal.value(u"id"_s).toString();
    const QJsonArray tasks = goalTasks(workspace, goal);
    QHash<QString, qint64> byStatus;
    qint64 total = 0;
    for (const QJsonValue &task : tasks) {
        const QString status = task.toObject().value(u"status"_s).toString();
        ++byStatus[status];
        // Archived tasks stay out of the total, so they cannot hold the progress below 100, but
        // they remain in the task list of a detailed reply.
        if (status != u"archived")
            ++total;
    }
    QJsonArray ideas;
    for (const QJsonValue &value : workspace.ideas) {
        const QJsonObject idea = value.toObject();
        if (idea.value(u"goalId"_s).toString() != id)
            continue;
        QJsonObject summary;
        for (const QString &key : {u"id"_s, u"title"_s, u"notes"_s, u"createdAt"_s, u"repository"_s}) {
            if (hasValue(idea, key))
                summary.insert(key, idea.value(key));
        }
        ideas.append(summary);
    }
    // Looking up a status that no task has gives 0, so the counts below need no check for a
    // missing key.
    const qint64 done = byStatus.value(u"done"_s);
    QJsonObject record = goal;
    // The list of linked ids is for goalTasks only; a detailed reply carries the task summaries
    // instead.
    record.remove(u"taskIds"_s);
    record.insert(u"taskCount"_s, total);
    record.insert(u"workingCount"_s, byStatus.value(u"working"_s));
    record.insert(u"needsYouCount"_s, byStatus.value(u"needs_you"_s));
    record.insert(u"reviewCount"_s, byStatus.value(u"ready_for_review"_s));
    record.insert(u"doneCount"_s, done);
    // With two tasks done, one working and one archived, the total is 3 and the percent is 66.67
    // rounded to 67. A project without countable tasks reports 0, which also avoids dividing by
    // zero.
    record.insert(u"progress"_s,
                  QJsonObject{{u"totalTasks"_s, total},
                              {u"completedTasks"_s, done},
                              {u"percent"_s, total ? qint64(std::lround(100.0 * double(done) / double(total))) : 0}});
    record.insert(u"ideaCount"_s, ideas.size());
    // Gives readers an array in every reply, even for a stored project that has none.
    if (!record.value(u"repositories"_s).isArray())
        record.insert(u"repositories"_s, QJsonArray());
    if (detail) {
        record.insert(u"ideas"_s, ideas);
        record.insert(u"tasks"_s, tasks);
    }
    return record;
}

// Two segments mean the list or a creation, three mean one project. The code relies on refuse not
// returning: what follows a check uses the value it has just vouched for, such as an index or a
// repository.
FakeReply DemoService::answerGoals(const Call &call)
{
    // This must stay a reference, since creation, changes and deletion write straight into the
    // workspace's arrays.
    Workspace &workspace = currentWorkspace(call);
    const QStringList &s = call.segments; // "v1", "goals", …
    const auto findRepository = [&](const QString &repositoryId) -> std::optional<QJsonObject> {
        for (const QJsonValue &value : std::as_const(workspace.repositories)) {
            if (value.toObject().value(u"id"_s).toString() == repositoryId)
                return repositorySummary(value.toObject());
        }
        return std::nullopt;
    };

    if (s.size() == 2) {
        requireMethod(call.method, {"GET", "POST"});
        if (call.method == "GET") {
            const QString repositoryId = call.query.queryItemValue(u"repositoryId"_s, QUrl::FullyDecoded);
            QJsonArray goals;
            for (const QJsonValue &value : std::as_const(workspace.goals)) {
                const QJsonObject goal = value.toObject();
                // Without a filter this starts true and the "or" keeps it true. With a filter of
                // "b", a project holding repositories "a" and "b" goes from false to false to
                // true; one without repositories stays false.
                bool matches = repositoryId.isEmpty();
                for (const QJsonValue &repository : goal.value(u"repositories"_s).toArray())
                    matches = matches || repository.toObject().value(u"id"_s).toString() == repositoryId;
                if (matches)
                    goals.append(goalRecord(workspace, goal, false));
            }
            return jsonReply(QJsonObject{{u"goals"_s, goals}});
        }
        const QString name = trimmedText(call.body, u"name"_s);
        if (name.isEmpty())
            refuse(422, u"validation_failed"_s, u"Give the project a name."_s);
        // The project starts with an empty taskIds, so tasks created for it later are found
        // through their own goalId.
        QJsonObject goal{{u"id"_s, newId(u"goal"_s)},
                         {u"name"_s, name},
                         {u"context"_s, call.body.value(u"context"_s).toString()},
                         {u"status"_s, u"active"_s},
                         {u"createdAt"_s, now()},
                         {u"updatedAt"_s, now()},
                         {u"repositories"_s, QJsonArray()},
                         {u"taskIds"_s, QJsonArray()}};
        // A target date that is not a string is ignored here, not refused.
        if (call.body.value(u"targetDate"_s).isString())
            goal.insert(u"targetDate"_s, call.body.value(u"targetDate"_s));
        // The connection id and the one-element repositories array describe the same link and are
        // set together, here and in a change. An unknown repository is refused before the project
        // is stored, so a failed creation leaves no project behind.
        if (call.body.value(u"repositoryConnectionId"_s).isString()) {
            const std::optional<QJsonObject> repository =
                findRepository(call.body.value(u"repositoryConnectionId"_s).toString());
            if (!repository)
                refuse(422, u"repository_not_found"_s, u"Choose a repository of this workspace."_s);
            goal.insert(u"repositoryConnectionId"_s, repository->value(u"id"_s));
            goal.insert(u"repositories"_s, QJsonArray{*repository});
        }
        // Prepending puts the newest project first in the list, which keeps the stored order.
        workspace.goals.prepend(goal);
        return jsonReply(QJsonObject{{u"goal"_s, goalRecord(workspace, goal, false)}});
    }

    if (s.size() != 3)
        refuseNotFound();
    // The lookup comes before the method check, so an unknown id answers 404 whatever the method.
    const qsizetype index = indexById(workspace.goals, s.at(2));
    if (index < 0)
        refuse(404, u"goal_not_found"_s, u"That project does not exist in this workspace."_s);
    requireMethod(call.method, {"GET", "PATCH", "DELETE"});
    // This is a copy. A change edits it and stores it at the end, so a refusal halfway leaves the
    // stored project as it was.
    QJsonObject goal = workspace.goals.at(index).toObject();
    if (call.method == "GET")
        return jsonReply(QJsonObject{{u"goal"_s, goalRecord(workspace, goal, true)}});
    if (call.method == "DELETE") {
        workspace.goals.removeAt(index);
        // Linked ideas stay, no longer attached.
        for (qsizetype i = 0; i < workspace.ideas.size(); ++i) {
            // The array hands out copies, so the edited idea has to be assigned back to its slot.
            QJsonObject idea = workspace.ideas.at(i).toObject();
            if (idea.value(u"goalId"_s).toString() == s.at(2)) {
                idea.remove(u"goalId"_s);
                workspace.ideas[i] = idea;
            }
        }
        return jsonReply(QJsonObject{{u"ok"_s, true}});
    }

    // PATCH: one field ({"field", "value"}) or several.
    QJsonObject changes = call.body;
    // Both forms are brought to one shape: {"field": "status", "value": "paused"} becomes
    // {"status": "paused"}, and the code below handles a single path.
    if (call.body.contains(u"field"_s)) {
        changes = QJsonObject{};
        const QString field = call.body.value(u"field"_s).toString();
        if (field != u"name" && field != u"context" && field != u"status" && field != u"repositoryConnectionId")
            refuse(422, u"validation_failed"_s, u"That field cannot be edited."_s);
        // A missing value becomes null rather than undefined, because inserting undefined would
        // drop the key and the change would be silently skipped. A null repositoryConnectionId
        // then unlinks the repository, and a null status is refused.
        changes.insert(field, call.body.contains(u"value"_s) ? call.body.value(u"value"_s) : QJsonValue());
    }
    if (changes.contains(u"name"_s)) {
        const QString name = trimmedText(changes, u"name"_s);
        if (name.isEmpty())
            refuse(422, u"validation_failed"_s, u"Give the project a name."_s);
        goal.insert(u"name"_s, name);
    }
    // Anything but a string reads as empty text, so null clears the context.
    if (changes.contains(u"context"_s))
        goal.insert(u"context"_s, changes.value(u"context"_s).toString());
    if (changes.contains(u"targetDate"_s))
        goal.insert(u"targetDate"_s, changes.value(u"targetDate"_s));
    if (changes.contains(u"status"_s)) {
        const QString status = changes.value(u"status"_s).toString();
        if (!goalStatuses.contains(status))
            refuse(422, u"validation_failed"_s, u"That status does not exist."_s);
        goal.insert(u"status"_s, status);
    }
    // A string must name a repository of the workspace, and that goes for an empty one too. Any
    // other type, such as null, removes the link and empties the array with it.
    if (changes.contains(u"repositoryConnectionId"_s)) {
        const QJsonValue value = changes.value(u"repositoryConnectionId"_s);
        if (value.isString()) {
            const std::optional<QJsonObject> repository = findRepository(value.toString());
            if (!repository)
                refuse(422, u"repository_not_found"_s, u"Choose a repository of this workspace."_s);
            goal.insert(u"repositoryConnectionId"_s, value);
            goal.insert(u"repositories"_s, QJsonArray{*repository});
        } else {
            goal.remove(u"repositoryConnectionId"_s);
            goal.insert(u"repositories"_s, QJsonArray());
        }
    }
    goal.insert(u"updatedAt"_s, now());
    // Stored only once every check has passed: a body with a good name and an unknown status
    // changes neither.
    workspace.goals[index] = goal;
    return jsonReply(QJsonObject{{u"goal"_s, goalRecord(workspace, goal, false)}});
}

// Creates an idea, the one operation offered here. All checks run before the idea is stored, and
// its goalId is what goalRecord later matches to list and count it.
FakeReply DemoService::answerIdeas(const Call &call)
{
    Workspace &workspace = currentWorkspace(call);
    if (call.segments.size() != 2)
        refuseNotFound();
    requireMethod(call.method, {"POST"});
    const QString title = trimmedText(call.body, u"title"_s);
    if (title.isEmpty())
        refuse(422, u"validation_failed"_s, u"Give the idea a title."_s);
    // Unlike a project, an idea needs a repository: a missing id reads as empty text, finds no
    // match and is refused below.
    const QString repositoryId = call.body.value(u"repositoryConnectionId"_s).toString();
    std::optional<QJsonObject> repository;
    for (const QJsonValue &value : std::as_const(workspace.repositories)) {
        if (value.toObject().value(u"id"_s).toString() == repositoryId)
            repository = repositorySummary(value.toObject());
    }
    if (!repository)
        refuse(422, u"repository_not_found"_s, u"Choose a repository of this workspace."_s);
    QJsonObject idea{{u"id"_s, newId(u"idea"_s)},
                     {u"title"_s, title},
                     {u"repository"_s, *repository},
                     {u"createdAt"_s, now()},
                     {u"updatedAt"_s, now()}};
    const QString description = call.body.value(u"description"_s).toString();
    // The text is kept under two keys because goalRecord copies "notes" into a project's ideas,
    // while the reply here shows "description".
    if (!description.isEmpty()) {
        idea.insert(u"description"_s, description);
        idea.insert(u"notes"_s, description);
    }
    // The project is optional, but one that is named must exist. Its name is copied into the idea
    // as it stands at this moment.
    const QString goalId = call.body.value(u"goalId"_s).toString();
    if (!goalId.isEmpty()) {
        const qsizetype goal = indexById(workspace.goals, goalId);
        if (goal < 0)
            refuse(422, u"goal_not_found"_s, u"That project does not exist in this workspace."_s);
        idea.insert(u"goalId"_s, goalId);
        idea.insert(u"goal"_s, QJsonObject{{u"id"_s, goalId},
                                           {u"name"_s, workspace.goals.at(goal).toObject().value(u"name"_s)}});
    }
    workspace.ideas.prepend(idea);
    // Works on a copy, so dropping "notes" from the reply leaves it in the stored idea.
    QJsonObject reply = idea;
    reply.remove(u"notes"_s);
    return jsonReply(QJsonObject{{u"idea"_s, reply}});
}

} // namespace corvane::demo
