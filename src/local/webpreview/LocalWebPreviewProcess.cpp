#include "local/webpreview/LocalWebPreviewService.h"

#include "local/common/LocalSecretRedactor.h"
#include "local/webpreview/LocalWebPreviewError.h"
#include "local/webpreview/LocalWebStaticServer.h"
#include "local/webpreview/RedactedPreviewOutput.h"
#include "platform/FileSystemError.h"
#include "platform/Sleep.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>

#include <QCoro/QCoroNetworkReply>

#include <cerrno>
#include <csignal>
#include <limits>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

constexpr QStringView noDiagnosticOutput = u"no diagnostic output";
constexpr QStringView attemptMarker = u"--- Preview attempt ---";

// A preview probe never sends or keeps cookies: what it reaches is a page of
// an unreviewed change.
class NoCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

void signalGroup(qint64 groupId, int signalNumber)
{
    if (groupId > 0)
        ::kill(-static_cast<pid_t>(groupId), signalNumber);
}

// Signal 0 reaches the group, or is refused only for lack of permission.
bool groupIsAlive(qint64 groupId)
{
    if (::kill(-static_cast<pid_t>(groupId), 0) == 0)
        return true;
    return errno == EPERM;
}

// The file's whole content, for files the kernel makes up as they are read
// (their size reads as 0).
std::optional<QByteArray> readProcFile(const QString &path)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    QByteArray content;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            ::close(descriptor);
            return std::nullopt;
        }
        if (count == 0)
            break;
        content.append(buffer, count);
    }
    ::close(descriptor);
    return content;
}

// The start time (field 22 of /proc/<pid>/stat, clock ticks since boot) of
// a process that has not ended; none for a zombie or a process that is gone.
std::optional<qint64> startTicks(qint64 processIdentifier)
{
    const std::optional<QByteArray> stat = readProcFile(u"/proc/%1/stat"_s.arg(processIdentifier));
    if (!stat)
        return std::nullopt;
    // The command name in parentheses may itself hold spaces and ")".
    const qsizetype nameEnd = stat->lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat->mid(nameEnd + 1).simplified().split(' ');
    // fields[0] is field 3 (the state), so field 22 is fields[19].
    if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X")
        return std::nullopt;
    bool valid = false;
    const qint64 ticks = fields[19].toLongLong(&valid);
    if (!valid)
        return std::nullopt;
    return ticks;
}

// The real user id: the first number of the "Uid:" line of /proc/<pid>/status.
std::optional<quint32> realUserID(qint64 processIdentifier)
{
    const std::optional<QByteArray> status = readProcFile(u"/proc/%1/status"_s.arg(processIdentifier));
    if (!status)
        return std::nullopt;
    for (const QByteArray &line : status->split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
        bool valid = false;
        const quint32 uid = ids.value(0).toUInt(&valid);
        if (!valid)
            return std::nullopt;
        return uid;
    }
    return std::nullopt;
}

// The text of a file that is valid UTF-8 throughout; none otherwise.
std::optional<QString> readUTF8(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The last lines of the log, cleaned for a user's eyes.
QString logSummary(const QString &logPath)
{
    const std::optional<QString> text = readUTF8(logPath);
    if (!text)
        return noDiagnosticOutput.toString();
    static const QRegularExpression lineBreaks(u"\r\n|[\n\v\f\r\u0085\u2028\u2029]"_s);
    QStringList lines = text->split(lineBreaks, Qt::SkipEmptyParts);
    if (lines.size() > LocalWebPreviewService::failureSummaryLines)
        lines = lines.mid(lines.size() - LocalWebPreviewService::failureSummaryLines);
    return LocalWebPreviewDiagnostics::safeDiagnostic(lines.join(u'\n'));
}

} // namespace

bool LocalWebPreviewService::isCurrentRun(const QUuid &runID) const
{
    return isActiveRun(runID) && !m_cancellationRequested;
}

bool LocalWebPreviewService::isActiveRun(const QUuid &runID) const
{
    return m_activeRunID.has_value() && *m_activeRunID == runID;
}

LocalWebPreviewService::FinishedRun LocalWebPreviewService::finishRun(const QUuid &runID)
{
    if (!isActiveRun(runID))
        return {};
    FinishedRun finished{.finished = true, .taskID = std::move(m_activeTaskID)};
    m_activeRunID.reset();
    m_activeTaskID.reset();
    m_activeRoot.reset();
    m_activeCheckout.reset();
    // Released, not stopped: whoever finishes a run stops these first.
    m_activeProcess.reset();
    m_activeStaticServer.reset();
    m_activeInstall.reset();
    return finished;
}

