// Runs on the user's computer in the demo: the local-execution endpoint that
// the app's run reports to, the sample repositories on a loopback git host,
// and a loopback model API that makes the pinned Codex add one line to a
// README. Each report moves the task along as the service would: working
// while the run starts and the agent works, ready for review with a pull
// request and its real diff once "complete" arrives, failed or stopped
// otherwise.

#include "DemoService.h"

#include "private/DemoAgentWaits.h"
#include "private/DemoReplies.h"
#include "support/FakeGitHub.h"
#include "support/FakeModelAPI.h"
#include "support/GitRepository.h"

#include <QDir>
#include <QJsonDocument>
#include <QSaveFile>
#include <QUuid>

#include <stdexcept>

namespace corvane::demo {

using testing::FakeReply;
using testing::FakeGitHub;
using testing::FakeModelAPI;
using testing::GitRepository;
using testing::ModelTurn;

namespace {

// The scripted agent writes this file and the "prompt" action checks the path against it, so both
// must use the same name.
const QString resultFileName = u".corvane-result.json"_s;
// Serves as the result file's summary, as the agent's closing message, and as the fallback when a
// "complete" report carries no readable summary.
const QString summary = u"Added a line to README.md saying the change was made with Codex on this computer."_s;

// The two turns of every session: one shell command that appends the line
// and writes the result file, then the closing message.
QList<ModelTurn> editScript()
{
    // Compact output keeps the JSON on one line. It is placed between single quotes in the shell
    // command, so the summary must not contain a single quote.
    const QString result =
        QString::fromUtf8(QJsonDocument(QJsonObject{{u"outcome"_s, u"resolved"_s}, {u"summary"_s, summary}})
                              .toJson(QJsonDocument::Compact));
    // All three texts go in with one arg call, so a percent sign inside one of them is not taken
    // for a further placeholder. The added line is part of printf's format and must not hold
    // percent signs or backslashes meant literally; the JSON is passed as an argument to '%s' and
    // is printed as it stands.
    const QString command = u"printf '\\n%1\\n' >> README.md && printf '%s' '%2' > %3"_s.arg(
        QString::fromLatin1(DemoService::addedLine), result, resultFileName);
    return {ModelTurn::toolCall(u"exec_command"_s, QJsonObject{{u"cmd"_s, command}}), ModelTurn::message(summary)};
}

// The edit after about 45 seconds of short waits.
QList<ModelTurn> slowEditScript()
{
    return agentWaits() + editScript();
}

QString statusOf(const QJsonObject &task)
{
    return task.value(u"status"_s).toString();
}

void setProgress(QJsonObject &task, const QString &phase, const QString &text)
{
    task.insert(u"phase"_s, phase);
    task.insert(u"progress"_s, QJsonObject{{u"summary"_s, text}});
}

// The name is derived from the identifier each time and not stored, so a first run, a feedback run
// and the stale-branch step agree on it: "COR-12" gives "corvane/cor-12". Changing the rule would
// cut existing tasks off from their branches.
QString branchOf(const QJsonObject &task)
{
    return u"corvane/"_s + task.value(u"identifier"_s).toString().toLower();
}

// The per-file patches of the change, from each file's first hunk on, by
// the files' real names (NUL-separated, never quoted; taken literally, never
// as patterns).
QJsonArray filePatches(const QString &bare, const QString &baseSha, const QString &headSha, QStringList *paths)
{
    // Compares the two commits directly. The paths are also appended to the caller's list, in the
    // same order as the returned files.
    const QStringList changed = QString::fromUtf8(GitRepository::gitIn(bare, {u"diff"_s, u"--name-only"_s, u"-z"_s,
                                                                                baseSha, headSha}))
                                    .split(QChar(u'\0'), Qt::SkipEmptyParts);
    QJsonArray files;
    for (const QString &path : changed) {
        const QString diff = QString::fromUtf8(GitRepository::gitIn(
            bare, {u"--literal-pathspecs"_s, u"diff"_s, u"--no-color"_s, baseSha, headSha, u"--"_s, path}));
        // The search includes the line break before "@@", so the patch starts one character later,
        // at the "@@" itself. Without the header, its "---" and "+++" lines cannot be counted as
        // changes by localReview. A change with no hunk, such as a binary file or a new file mode,
        // gets an empty patch.
        const qsizetype hunk = diff.indexOf(u"\n@@"_s);
        files.append(QJsonObject{{u"path"_s, path}, {u"patch"_s, hunk < 0 ? QString() : diff.mid(hunk + 1)}});
        paths->append(path);
    }
    return files;
}

} // namespace

// Turns local runs on. Until this has been called the git host and model API pointers are null,
// which the other methods here test for. The hosts are created first because publishing needs
// them, and the workspaces must already be loaded, since only the repositories they list at this
// point are published by the loop.
void DemoService::serveLocalRuns(const QByteArray &modelKey)
{
    m_gitHost = std::make_unique<FakeGitHub>();
    m_modelAPI = std::make_unique<FakeModelAPI>(modelKey, editScript());
    m_modelAPI->answerEverySessionFromTheStart();
    // Long enough to press "Stop work" while the agent works.
    m_modelAPI->answerSessionsMentioning(slowAgentCue, slowEditScript());
    for (const Workspace &workspace : std::as_const(m_workspaces)) {
        for (const QJsonValue &repository : workspace.repositories)
            publishSampleRepository(repository.toObject());
    }
    serveSampleReleases();
}

// Gives one repository its token and its first commit on the loopback host. Needs m_gitHost to be
// set.
void DemoService::publishSampleRepository(const QJsonObject &repository)
{
    const QString fullName = repository.value(u"fullName"_s).toString();
    // A stored token marks the repository as published, so one that several workspaces list is set
    // up once and keeps its first token. Rows without a full name are skipped.
    if (fullName.isEmpty() || m_gitTokens.contains(fullName))
        return;
    // A token of this loopback host only, handed out with each run's start.
    const QString token = u"ghs_demo_"_s + QUuid::createUuid().toString(QUuid::Id128);
    m_gitHost->addRepository(fullName, token);
    // Stored before the content is published, and for the web sample too, because "start" refuses
    // repositories that have no token here.
    m_gitTokens.insert(fullName, token);
    const QString branch = repository.value(u"defaultBranch"_s).toString(u"main"_s);
    if (fullName == QLatin1StringView(sampleWebRepository)) {
        publishWebSample(fullName, branch);
        return;
    }
    // A scratch repository that only has to last until its commit is published below.
    GitRepository sample;
    const QString name = repository.value(u"name"_s).toString(fullName);
    sample.write(u"README.md"_s, (u"# "_s + name + u"\n\nThe demo's sample of "_s + fullName + u".\n"_s).toUtf8());
    sample.write(u".gitignore"_s, "node_modules/\n");
    sample.commit(u"Start "_s + name);
    // Publishing HEAD under the wanted name makes the result independent of what the scratch
    // repository calls its own branch.
    m_gitHost->publish(fullName, sample.path(), u"HEAD"_s, u"refs/heads/"_s + branch);
}

QString DemoService::gitToolPath() const
{
    // Empty until serveLocalRuns has run; modelAPIURL behaves in the same way.
    return m_gitHost ? m_gitHost->gitPath() : QString();
}

QString DemoService::servedRepositoryPath(const QString &fullName) const
{
    // Empty also for a repository that was never published, so the host is asked only about names
    // it was given.
    return m_gitHost && m_gitTokens.contains(fullName) ? m_gitHost->repositoryPath(fullName) : QString();
}

QUrl DemoService::modelAPIURL() const
{
    return m_modelAPI ? QUrl(m_modelAPI->baseURL()) : QUrl();
}

// Writes the sign-in and settings files that point Codex at the loopback model API. It throws
// before serveLocalRuns has run, as there is no address to write yet, and also when a file cannot
// be written.
void DemoService::writeCodexHome(const QString &folder) const
{
    if (!m_modelAPI)
        throw std::runtime_error("the demo service does not serve local runs");
    const auto write = [&folder](const QString &name, const QByteArray &bytes) {
        QSaveFile file(QDir(folder).filePath(name));
        // The folder is created before the file is opened, as opening does not create it.
        // QSaveFile puts the file in place only on commit, so a failed write leaves any earlier
        // file untouched.
        if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) || file.write(bytes) < 0 || !file.commit())
            throw std::runtime_error("cannot write the Codex home " + folder.toStdString() + ": "
                                     + file.errorString().toStdString());
    };
    // The sign-in the app looks for; its tokens open nothing. The requests
    // carry the model API's own key, read from the variable.
    write(u"auth.json"_s, R"({"auth_mode":"chatgpt","tokens":{"access_token":"demo","refresh_token":"demo"}})");
    // The value of model_provider must match the name in the table header below it. Both top-level
    // settings have to come before the first header, because TOML assigns each later key to the
    // table above it.
    write(u"config.toml"_s, "model = \"demo-model\"\n"
                            "model_provider = \"corvane_demo\"\n"
                            "[model_providers.corvane_demo]\n"
                            "name = \"Corvane demo\"\n"
                            "base_url = \""
                                + m_modelAPI->baseURL().toUtf8()
                                + "/v1\"\n"
                                  "env_key = \""
                                + QByteArray(modelKeyVariable)
                                + "\"\n"
                                  "wire_api = \"responses\"\n"
                                  "[analytics]\n"
                                  "enabled = false\n"
                                  "[features]\n"
                                  "plugins = false\n");
}

