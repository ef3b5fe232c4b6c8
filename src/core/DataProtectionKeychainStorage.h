#pragma once

#include "platform/Error.h"
#include "platform/KeychainStore.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace corvane {

// A failed keychain step: which one ("store", "update", "retrieve", "remove",
// "remove legacy") and the keychain's status.
class DataProtectionKeychainError final : public Error {
public:
    DataProtectionKeychainError(QString operation, qint32 status)
        : m_operation(std::move(operation))
        , m_status(status)
    {
    }

    const QString &operation() const { return m_operation; }
    qint32 status() const { return m_status; }

    QString errorDescription() const override;

    friend bool operator==(const DataProtectionKeychainError &a, const DataProtectionKeychainError &b)
    {
        return a.m_operation == b.m_operation && a.m_status == b.m_status;
    }

private:
    QString m_operation;
    qint32 m_status;
};

// The session store of the authentication client: each value is one
// generic-password item of the keychain under this store's service, with the
// caller's key as its account. An item that an earlier version left under
// the legacy service is moved here the first time it is read. Values are
// secrets; nothing here logs them. It shares the ownership of its keychain,
// which therefore lives as long as any store holding it; it holds nothing by
// reference.
class DataProtectionKeychainStorage final {
public:
    static const QString defaultService; // "com.corvane.Corvane"
    // Where earlier versions of the authentication client kept the session.
    static const QString legacyService;

    explicit DataProtectionKeychainStorage(std::shared_ptr<KeychainStore> keychain, QString service = defaultService);

    const QString &service() const { return m_service; }

    // The base query of the item for the key, or of its legacy item.
    KeychainItem query(const QString &key, bool legacy) const;

    // Each throws DataProtectionKeychainError; none retries or logs.
    QCoro::Task<void> store(QString key, QByteArray value);
    QCoro::Task<std::optional<QByteArray>> retrieve(QString key);
    QCoro::Task<void> remove(QString key); // also the legacy item; a missing item counts as removed

private:
    std::shared_ptr<KeychainStore> m_keychain;
    QString m_service;
};

} // namespace corvane
