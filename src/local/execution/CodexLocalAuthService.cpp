#include "local/execution/CodexLocalAuthService.h"

#include "local/execution/AgentProgramLocations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>

#include <memory>
#include <utility>

namespace corvane {

namespace {

// The string under `key`, else the one under `fallback`; none when neither
// holds a string.
std::optional<QString> stringOf(const QJsonObject &object, QLatin1StringView key, QLatin1StringView fallback)
{
    for (const auto name : {key, fallback}) {
        const QJsonValue value = object.value(name);
        if (value.isString())
            return value.toString();
    }
    return std::nullopt;
}

bool hasText(const std::optional<QString> &value) { return value && !value->isEmpty(); }

} // namespace

QString CodexLocalAuthError::errorDescription() const
{
    switch (m_kind) {
    case Kind::codexCLIUnavailable:
        return codexCLIUnavailableSentence.toString();
    case Kind::processLaunchFailed:
    case Kind::loginFailed:
        return didNotCompleteSentence.toString();
    case Kind::cancelled:
        return cancelledSentence.toString();
    case Kind::authorizationFileMissing:
    case Kind::authorizationFileInvalid:
        return couldNotVerifySentence.toString();
    }
    return didNotCompleteSentence.toString();
}

QStringList CodexLocalAuthService::defaultSystemLocations()
{
    QStringList locations{QStringLiteral("/Applications/ChatGPT.app/Contents/Resources/codex"),
                          QStringLiteral("/opt/homebrew/bin/codex"), QStringLiteral("/usr/local/bin/codex")};
    // Then where Linux users install it.
    for (const QString &candidate : AgentProgramLocations::candidates(QStringLiteral("codex"))) {
        if (!locations.contains(candidate))
            locations.append(candidate);
    }
    return locations;
}

CodexLocalAuthService::CodexLocalAuthService(QObject *parent)
    : CodexLocalAuthService(Surroundings{}, ProcessRunner(), parent)
{
}

CodexLocalAuthService::CodexLocalAuthService(Surroundings surroundings, ProcessRunner runner, QObject *parent)
    : QObject(parent)
    , m_surroundings(std::move(surroundings))
    , m_runner(runner)
{
}

CodexLocalAuthService::~CodexLocalAuthService()
{
    // The pending connect() sees the service gone once the child has ended.
    if (m_activeProcess != nullptr)
        m_activeStop.cancel();
}

QString CodexLocalAuthService::homePath() const
{
    return m_surroundings.homePath.isEmpty() ? QDir::homePath() : m_surroundings.homePath;
}

ProcessEnvironment CodexLocalAuthService::environment() const
{
    return m_surroundings.environment ? *m_surroundings.environment : currentProcessEnvironment();
}

QString CodexLocalAuthService::codexExecutablePath() const
{
    const QDir home(homePath());
    QStringList candidates{home.filePath(QStringLiteral(".local/bin/codex")),
                           home.filePath(QStringLiteral(".codex/packages/standalone/current/bin/codex"))};
    candidates += m_surroundings.systemLocations;
    for (const QString &candidate : std::as_const(candidates)) {
        // A folder is executable too, but it cannot be started.
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return candidate;
    }
    throw CodexLocalAuthError(CodexLocalAuthError::Kind::codexCLIUnavailable);
}

QString CodexLocalAuthService::codexHomePath() const
{
    const QString configured = environment().value(QStringLiteral("CODEX_HOME"));
    if (!configured.isEmpty())
        return configured;
    return QDir(homePath()).filePath(QStringLiteral(".codex"));
}

NativeCodexConnectionState CodexLocalAuthService::localConnectionStatus() const
{
    const bool connected = isValidAuthorizationFile(QDir(codexHomePath()).filePath(QStringLiteral("auth.json")));
    return NativeCodexConnectionState{
        .connection =
            NativeCodexConnection{
                .connected = connected,
                .status = connected ? QStringLiteral("connected") : QStringLiteral("not_connected"),
                .accountId = std::nullopt,
                .accountEmail = std::nullopt,
            },
        .session = std::nullopt,
    };
}

bool CodexLocalAuthService::isValidAuthorizationFile(const QString &path)
{
    // Only a regular file: a pipe or device under that name would block the
    // read or never end.
    if (!QFileInfo(path).isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // One byte past the limit is enough to tell that it is too large.
    const QByteArray bytes = file.read(maximumAuthorizationFileSize + 1);
    if (bytes.isEmpty() || bytes.size() > maximumAuthorizationFileSize)
        return false;

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject root = document.object();

    const auto mode = stringOf(root, QLatin1StringView("auth_mode"), QLatin1StringView("authMode"));
    if (!mode || (*mode != u"chatgpt" && *mode != u"chatgpt_auth_tokens"))
        return false;

    const QJsonValue tokens = root.value(QLatin1StringView("tokens"));
    if (!tokens.isObject())
        return false;
    const QJsonObject tokenObject = tokens.toObject();
    return hasText(stringOf(tokenObject, QLatin1StringView("access_token"), QLatin1StringView("accessToken")))
        && hasText(stringOf(tokenObject, QLatin1StringView("refresh_token"), QLatin1StringView("refreshToken")));
}

void CodexLocalAuthService::cancelLogin()
{
    m_cancellationRequested = true;
    // Before the process is recorded the mark alone is left; runCodexLogin
    // tests it once the process is recorded.
    if (m_activeProcess != nullptr)
        m_activeStop.cancel();
}

void CodexLocalAuthService::finishSignIn()
{
    m_activeProcess = nullptr;
    m_activeStop = CancellationToken();
    m_cancellationRequested = false;
}

QCoro::Task<void> CodexLocalAuthService::connect(CancellationToken cancellation)
{
    const QPointer<CodexLocalAuthService> self(this);
    m_cancellationRequested = false;

    QString executable;
    try {
        executable = codexExecutablePath();
    } catch (const CodexLocalAuthError &) {
        finishSignIn();
        throw;
    }

    // The caller's cancellation counts as a cancel of this sign-in; one
    // that came before the start is marked at once.
    const QMetaObject::Connection onCallerCancel = cancellation.onCancel(this, [this] { cancelLogin(); });
    if (cancellation.isCancelled())
        cancelLogin();

    ProcessResult ending;
    try {
        ending = co_await runCodexLogin(executable);
    } catch (const CodexLocalAuthError &) {
        if (self) {
            QObject::disconnect(onCallerCancel);
            finishSignIn();
        }
        throw;
    }

    const bool cancelled = m_cancellationRequested || cancellation.isCancelled();
    QObject::disconnect(onCallerCancel);
    finishSignIn();
    if (cancelled)
        throw CodexLocalAuthError(CodexLocalAuthError::Kind::cancelled);
    if (!ending.succeeded())
        throw CodexLocalAuthError(CodexLocalAuthError::Kind::loginFailed);

    const QString authorizationFile = QDir(codexHomePath()).filePath(QStringLiteral("auth.json"));
    if (!QFileInfo::exists(authorizationFile))
        throw CodexLocalAuthError(CodexLocalAuthError::Kind::authorizationFileMissing);
    if (!isValidAuthorizationFile(authorizationFile))
        throw CodexLocalAuthError(CodexLocalAuthError::Kind::authorizationFileInvalid);
}

QCoro::Task<ProcessResult> CodexLocalAuthService::runCodexLogin(QString executable)
{
    const QPointer<CodexLocalAuthService> self(this);
    // Copies in the frame: the service may be destroyed while this waits.
    const ProcessRunner runner = m_runner;
    const CancellationToken stop = CancellationToken::create();

    ProcessRequest request;
    request.program = executable;
    request.arguments = QStringList{QStringLiteral("login")};
    request.workingDirectory = homePath();
    // Handed on unchanged: the command line needs the user's own setting
    // (browser, proxy, CODEX_HOME).
    request.environment = environment();
    request.cancellation = stop;

    // Only the caller's token can have marked it this early: starting
    // `login` (which may open a browser) just to stop it helps nobody.
    if (m_cancellationRequested)
        throw CodexLocalAuthError(CodexLocalAuthError::Kind::cancelled);

    std::unique_ptr<RunningProcess> process;
    try {
        process = co_await runner.start(std::move(request));
    } catch (const ProcessLaunchError &) {
        throw CodexLocalAuthError(CodexLocalAuthError::Kind::processLaunchFailed);
    }
    if (!self) {
        // Gone while it started: nobody waits for this sign-in any more.
        co_await process->stop();
        throw CodexLocalAuthError(CodexLocalAuthError::Kind::cancelled);
    }

    m_activeProcess = process.get();
    m_activeStop = stop;
    // A cancel that came while the process started found nothing to stop;
    // its mark is acted on now.
    if (m_cancellationRequested)
        stop.cancel();
    Q_EMIT loginStarted();

    // Standard output and error are read by the runner to their ends (so
    // the pipes never fill) and dropped: only the status is used.
    ProcessResult ending = co_await process->waitForExit();
    if (!self)
        throw CodexLocalAuthError(CodexLocalAuthError::Kind::cancelled);
    if (m_activeProcess == process.get())
        m_activeProcess = nullptr;
    co_return ending;
}

} // namespace corvane