// Marks the task as one for this computer, which "start" insists on. It changes only the caller's
// record and leaves the status alone.
void DemoService::queueLocalRun(QJsonObject &task) const
{
    task.insert(u"executionOwner"_s, u"local"_s);
    setProgress(task, u"Starting on this computer"_s, u"Corvane is getting the run ready on this computer."_s);
}

// Handles every report of a run; the body's "action" picks the branch. Each branch that changes
// the task edits a local copy, adds an activity entry through report and then calls store. The
// index must be valid on entry and is used again when storing, so the task list must not be
// reordered in between.
FakeReply DemoService::answerLocalExecution(const Call &call, Workspace &workspace, qsizetype index)
{
    requireMethod(call.method, {"POST"});
    QJsonObject task = workspace.tasks.at(index).toObject();
    const QString taskId = task.value(u"id"_s).toString();
    const QString action = call.body.value(u"action"_s).toString();
    // Nothing reaches the workspace until this is called, so a refusal before it leaves the stored
    // task unchanged.
    const auto store = [&] { workspace.tasks[index] = task; };
    // Reports of the run are the agent's doing.
    const auto report = [&](const QString &type, const QString &message) {
        touch(task, type, message);
        QJsonArray activity = task.value(u"activity"_s).toArray();
        // Takes the last activity entry to be the one touch has just added and replaces its actor.
        // If touch stopped appending at the end, an older entry would be relabelled, or an empty
        // list indexed.
        QJsonObject last = activity.last().toObject();
        last.insert(u"actor"_s, QJsonObject{{u"type"_s, u"agent"_s}, {u"displayName"_s, u"Corvane"_s}});
        activity[activity.size() - 1] = last;
        task.insert(u"activity"_s, activity);
    };

    // All refusals come before the first change to the task or the git host, so a refused start
    // can simply be repeated.
    if (action == u"start" || action == u"start_feedback") {
        if (!m_gitHost)
            refuse(409, u"local_execution_unavailable"_s, u"This demo service does not serve runs on a computer."_s);
        if (task.value(u"executionOwner"_s).toString() != u"local")
            refuse(409, u"invalid_task_state"_s, u"This task does not run on this computer."_s);
        // The task's own repository record supplies the id and full name, while the default branch
        // is read from the workspace's row, found by full name.
        const QJsonObject summaryRecord = task.value(u"repository"_s).toObject();
        const QString fullName = summaryRecord.value(u"fullName"_s).toString();
        QJsonObject repository;
        for (const QJsonValue &value : std::as_const(workspace.repositories)) {
            if (value.toObject().value(u"fullName"_s).toString() == fullName)
                repository = value.toObject();
        }
        if (!m_gitTokens.contains(fullName))
            refuse(422, u"repository_not_found"_s, u"The task's repository is not served by this demo."_s);
        const bool feedback = action == u"start_feedback";
        // A feedback run stays with the agent recorded at the earlier start, or Codex if none was
        // recorded, and ignores any provider in the body. A first start has to name one.
        const QString provider =
            feedback ? task.value(u"executionProvider"_s).toString(u"codex"_s) : call.body.value(u"provider"_s).toString();
        if (provider != u"codex" && provider != u"claude_code")
            refuse(422, u"validation_failed"_s, u"Name the coding agent of the run."_s);
        const QString baseBranch = repository.value(u"defaultBranch"_s).toString(u"main"_s);
        // The reply carries what the app needs to clone and push. The run and job ids are made
        // afresh for each start and are not kept on the task.
        QJsonObject start{
            {u"ok"_s, true},
            {u"taskId"_s, taskId},
            {u"runId"_s, newId(u"run"_s)},
            {u"jobId"_s, newId(u"job"_s)},
            {u"branch"_s, branchOf(task)},
            {u"baseBranch"_s, baseBranch},
            {u"provider"_s, provider},
            {u"repository"_s, QJsonObject{{u"id"_s, summaryRecord.value(u"id"_s)},
                                          {u"fullName"_s, fullName},
                                          {u"cloneUrl"_s, FakeGitHub::url(fullName)}}},
            {u"gitToken"_s, m_gitTokens.value(fullName)},
        };
        if (task.contains(u"executionMode"_s))
            start.insert(u"mode"_s, task.value(u"executionMode"_s));
        if (feedback) {
            // Feedback continues from the tip of the branch as the git host has it, so the task
            // must have a pushed branch. The check precedes report, and a refusal therefore leaves
            // no activity entry.
            const QString head = m_gitHost->refTarget(fullName, u"refs/heads/"_s + branchOf(task));
            if (head.isEmpty())
                refuse(409, u"invalid_task_state"_s, u"The task has no branch to take feedback on yet."_s);
            start.insert(u"headSha"_s, head);
            report(u"feedback"_s, u"Corvane is working on the feedback on this computer: "_s
                                      + call.body.value(u"feedback"_s).toString());
        } else {
            report(u"execution_started"_s, u"Corvane started working on this computer with "_s
                                               + (provider == u"codex" ? u"Codex."_s : u"Claude Code."_s));
            // Only a first start or a retry comes here; a feedback run needs its branch and must
            // not have it cleared.
            placeOrClearStaleBranch(task, fullName);
        }
        // Kept for a later "start_feedback", which reads the agent from here.
        task.insert(u"executionProvider"_s, provider);
        task.insert(u"status"_s, u"working"_s);
        // Undoes what "connection_required" set, so a task that waited for an agent stops asking
        // for attention once a run starts.
        task.insert(u"attentionRequired"_s, false);
        task.remove(u"attentionReason"_s);
        setProgress(task, u"Preparing the worktree"_s, u"Corvane is checking out the repository on this computer."_s);
        store();
        return jsonReply(start);
    }
    if (action == u"progress") {
        // One text serves as phase, progress summary and activity message, the last with a full
        // stop added: "Running tests" is logged as "Running tests.". The status is not touched.
        const QString text = call.body.value(u"summary"_s).toString();
        setProgress(task, text, text);
        report(call.body.value(u"stage"_s).toString(u"progress"_s), text + u'.');
        store();
        return jsonReply(QJsonObject{{u"ok"_s, true}});
    }
    if (action == u"prompt") {
        const QString worktree = call.body.value(u"worktreePath"_s).toString();
        const QString resultPath = call.body.value(u"resultPath"_s).toString();
        // Cleaning the path first accepts harmless variants. For the worktree "/tmp/w",
        // "/tmp/w/./.corvane-result.json" passes and "/tmp/w/sub/.corvane-result.json" is refused.
        // An empty worktree is refused outright, as it would otherwise stand for the current
        // folder.
        if (worktree.isEmpty() || QDir::cleanPath(resultPath) != QDir(worktree).filePath(resultFileName))
            refuse(422, u"validation_failed"_s, u"The result file belongs at the top of the worktree."_s);
        const QString prompt = task.value(u"title"_s).toString() + u"\n\n"_s
            + task.value(u"description"_s).toString()
            + u"\n\nWhen you are done, write the result as JSON to "_s + resultPath
            + u" with \"outcome\" set to \"resolved\" and a one-sentence \"summary\"."_s;
        // Only composes a text, so nothing is stored and no activity is added.
        return jsonReply(QJsonObject{{u"ok"_s, true}, {u"prompt"_s, prompt}, {u"resultPath"_s, resultPath}});
    }
    if (action == u"launch") {
        report(u"agent_launched"_s, u"Codex started on this computer."_s);
        store();
        return jsonReply(QJsonObject{{u"ok"_s, true}});
    }
    if (action == u"complete") {
        const QString fullName = task.value(u"repository"_s).toObject().value(u"fullName"_s).toString();
        const QString branch = call.body.value(u"branch"_s).toString();
        const QString headSha = call.body.value(u"headSha"_s).toString();
        const QString baseSha = call.body.value(u"baseSha"_s).toString();
        // The git host is asked for the branch's real tip, so the outcome depends on what was
        // pushed and not on the report alone.
        const QString pushed = m_gitHost ? m_gitHost->refTarget(fullName, u"refs/heads/"_s + branch) : QString();
        // The result arrives as a string that itself holds JSON. Text that does not parse gives an
        // empty object, and the summary then falls back to the scripted one.
        const QJsonObject result = QJsonDocument::fromJson(call.body.value(u"resultJSON"_s).toString().toUtf8()).object();
        const QString said = result.value(u"summary"_s).toString(summary);
        // Three cases end without a review: the branch does not exist, its tip is not the reported
        // commit, or the reported commit is the base itself.
        if (pushed.isEmpty() || pushed != headSha || headSha == baseSha) {
            // Nothing reached the branch: the run ends without a change.
            task.insert(u"status"_s, u"done"_s);
            setProgress(task, u"Done"_s, said);
            report(u"execution_completed"_s, u"Corvane finished on this computer without a change."_s);
            store();
            return jsonReply(QJsonObject{{u"ok"_s, true}, {u"state"_s, u"done"_s}});
        }
        const QJsonObject review = localReview(task, branch, baseSha, headSha, said);
        const QString reviewId = review.value(u"id"_s).toString();
        // The review's id depends only on the task, so a feedback run produces the same id again
        // and its review replaces the earlier one. Going backwards keeps the remaining positions
        // right after a removal.
        for (qsizetype i = workspace.reviews.size() - 1; i >= 0; --i) {
            if (workspace.reviews.at(i).toObject().value(u"id"_s).toString() == reviewId)
                workspace.reviews.removeAt(i);
        }
        workspace.reviews.append(review);
        const QJsonObject reviewPullRequest = review.value(u"pullRequest"_s).toObject();
        // The task holds a short copy of the review's pull request under its own member names,
        // with targetBranch becoming baseBranch, and reviewId links back to the full record.
        const QJsonObject pullRequest{{u"reviewId"_s, reviewId},
                                      {u"number"_s, reviewPullRequest.value(u"number"_s)},
                                      {u"url"_s, reviewPullRequest.value(u"url"_s)},
                                      {u"state"_s, u"open"_s},
                                      {u"headSha"_s, headSha},
                                      {u"headBranch"_s, branch},
                                      {u"baseBranch"_s, reviewPullRequest.value(u"targetBranch"_s)},
                                      {u"baseSha"_s, baseSha}};
        task.insert(u"pullRequest"_s, pullRequest);
        task.insert(u"status"_s, u"ready_for_review"_s);
        task.insert(u"whatChanged"_s, said);
        setProgress(task, u"Ready for review"_s, said);
        report(u"pull_request_opened"_s, u"Corvane pushed its change from this computer and opened pull request #"_s
                                             + QString::number(reviewPullRequest.value(u"number"_s).toInteger())
                                             + u'.');
        store();
        return jsonReply(QJsonObject{{u"ok"_s, true},
                                     {u"state"_s, u"in_review"_s},
                                     {u"pullRequestUrl"_s, reviewPullRequest.value(u"url"_s)}});
    }
    if (action == u"fail") {
        const QString reason = call.body.value(u"reason"_s).toString(u"The run on this computer failed."_s);
        task.insert(u"status"_s, u"failed"_s);
        setProgress(task, u"Failed"_s, reason);
        report(u"execution_failed"_s, reason);
        store();
        return jsonReply(QJsonObject{{u"ok"_s, true}});
    }
    if (action == u"cancel") {
        // Only a working task becomes stopped. If the run had already ended, a late cancel keeps
        // the status it ended with.
        if (statusOf(task) == u"working")
            task.insert(u"status"_s, u"stopped"_s);
        setProgress(task, u"Stopped"_s, call.body.value(u"reason"_s).toString());
        report(u"execution_stopped"_s, u"The run on this computer was stopped."_s);
        store();
        return jsonReply(QJsonObject{{u"ok"_s, true}});
    }
    if (action == u"connection_required") {
        const QString reason = call.body.value(u"reason"_s).toString();
        // The run is parked and not failed: the task keeps this state until a new start clears the
        // attention members.
        task.insert(u"status"_s, u"needs_you"_s);
        task.insert(u"attentionRequired"_s, true);
        task.insert(u"attentionReason"_s, reason);
        setProgress(task, u"Waiting for a coding agent"_s, reason);
        report(u"connection_required"_s, reason);
        store();
        return jsonReply(QJsonObject{{u"ok"_s, true}});
    }
    if (action == u"reconcile_restart") {
        // The computer no longer holds the run: it ended with the app.
        if (statusOf(task) == u"working") {
            const QString reason = u"The run on this computer ended when Corvane closed. Try again to start it anew."_s;
            task.insert(u"status"_s, u"failed"_s);
            setProgress(task, u"Failed"_s, reason);
            report(u"execution_failed"_s, reason);
            store();
        }
        return jsonReply(QJsonObject{{u"ok"_s, true}});
    }
    // Every known action has returned by now, and refuse ends the call in place of a return value.
    refuse(422, u"validation_failed"_s, u"Unknown local-execution action."_s);
}