void LocalWebPreviewService::postExitNotification(const QString &taskID)
{
    if (!m_notifications)
        return;
    // Queued, so that no observer runs inside whatever ended the run.
    LocalWebPreviewNotifications *center = m_notifications.data();
    QMetaObject::invokeMethod(center, [center, taskID] { center->postDidExit(taskID); }, Qt::QueuedConnection);
}

QCoro::Task<void> LocalWebPreviewService::handleProcessTermination(
    std::shared_ptr<LocalWebPreviewServerProcess> server, QPointer<LocalWebPreviewService> service, QUuid runID)
{
    try {
        if (server && server->output)
            server->output->finish();
        if (!service || !service->isActiveRun(runID))
            co_return;

        // The leader is gone; what it started may live on in its group. The
        // runner reaped the leader, so only the group is probed: its id stays
        // reserved while any member lives.
        const qint64 groupId = server && server->process ? server->process->processId() : 0;
        if (groupId > 0) {
            const int polls = service->m_limits.stopPolls;
            const std::chrono::milliseconds interval = service->m_limits.stopPollInterval;
            signalGroup(groupId, SIGTERM);
            bool ended = false;
            for (int poll = 0; poll < polls; ++poll) {
                if (!groupIsAlive(groupId)) {
                    ended = true;
                    break;
                }
                co_await sleepFor(interval);
            }
            if (!ended)
                signalGroup(groupId, SIGKILL);
        }

        // A stop or a new start may have come during the polls; then it is
        // theirs to clean up, and activeRoot may already name another run's.
        if (!service || !service->isActiveRun(runID))
            co_return;
        const std::optional<QString> root = service->m_activeRoot;
        const std::optional<QString> checkout = service->m_activeCheckout;
        const FinishedRun finished = service->finishRun(runID);
        if (finished.taskID)
            service->postExitNotification(*finished.taskID);

        if (checkout) {
            // A copy, so that the removal outlives a service released meanwhile.
            const LocalPullRequestCheckoutService checkouts(service->m_tools, service->m_runner);
            co_await checkouts.removeWorktree(*checkout);
        }
        if (root) {
            QDir(*root).removeRecursively();
            QFile::remove(lockFilePath(*root));
        }
    } catch (...) {
        // Clean-up after an ending is best effort; nothing is left to report to.
    }
}

QCoro::Task<void> LocalWebPreviewService::stopProcess(RunningProcess &process) const
{
    if (!process.isRunning())
        co_return;
    const qint64 groupId = process.processId();
    signalGroup(groupId, SIGTERM);
    // The runner's own stop marks the group as being stopped, so that what
    // is left of it is killed in the same call that reaps the leader: a
    // child that outlives its parent is never missed.
    QCoro::Task<void> stopping = process.stop();
    for (int poll = 0; poll < m_limits.stopPolls && process.isRunning(); ++poll)
        co_await sleepFor(m_limits.stopPollInterval);
    if (process.isRunning())
        signalGroup(groupId, SIGKILL);
    co_await std::move(stopping);
}

std::optional<LocalPreviewProcessIdentity> LocalWebPreviewService::processIdentity(qint64 processIdentifier)
{
    if (processIdentifier < 1 || processIdentifier > std::numeric_limits<qint32>::max())
        return std::nullopt;
    const std::optional<qint64> start = startTicks(processIdentifier);
    if (!start)
        return std::nullopt;
    const std::optional<quint32> uid = realUserID(processIdentifier);
    // Read again: the id could have been handed to another process between
    // the two files.
    if (!uid || startTicks(processIdentifier) != start)
        return std::nullopt;
    return LocalPreviewProcessIdentity{
        .processIdentifier = static_cast<qint32>(processIdentifier),
        .startTimeSeconds = *start,
        .startTimeMicroseconds = 0,
        .userIdentifier = *uid,
    };
}

void LocalWebPreviewService::failIfProcessExited(const RunningProcess *process, const QString &logPath)
{
    if (process == nullptr || process->isRunning())
        return;
    const QString summary = logSummary(logPath);
    const QString suffix = summary == noDiagnosticOutput ? QString() : u" Output: "_s + summary;
    const int status = process->exitResult() ? process->exitResult()->status : 0;
    throw LocalWebPreviewError::unavailable(
        u"The Web Preview process exited before becoming ready (status %1)."_s.arg(status) + suffix);
}

