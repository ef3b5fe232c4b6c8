// The Codex invocation of a task run, the listings and staging of what the
// agent changed, the classification of Claude Code's failures and the
// restart reconciliation.

#include "local/execution/LocalCodexExecutionService.h"

#include "local/execution/LocalCodexExecutionError.h"
#include "local/execution/LocalExecutionPathRules.h"
#include "local/execution/StructuredResultFile.h"
#include "local/git/LocalPullRequestCheckoutService.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>

#include <algorithm>
#include <utility>

namespace corvane {

using namespace Qt::StringLiterals;

namespace {

const Logger &agentsLogger()
{
    static const Logger instance(u"com.corvane.Corvane"_s, u"local-execution"_s);
    return instance;
}

// A JSON container parsed from one line; a bare text, number or literal is
// no event and counts as unparsed.
std::optional<QJsonValue> containerOf(QStringView line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    if (document.isObject())
        return QJsonValue(document.object());
    if (document.isArray())
        return QJsonValue(document.array());
    return std::nullopt;
}

void appendTexts(const QJsonValue &value, QStringList &texts)
{
    if (value.isString()) {
        texts.append(value.toString());
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            appendTexts(it.value(), texts);
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (const QJsonValue &element : array)
            appendTexts(element, texts);
    }
}

// The untracked paths that no ignore rule excludes, NUL-separated; a
// repository of its own among them is named as its folder with a "/".
const QStringList &untrackedListing()
{
    static const QStringList arguments{u"ls-files"_s, u"--others"_s, u"--exclude-standard"_s, u"-z"_s};
    return arguments;
}

struct ClaudeFailureRule {
    QList<QStringView> phrases;
    QStringView sentence;
};

} // namespace

QStringList LocalCodexExecutionService::codexArguments(const QString &worktree, bool jsonEvents,
                                                       const std::optional<QString> &model,
                                                       const std::optional<QString> &reasoningEffort)
{
    QStringList arguments{u"exec"_s, u"--approve-for-me"_s};
    if (model)
        arguments << u"--model"_s << *model;
    if (reasoningEffort)
        arguments << u"--config"_s << u"model_reasoning_effort=\""_s + *reasoningEffort + u'"';
    if (jsonEvents)
        arguments << u"--json"_s;
    arguments << u"--cd"_s << worktree << u"-"_s;
    return arguments;
}

QCoro::Task<CodexResult> LocalCodexExecutionService::runCodex(QString taskID, QString worktree, QString prompt,
                                                              QString requestedResultPath,
                                                              std::optional<QString> mode, QString executionPath)
{
    // Throws before anything is reported or started.
    const QString executable = m_auth->codexExecutablePath();

    std::optional<QString> model;
    std::optional<QString> reasoningEffort;
    if (mode) {
        const CodexWorkModeMapping mapping = m_codexWorkModePreferences.mapping(mode);
        model = mapping.model;
        reasoningEffort = mapping.reasoningEffort;
    }

    LocalCodexInvocation invocation{
        .taskID = taskID,
        .executionPath = std::move(executionPath),
        .executable = executable,
        .arguments = codexArguments(worktree, true, model, reasoningEffort),
        .worktree = worktree,
        .environment = currentProcessEnvironment(),
        .input = prompt.toUtf8(),
        .model = model,
        .reasoningEffort = reasoningEffort,
    };
    const LocalCodexInvocation record = invocation;
    std::optional<QString> launchTaskID = taskID;
    const CommandResult process = co_await launchCodex(std::move(invocation), std::move(launchTaskID));

    // The service names the file, but only the worktree's own is read and
    // removed: another path could make the app send or delete any file.
    const QString resultPath = structuredResultFilePath(worktree);
    if (QDir::cleanPath(requestedResultPath) != QDir::cleanPath(resultPath))
        agentsLogger().write(LogLevel::Default, LogMessage(u"result-path-ignored"_s)
                                                    << u" requested=" << LogPrivate{requestedResultPath});
    const StructuredResultFileContents resultFile = readStructuredResultFile(resultPath);
    // A link is removed, not what it points to; a missing file is fine.
    QFile::remove(resultPath);

    co_return makeCodexRunResult(record, process, resultFile);
}

std::optional<QString> LocalCodexExecutionService::threadID(QStringView line)
{
    const std::optional<QJsonValue> value = containerOf(line);
    if (!value || !value->isObject())
        return std::nullopt;
    const QJsonValue thread = value->toObject().value(u"thread_id"_s);
    if (!thread.isString())
        return std::nullopt;
    return thread.toString();
}

QString LocalCodexExecutionService::readableOutputText(QStringView output)
{
    QStringList texts{output.toString()};
    for (QStringView line : output.split(u'\n', Qt::SkipEmptyParts)) {
        if (const std::optional<QJsonValue> value = containerOf(line))
            appendTexts(*value, texts);
    }
    return texts.join(u'\n');
}

QString LocalCodexExecutionService::sanitizedArgument(const QString &argument, const QString &worktree)
{
    return argument == worktree ? maskedWorktreeArgument.toString() : argument;
}

QStringList LocalCodexExecutionService::nulSeparated(const QString &output)
{
    return output.split(QChar(u'\0'), Qt::SkipEmptyParts);
}

QString LocalCodexExecutionService::nestedRepositorySentence(const QString &folder)
{
    return u"Corvane did not commit or push because the change holds a separate Git repository in \u201c"_s + folder
           + u"\u201d."_s;
}

QCoro::Task<QStringList> LocalCodexExecutionService::changedPathsForStaging(QString worktree, QString taskID)
{
    const QStringList changed{u"diff"_s, u"--name-only"_s, u"-z"_s, u"--diff-filter=ACMRD"_s, u"HEAD"_s};
    const CommandResult tracked = co_await runCommand(changed, worktree, std::nullopt, taskID);
    const CommandResult added = co_await runCommand(untrackedListing(), worktree, std::nullopt, taskID);
    // Staged, it would become a pointer to commits that exist only here.
    if (const std::optional<QString> folder = nestedRepositoryFolder(nulSeparated(added.standardOutput)))
        throw LocalCodexExecutionError::commandFailed(nestedRepositorySentence(*folder));

    const QStringList pieces = nulSeparated(tracked.standardOutput + added.standardOutput);
    const QSet<QString> unique(pieces.cbegin(), pieces.cend());
    QStringList paths(unique.cbegin(), unique.cend());
    if (!areSafeRelativePaths(paths))
        throw LocalCodexExecutionError::commandFailed(unsafeRepositoryPathSentence.toString());
    std::sort(paths.begin(), paths.end());
    co_return paths;
}

QCoro::Task<void> LocalCodexExecutionService::refuseNestedRepositories(QString worktree, QString taskID,
                                                                       QString baseSha)
{
    // Only listings that never enter a repository they meet: an untracked
    // one is named as a folder, and a gitlink is read from the index and
    // the commits, not from the folder it points at.
    const CommandResult added = co_await runCommand(untrackedListing(), worktree, std::nullopt, taskID);
    if (const std::optional<QString> folder = nestedRepositoryFolder(nulSeparated(added.standardOutput)))
        throw LocalCodexExecutionError::commandFailed(nestedRepositorySentence(*folder));

    const QList<QStringList> listings{
        // What the agent committed itself.
        {u"diff-tree"_s, u"-r"_s, u"--raw"_s, u"-z"_s, u"--no-renames"_s, baseSha, u"HEAD"_s},
        // What it staged, committed or not.
        {u"diff-index"_s, u"--cached"_s, u"--raw"_s, u"-z"_s, u"--no-renames"_s, baseSha},
    };
    for (const QStringList &listing : listings) {
        const CommandResult listed = co_await runCommand(listing, worktree, std::nullopt, taskID);
        if (const std::optional<QString> folder = newGitlink(nulSeparated(listed.standardOutput)))
            throw LocalCodexExecutionError::commandFailed(nestedRepositorySentence(*folder));
    }
}

std::optional<QString> LocalCodexExecutionService::nestedRepositoryFolder(const QStringList &untrackedPaths)
{
    // Without "--directory", git names an untracked folder only when it is a
    // repository of its own, which it never enters.
    for (const QString &path : untrackedPaths) {
        if (path.endsWith(u'/'))
            return path.chopped(1);
    }
    return std::nullopt;
}

std::optional<QString> LocalCodexExecutionService::newGitlink(const QStringList &rawEntries)
{
    // ":<old mode> <new mode> <old id> <new id> <status>", then the path.
    for (qsizetype index = 0; index + 1 < rawEntries.size(); index += 2) {
        const QStringList fields = rawEntries.at(index).split(u' ');
        if (fields.size() >= 5 && fields.at(1) == u"160000"_s && !fields.at(4).startsWith(u'D'))
            return rawEntries.at(index + 1);
    }
    return std::nullopt;
}

QCoro::Task<QStringList> LocalCodexExecutionService::porcelainChangedPaths(QStringList arguments, QString directory,
                                                                           QString taskID)
{
    const CommandResult result = co_await runCommand(std::move(arguments), std::move(directory), std::nullopt,
                                                     std::move(taskID));
    // "XY <path>" each, NUL-ended; a rename or copy is followed by the path
    // it came from.
    const QStringList entries = nulSeparated(result.standardOutput);
    QStringList paths;
    for (qsizetype index = 0; index < entries.size(); ++index) {
        const QString &entry = entries.at(index);
        if (entry.size() < 4)
            continue;
        paths.append(entry.mid(3));
        if ((entry.at(0) == u'R' || entry.at(0) == u'C') && index + 1 < entries.size())
            paths.append(entries.at(++index));
    }
    co_return paths;
}

QCoro::Task<QStringList> LocalCodexExecutionService::stageChangedPaths(QString worktree, QString taskID,
                                                                       QStringList committedPaths)
{
    // What the agent committed itself is pushed as it stands, so it passes
    // the same gate as what is staged here.
    if (!areSafeRelativePaths(committedPaths))
        throw LocalCodexExecutionError::commandFailed(unsafeRepositoryPathSentence.toString());
    QStringList paths = co_await changedPathsForStaging(worktree, taskID);
    if (paths.isEmpty() && committedPaths.isEmpty())
        throw LocalCodexExecutionError::commandFailed(noSafePathsSentence.toString());
    const auto sensitive = [](const QString &path) { return isSensitivePath(path); };
    if (std::any_of(paths.cbegin(), paths.cend(), sensitive)
        || std::any_of(committedPaths.cbegin(), committedPaths.cend(), sensitive))
        throw LocalCodexExecutionError::commandFailed(sensitivePathSentence.toString());
    if (paths.isEmpty())
        co_return paths;

    // The names are the agent's: taken literally (no ":(glob)" magic, no
    // wildcards) and passed on standard input, so no count or length of
    // names meets the argument limit.
    QByteArray pathList;
    for (const QString &path : std::as_const(paths)) {
        pathList += path.toUtf8();
        pathList += '\0';
    }
    const QStringList add{u"--literal-pathspecs"_s, u"add"_s, u"-A"_s, u"--pathspec-from-file=-"_s,
                          u"--pathspec-file-nul"_s};
    co_await runGitWithInput(add, worktree, std::move(pathList), taskID);

    const QStringList unstaged{u"diff"_s, u"--name-only"_s};
    const CommandResult left = co_await runCommand(unstaged, worktree, std::nullopt, taskID);
    if (!left.standardOutput.trimmed().isEmpty())
        throw LocalCodexExecutionError::commandFailed(unstagedPathSentence.toString());
    co_return paths;
}

QCoro::Task<CommandResult> LocalCodexExecutionService::runGitWithInput(QStringList arguments, QString directory,
                                                                       QByteArray input, QString taskID)
{
    // The same fences as runCommand's direct commands.
    QStringList command = LocalPullRequestCheckoutService::plainCommandArguments()
                          + taskWorktreeGitArguments(taskID, directory) + arguments;
    ProcessEnvironment environment = runEnvironment(currentProcessEnvironment());
    std::optional<QByteArray> standardInput = std::move(input);
    std::optional<QString> key = std::move(taskID);
    co_return co_await launchProcess(std::move(key), m_tools.git, std::move(command), std::move(directory),
                                     std::move(environment), std::move(standardInput));
}

QString LocalCodexExecutionService::claudeFailureMessage(QStringView output)
{
    static const ClaudeFailureRule rules[] = {
        {{u"credit balance is too low"}, claudeNoUsageSentence},
        {{u"insufficient credit", u"insufficient funds", u"billing error"}, claudeNoUsageSentence},
        {{u"invalid api key", u"invalid x-api-key", u"invalid_api_key"}, claudeAuthenticationSentence},
        {{u"authentication_error", u"authentication failed", u"unauthorized"}, claudeAuthenticationSentence},
    };
    const QString searchable = readableOutputText(output).toLower();
    for (const ClaudeFailureRule &rule : rules) {
        for (QStringView phrase : rule.phrases) {
            if (searchable.contains(phrase))
                return rule.sentence.toString();
        }
    }
    return claudeIncompleteSentence.toString();
}

bool LocalCodexExecutionService::claimTaskRun(const QString &taskID)
{
    if (m_activeTaskIDs.contains(taskID))
        return false;
    m_activeTaskIDs.insert(taskID);
    return true;
}

void LocalCodexExecutionService::releaseTaskRun(const QString &taskID)
{
    m_activeTaskIDs.remove(taskID);
}

QCoro::Task<void> LocalCodexExecutionService::reconcileRestart(QList<TaskDTO> tasks)
{
    // Set before any suspension, so a second call returns at once even while
    // this one is still posting.
    if (m_didReconcileRestart)
        co_return;
    m_didReconcileRestart = true;

    co_await cleanUpStaleLocalState();

    // Only a run that began on this computer and ended with the app: the
    // list does not say where a task runs, and one working in the cloud or
    // on a runner is none of this computer's.
    QStringList selected;
    for (const TaskDTO &task : std::as_const(tasks)) {
        if (m_activeTaskIDs.contains(task.id) || m_activeProcesses.contains(task.id) || !hasRunRecord(task.id))
            continue;
        if (task.executor.type == ExecutorType::corvane && task.status == TaskStatus::working) {
            selected.append(task.id);
        } else {
            // The service has closed that run already.
            removeRunRecord(task.id);
        }
    }
    for (const QString &taskID : std::as_const(selected)) {
        try {
            LocalExecutionRequest request = LocalExecutionRequest::reconcileRestart();
            co_await m_exchange.postTaskEvent(taskID, std::move(request));
        } catch (...) {
            // Not retried: the next report of the task settles it.
        }
        removeRunRecord(taskID);
    }
}

} // namespace corvane
