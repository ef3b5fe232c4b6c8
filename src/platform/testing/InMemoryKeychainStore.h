#pragma once

#include "platform/KeychainStore.h"

#include <QHash>
#include <QList>

#include <optional>

namespace corvane::testing {

// Keychain items in memory, with the system keychain's statuses. A test can
// make one kind of call fail with a status, and look at what is stored.
class InMemoryKeychainStore final : public KeychainStore {
public:
    enum class Call { add, update, read, remove };

    QCoro::Task<KeychainStatus> add(KeychainItem item, QByteArray data) override;
    QCoro::Task<KeychainStatus> update(KeychainItem item, QByteArray data) override;
    QCoro::Task<KeychainReadResult> read(KeychainItem item) override;
    QCoro::Task<KeychainStatus> remove(KeychainItem item) override;

    // Every later call of this kind answers the status (or none: works again);
    // with a location, only calls on items of that location fail; with
    // `times`, only that many calls fail, and the next ones work again.
    void failCalls(Call call, std::optional<KeychainStatus> status,
                   std::optional<KeychainLocation> location = std::nullopt, std::optional<int> times = std::nullopt);

    std::optional<QByteArray> value(const KeychainItem &item) const;
    void setValue(const KeychainItem &item, QByteArray data); // as if stored earlier
    QList<KeychainItem> items() const;
    int callCount(Call call) const;

private:
    struct Failure {
        KeychainStatus status;
        std::optional<KeychainLocation> location;
        std::optional<int> remaining;
    };
    std::optional<KeychainStatus> failureFor(Call call, const KeychainItem &item);

    QList<QPair<KeychainItem, QByteArray>> m_items;
    QHash<int, Failure> m_failures;
    QHash<int, int> m_calls;
};

} // namespace corvane::testing
