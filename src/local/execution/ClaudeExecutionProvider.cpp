/*
 * Turns requests for a Claude run, a terminal window or a sign-out into a program path, an
 * argument list and a cleaned environment. The run builders return these as a
 * LocalProviderInvocation and start no agent themselves; the status check and sign-out go through
 * the command runner, and the windows through the terminal. Sign-in checks all pass through
 * connectionState, which turns failures into a state, while requireConnection turns that state
 * back into an error for callers that cannot go on. Members are set only in the constructor, so
 * calls share no progress and each looks the program up again.
 */
#include "local/execution/ClaudeExecutionProvider.h"

#include "local/execution/AgentProgramLocations.h"
#include "local/execution/ClaudeCodeCredentialError.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <algorithm>
#include <utility>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString pathVariable = u"PATH"_s;
const QString autoUpdaterVariable = u"DISABLE_AUTOUPDATER"_s;
const QString apiKeyVariable = u"ANTHROPIC_API_KEY"_s;
// The chosen name is used twice in a run: as the value of --model and as the model reported in the
// invocation. Both come from the same ClaudeModelChoice, which keeps them equal.
const QString largeModel = u"claude-opus-5"_s;
const QString standardModel = u"claude-sonnet-5"_s;

QString decodedOrEmpty(const QByteArray &bytes)
{
    // Stateless makes a multi-byte character cut off at the end count as an error instead of being
    // held back for a next call. One bad byte therefore empties the whole text, and no partly
    // decoded reply reaches the JSON parser.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

// The parameters are taken by value because a coroutine keeps them in its frame; references could
// dangle while the child is awaited.
QCoro::Task<ClaudeCodeCommandResult> runToEnd(ProcessRunner runner, std::chrono::milliseconds timeLimit,
                                              QString program, QStringList arguments, ProcessEnvironment environment)
{
    ProcessRequest request{
        .program = std::move(program),
        .arguments = std::move(arguments),
        .environment = std::move(environment),
        .timeout = timeLimit,
    };
    const ProcessResult result = co_await runner.run(std::move(request));
    // A child ended by signal 9 gives 128 + 9 = 137, so a killed command cannot pass the callers'
    // test for status 0.
    co_return ClaudeCodeCommandResult{
        .status = result.termination == ProcessTermination::signal ? 128 + result.status : result.status,
        .standardOutput = decodedOrEmpty(result.standardOutput),
        .standardError = decodedOrEmpty(result.standardError),
    };
}

// The status command's reply: an object whose "loggedIn" is a Boolean;
// anything else is no answer.
std::optional<bool> loggedIn(const QString &output)
{
    // Empty text, which is also what undecodable output becomes, parses to a null document and so
    // gives no answer.
    const QJsonDocument document = QJsonDocument::fromJson(output.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    // A missing key yields an undefined value, which fails isBool just as the string "true" or the
    // number 1 does. No conversion is attempted, so only a real JSON true can count as signed in.
    const QJsonValue value = document.object().value(u"loggedIn"_s);
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

LocalProviderInvocation invocation(QString executable, QStringList arguments, ProcessEnvironment environment,
                                   const QString &prompt, ClaudeModelChoice choice)
{
    // The prompt travels as UTF-8 on standard input, not as an argument, so its length and any
    // leading dashes cannot affect the command line.
    return LocalProviderInvocation{
        .executable = std::move(executable),
        .arguments = std::move(arguments),
        .environment = std::move(environment),
        .input = prompt.toUtf8(),
        .model = std::move(choice.model),
        .reasoningEffort = std::move(choice.reasoningEffort),
    };
}

} // namespace

// An empty std::function would throw when called, so the two callables are tested and replaced
// here. The default candidate list is built once at this point, including the home folder as it is
// now.
ClaudeExecutionProvider::ClaudeExecutionProvider(ClaudeCodeKeychain keychain, ClaudeExecutionProviderOptions options)
    : m_keychain(keychain)
    , m_executableResolver(options.executableResolver ? std::move(options.executableResolver)
                                                      : candidateResolver(defaultProgramCandidates()))
    , m_commandRunner(options.commandRunner ? std::move(options.commandRunner) : processCommandRunner())
    , m_terminal(std::move(options.terminal))
    , m_clock(std::move(options.clock))
    , m_sleeper(std::move(options.sleeper))
{
}

ClaudeExecutableResolver ClaudeExecutionProvider::candidateResolver(QStringList candidates)
{
    return [candidates = std::move(candidates)]() -> QString {
        for (const QString &candidate : candidates) {
            const QFileInfo info(candidate);
            // Folders usually carry the execute bit too, hence the isFile test. A candidate that
            // fails either test is passed over, and the next one gets its chance.
            if (info.isFile() && info.isExecutable())
                return candidate;
        }
        throw ClaudeCodeCredentialError::executableUnavailable();
    };
}

QStringList ClaudeExecutionProvider::defaultProgramCandidates()
{
    QStringList candidates(systemProgramCandidates.begin(), systemProgramCandidates.end());
    candidates << QDir(QDir::homePath()).filePath(homeProgramCandidate);
    // Then where Linux users install it.
    for (const QString &candidate : AgentProgramLocations::candidates(QStringLiteral("claude"))) {
        // A path already listed keeps its earlier, higher-priority place and is not tested twice.
        if (!candidates.contains(candidate))
            candidates.append(candidate);
    }
    return candidates;
}

ClaudeCommandRunner ClaudeExecutionProvider::processCommandRunner(ProcessRunner runner,
                                                                  std::chrono::milliseconds timeLimit)
{
    // Not a coroutine itself: the task keeps its own copies, so it may
    // outlive this callable.
    return [runner, timeLimit](QString program, QStringList arguments, ProcessEnvironment environment) {
        return runToEnd(runner, timeLimit, std::move(program), std::move(arguments), std::move(environment));
    };
}

ProcessEnvironment ClaudeExecutionProvider::processEnvironment(ProcessEnvironment appEnvironment)
{
    ProcessEnvironment environment = std::move(appEnvironment);
    // Only presence is tested: a PATH that exists is kept as it is, and the fallback is never
    // appended to it.
    if (!environment.contains(pathVariable))
        environment.insert(pathVariable, fallbackPath);
    for (const QString &variable : removedEnvironmentVariables)
        environment.remove(variable);
    // Set after the removals and by insert, so a value inherited from the app is overwritten.
    environment.insert(autoUpdaterVariable, u"1"_s);
    return environment;
}

ClaudeModelChoice ClaudeExecutionProvider::claudeModel(const std::optional<QString> &workMode)
{
    // No mode becomes empty text, which matches neither name and ends at the standard choice. Case
    // is folded but spaces are not trimmed: "Deep" selects the large model, " deep" does not.
    const QString mode = workMode.value_or(QString()).toLower();
    if (mode == u"deep")
        return ClaudeModelChoice{.model = largeModel, .reasoningEffort = u"high"_s};
    if (mode == u"design")
        return ClaudeModelChoice{.model = standardModel, .reasoningEffort = u"high"_s};
    return ClaudeModelChoice{.model = standardModel, .reasoningEffort = u"standard"_s};
}

QStringList ClaudeExecutionProvider::runArguments(const QString &model, const std::optional<QString> &sessionID)
{
    // The tool names are separate values of --disallowedTools, so another one belongs directly
    // after them. The --resume pair is appended later and, starting with dashes, ends that list.
    QStringList arguments = {
        u"--print"_s,           u"--verbose"_s,   u"--output-format"_s,   u"stream-json"_s,
        u"--model"_s,           model,            u"--permission-mode"_s, u"acceptEdits"_s,
        u"--disallowedTools"_s, u"WebSearch"_s,   u"WebFetch"_s,
    };
    if (sessionID && !sessionID->isEmpty())
        arguments << u"--resume"_s << *sessionID;
    return arguments;
}

QString ClaudeExecutionProvider::resolveExecutable() const
{
    return m_executableResolver();
}

QCoro::Task<ClaudeCodeConnectionState> ClaudeExecutionProvider::connectionState() const
{
    QString program;
    // Any exception counts as not installed, since an injected resolver may throw something other
    // than the credential error.
    try {
        program = resolveExecutable();
    } catch (...) {
        co_return ClaudeCodeConnectionState::notInstalled;
    }

    std::optional<ClaudeCodeCommandResult> result;
    QStringList arguments = statusCommand;
    ProcessEnvironment environment = processEnvironment();
    try {
        result = co_await m_commandRunner(std::move(program), std::move(arguments), std::move(environment));
    } catch (...) {
        // Failing to start, the time limit, a cancellation: no answer.
        result.reset();
    }
    // A failed command's output is not parsed, even if it holds a valid reply.
    if (!result || result->status != 0)
        co_return ClaudeCodeConnectionState::needsConnection;
    // Exit 0 with {"loggedIn":false} and exit 0 with text that is not JSON both end as
    // needsConnection; the caller cannot tell them apart.
    co_return loggedIn(result->standardOutput).value_or(false) ? ClaudeCodeConnectionState::connected
                                                               : ClaudeCodeConnectionState::needsConnection;
}

QCoro::Task<bool> ClaudeExecutionProvider::isConnected()
{
    const ClaudeCodeConnectionState state = co_await connectionState();
    co_return state == ClaudeCodeConnectionState::connected;
}

QCoro::Task<void> ClaudeExecutionProvider::requireConnection() const
{
    // Named before the test: g++ 12 resumed a dead frame when the co_await
    // stood inside the if's condition.
    const ClaudeCodeConnectionState state = co_await connectionState();
    if (state != ClaudeCodeConnectionState::connected)
        throw ClaudeCodeCredentialError::notAuthenticated();
}

QCoro::Task<LocalProviderInvocation> ClaudeExecutionProvider::makeInvocation(QString prompt,
                                                                             std::optional<QString> workMode,
                                                                             std::optional<QString> sessionID)
{
    // Found before the connection check so that a missing program is reported as
    // executableUnavailable. requireConnection alone would turn notInstalled into
    // notAuthenticated.
    QString program = resolveExecutable();
    co_await requireConnection();
    ClaudeModelChoice choice = claudeModel(workMode);
    // runArguments copies the model name, so this must come before choice is moved into the
    // invocation.
    QStringList arguments = runArguments(choice.model, sessionID);
    co_return invocation(std::move(program), std::move(arguments), processEnvironment(), prompt, std::move(choice));
}

QCoro::Task<LocalProviderInvocation> ClaudeExecutionProvider::makePlanInvocation(QString prompt) const
{
    // With the check first, a missing program surfaces here as notAuthenticated. The lookup below
    // can still throw if the program disappears in between.
    co_await requireConnection();
    QString program = resolveExecutable();
    // Plan mode is backed by a ban on the writing and shell tools. There is no session parameter,
    // so each planning run starts a new session.
    QStringList arguments = {
        u"--print"_s,         u"--verbose"_s, u"--output-format"_s,   u"stream-json"_s,
        u"--model"_s,         standardModel,  u"--permission-mode"_s, u"plan"_s,
        u"--disallowedTools"_s, u"Write"_s,   u"Edit"_s,              u"Bash"_s,
        u"WebSearch"_s,       u"WebFetch"_s,
    };
    ClaudeModelChoice choice{.model = standardModel, .reasoningEffort = u"standard"_s};
    co_return invocation(std::move(program), std::move(arguments), processEnvironment(), prompt, std::move(choice));
}

QCoro::Task<LocalProviderInvocation> ClaudeExecutionProvider::makeAPIKeyInvocation(
    QString prompt, std::optional<QString> workMode, std::optional<QString> sessionID) const
{
    const QString key = co_await m_keychain.readAPIKey();
    ProcessEnvironment environment = processEnvironment();
    // Must follow processEnvironment, which removes this same variable; in the reverse order the
    // child would start without a key.
    environment.insert(apiKeyVariable, key);
    ClaudeModelChoice choice = claudeModel(workMode);
    QStringList arguments = runArguments(choice.model, sessionID);
    QString program = resolveExecutable();
    co_return invocation(std::move(program), std::move(arguments), std::move(environment), prompt,
                         std::move(choice));
}

QCoro::Task<void> ClaudeExecutionProvider::startTerminalLogin() const
{
    // No connection check here, as this is the step that creates the connection; only a missing
    // program or a terminal failure stops it.
    QString program = resolveExecutable();
    QStringList arguments = signInCommand;
    ProcessEnvironment environment = processEnvironment();
    co_await m_terminal.run(std::move(program), std::move(arguments), std::nullopt, std::move(environment));
}

QCoro::Task<void> ClaudeExecutionProvider::openInTerminal(QString folder) const
{
    QString program = resolveExecutable();
    co_await requireConnection();
    std::optional<QString> workingFolder = std::move(folder);
    ProcessEnvironment environment = processEnvironment();
    co_await m_terminal.run(std::move(program), QStringList(), std::move(workingFolder), std::move(environment));
}

QCoro::Task<bool> ClaudeExecutionProvider::waitForConnection(std::chrono::milliseconds timeout,
                                                             std::chrono::milliseconds pollInterval,
                                                             CancellationToken cancellation) const
{
    const auto deadline = m_clock() + timeout;
    // An interval of 0 or a negative one becomes 250 ms, so the loop cannot start status children
    // back to back.
    const std::chrono::milliseconds pause = std::max(pollInterval, minimumPollInterval);
    for (;;) {
        // The pause is not shortened to fit the deadline, so the wait can overrun. With a timeout
        // of 1000 ms, a pause of 2000 ms and instant checks, the first check runs at 0 and the
        // last at 2000. A timeout of 0 goes straight to the last check.
        if (m_clock() >= deadline) {
            if (cancellation.isCancelled())
                co_return false;
            const ClaudeCodeConnectionState last = co_await connectionState();
            co_return last == ClaudeCodeConnectionState::connected;
        }
        if (cancellation.isCancelled())
            co_return false;
        const ClaudeCodeConnectionState state = co_await connectionState();
        if (state == ClaudeCodeConnectionState::connected)
            co_return true;
        try {
            co_await m_sleeper(pause, cancellation);
        } catch (...) {
            // A cancelled pause ends early; the next pass answers false.
        }
    }
}

QCoro::Task<void> ClaudeExecutionProvider::signOut() const
{
    QString program = resolveExecutable();
    QStringList arguments = signOutCommand;
    ProcessEnvironment environment = processEnvironment();
    // Unlike in connectionState, a launch failure or time limit is not caught and reaches the
    // caller as thrown.
    const ClaudeCodeCommandResult result =
        co_await m_commandRunner(std::move(program), std::move(arguments), std::move(environment));
    if (result.status != 0)
        throw ClaudeCodeCredentialError::notAuthenticated();
}

} // namespace corvane
