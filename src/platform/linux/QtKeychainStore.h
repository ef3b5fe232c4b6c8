#pragma once

#include "platform/KeychainStore.h"

#include <chrono>

namespace corvane {

// The user's keychain through QtKeychain: the Secret Service (GNOME Keyring
// and the like) or KWallet. Its plaintext fallback is never enabled, so a
// secret is kept in a keychain service or not at all; without one every call
// reports notAvailable. Items of both locations live in the one service,
// told apart by their service names.
//
// Nothing here blocks the caller's thread: whether a keychain service is on
// the bus is asked on a thread of its own, and every step (that question and
// each keychain job) has a time limit after which the call reports
// notAvailable, so a keychain that stopped answering never holds up the
// session store that waits for it. It holds nothing by reference.
class QtKeychainStore final : public KeychainStore {
public:
    // Long enough for the user to answer the keyring's unlock prompt.
    static constexpr std::chrono::milliseconds defaultTimeLimit{std::chrono::seconds(30)};

    // `busAddress`: the D-Bus bus on which the keychain service is looked
    // for; empty, the session bus, which QtKeychain itself uses. Tests pass
    // the address of a bus that does not exist or never answers, and a short
    // `timeLimit`.
    explicit QtKeychainStore(QString busAddress = {}, std::chrono::milliseconds timeLimit = defaultTimeLimit);

    QCoro::Task<KeychainStatus> add(KeychainItem item, QByteArray data) override;
    QCoro::Task<KeychainStatus> update(KeychainItem item, QByteArray data) override;
    QCoro::Task<KeychainReadResult> read(KeychainItem item) override;
    QCoro::Task<KeychainStatus> remove(KeychainItem item) override;

    // Whether a keychain service answers on the bus, or the bus can start
    // one, within the time limit. Once it has answered, it is not asked again:
    // a service that goes away later fails the keychain jobs themselves.
    QCoro::Task<bool> isServiceReachable();

private:
    QString m_busAddress;
    std::chrono::milliseconds m_timeLimit;
    bool m_serviceSeen = false;

    QCoro::Task<KeychainStatus> write(KeychainItem item, QByteArray data);
};

} // namespace corvane