// Plays out a branch left behind by another computer, for tasks whose description contains the
// cue. The first start places such a branch and the next one deletes it, so the first run meets
// the conflict and the retry does not. The set of task ids remembers which step comes next.
void DemoService::placeOrClearStaleBranch(const QJsonObject &task, const QString &fullName)
{
    const QString taskId = task.value(u"id"_s).toString();
    const QString ref = u"refs/heads/"_s + branchOf(task);
    // remove tells whether the id was present and takes it out at once, so a third start would
    // place the branch again.
    if (m_staleBranchTasks.remove(taskId)) {
        GitRepository::gitIn(m_gitHost->repositoryPath(fullName), {u"update-ref"_s, u"-d"_s, ref});
        return;
    }
    if (!task.value(u"description"_s).toString().contains(QLatin1StringView(staleBranchCue)))
        return;
    // A fresh repository shares no history with the sample, so pushing the run's work onto this
    // branch is not a fast-forward.
    GitRepository elsewhere;
    elsewhere.write(u"NOTES.md"_s, "Left by an attempt on another computer.\n");
    elsewhere.commit(u"An attempt elsewhere"_s);
    m_gitHost->publish(fullName, elsewhere.path(), u"HEAD"_s, ref);
    m_staleBranchTasks.insert(taskId);
}

