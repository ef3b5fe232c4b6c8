#pragma once

#include "platform/KeychainStore.h"

namespace corvane {

// The user's keychain through QtKeychain: the Secret Service (GNOME Keyring
// and the like) or KWallet. Its plaintext fallback is never enabled, so a
// secret is kept in a keychain service or not at all; without one every call
// reports notAvailable. Items of both locations live in the one service,
// told apart by their service names.
class QtKeychainStore final : public KeychainStore {
public:
    // `busAddress`: the D-Bus bus on which the keychain service is looked
    // for before each call; empty, the session bus, which QtKeychain itself
    // uses. Tests pass the address of a bus that does not exist.
    explicit QtKeychainStore(QString busAddress = {});

    QCoro::Task<KeychainStatus> add(KeychainItem item, QByteArray data) override;
    QCoro::Task<KeychainStatus> update(KeychainItem item, QByteArray data) override;
    QCoro::Task<KeychainReadResult> read(KeychainItem item) override;
    QCoro::Task<KeychainStatus> remove(KeychainItem item) override;

    // Whether a keychain service answers on the bus, or the bus can start one.
    bool isServiceReachable() const;

private:
    QString m_busAddress;

    QCoro::Task<KeychainStatus> write(KeychainItem item, QByteArray data);
};

} // namespace corvane
