/*
 * Keeps the flags, messages and selection behind a list-and-detail screen, and the timed work
 * around them. An action is bracketed by beginAction() and finishAction(); showNotice() starts a
 * detached coroutine that clears its message later. Both sleeping coroutines test a QPointer and a
 * cancellation token after waking, because the store can be destroyed or the wait cancelled while
 * they are suspended.
 */
#include "features/listdetail/ListDetailStore.h"

#include "core/APIError.h"
#include "platform/ChangeNotification.h"
#include "platform/DetachedTask.h"
#include "platform/Error.h"
#include "platform/SystemLog.h"

namespace corvane {

ListDetailStoreCore::ListDetailStoreCore(ListDetailTexts texts, ListDetailPolicy policy,
                                         ListDetailEnvironment environment, const Logger &log, QObject *parent)
    : QObject(parent), m_texts(std::move(texts)), m_policy(std::move(policy)),
      m_environment(std::move(environment)), m_log(log)
{
}

ListDetailStoreCore::~ListDetailStoreCore()
{
    // Ends the sleep early; dismissNoticeLater() then returns on its cancelled token before it
    // touches a member.
    if (m_noticeDismissal)
        m_noticeDismissal->cancel();
}

void ListDetailStoreCore::setSelectedID(std::optional<QString> id)
{
    if (assign(m_selectedID, std::move(id))) {
        Q_EMIT selectedIDChanged();
        Q_EMIT changed();
    }
}

void ListDetailStoreCore::setLoadState(CollectionLoadState state)
{
    assign(this, m_loadState, state, &ListDetailStoreCore::changed);
}

void ListDetailStoreCore::setErrorMessage(std::optional<QString> message)
{
    assign(this, m_errorMessage, std::move(message), &ListDetailStoreCore::changed);
}

void ListDetailStoreCore::setDetailErrorMessage(std::optional<QString> message)
{
    assign(this, m_detailErrorMessage, std::move(message), &ListDetailStoreCore::changed);
}

void ListDetailStoreCore::setIsLoading(bool loading)
{
    assign(this, m_isLoading, loading, &ListDetailStoreCore::changed);
}

void ListDetailStoreCore::setIsDetailLoading(bool loading)
{
    assign(this, m_isDetailLoading, loading, &ListDetailStoreCore::changed);
}

void ListDetailStoreCore::startDetached(QCoro::Task<void> task, const QString &operation) const
{
    // The two parts join without a separator: "goals" and "NoticeDismissal" give
    // "goalsNoticeDismissal".
    corvane::startDetached(std::move(task), m_policy.operationPrefix + operation, m_log);
}

QCoro::Task<bool> ListDetailStoreCore::waitForListRequest(CancellationToken cancellation)
{
    const QPointer<ListDetailStoreCore> self(this);
    // Copied into the coroutine's frame so the callable outlives the store. For the same reason
    // the loop tests self before it reads m_listGate.
    const Sleeper sleep = m_environment.sleep;
    while (self && m_listGate.isRequestInFlight() && !cancellation.isCancelled()) {
        const Settled<void> slept = co_await settle(sleep(ListLoadGate::waitStep, cancellation));
        // A sleep ended by cancellation only ends the wait: the loop tests it.
        if (!cancellation.isCancelled())
            slept.rethrowIfFailed();
    }
    co_return self && !cancellation.isCancelled();
}

void ListDetailStoreCore::resetCore()
{
    clearMessages();
    setSelectedID(std::nullopt);
    m_listGate.resetScope();
    // Also lets a waitForListRequest() still polling end at its next step, since no request counts
    // as running any more.
    m_listGate.invalidate();
    m_detailRequests.advance();
    m_currentRepositoryID.reset();
    setLoadState(CollectionLoadState::idle);
    // The dropped replies lower nothing: their generations are gone.
    setIsLoading(false);
    setIsDetailLoading(false);
}

// ---- the action guard

QString ListDetailStoreCore::requireSelection(const QString &sentence) const
{
    if (!m_selectedID)
        throw APIError::configuration(sentence);
    return *m_selectedID;
}

void ListDetailStoreCore::beginAction()
{
    // Thrown before the flag is raised, so a refused caller owns nothing and must not call
    // finishAction(), which would unlock the action still running.
    if (m_isMutating)
        throw APIError::configuration(m_texts.anotherActionInProgress);
    assign(this, m_isMutating, true, &ListDetailStoreCore::changed);
}

void ListDetailStoreCore::finishAction()
{
    assign(this, m_isMutating, false, &ListDetailStoreCore::changed);
}

// ---- notices and messages

void ListDetailStoreCore::showNotice(const QString &message, const QString &id)
{
    if (m_selectedID != id)
        return;
    // Without this, a notice shown at 0 seconds and another at 3 would share the first timer, and
    // the second would vanish at 4 instead of 7.
    if (m_noticeDismissal)
        m_noticeDismissal->cancel();
    assign(this, m_noticeMessage, std::optional(message), &ListDetailStoreCore::changed);
    const CancellationToken cancellation = CancellationToken::create();
    // Stored before the coroutine starts, because that coroutine resets this member when it
    // finishes.
    m_noticeDismissal = cancellation;
    startDetached(dismissNoticeLater(id, cancellation), QStringLiteral("NoticeDismissal"));
}

QCoro::Task<void> ListDetailStoreCore::dismissNoticeLater(QString id, CancellationToken cancellation)
{
    const QPointer<ListDetailStoreCore> self(this);
    const Sleeper sleep = m_environment.sleep;
    const Settled<void> slept = co_await settle(sleep(noticeLifetime, cancellation));
    // Tested before the rethrow, so a cancelled sleep ends quietly while any other failure reaches
    // startDetached(). A replaced notice's coroutine also stops here and leaves the newer token
    // alone.
    if (!self || cancellation.isCancelled())
        co_return;
    slept.rethrowIfFailed();
    if (m_selectedID == id) {
        assign(this, m_noticeMessage, std::optional<QString>{}, &ListDetailStoreCore::changed);
        m_noticeDismissal.reset();
    }
}

void ListDetailStoreCore::clearNotice()
{
    if (m_noticeDismissal)
        m_noticeDismissal->cancel();
    m_noticeDismissal.reset();
    assign(this, m_noticeMessage, std::optional<QString>{}, &ListDetailStoreCore::changed);
}

void ListDetailStoreCore::clearMessages()
{
    clearNotice();
    clearErrors();
}

void ListDetailStoreCore::clearErrors()
{
    setErrorMessage(std::nullopt);
    setDetailErrorMessage(std::nullopt);
}

} // namespace corvane
