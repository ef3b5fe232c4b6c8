#pragma once

#include "platform/Cancellation.h"
#include "platform/Sleep.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

// The loading discipline the projects and ideas view models share: at most
// one list request at a time, a generation that decides whether its reply
// still lands, a failure back-off, and the tokens of pending inline edits
// with the revision that makes older replies drop. Plain bookkeeping on the
// main thread: the owning model decides what to do with each answer.
namespace corvane {

// The list side: the in-flight flag, the generation, the back-off and the
// age of the last applied reply.
class ListLoadGate final {
public:
    using Time = std::chrono::steady_clock::time_point;

    // Consecutive failures counted at most.
    static constexpr int maximumFailureCount = 6;
    // The list is stale this long after it was loaded.
    static constexpr std::chrono::seconds freshnessLimit{30};
    // How often a waiter looks whether the running request has ended.
    static constexpr std::chrono::milliseconds waitStep{25};

    // The wait after `failureCount` consecutive failures (one or more):
    // 5, 10, 20, 40, then 60 seconds.
    static std::chrono::seconds backOff(int failureCount);

    // Two repository filters are the same when both are absent or both are
    // the same text ("" is a filter of its own).
    static bool sameScope(const std::optional<QString> &a, const std::optional<QString> &b)
    {
        return a.has_value() == b.has_value() && (!a || *a == *b);
    }

    bool isRequestInFlight() const { return m_inFlight; }
    qint64 generation() const { return m_generation; }
    int failureCount() const { return m_failureCount; }
    const std::optional<Time> &retryAt() const { return m_retryAt; }
    const std::optional<Time> &lastLoadedAt() const { return m_lastLoadedAt; }
    // Never loaded, or loaded 30 seconds ago or longer.
    bool isStale(Time now) const;

    // A load past the in-flight test: the generation moves on (also when the
    // back-off then holds the load back). Returns the load's generation with
    // the request marked in flight, or none inside the back-off.
    std::optional<qint64> begin(Time now);
    bool isCurrent(qint64 generation) const { return generation == m_generation; }
    // An applied reply: fresh now, the back-off lifted.
    void succeeded(Time now);
    // A failed request of the current generation: one more failure (capped)
    // and the gate closed for its back-off.
    void failed(Time now);
    // Whatever became of the reply.
    void finish() { m_inFlight = false; }
    // A new filter: no age, no back-off. The generation and the in-flight
    // flag stay, so a running request still counts.
    void resetScope();
    // A workspace switch: as resetScope(), and the reply on its way lands
    // nowhere. The in-flight flag stays, so the next load waits for it.
    void invalidate()
    {
        ++m_generation;
        resetScope();
    }

private:
    bool m_inFlight = false;
    qint64 m_generation = 0;
    int m_failureCount = 0;
    std::optional<Time> m_retryAt;
    std::optional<Time> m_lastLoadedAt;
};

// One token per field whose inline edit awaits the service, and the edit
// revision: replies requested before the revision moved are dropped.
template <typename Field>
class InlineEditTokens final {
public:
    qint64 revision() const { return m_revision; }
    bool isEmpty() const { return m_tokens.isEmpty(); }
    bool isPending(Field field) const { return m_tokens.contains(field); }
    bool holds(Field field, const QUuid &token) const
    {
        const auto found = m_tokens.constFind(field);
        return found != m_tokens.cend() && *found == token;
    }
    // The fields with a pending edit, in declaration order.
    QList<Field> pendingFields() const
    {
        QList<Field> fields = m_tokens.keys();
        std::sort(fields.begin(), fields.end());
        return fields;
    }

    // Registers an edit of the field: a fresh token, the revision moved on.
    QUuid registerEdit(Field field)
    {
        const QUuid token = QUuid::createUuid();
        ++m_revision;
        m_tokens.insert(field, token);
        return token;
    }
    // Removes the field's entry only while it is still this edit's.
    void clear(Field field, const QUuid &token)
    {
        if (holds(field, token))
            m_tokens.remove(field);
    }
    // A new filter: every pending edit forgotten, the revision moved on.
    void resetScope()
    {
        m_tokens.clear();
        ++m_revision;
    }

private:
    QHash<Field, QUuid> m_tokens;
    qint64 m_revision = 0;
};

// Sleeps in steps of ListLoadGate::waitStep while the owner exists, the
// request runs and the token is not cancelled (a sleep ended by cancellation
// only ends the wait). True when the owner still exists and the token was
// not cancelled.
QCoro::Task<bool> waitWhileListRequestRuns(QPointer<QObject> owner, std::function<bool()> requestRuns,
                                           Sleeper sleep, CancellationToken cancellation);

} // namespace corvane
