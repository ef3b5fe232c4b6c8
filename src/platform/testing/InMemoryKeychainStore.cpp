/*
 * Simulates a keychain with a list of item and data pairs, and can be told to fail chosen calls.
 * Each keychain operation first passes through failureFor(), which counts it and may end it with a
 * planned status before the list is touched. The direct accessors value() and setValue() bypass
 * both the counting and the failures, so inspecting or preparing the store does not disturb a
 * planned failure.
 */
#include "InMemoryKeychainStore.h"

#include <algorithm>

namespace corvane::testing {

namespace {

int keyOf(InMemoryKeychainStore::Call call)
{
    return static_cast<int>(call);
}

} // namespace

std::optional<KeychainStatus> InMemoryKeychainStore::failureFor(Call call, const KeychainItem &item)
{
    ++m_calls[keyOf(call)];
    const auto it = m_failures.find(keyOf(call));
    if (it == m_failures.end())
        return std::nullopt;
    // A call for another location goes through and does not use up one of the planned failures.
    if (it->location && *it->location != item.location)
        return std::nullopt;
    // Copied first, because erasing the entry invalidates the iterator. With remaining at 2, the
    // first call leaves 1, the second reaches 0 and erases the entry, and both fail; the third
    // goes through. Without a count the failure stays until failCalls() replaces or clears it.
    const KeychainStatus status = it->status;
    if (it->remaining && --*it->remaining <= 0)
        m_failures.erase(it);
    return status;
}

QCoro::Task<KeychainStatus> InMemoryKeychainStore::add(KeychainItem item, QByteArray data)
{
    if (const auto failure = failureFor(Call::add, item))
        co_return *failure;
    if (value(item))
        co_return KeychainStatus::duplicateItem;
    m_items.append({std::move(item), std::move(data)});
    co_return KeychainStatus::success;
}

QCoro::Task<KeychainStatus> InMemoryKeychainStore::update(KeychainItem item, QByteArray data)
{
    if (const auto failure = failureFor(Call::update, item))
        co_return *failure;
    for (auto &entry : m_items) {
        if (entry.first == item) {
            entry.second = std::move(data);
            co_return KeychainStatus::success;
        }
    }
    co_return KeychainStatus::itemNotFound;
}

QCoro::Task<KeychainReadResult> InMemoryKeychainStore::read(KeychainItem item)
{
    if (const auto failure = failureFor(Call::read, item))
        co_return KeychainReadResult{.status = *failure};
    std::optional<QByteArray> data = value(item);
    if (!data)
        co_return KeychainReadResult{.status = KeychainStatus::itemNotFound};
    co_return KeychainReadResult{.status = KeychainStatus::success, .data = std::move(data)};
}

QCoro::Task<KeychainStatus> InMemoryKeychainStore::remove(KeychainItem item)
{
    if (const auto failure = failureFor(Call::remove, item))
        co_return *failure;
    const auto removed = m_items.removeIf([&item](const auto &entry) { return entry.first == item; });
    co_return removed > 0 ? KeychainStatus::success : KeychainStatus::itemNotFound;
}

void InMemoryKeychainStore::failCalls(Call call, std::optional<KeychainStatus> status,
                                      std::optional<KeychainLocation> location, std::optional<int> times)
{
    // An absent count means no limit; value_or(1) only lets it pass this test, and remaining is
    // stored empty. No status, or a count of 0 or less, clears the plan. There is one plan per
    // kind of call, so a new one replaces the last, whatever its location.
    if (status && times.value_or(1) > 0)
        m_failures.insert(keyOf(call), Failure{.status = *status, .location = location, .remaining = times});
    else
        m_failures.remove(keyOf(call));
}

std::optional<QByteArray> InMemoryKeychainStore::value(const KeychainItem &item) const
{
    const auto it = std::find_if(m_items.cbegin(), m_items.cend(), [&item](const auto &entry) { return entry.first == item; });
    if (it == m_items.cend())
        return std::nullopt;
    return it->second;
}

void InMemoryKeychainStore::setValue(const KeychainItem &item, QByteArray data)
{
    // Overwriting in place keeps one entry per item, which value() and update() rely on when they
    // stop at the first match.
    for (auto &entry : m_items) {
        if (entry.first == item) {
            entry.second = std::move(data);
            return;
        }
    }
    m_items.append({item, std::move(data)});
}

QList<KeychainItem> InMemoryKeychainStore::items() const
{
    QList<KeychainItem> result;
    for (const auto &entry : m_items)
        result.append(entry.first);
    return result;
}

int InMemoryKeychainStore::callCount(Call call) const
{
    return m_calls.value(keyOf(call));
}

} // namespace corvane::testing
