#pragma once

#include <QList>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>

class QNetworkReply;

namespace corvane::detail {

// Aborts the transfers of one thread that stay silent longer than a limit,
// or that have not ended within a longer total limit however steadily their
// bytes come (a reply trickling in would otherwise hold its caller for good),
// with one timer for all of them. Qt's own transfer timeout makes a timer for
// every reply and posts a restart of it at every read, which costs a request
// more than its headers do; here a read only notes the time.
class SilenceLimit final {
public:
    using Clock = std::chrono::steady_clock;

    SilenceLimit(std::chrono::milliseconds limit, std::chrono::milliseconds totalLimit);
    SilenceLimit(const SilenceLimit &) = delete;
    SilenceLimit &operator=(const SilenceLimit &) = delete;

    // One transfer, watched from its making to its destruction (which must
    // come before the reply's). A transfer silent for the whole limit, or
    // older than the total limit, has its reply aborted: it finishes with
    // OperationCanceledError. It keeps the limit, since a request may
    // outlive the client that made it.
    class Transfer final {
    public:
        Transfer(std::shared_ptr<SilenceLimit> limit, QNetworkReply &reply);
        ~Transfer();
        Transfer(const Transfer &) = delete;
        Transfer &operator=(const Transfer &) = delete;

        // Something moved: bytes came, or the head, or a part of the body went.
        void heard() { m_lastHeard = Clock::now(); }

    private:
        friend class SilenceLimit;
        std::shared_ptr<SilenceLimit> m_limit;
        QNetworkReply &m_reply;
        Clock::time_point m_startedAt;
        Clock::time_point m_lastHeard;
    };

private:
    void check();
    // When the transfer runs out of time, by silence or in all.
    Clock::time_point deadline(const Transfer &transfer) const;

    std::chrono::milliseconds m_limit;
    std::chrono::milliseconds m_totalLimit;
    QList<Transfer *> m_transfers;
    // Armed whenever a transfer is watched, for no later than the earliest
    // moment one could run out of time. Left to run out
    // once the last transfer ends, so that back-to-back requests start it
    // once between them.
    QTimer m_timer;
};

} // namespace corvane::detail
