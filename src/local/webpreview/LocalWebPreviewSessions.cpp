/*
 * Keeps the on-disk records of a web preview and decides from them whether it is reused, refused,
 * adopted, stopped or cleared away. Two JSON files describe a preview: the lock beside its root
 * names the owning app process and the server process, and the session file inside the root holds
 * the port and the paths. Liveness is judged by a recorded process identity where there is one,
 * and by probing the bare process id where there is none. Start, adoption and recovery read both
 * files through these checks. Removal goes checkout first, then root, then lock, so that an
 * interrupted clean-up still leaves something for a later launch to find.
 */
#include "local/webpreview/LocalWebPreviewService.h"

#include "local/git/LocalPullRequestCheckoutService.h"
#include "local/webpreview/LocalWebPreviewError.h"
#include "local/webpreview/LocalWebStaticServer.h"
#include "local/webpreview/private/LocalWebPreviewJSON.h"
#include "platform/BlockingWait.h"
#include "platform/FileSystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSaveFile>
#include <QVariant>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <utility>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace corvane {

using namespace webPreviewJSON;

namespace {

constexpr QStringView lockSuffix = u".lock";

// None covers a file that cannot be opened as well as a read that fails midway, so callers never
// parse part of a file. An empty file still gives a value and is left to the JSON parsing.
std::optional<QByteArray> readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray data = file.readAll();
    // readAll has no way to report a failure, so only the file's error state tells a cut-short
    // read from a complete one.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

// A folder in its own right, not a symbolic link to one: a link is removed
// as a link, never followed.
bool isRealFolder(const QFileInfo &info) { return info.isDir() && !info.isSymLink(); }

// exists() follows links, so a link whose target is gone would count as absent. Asking isSymLink
// as well keeps such a link visible to the clean-up.
bool existsAt(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Deletes what lies at the path; failures are ignored.
void removeQuietly(const QString &path)
{
    const QFileInfo info(path);
    if (isRealFolder(info))
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// Signal 0 delivers nothing and only tests whether the target can be signalled. EPERM means that
// the target exists under another user, so it counts as alive. A negative target asks about a
// process group.
bool aliveBySignalZero(pid_t target)
{
    return ::kill(target, 0) == 0 || errno == EPERM;
}

} // namespace

// ---- Records

QByteArray LocalWebPreviewService::PersistedOwnership::toJSON() const
{
    QJsonObject object{
        {u"taskID"_s, taskID},
        {u"repositoryID"_s, repositoryID},
        {u"pullRequestNumber"_s, pullRequestNumber},
        {u"headSha"_s, headSha},
        {u"ownerProcessIdentifier"_s, qint64(ownerProcessIdentifier)},
        {u"childProcessIdentifier"_s, qint64(childProcessIdentifier)},
    };
    // An absent identity leaves its key out altogether. That absence has a meaning for the
    // liveness checks: they probe the bare process id only when no identity was recorded.
    if (ownerProcessIdentity)
        object.insert(u"ownerProcessIdentity"_s, ownerProcessIdentity->toJSONObject());
    if (childProcessIdentity)
        object.insert(u"childProcessIdentity"_s, childProcessIdentity->toJSONObject());
    if (sandboxVersion)
        object.insert(u"sandboxVersion"_s, *sandboxVersion);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<LocalWebPreviewService::PersistedOwnership>
LocalWebPreviewService::PersistedOwnership::fromJSON(QByteArrayView data)
{
    const std::optional<QJsonObject> object = objectOf(data);
    if (!object)
        return std::nullopt;
    const auto taskID = stringOf(*object, u"taskID");
    const auto repositoryID = stringOf(*object, u"repositoryID");
    const auto pullRequestNumber = int64Of(*object, u"pullRequestNumber");
    const auto headSha = stringOf(*object, u"headSha");
    const auto owner = int32Of(*object, u"ownerProcessIdentifier");
    const auto child = int32Of(*object, u"childProcessIdentifier");
    // All six are required. One that cannot be read drops the whole record, and readOwnership then
    // reports the same as for a missing lock file.
    if (!taskID || !repositoryID || !pullRequestNumber || !headSha || !owner || !child)
        return std::nullopt;
    PersistedOwnership record{
        .taskID = *taskID,
        .repositoryID = *repositoryID,
        .pullRequestNumber = *pullRequestNumber,
        .headSha = *headSha,
        .ownerProcessIdentifier = *owner,
        .childProcessIdentifier = *child,
        .ownerProcessIdentity = std::nullopt,
        .childProcessIdentity = std::nullopt,
        .sandboxVersion = std::nullopt,
    };
    const QJsonValue ownerIdentity = optionalOf(*object, u"ownerProcessIdentity");
    // An optional field may be absent, but one that is present and does not decode rejects the
    // record. Dropping just the identity would weaken later checks from an identity match to a
    // probe of the id.
    if (!ownerIdentity.isNull()) {
        record.ownerProcessIdentity = LocalPreviewProcessIdentity::fromJSONValue(ownerIdentity);
        if (!record.ownerProcessIdentity)
            return std::nullopt;
    }
    const QJsonValue childIdentity = optionalOf(*object, u"childProcessIdentity");
    if (!childIdentity.isNull()) {
        record.childProcessIdentity = LocalPreviewProcessIdentity::fromJSONValue(childIdentity);
        if (!record.childProcessIdentity)
            return std::nullopt;
    }
    // Any 64-bit value decodes. Whether the version is the current one is decided in
    // reusableSession, so a record of another version, or of none, can still be read and its
    // processes judged.
    const QJsonValue sandboxVersion = optionalOf(*object, u"sandboxVersion");
    if (!sandboxVersion.isNull()) {
        record.sandboxVersion =
            integerIn(sandboxVersion, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
        if (!record.sandboxVersion)
            return std::nullopt;
    }
    return record;
}

QByteArray LocalWebPreviewService::PersistedSession::toJSON() const
{
    const QJsonObject object{
        {u"taskID"_s, taskID},
        {u"repositoryID"_s, repositoryID},
        {u"pullRequestNumber"_s, pullRequestNumber},
        {u"headSha"_s, headSha},
        {u"port"_s, port},
        {u"processIdentifier"_s, qint64(processIdentifier)},
        {u"logPath"_s, logPath},
        {u"checkoutPath"_s, checkoutPath},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<LocalWebPreviewService::PersistedSession>
LocalWebPreviewService::PersistedSession::fromJSON(QByteArrayView data)
{
    const std::optional<QJsonObject> object = objectOf(data);
    if (!object)
        return std::nullopt;
    const auto taskID = stringOf(*object, u"taskID");
    const auto repositoryID = stringOf(*object, u"repositoryID");
    const auto pullRequestNumber = int64Of(*object, u"pullRequestNumber");
    const auto headSha = stringOf(*object, u"headSha");
    // Only read as an integer here: a port such as 70000 still decodes and is turned away later by
    // session().
    const auto port = int64Of(*object, u"port");
    const auto processIdentifier = int32Of(*object, u"processIdentifier");
    const auto logPath = stringOf(*object, u"logPath");
    const auto checkoutPath = stringOf(*object, u"checkoutPath");
    if (!taskID || !repositoryID || !pullRequestNumber || !headSha || !port || !processIdentifier || !logPath
        || !checkoutPath)
        return std::nullopt;
    return PersistedSession{
        .taskID = *taskID,
        .repositoryID = *repositoryID,
        .pullRequestNumber = *pullRequestNumber,
        .headSha = *headSha,
        .port = *port,
        .processIdentifier = *processIdentifier,
        .logPath = *logPath,
        .checkoutPath = *checkoutPath,
    };
}

bool LocalWebPreviewService::PersistedSession::matches(const LocalWebPreviewRequest &request) const
{
    // A commit id is hexadecimal text, so ABC1 and abc1 name the same head. The other fields have
    // to be equal exactly.
    return taskID == request.taskID && repositoryID == request.repositoryID
        && pullRequestNumber == qint64(request.pullRequestNumber)
        && headSha.compare(request.headSha, Qt::CaseInsensitive) == 0;
}

std::optional<LocalWebPreviewSession> LocalWebPreviewService::session(const PersistedSession &record)
{
    // Tested at full width, before the port is narrowed to int and put into the URL: 65535 passes,
    // 65536 and -1 give none.
    if (record.port < 0 || record.port > 65535)
        return std::nullopt;
    const QUrl url(u"http://127.0.0.1:"_s + QString::number(record.port) + u"/"_s, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    // A stored process id of 0, the built-in static server, becomes none here, and writeSession
    // turns none back into 0, so the distinction survives a round trip.
    return LocalWebPreviewSession{
        .taskID = record.taskID,
        .repositoryID = record.repositoryID,
        .pullRequestNumber = int(record.pullRequestNumber),
        .headSha = record.headSha,
        .url = url,
        .port = int(record.port),
        .checkoutURL = record.checkoutPath,
        .logURL = record.logPath,
        .processIdentifier = record.processIdentifier >= 1 ? std::optional<qint32>(record.processIdentifier)
                                                            : std::nullopt,
    };
}

// ---- Files

QString LocalWebPreviewService::previewsDirectory()
{
    const QString support = LocalPullRequestCheckoutService::applicationSupportPath();
    // With an empty support path the result would be /Previews/Web at the root of the file system,
    // so this throws instead.
    if (support.isEmpty())
        throw LocalWebPreviewError::unavailable(previewsDirectoryUnavailableSentence.toString());
    return support + u"/Previews/Web"_s;
}

QString LocalWebPreviewService::lockFilePath(const QString &root)
{
    // Trailing slashes go first, or the lock would land inside the root as a file named just
    // .lock: both /p/task-7 and /p/task-7/ give /p/task-7.lock. The size test leaves a lone slash
    // as it is. Lying beside the root, the lock outlives the root's removal and can be deleted
    // last.
    QString path = root;
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path + lockSuffix.toString();
}

QString LocalWebPreviewService::sessionFilePath(const QString &root)
{
    return root + u'/' + sessionFileName.toString();
}

QString LocalWebPreviewService::worktreeCheckoutPath(const QString &root)
{
    return root + u"/checkout"_s;
}

std::optional<LocalWebPreviewService::PersistedOwnership> LocalWebPreviewService::readOwnership(const QString &lockPath)
{
    const std::optional<QByteArray> data = readBytes(lockPath);
    if (!data)
        return std::nullopt;
    return PersistedOwnership::fromJSON(*data);
}

std::optional<LocalWebPreviewService::PersistedSession> LocalWebPreviewService::readSession(const QString &root)
{
    const std::optional<QByteArray> data = readBytes(sessionFilePath(root));
    if (!data)
        return std::nullopt;
    return PersistedSession::fromJSON(*data);
}

void LocalWebPreviewService::writeOwnership(const LocalWebPreviewRequest &request, const QString &root,
                                            qint32 childProcessIdentifier,
                                            const std::optional<LocalPreviewProcessIdentity> &childIdentity) const
{
    // The lock's folder is the repository folder, which need not exist before the first preview of
    // that repository. mkpath also succeeds when it is already there.
    const QString lockPath = lockFilePath(root);
    const QString folder = QFileInfo(lockPath).absolutePath();
    if (!QDir().mkpath(folder))
        throw FileSystemError(FileSystemError::Operation::createFolder, folder, u"The folder could not be made."_s);

    const qint64 ownProcessIdentifier = qint64(::getpid());
    const std::optional<LocalPreviewProcessIdentity> ownIdentity =
        ownProcessIdentifier >= 1 ? processIdentity(ownProcessIdentifier) : std::nullopt;
    // Without its identity the owner could later only be probed by its id, and an unrelated
    // process that got the same id would pass for it. Nothing has been written at this point.
    if (!ownIdentity)
        throw LocalWebPreviewError::unavailable(ownershipIdentityUnavailableSentence.toString());

    const PersistedOwnership record{
        .taskID = request.taskID,
        .repositoryID = request.repositoryID,
        .pullRequestNumber = qint64(request.pullRequestNumber),
        .headSha = request.headSha,
        .ownerProcessIdentifier = qint32(ownProcessIdentifier),
        .childProcessIdentifier = childProcessIdentifier,
        .ownerProcessIdentity = ownIdentity,
        .childProcessIdentity = childIdentity,
        .sandboxVersion = qint64(currentSandboxVersion),
    };
    // Replaced in one step: another app process reads the old record or the
    // new one, never half of either.
    const QByteArray bytes = record.toJSON();
    QSaveFile file(lockPath);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return;
    // QSaveFile replaces the target only on a successful commit, so after any of these failures
    // the earlier lock file is still in place and unchanged.
    const QString reason = file.errorString();
    file.cancelWriting();
    throw FileSystemError(FileSystemError::Operation::writeFile, lockPath, reason);
}

void LocalWebPreviewService::writeSession(const LocalWebPreviewSession &session, const QString &root)
{
    const PersistedSession record{
        .taskID = session.taskID,
        .repositoryID = session.repositoryID,
        .pullRequestNumber = qint64(session.pullRequestNumber),
        .headSha = session.headSha,
        .port = qint64(session.port),
        .processIdentifier = session.processIdentifier.value_or(0),
        .logPath = session.logURL,
        .checkoutPath = session.checkoutURL,
    };
    // Serialized before the file is opened, which keeps the time between truncation and the last
    // write short. A reader that arrives in that time finds incomplete JSON, which readSession
    // reports as no session.
    const QByteArray bytes = record.toJSON();
    const QString path = sessionFilePath(root);
    // Truncated and rewritten in place: the sandbox binds this file read-only
    // into a running preview, and a rename would leave that bind on the old
    // file. A symbolic link here (the checkout may be the root, and a project
    // may carry one) is refused rather than followed, and so is anything but
    // a plain file (a FIFO would hold the start forever).
    const QByteArray nativePath = QFile::encodeName(path);
    // O_NOFOLLOW refuses a link in the last part of the path, and O_NONBLOCK keeps the open from
    // waiting on a FIFO. The mode 0600 applies only when the file is created. O_TRUNC is not among
    // the flags, so existing contents stay until the descriptor has been shown to be a plain file.
    const int descriptor =
        ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        // Copied at once, since building the strings for the error may overwrite errno.
        const int failure = errno;
        throw FileSystemError(FileSystemError::Operation::writeFile, path,
                              QString::fromLocal8Bit(std::strerror(failure)));
    }
    struct stat status {};
    // The kind is tested on the open descriptor and not on the path, so the file that was checked
    // is the very one that is truncated and written.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || ::ftruncate(descriptor, 0) != 0) {
        ::close(descriptor);
        throw FileSystemError(FileSystemError::Operation::writeFile, path, u"It is not a plain file."_s);
    }
    // write may take fewer bytes than offered, so each round goes on from what was accepted: with
    // 300 bytes and 200 taken, the next call offers the last 100. A call interrupted by a signal
    // is repeated with nothing counted.
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            const int failure = errno;
            ::close(descriptor);
            throw FileSystemError(FileSystemError::Operation::writeFile, path,
                                  QString::fromLocal8Bit(std::strerror(failure)));
        }
        written += count;
    }
    // Some file systems report a delayed write error only at close, so its result counts too. The
    // descriptor is not closed a second time, because Linux releases it even when close fails.
    if (::close(descriptor) != 0) {
        const int failure = errno;
        throw FileSystemError(FileSystemError::Operation::writeFile, path,
                              QString::fromLocal8Bit(std::strerror(failure)));
    }
}

// ---- Liveness and signals

bool LocalWebPreviewService::identityMatches(const LocalPreviewProcessIdentity &identity)
{
    // Process ids are handed out again, so the id alone proves nothing; start time and user must
    // be equal too. A record of id 4321 started at 900 stops matching once 4321 belongs to a
    // process started at 1500. The id itself needs no comparison, since the live identity was
    // looked up by it.
    if (identity.processIdentifier < 1)
        return false;
    const std::optional<LocalPreviewProcessIdentity> live = processIdentity(identity.processIdentifier);
    return live && live->startTimeSeconds == identity.startTimeSeconds
        && live->startTimeMicroseconds == identity.startTimeMicroseconds
        && live->userIdentifier == identity.userIdentifier;
}

// The negative id sends the signal to the whole process group, so that children the server kept in
// its group are reached as well. It only asks: unlike stopProcess it neither waits nor goes on to
// SIGKILL.
void LocalWebPreviewService::terminateGroupIfIdentityMatches(const LocalPreviewProcessIdentity &identity)
{
    // Tested right before the signal, so that an id handed to another
    // process since it was recorded is never signalled.
    if (identityMatches(identity))
        ::kill(-pid_t(identity.processIdentifier), SIGTERM);
}

bool LocalWebPreviewService::processAliveByProbe(qint32 processIdentifier)
{
    // 0 and negative ids name groups or every process: never probed.
    if (processIdentifier < 1)
        return false;
    return aliveBySignalZero(pid_t(processIdentifier));
}

// The group is asked first because it can outlive its leader: a script runner may have exited
// while the server it started runs on. The single process is the fallback for an id that leads no
// group.
bool LocalWebPreviewService::groupAliveByProbe(qint32 processIdentifier)
{
    if (processIdentifier < 1)
        return false;
    return aliveBySignalZero(-pid_t(processIdentifier)) || aliveBySignalZero(pid_t(processIdentifier));
}

// The strongest evidence on record decides. Without a lock only the session's server id counts, so
// a static preview, recorded as 0, is stale then. With a lock, a child identity is matched, a
// child id without one is probed, and the owner is asked only when no child id is recorded. A
// static preview therefore lives as long as its owning app.
bool LocalWebPreviewService::isLive(const std::optional<PersistedOwnership> &ownership,
                                    const std::optional<PersistedSession> &session)
{
    if (!ownership)
        return session && session->processIdentifier >= 1 && groupAliveByProbe(session->processIdentifier);
    if (ownership->childProcessIdentity) {
        if (identityMatches(*ownership->childProcessIdentity))
            return true;
        // The recorded server is gone, and a living owner does not change that. Only a child id
        // below 1 goes on to the owner check.
        if (ownership->childProcessIdentifier >= 1)
            return false;
    } else if (ownership->childProcessIdentifier >= 1) {
        return groupAliveByProbe(ownership->childProcessIdentifier);
    }
    // No child recorded: the preview lives as long as its owner.
    if (ownership->ownerProcessIdentity)
        return identityMatches(*ownership->ownerProcessIdentity);
    return processAliveByProbe(ownership->ownerProcessIdentifier);
}

// ---- Clean-up

QCoro::Task<void> LocalWebPreviewService::removeRecordedCheckout(QString checkoutPath, QString root)
{
    // Only a checkout where a start puts one: the root itself or a folder
    // beside or below it in its repository folder. A record naming anything
    // else (a hand-edited or planted file) never reaches the worktree removal.
    const QString checkout = QDir::cleanPath(checkoutPath);
    // Both paths are normalized before they are compared, so that dot-dot parts cannot hide where
    // a checkout lies. For the root /p/repo/pr-12 the repository folder is /p/repo:
    // /p/repo/pr-12/checkout passes, while /p/repository/x does not, because the prefix is
    // compared with its closing slash.
    const QString repositoryFolder = QFileInfo(QDir::cleanPath(root)).absolutePath();
    // A relative path would depend on the app's working directory, so it ends here without
    // touching anything, as does a path with a line break.
    if (!QDir::isAbsolutePath(checkout) || checkout.contains(u'\n'))
        co_return;
    if (checkout != QDir::cleanPath(root) && !checkout.startsWith(repositoryFolder + u'/'))
        co_return;
    co_await m_checkouts.removeWorktree(checkout);
}

QCoro::Task<void> LocalWebPreviewService::removeStaleCheckout(QString root, std::optional<PersistedSession> session)
{
    // A readable session knows the real checkout, which may lie outside the root. Both choices go
    // through the same location test.
    const QString checkout = session ? session->checkoutPath : worktreeCheckoutPath(root);
    co_await removeRecordedCheckout(checkout, root);
}

QCoro::Task<void> LocalWebPreviewService::removePreview(QString root, std::optional<PersistedSession> session)
{
    // The lock is deleted whether or not a root exists, so a start that ended before it made its
    // root leaves no lock behind. An existing root goes first, and its checkout before it.
    if (existsAt(root)) {
        co_await removeStaleCheckout(root, std::move(session));
        removeQuietly(root);
    }
    QFile::remove(lockFilePath(root));
}

// ---- Reuse

QCoro::Task<std::optional<LocalWebPreviewSession>>
LocalWebPreviewService::reusableSession(QString root, LocalWebPreviewRequest request)
{
    // Both records are read once and judged without a suspension, so nothing else on the event
    // loop runs between the checks and the decision. The branches go from strong evidence to weak:
    // matching server, answering server id, matching owner, answering owner id.
    const std::optional<PersistedSession> recorded = readSession(root);
    const std::optional<PersistedOwnership> ownership = readOwnership(lockFilePath(root));

    // Verified means that the recorded identity matches a live process; probed means only that
    // something answers to the id. A probe is made only where no identity was recorded, so it
    // cannot rescue an identity that failed to match.
    const bool childVerified =
        ownership && ownership->childProcessIdentity && identityMatches(*ownership->childProcessIdentity);
    bool childProbed = false;
    if (ownership)
        childProbed = !ownership->childProcessIdentity && ownership->childProcessIdentifier >= 1
            && groupAliveByProbe(ownership->childProcessIdentifier);
    else
        childProbed = recorded && recorded->processIdentifier >= 1 && groupAliveByProbe(recorded->processIdentifier);
    const bool ownerVerified =
        ownership && ownership->ownerProcessIdentity && identityMatches(*ownership->ownerProcessIdentity);
    const bool ownerProbed = ownership && !ownership->ownerProcessIdentity && ownership->ownerProcessIdentifier >= 1
        && processAliveByProbe(ownership->ownerProcessIdentifier);
    const bool matches = recorded && recorded->matches(request);

    bool reuse = false;
    if (childVerified) {
        // Compared as optionals, so a record without a version is refused like one with a
        // different number. This comes before the request is looked at, so an unsuitable runtime
        // is refused even for the same change.
        if (ownership->sandboxVersion != std::optional<qint64>(currentSandboxVersion))
            throw LocalWebPreviewError::unavailable(isolatedEnvironmentSentence.toString());
        if (!matches)
            throw LocalWebPreviewError::previewAlreadyRunning();
        reuse = true;
    } else if (childProbed) {
        // Something answers to the recorded id, but nothing proves that it is the preview server.
        // Throwing avoids both reusing it and deleting files that it may still be serving.
        throw LocalWebPreviewError::unavailable(safeRuntimeSentence.toString());
    } else if (ownerVerified) {
        // A live owner still setting up, or serving a static preview.
        if (!recorded)
            throw LocalWebPreviewError::previewAlreadyRunning();
        // A recorded 0 means the static server, which has no process of its own, so a living owner
        // is the evidence that it is still served.
        if (recorded->processIdentifier == 0) {
            if (!matches)
                throw LocalWebPreviewError::previewAlreadyRunning();
            reuse = true;
        }
        // A recorded server that is gone: stale, although its owner lives.
    } else if (ownerProbed && (!recorded || recorded->processIdentifier == 0)) {
        // An answering id is enough to refuse the start but not to reuse the preview, even when
        // the session matches the request.
        throw LocalWebPreviewError::previewAlreadyRunning();
    }

    if (reuse) {
        // Fails when the recorded port gives no usable URL. The preview was just found alive, so
        // the start is refused and the files are kept.
        std::optional<LocalWebPreviewSession> reused = session(*recorded);
        if (!reused)
            throw LocalWebPreviewError::previewAlreadyRunning();
        // Nothing is written: the server keeps running, and a stop reaches
        // it through the lock file's child identity.
        m_activeCheckout = reused->checkoutURL;
        co_return reused;
    }

    // Nothing on record was found alive, so the remains go before the caller makes its own files.
    // With neither a root nor a lock present this changes nothing.
    co_await removePreview(root, recorded);
    co_return std::nullopt;
}

// ---- Stops

QCoro::Task<void> LocalWebPreviewService::stopTakenRun(TakenRun run)
{
    // An install still running would go on until it failed on the removed
    // checkout: it ends first, with everything it started.
    if (run.install) {
        const std::shared_ptr<RunningProcess> install = run.install;
        co_await stopProcess(*install);
    }
    if (run.process && run.process->process) {
        // Kept alive by this frame while it is stopped.
        std::shared_ptr<LocalWebPreviewServerProcess> server = run.process;
        co_await stopProcess(*server->process);
    } else if (run.root) {
        // A reused preview: its server belongs to an earlier run, known only
        // by the lock file's child identity.
        const std::optional<PersistedOwnership> ownership = readOwnership(lockFilePath(*run.root));
        // Has to happen before the lock file is deleted below: this run holds no process handle,
        // and the identity stands only in that file.
        if (ownership && ownership->childProcessIdentity)
            terminateGroupIfIdentityMatches(*ownership->childProcessIdentity);
    }
    if (run.staticServer)
        run.staticServer->stop();
    if (run.checkout) {
        const QString checkout = *run.checkout;
        co_await m_checkouts.removeWorktree(checkout);
    }
    // Comes after the worktree removal because the checkout may lie inside the root. Deleting the
    // folder first would leave git with a registration for a worktree that is gone.
    if (run.root) {
        removeQuietly(*run.root);
        QFile::remove(lockFilePath(*run.root));
    }
}

LocalWebPreviewService::TakenRun LocalWebPreviewService::takeActiveRun()
{
    // A start still in flight sees this at its next check and gives up; the
    // flag stays until the next start claims the service.
    m_cancellationRequested = true;
    // Each field is emptied as it is read, with no suspension in between, so a second stop finds
    // nothing to take and the run is stopped once. From here the returned value holds the
    // service's references to the processes and the static server.
    TakenRun run{
        .root = std::exchange(m_activeRoot, std::nullopt),
        .checkout = std::exchange(m_activeCheckout, std::nullopt),
        .process = std::exchange(m_activeProcess, nullptr),
        .staticServer = std::exchange(m_activeStaticServer, nullptr),
        .install = std::exchange(m_activeInstall, nullptr),
    };
    // From here hasActiveRun is false, although the caller has yet to stop the processes and
    // remove the files.
    m_activeRunID.reset();
    m_activeTaskID.reset();
    return run;
}

QCoro::Task<void> LocalWebPreviewService::stopPreview(QString taskID)
{
    // Refused before anything is taken, so a stop meant for one task cannot end the preview of
    // another.
    if (!m_activeRunID || m_activeTaskID != taskID)
        throw LocalWebPreviewError::previewNotRunning();
    TakenRun run = takeActiveRun();
    // No exit notification: the controller publishes the idle state itself.
    co_await stopTakenRun(std::move(run));
}

void LocalWebPreviewService::stopForAppTermination()
{
    TakenRun run = takeActiveRun();
    // A start that has claimed the service but made nothing yet holds none of these. The
    // cancellation flag set by takeActiveRun is what ends it.
    if (!run.root && !run.checkout && !run.process && !run.staticServer && !run.install)
        return;
    // The app is quitting: the stop runs to its end here, before the event
    // loop goes away.
    blockingWait(stopTakenRun(std::move(run)));
}

std::optional<LocalWebPreviewSession> LocalWebPreviewService::adoptRunningPreview(const QString &taskID)
{
    // Adoption overwrites the run fields, which would lose the only handles on a run already in
    // progress.
    if (hasActiveRun() || taskID.isEmpty())
        return std::nullopt;
    QString folder;
    try {
        folder = previewsDirectory();
    } catch (...) {
        return std::nullopt;
    }
    const QDir previews(folder);
    for (const QFileInfo &repository : previews.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        if (!isRealFolder(repository))
            continue;
        const QDir repositoryFolder(repository.filePath());
        for (const QFileInfo &entry : repositoryFolder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
            if (!isRealFolder(entry))
                continue;
            const QString root = entry.filePath();
            const std::optional<PersistedSession> record = readSession(root);
            // The last condition leaves out static previews, recorded with id 0: they have no
            // process that could be taken over.
            if (!record || record->taskID != taskID || record->processIdentifier < 1)
                continue;
            const std::optional<PersistedOwnership> ownership = readOwnership(lockFilePath(root));
            // Only a server this app launched and that still is that process.
            if (!ownership || ownership->taskID != taskID || !ownership->childProcessIdentity
                || ownership->childProcessIdentifier != record->processIdentifier
                || !identityMatches(*ownership->childProcessIdentity))
                continue;
            // Built before the lock is rewritten, so a record with an unusable port is passed over
            // with its files untouched.
            const std::optional<LocalWebPreviewSession> adopted = session(*record);
            if (!adopted)
                continue;
            // Only a carrier for writeOwnership: the four fields set here are the ones it reads.
            LocalWebPreviewRequest request;
            request.repositoryID = record->repositoryID;
            request.taskID = record->taskID;
            request.pullRequestNumber = int(record->pullRequestNumber);
            request.headSha = record->headSha;
            try {
                // Makes this app the owner and carries the child's id and identity over unchanged,
                // since a later stop signals the server by them. The run fields are still unset,
                // so a failed write drops the adoption with nothing to undo in memory.
                writeOwnership(request, root, ownership->childProcessIdentifier, ownership->childProcessIdentity);
            } catch (...) {
                return std::nullopt;
            }
            // The run a stop takes: no process handle, so the stop signals
            // the recorded server through the lock file.
            m_activeRunID = QUuid::createUuid();
            m_activeTaskID = taskID;
            m_activeRoot = root;
            m_activeCheckout = record->checkoutPath;
            // A stop leaves this flag set until the next claim. Left standing, it would make the
            // adopted run count as cancelled.
            m_cancellationRequested = false;
            return adopted;
        }
    }
    return std::nullopt;
}

// ---- Recovery

QCoro::Task<void> LocalWebPreviewService::recoverStaleSessions()
{
    QString folder;
    try {
        folder = previewsDirectory();
    } catch (...) {
        co_return;
    }
    co_await recoverStaleSessions(folder);
}

QCoro::Task<void> LocalWebPreviewService::recoverStaleSessions(QString previewsFolder)
{
    const QDir previews(previewsFolder);
    if (!previews.exists())
        co_return;
    // Hidden entries of the previews folder are not repository folders.
    const QFileInfoList repositories = previews.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo &repository : repositories) {
        if (!isRealFolder(repository))
            continue;
        // Hidden and system entries are listed too, so that no root or lock is passed over because
        // of its name or kind. The list is a snapshot, which lets both loops delete entries while
        // they go through it.
        const QDir repositoryFolder(repository.filePath());
        const QFileInfoList entries =
            repositoryFolder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);

        for (const QFileInfo &entry : entries) {
            if (!isRealFolder(entry))
                continue;
            const QString root = entry.filePath();
            // Read for each root just before it is judged: removing an earlier root suspends, and
            // a start may have written new records in the meantime.
            const std::optional<PersistedOwnership> ownership = readOwnership(lockFilePath(root));
            const std::optional<PersistedSession> recorded = readSession(root);
            if (isLive(ownership, recorded))
                continue;
            co_await removeStaleCheckout(root, readSession(root));
            removeQuietly(root);
            QFile::remove(lockFilePath(root));
        }

        // The stale roots took their locks with them, so this pass is for locks whose root is
        // missing. An entry deleted above is still in the snapshot; it reads as no record, and
        // removing it again does nothing.
        for (const QFileInfo &entry : entries) {
            // suffix() is the text after the last dot, so pr-12.lock is taken. A real folder with
            // such a name was already handled as a root above.
            if (entry.suffix() != u"lock" || isRealFolder(entry))
                continue;
            const std::optional<PersistedOwnership> ownership = readOwnership(entry.filePath());
            // Judged by the lock alone. One whose owner is alive and still preparing its root is
            // kept, while an undecodable one is removed because it names no process to ask about.
            if (!ownership || !isLive(ownership, std::nullopt))
                QFile::remove(entry.filePath());
        }

        // Anything left, hidden entries and links included, keeps the repository folder. Only an
        // empty one is removed.
        if (repositoryFolder.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            QDir().rmdir(repository.filePath());
    }
}

} // namespace corvane
