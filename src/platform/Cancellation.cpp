/*
 * Cancelling raises a flag that is never lowered, then signals the handlers connected through
 * onCancel; running work can instead poll the same flag.
 */
#include "Cancellation.h"

#include "Error.h"

namespace corvane {

CancellationToken CancellationToken::create()
{
    CancellationToken token;
    token.m_state = std::make_shared<detail::CancellationState>();
    return token;
}

void CancellationToken::cancel() const
{
    if (!m_state || m_state->cancelled)
        return;
    // Set before the signal, so a handler sees the token as cancelled and its own cancel() call
    // returns at once.
    m_state->cancelled = true;
    Q_EMIT m_state->cancelRequested();
}

bool CancellationToken::isCancelled() const
{
    return m_state && m_state->cancelled;
}

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled())
        throw CancellationError();
}

QMetaObject::Connection CancellationToken::onCancel(const QObject *receiver, std::function<void()> handler) const
{
    if (!m_state)
        return {};
    // The signal is not replayed: a handler connected after cancellation never runs.
    return QObject::connect(m_state.get(), &detail::CancellationState::cancelRequested, receiver,
                            [handler = std::move(handler)] { handler(); });
}

} // namespace corvane
