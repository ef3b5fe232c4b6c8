#include "local/execution/ClaudeCodeKeychain.h"

#include "local/execution/ClaudeCodeCredentialError.h"

#include <QStringDecoder>

namespace corvane {

KeychainItem ClaudeCodeKeychain::item()
{
    return KeychainItem{.service = service, .account = account, .location = KeychainLocation::legacyFile};
}

QCoro::Task<void> ClaudeCodeKeychain::saveAPIKey(QString key) const
{
    const QString trimmed = key.trimmed();
    if (!trimmed.startsWith(keyPrefix) || trimmed.size() < minimumKeyLength)
        throw ClaudeCodeCredentialError::invalidKey();

    KeychainStore *store = m_store;
    // Whatever the removal says, the add decides: a missing item is fine,
    // and any other trouble shows again on the add.
    co_await store->remove(item());
    const KeychainStatus status = co_await store->add(item(), trimmed.toUtf8());
    if (status != KeychainStatus::success)
        throw ClaudeCodeCredentialError::keychain(osStatus(status));
}

QCoro::Task<QString> ClaudeCodeKeychain::readAPIKey() const
{
    KeychainStore *store = m_store;
    const KeychainReadResult result = co_await store->read(item());
    if (result.status == KeychainStatus::itemNotFound)
        throw ClaudeCodeCredentialError::missingKey();
    if (result.status != KeychainStatus::success || !result.data)
        throw ClaudeCodeCredentialError::keychain(osStatus(result.status));

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*result.data);
    if (decoder.hasError())
        throw ClaudeCodeCredentialError::keychain(osStatus(KeychainStatus::success));
    co_return text;
}

QCoro::Task<bool> ClaudeCodeKeychain::hasAPIKey() const
{
    try {
        co_await readAPIKey();
        co_return true;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<void> ClaudeCodeKeychain::deleteAPIKey() const
{
    KeychainStore *store = m_store;
    const KeychainStatus status = co_await store->remove(item());
    if (status != KeychainStatus::success && status != KeychainStatus::itemNotFound)
        throw ClaudeCodeCredentialError::keychain(osStatus(status));
}

} // namespace corvane
