/*
 * Stores, tests and deletes the runner's keychain items through a shared KeychainStore. Each call
 * turns an account name into an item of the one service, awaits the store and maps its status to a
 * return value or a PersonalRunnerServiceError. Saving a registration builds a JSON record first
 * and then takes the same write path as other passwords. The object holds nothing but the store,
 * and each operation keeps its own reference to it while suspended.
 */
#include "PersonalRunnerKeychain.h"

#include "PersonalRunnerServiceError.h"
#include "platform/KeychainStore.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace corvane {

namespace {

KeychainItem itemFor(const QString &account)
{
    return KeychainItem{.service = PersonalRunnerKeychain::service, .account = account};
}

} // namespace

PersonalRunnerKeychain::PersonalRunnerKeychain(std::shared_ptr<KeychainStore> store) : m_store(std::move(store)) {}

QCoro::Task<void> PersonalRunnerKeychain::writePassword(QString account, QByteArray value) const
{
    // The coroutine frame holds its own reference, so the store survives a suspension even if this
    // object is destroyed meanwhile.
    const std::shared_ptr<KeychainStore> store = m_store;
    const KeychainItem item = itemFor(account);
    // Update comes first because replacing is tried before creating: on an existing item one call
    // is enough, and only itemNotFound leads to the add.
    KeychainStatus status = co_await store->update(item, value);
    if (status == KeychainStatus::itemNotFound) {
        status = co_await store->add(item, value);
        // Another writer added it between the two calls: it exists now.
        if (status == KeychainStatus::duplicateItem)
            status = co_await store->update(item, value);
    }
    // Judges whichever call ran last: the first update, the add, or the second update after a
    // duplicate. There is no further retry.
    if (status != KeychainStatus::success)
        throw PersonalRunnerServiceError(PersonalRunnerServiceError::Case::keychainWriteFailed);
}

QByteArray PersonalRunnerKeychain::registrationJSON(const QString &runnerId, const QString &credential,
                                                    const QString &baseUrl, const QString &workspaceId)
{
    const QJsonObject record{
        {QStringLiteral("runnerId"), runnerId},
        {QStringLiteral("credential"), credential},
        {QStringLiteral("baseUrl"), baseUrl},
        {QStringLiteral("workspaceId"), workspaceId},
    };
    // QJsonObject keeps its keys sorted, so the text starts with baseUrl whatever the order of the
    // list above.
    return QJsonDocument(record).toJson(QJsonDocument::Compact);
}

QCoro::Task<void> PersonalRunnerKeychain::saveRegistration(QString runnerId, QString credential, QString baseUrl,
                                                           QString workspaceId) const
{
    const QByteArray record = registrationJSON(runnerId, credential, baseUrl, workspaceId);
    const QString account = registrationAccount;
    co_await writePassword(account, record);
}

QCoro::Task<bool> PersonalRunnerKeychain::hasItem(QString account) const
{
    const std::shared_ptr<KeychainStore> store = m_store;
    const KeychainItem item = itemFor(account);
    KeychainStatus status = KeychainStatus::success;
    {
        // Only the answer counts: the secret goes with the result, here.
        const KeychainReadResult result = co_await store->read(item);
        // The status is copied out because the result, with the secret's bytes, is destroyed at
        // the end of this block, before the answer is worked out.
        status = result.status;
    }
    if (status == KeychainStatus::success)
        co_return true;
    if (status == KeychainStatus::itemNotFound)
        co_return false;
    // Other statuses must not read as "no item": the caller would take an existing item for a
    // missing one.
    throw PersonalRunnerServiceError(PersonalRunnerServiceError::Case::keychainReadFailed);
}

QCoro::Task<void> PersonalRunnerKeychain::deleteItem(QString account) const
{
    const std::shared_ptr<KeychainStore> store = m_store;
    const KeychainItem item = itemFor(account);
    const KeychainStatus status = co_await store->remove(item);
    // A missing item passes, so deleting twice is harmless.
    if (status != KeychainStatus::success && status != KeychainStatus::itemNotFound)
        throw PersonalRunnerServiceError(PersonalRunnerServiceError::Case::keychainDeleteFailed);
}

} // namespace corvane