QCoro::Task<QUrl> LocalWebPreviewService::waitUntilReady(std::optional<QUrl> knownURL,
                                                         std::shared_ptr<LocalWebPreviewServerProcess> server,
                                                         QString logPath)
{
    if (m_probeNetwork == nullptr) {
        m_probeNetwork = new QNetworkAccessManager(this);
        // Straight to the loopback server: no proxy, no cookies, no cache,
        // and no redirect followed (any answer below 500 is enough).
        m_probeNetwork->setProxy(QNetworkProxy::NoProxy);
        m_probeNetwork->setCookieJar(new NoCookieJar(m_probeNetwork));
        m_probeNetwork->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        m_probeNetwork->setAutoDeleteReplies(false);
    }
    const RunningProcess *process = server ? server->process.get() : nullptr;
    LocalPreviewRelayChannel *relay = server ? server->relay.get() : nullptr;
    const auto deadline = std::chrono::steady_clock::now() + m_limits.readinessDeadline;
    quint16 toldPort = 0;

    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline)
            throw LocalWebPreviewError::serverDidNotBecomeReady();
        failIfProcessExited(process, logPath);

        // The log is read afresh every round: the server may print a new
        // address.
        std::optional<QUrl> candidate = knownURL ? knownURL : urlFromLog(logPath);
        if (candidate && !knownURL && relay != nullptr) {
            // The server's port is inside the sandbox; the relay's host port
            // reaches it.
            const int insidePort = candidate->port();
            if (insidePort > 0 && insidePort <= 65535) {
                if (toldPort != insidePort && relay->tellServerPort(static_cast<quint16>(insidePort)))
                    toldPort = static_cast<quint16>(insidePort);
                candidate->setHost(u"127.0.0.1"_s);
                candidate->setPort(relay->hostPort());
            } else {
                candidate.reset();
            }
        }

        if (candidate) {
            QNetworkRequest request(*candidate);
            request.setTransferTimeout(static_cast<int>(m_limits.probeRequestTimeout.count()));
            QNetworkReply *reply = m_probeNetwork->get(request);
            co_await reply;
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            reply->deleteLater();
            if (status.isValid() && status.toInt() >= 200 && status.toInt() <= 499)
                co_return *candidate;
        }

        failIfProcessExited(process, logPath);
        co_await sleepFor(m_limits.probeInterval);
    }
}

std::optional<QUrl> LocalWebPreviewService::urlFromLog(const QString &logPath)
{
    const std::optional<QString> text = readUTF8(logPath);
    if (!text)
        return std::nullopt;
    const qsizetype marker = text->lastIndexOf(attemptMarker);
    const QString attempt = marker < 0 ? *text : text->mid(marker + attemptMarker.size());

    // Unicode white space ends an address, as the pattern's \s means.
    static const QRegularExpression pattern(logURLPattern.toString(),
                                            QRegularExpression::UseUnicodePropertiesOption);
    QStringList matches;
    for (auto it = pattern.globalMatch(attempt); it.hasNext();)
        matches.append(it.next().captured());

    for (auto it = matches.crbegin(); it != matches.crend(); ++it) {
        QUrl url(*it, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            continue;
        if (url.host() == u"0.0.0.0"_s) {
            QUrl rewritten = url;
            rewritten.setHost(u"127.0.0.1"_s);
            if (rewritten.isValid())
                url = rewritten;
        }
        return url;
    }
    return std::nullopt;
}

QUrl LocalWebPreviewService::localURL(int port)
{
    const QUrl url(u"http://127.0.0.1:%1/"_s.arg(port), QUrl::StrictMode);
    if (!url.isValid() || url.port() != port)
        throw LocalWebPreviewError::unavailable(invalidLocalURLSentence.toString());
    return url;
}

void LocalWebPreviewService::writeLog(const QString &text, const QString &logPath)
{
    const QString folder = QFileInfo(logPath).absolutePath();
    if (!QDir().mkpath(folder))
        throw FileSystemError(FileSystemError::Operation::createFolder, folder,
                              u"The folder could not be created."_s);
    QSaveFile file(logPath);
    if (!file.open(QIODevice::WriteOnly))
        throw FileSystemError(FileSystemError::Operation::writeFile, logPath, file.errorString());
    const QByteArray bytes = LocalSecretRedactor::redactText(text).toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw FileSystemError(FileSystemError::Operation::writeFile, logPath, file.errorString());
}

void LocalWebPreviewService::appendLog(const QString &text, const QString &logPath)
{
    if (!QFileInfo::exists(logPath)) {
        writeLog(text, logPath);
        return;
    }
    QFile file(logPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw FileSystemError(FileSystemError::Operation::writeFile, logPath, file.errorString());
    const QByteArray bytes = LocalSecretRedactor::redactText(text).toUtf8();
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw FileSystemError(FileSystemError::Operation::writeFile, logPath, file.errorString());
    file.close();
}

} // namespace corvane
