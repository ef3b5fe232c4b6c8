// The idea endpoints of the demo service beyond creation (which the project
// endpoints carry, DemoProjects.cpp): the list with its repository filter,
// one idea, one-field and whole changes, deletion, and completed work
// linked to an idea. An idea's tasks are the sample tasks it names, the
// work linked to it first; its project's name is looked up on every reply.

#include "DemoService.h"

#include "private/DemoReplies.h"

namespace corvane::demo {

using testing::FakeReply;

namespace {

// Gives a position rather than the record, so that the caller can replace or remove the idea in
// place; -1 when no idea has the id.
qsizetype ideaIndex(const QJsonArray &ideas, const QString &id)
{
    for (qsizetype i = 0; i < ideas.size(); ++i) {
        if (ideas.at(i).toObject().value(u"id"_s).toString() == id)
            return i;
    }
    return -1;
}

QJsonObject ideaTaskSummary(const QJsonObject &task)
{
    QJsonObject summary;
    for (const QString &key : {u"id"_s, u"taskNumber"_s, u"identifier"_s, u"title"_s, u"status"_s}) {
        if (hasValue(task, key))
            summary.insert(key, task.value(key));
    }
    return summary;
}

} // namespace

// Builds the reply's form of a stored idea without changing the idea itself. What the reply fills
// in, such as a missing date or the goal's name, is worked out anew on each call.
QJsonObject DemoService::ideaRecord(const Workspace &workspace, const QJsonObject &idea) const
{
    QJsonObject record;
    for (const QString &key : {u"id"_s, u"title"_s, u"repository"_s, u"createdAt"_s, u"updatedAt"_s}) {
        if (hasValue(idea, key))
            record.insert(key, idea.value(key));
    }
    // The sample writes a short description as notes, as the project lists it.
    if (hasValue(idea, u"description"_s))
        record.insert(u"description"_s, idea.value(u"description"_s));
    else if (hasValue(idea, u"notes"_s))
        record.insert(u"description"_s, idea.value(u"notes"_s));
    if (!record.contains(u"createdAt"_s))
        record.insert(u"createdAt"_s, now());
    // This has to follow the createdAt step, whose value it borrows.
    if (!record.contains(u"updatedAt"_s))
        record.insert(u"updatedAt"_s, record.value(u"createdAt"_s));
    const QString goalId = idea.value(u"goalId"_s).toString();
    // A goalId that matches no goal is left out of the reply altogether, so a reader gets both
    // goalId and goal or neither.
    for (const QJsonValue &value : workspace.goals) {
        const QJsonObject goal = value.toObject();
        if (!goalId.isEmpty() && goal.value(u"id"_s).toString() == goalId) {
            record.insert(u"goalId"_s, goalId);
            record.insert(u"goal"_s, QJsonObject{{u"id"_s, goalId}, {u"name"_s, goal.value(u"name"_s)}});
        }
    }
    // An idea without a taskIds list gets no "tasks" member, while one with an empty list gets an
    // empty array. Ids whose task is no longer in the workspace are passed over, and the others
    // keep their order.
    if (idea.value(u"taskIds"_s).isArray()) {
        QJsonArray tasks;
        for (const QJsonValue &taskId : idea.value(u"taskIds"_s).toArray()) {
            const qsizetype index = taskIndex(workspace, taskId.toString());
            if (index >= 0)
                tasks.append(ideaTaskSummary(workspace.tasks.at(index).toObject()));
        }
        record.insert(u"tasks"_s, tasks);
    }
    return record;
}

FakeReply DemoService::answerIdeaRecords(const Call &call)
{
    Workspace &workspace = currentWorkspace(call);
    const QStringList &s = call.segments; // "v1", "ideas", id, "completed-work"
    if (s.size() == 2) {
        requireMethod(call.method, {"GET"});
        // A missing or empty filter lists every idea.
        const QString repositoryId = call.query.queryItemValue(u"repositoryConnectionId"_s, QUrl::FullyDecoded);
        QJsonArray ideas;
        for (const QJsonValue &value : std::as_const(workspace.ideas)) {
            const QJsonObject idea = value.toObject();
            if (repositoryId.isEmpty()
                || idea.value(u"repository"_s).toObject().value(u"id"_s).toString() == repositoryId)
                ideas.append(ideaRecord(workspace, idea));
        }
        return jsonReply(QJsonObject{{u"ideas"_s, ideas}});
    }
    if (s.size() != 3 && !(s.size() == 4 && s.at(3) == u"completed-work"))
        refuseNotFound();
    // The code below uses this index unchecked, so it relies on refuse not returning.
    const qsizetype index = ideaIndex(workspace.ideas, s.at(2));
    if (index < 0)
        refuse(404, u"idea_not_found"_s, u"That idea does not exist in this workspace."_s);
    // This is a copy. Changes reach the workspace only where it is written back, so a request
    // refused halfway through leaves the stored idea as it was.
    QJsonObject idea = workspace.ideas.at(index).toObject();

    if (s.size() == 4) {
        // The member's work becomes a done task of the idea's repository,
        // the first of its tasks.
        requireMethod(call.method, {"POST"});
        const QJsonObject executor =
            executorFor(workspace, u"human"_s, call.body.value(u"executorUserId"_s).toString());
        // The idea may hold only a short form of its repository (a PATCH stores id, name and
        // fullName), so the workspace's own row is looked up by id for the new task. The short
        // form stays in use if no row matches.
        QJsonObject repository = idea.value(u"repository"_s).toObject();
        const QString repositoryId = repository.value(u"id"_s).toString();
        for (const QJsonValue &value : std::as_const(workspace.repositories)) {
            if (value.toObject().value(u"id"_s).toString() == repositoryId)
                repository = value.toObject();
        }
        // The description is taken through ideaRecord so that an idea which has only notes passes
        // those on to the task.
        QJsonObject task = newTask(workspace, idea.value(u"title"_s).toString(),
                                   ideaRecord(workspace, idea).value(u"description"_s).toString(), repository, executor);
        task.insert(u"status"_s, u"done"_s);
        task.insert(u"completedAt"_s, now());
        workspace.tasks.prepend(task);
        // A missing list reads as an empty array, so the first completed work also creates
        // taskIds.
        QJsonArray taskIds = idea.value(u"taskIds"_s).toArray();
        taskIds.prepend(task.value(u"id"_s));
        idea.insert(u"taskIds"_s, taskIds);
        idea.insert(u"updatedAt"_s, now());
        workspace.ideas[index] = idea;
        return jsonReply(QJsonObject{{u"task"_s, ideaTaskSummary(task)}});
    }

    requireMethod(call.method, {"GET", "PATCH", "DELETE"});
    if (call.method == "GET")
        return jsonReply(QJsonObject{{u"idea"_s, ideaRecord(workspace, idea)}});
    if (call.method == "DELETE") {
        // Only the idea goes; the tasks it named stay in the workspace.
        workspace.ideas.removeAt(index);
        return jsonReply(QJsonObject{{u"ok"_s, true}});
    }

    // PATCH: one field ({"field", "value"}) or the whole idea.
    QJsonObject changes = call.body;
    // The one-field form is turned into the whole-idea form, so both go through the same checks
    // below: {"field": "title", "value": "New"} becomes {"title": "New"}. Other members of such a
    // body are ignored.
    if (call.body.contains(u"field"_s)) {
        changes = QJsonObject{};
        const QString field = call.body.value(u"field"_s).toString();
        if (field != u"title" && field != u"description" && field != u"goalId" && field != u"repositoryConnectionId")
            refuse(422, u"validation_failed"_s, u"That field cannot be edited."_s);
        // A missing value counts as null, which reads as an empty string below and so clears the
        // description, goal or repository.
        changes.insert(field, call.body.contains(u"value"_s) ? call.body.value(u"value"_s) : QJsonValue());
    }
    if (changes.contains(u"title"_s)) {
        const QString title = trimmedText(changes, u"title"_s);
        if (title.isEmpty())
            refuse(422, u"validation_failed"_s, u"Give the idea a title."_s);
        idea.insert(u"title"_s, title);
    }
    if (changes.contains(u"description"_s)) {
        // ideaRecord falls back on the notes when it finds no description, so notes left here
        // could bring the old text back after an edit.
        idea.remove(u"notes"_s);
        idea.insert(u"description"_s, changes.value(u"description"_s).toString());
    }
    if (changes.contains(u"goalId"_s)) {
        // An empty or null id detaches the idea from its goal; another id must belong to a goal of
        // this workspace, since ideaRecord would silently drop an unknown one.
        const QString goalId = changes.value(u"goalId"_s).toString();
        if (goalId.isEmpty()) {
            idea.remove(u"goalId"_s);
        } else {
            bool known = false;
            for (const QJsonValue &goal : std::as_const(workspace.goals))
                known = known || goal.toObject().value(u"id"_s).toString() == goalId;
            if (!known)
                refuse(422, u"goal_not_found"_s, u"That project does not exist in this workspace."_s);
            idea.insert(u"goalId"_s, goalId);
        }
    }
    if (changes.contains(u"repositoryConnectionId"_s)) {
        const QString repositoryId = changes.value(u"repositoryConnectionId"_s).toString();
        if (repositoryId.isEmpty()) {
            idea.remove(u"repository"_s);
        } else {
            // Only three fields of the row are copied into the idea. Stays empty when no
            // repository has the id, which tells an unknown id apart from a request to clear the
            // repository.
            std::optional<QJsonObject> repository;
            for (const QJsonValue &value : std::as_const(workspace.repositories)) {
                const QJsonObject candidate = value.toObject();
                if (candidate.value(u"id"_s).toString() == repositoryId)
                    repository = QJsonObject{{u"id"_s, candidate.value(u"id"_s)},
                                             {u"name"_s, candidate.value(u"name"_s)},
                                             {u"fullName"_s, candidate.value(u"fullName"_s)}};
            }
            if (!repository)
                refuse(422, u"repository_not_found"_s, u"Choose a repository of this workspace."_s);
            idea.insert(u"repository"_s, *repository);
        }
    }
    // Reached by every accepted PATCH, so even a body that names no known field moves updatedAt.
    idea.insert(u"updatedAt"_s, now());
    workspace.ideas[index] = idea;
    return jsonReply(QJsonObject{{u"idea"_s, ideaRecord(workspace, idea)}});
}

} // namespace corvane::demo