// Builds the full review record for a pushed change from the real diff. It only reads: the caller
// stores the record and drops the earlier one. The git host must exist and hold both commits.
QJsonObject DemoService::localReview(const QJsonObject &task, const QString &branch, const QString &baseSha,
                                     const QString &headSha, const QString &said) const
{
    const QJsonObject repository = task.value(u"repository"_s).toObject();
    const QString fullName = repository.value(u"fullName"_s).toString();
    // Derived from the task, so each run of a task shows the same pull request: task 12 gets
    // number 712.
    const qint64 number = 700 + task.value(u"taskNumber"_s).toInteger();
    QStringList paths;
    const QJsonArray files = filePatches(m_gitHost->repositoryPath(fullName), baseSha, headSha, &paths);
    qint64 additions = 0;
    qint64 deletions = 0;
    // Counts by the first character of each patch line. A patch that adds an empty line and one
    // line of text gives 2 additions and 0 deletions; context lines start with a space and count
    // for neither.
    for (const QJsonValue &file : files) {
        for (const QString &line : file.toObject().value(u"patch"_s).toString().split(u'\n')) {
            additions += line.startsWith(u'+') ? 1 : 0;
            deletions += line.startsWith(u'-') ? 1 : 0;
        }
    }
    // Taken once, so that the created and updated times of the pull request are identical.
    const QString moment = now();
    return QJsonObject{
        {u"id"_s, u"rev_local_"_s + task.value(u"id"_s).toString()},
        {u"repository"_s, repository},
        {u"pullRequest"_s,
         QJsonObject{{u"number"_s, number},
                     {u"title"_s, task.value(u"title"_s)},
                     {u"description"_s, said + u"\n\nPart of "_s + task.value(u"identifier"_s).toString() + u'.'},
                     {u"url"_s, u"https://github.com/"_s + fullName + u"/pull/"_s + QString::number(number)},
                     {u"state"_s, u"open"_s},
                     {u"draft"_s, false},
                     {u"author"_s, u"corvane-app[bot]"_s},
                     {u"sourceBranch"_s, branch},
                     {u"targetBranch"_s, u"main"_s},
                     {u"headSha"_s, headSha},
                     {u"createdAt"_s, moment},
                     {u"updatedAt"_s, moment},
                     {u"changedFiles"_s, paths.size()},
                     {u"additions"_s, additions},
                     {u"deletions"_s, deletions}}},
        {u"status"_s, u"needs_review"_s},
        {u"statusReason"_s, u"Made on this computer; ready for your review."_s},
        {u"checks"_s, QJsonObject{{u"state"_s, u"passing"_s}, {u"total"_s, 0}, {u"passed"_s, 0}, {u"failed"_s, 0},
                                  {u"pending"_s, 0}, {u"items"_s, QJsonArray()}}},
        {u"review"_s, QJsonObject{{u"state"_s, u"pending"_s}, {u"approvals"_s, 0}, {u"changesRequested"_s, 0},
                                  {u"comments"_s, 0}}},
        {u"mergeability"_s, QJsonObject{{u"mergeable"_s, true}, {u"state"_s, u"clean"_s}}},
        {u"canMerge"_s, true},
        {u"unresolvedComments"_s, QJsonArray()},
        {u"summary"_s, QJsonObject{{u"whatChanged"_s, said},
                                   {u"why"_s, u"The task asked for it."_s},
                                   {u"technicalDetails"_s, QJsonArray()},
                                   {u"implementationApproach"_s, u"One line added by Codex on this computer."_s}}},
        {u"task"_s, QJsonObject{{u"id"_s, task.value(u"id"_s)},
                                {u"taskNumber"_s, task.value(u"taskNumber"_s)},
                                {u"identifier"_s, task.value(u"identifier"_s)},
                                {u"title"_s, task.value(u"title"_s)},
                                {u"status"_s, u"ready_for_review"_s}}},
        {u"files"_s, files},
    };
}

} // namespace corvane::demo
