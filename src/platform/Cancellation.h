#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace corvane {

namespace detail {
class CancellationState final : public QObject {
    Q_OBJECT
public:
    bool cancelled = false;
Q_SIGNALS:
    void cancelRequested();
};
} // namespace detail

// A shared cancellation flag with a signal. Copies share one state; a
// default-constructed token can never be cancelled. Lives on the thread that
// created it, like the work it cancels.
class CancellationToken final {
public:
    CancellationToken() = default;

    static CancellationToken create();

    void cancel() const;
    bool isCancelled() const;
    bool canBeCancelled() const { return m_state != nullptr; }

    // Throws CancellationError when cancelled.
    void throwIfCancelled() const;

    // Calls the handler, in the context of receiver, when cancel() is called.
    // Returns an invalid connection for a token that cannot be cancelled.
    QMetaObject::Connection onCancel(const QObject *receiver, std::function<void()> handler) const;

private:
    std::shared_ptr<detail::CancellationState> m_state;
};

} // namespace corvane
