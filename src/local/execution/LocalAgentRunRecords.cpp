#include "local/execution/LocalAgentRunRecords.h"

#include <QMetaObject>
#include <QObject>

#include <coroutine>
#include <memory>

namespace corvane {

CommandResult terminationResult(int status, ProcessTermination termination)
{
    return CommandResult{
        .status = qint32(status),
        .terminationReason = (termination == ProcessTermination::exit ? exitTerminationReason
                                                                      : uncaughtSignalTerminationReason)
                                 .toString(),
    };
}

CommandResult commandResultOf(const ProcessResult &result)
{
    CommandResult combined = terminationResult(result.status, result.termination);
    combined.standardOutput = QString::fromUtf8(result.standardOutput);
    combined.standardError = QString::fromUtf8(result.standardError);
    return combined;
}

// The suspended side of value(). Its context object is made on the waiting
// thread when the wait begins, and finish() posts the resumption to it, so
// the waiter always resumes on its own thread's event loop.
class ProcessState::Awaiter final {
public:
    explicit Awaiter(ProcessState &state) : m_state(&state) {}
    // The coroutine machinery copies an awaiter before it waits; a copy
    // starts with no wait of its own.
    Awaiter(const Awaiter &other) : m_state(other.m_state) {}
    Awaiter &operator=(const Awaiter &) = delete;

    ~Awaiter()
    {
        const std::lock_guard lock(m_state->m_lock);
        if (m_state->m_continuation == this)
            m_state->m_continuation = nullptr;
    }

    bool await_ready() const noexcept { return false; }

    // Decides under the lock, so that a finish() racing with the wait either
    // finds this waiter or has already stored its result.
    bool await_suspend(std::coroutine_handle<> waiting)
    {
        auto context = std::make_unique<QObject>();
        const std::lock_guard lock(m_state->m_lock);
        if (m_state->m_result)
            return false;
        Q_ASSERT(m_state->m_continuation == nullptr);
        m_context = std::move(context);
        m_waiting = waiting;
        m_state->m_continuation = this;
        return true;
    }

    void await_resume() const noexcept {}

    // Called by finish() with the lock held.
    void resume()
    {
        QMetaObject::invokeMethod(
            m_context.get(), [waiting = m_waiting] { waiting.resume(); }, Qt::QueuedConnection);
    }

private:
    ProcessState *m_state;
    std::unique_ptr<QObject> m_context;
    std::coroutine_handle<> m_waiting;
};

void ProcessState::finish(CommandResult result)
{
    const std::lock_guard lock(m_lock);
    if (m_result)
        return;
    m_result = std::move(result);
    if (m_continuation) {
        m_continuation->resume();
        m_continuation = nullptr;
    }
}

QCoro::Task<CommandResult> ProcessState::value()
{
    co_await Awaiter(*this);
    const std::lock_guard lock(m_lock);
    CommandResult result = *m_result;
    co_return result;
}

CodexResult makeCodexRunResult(const LocalCodexInvocation &invocation, const CommandResult &process,
                               const StructuredResultFileContents &resultFile, const WallClock &now)
{
    return CodexResult{
        .standardOutput = process.standardOutput,
        .standardError = process.standardError,
        .status = process.status,
        .terminationReason = process.terminationReason,
        .sessionID = parseCodexSessionID(process.standardOutput),
        .resultJSON = resultFile.resultText,
        .resultFileState = resultFile.state,
        .executedCommands = parseExecutedCommands(process.standardOutput),
        .commandTelemetry = parseCommandTelemetry(process.standardOutput, now),
        .model = invocation.model.value_or(userDefaultModelSetting.toString()),
        .reasoningEffort = invocation.reasoningEffort.value_or(userDefaultModelSetting.toString()),
    };
}

CodexResult makeClaudeRunResult(const CommandResult &process, const StructuredResultFileContents &resultFile,
                                QString model, QString reasoningEffort)
{
    return CodexResult{
        .standardOutput = process.standardOutput,
        .standardError = process.standardError,
        .status = process.status,
        .terminationReason = process.terminationReason,
        .sessionID = parseClaudeSessionID(process.standardOutput),
        .resultJSON = resultFile.resultText,
        .resultFileState = resultFile.state,
        .model = std::move(model),
        .reasoningEffort = std::move(reasoningEffort),
    };
}

} // namespace corvane
