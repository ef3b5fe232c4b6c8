/*
 * Aborts network replies that have run past their silence limit or their total limit, with one
 * single-shot timer for the whole list. A transfer joins the list when it is made and leaves it
 * when it is destroyed; hearing from it moves only its own timestamp, not the timer. When the
 * timer runs out, check() works out each deadline afresh, arms the timer for the nearest one still
 * ahead, and then aborts the overdue replies.
 */
#include "SilenceLimit.h"

#include <QNetworkReply>
#include <QPointer>

#include <algorithm>

namespace corvane::detail {

SilenceLimit::SilenceLimit(std::chrono::milliseconds limit, std::chrono::milliseconds totalLimit)
    : m_limit(std::max(limit, std::chrono::milliseconds(1)))
    , m_totalLimit(std::max(totalLimit, std::chrono::milliseconds(1)))
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { check(); });
}

SilenceLimit::Transfer::Transfer(std::shared_ptr<SilenceLimit> limit, QNetworkReply &reply)
    : m_limit(std::move(limit))
    , m_reply(reply)
    , m_startedAt(Clock::now())
    , m_lastHeard(m_startedAt)
{
    m_limit->m_transfers.append(this);
    // A running timer was armed no further ahead than the smaller limit, so it already fires in
    // time for a newcomer.
    if (!m_limit->m_timer.isActive())
        m_limit->m_timer.start(std::min(m_limit->m_limit, m_limit->m_totalLimit));
}

SilenceLimit::Transfer::~Transfer()
{
    m_limit->m_transfers.removeOne(this);
}

SilenceLimit::Clock::time_point SilenceLimit::deadline(const Transfer &transfer) const
{
    return std::min(transfer.m_lastHeard + m_limit, transfer.m_startedAt + m_totalLimit);
}

void SilenceLimit::check()
{
    const Clock::time_point now = Clock::now();
    QList<QPointer<QNetworkReply>> overdue;
    Clock::time_point earliest = Clock::time_point::max();
    for (Transfer *transfer : std::as_const(m_transfers)) {
        const Clock::time_point due = deadline(*transfer);
        if (now >= due)
            overdue.append(&transfer->m_reply);
        else
            earliest = std::min(earliest, due);
    }
    if (earliest != Clock::time_point::max()) {
        // Rounded up, so that the timer does not aim before the deadline: 1.2 ms left becomes a
        // wait of 2 ms.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(earliest - now);
        m_timer.start(std::max(wait, std::chrono::milliseconds(1)));
    }
    // An abort finishes its reply at once, and whoever waits on it may end
    // its transfer or start another: the list is not walked any more here.
    for (const QPointer<QNetworkReply> &reply : std::as_const(overdue)) {
        if (reply && reply->isRunning())
            reply->abort();
    }
}

} // namespace corvane::detail
