/*
 * Keeps values as keychain items and carries an item over from the legacy service when the current
 * one has no data. query builds the description of either item, and the three coroutines hand it
 * to the shared KeychainStore. A status that a step cannot accept becomes a
 * DataProtectionKeychainError naming that step. retrieve goes through store to move a legacy item,
 * and remove clears both places.
 */
#include "DataProtectionKeychainStorage.h"

namespace corvane {

namespace {

const QString storeOperation = QStringLiteral("store");
const QString updateOperation = QStringLiteral("update");
const QString retrieveOperation = QStringLiteral("retrieve");
const QString removeOperation = QStringLiteral("remove");
const QString removeLegacyOperation = QStringLiteral("remove legacy");

const QString missingEntitlementSentence =
    QStringLiteral("The Corvane app is not signed with the Keychain entitlement required for secure session storage.");
const QString noKeychainServiceSentence =
    QStringLiteral("No Secret Service is running, so Corvane cannot keep your session in the keychain. "
                   "Start a keyring such as GNOME Keyring or KWallet and try again.");

// What counts is that the item is gone afterwards, so remove can be repeated and also succeeds for
// a key held in just one of the two places.
bool isRemoved(KeychainStatus status)
{
    return status == KeychainStatus::success || status == KeychainStatus::itemNotFound;
}

} // namespace

const QString DataProtectionKeychainStorage::defaultService = QStringLiteral("com.corvane.Corvane");
const QString DataProtectionKeychainStorage::legacyService = QStringLiteral("com.corvane.Corvane.auth-session");

QString DataProtectionKeychainError::errorDescription() const
{
    // These two statuses get their own sentence whichever step failed. Others show the step and
    // the number: "store" with -1 reads "Keychain store failed (OSStatus -1)."
    if (m_status == osStatus(KeychainStatus::missingEntitlement))
        return missingEntitlementSentence;
    if (m_status == osStatus(KeychainStatus::notAvailable))
        return noKeychainServiceSentence;
    return QStringLiteral("Keychain %1 failed (OSStatus %2).").arg(m_operation, QString::number(m_status));
}

DataProtectionKeychainStorage::DataProtectionKeychainStorage(std::shared_ptr<KeychainStore> keychain, QString service)
    : m_keychain(std::move(keychain))
    , m_service(std::move(service))
{
}

// The legacy flag switches service and location together, while the account stays the caller's
// key. The legacy service is fixed, even for a store built with a service of its own.
KeychainItem DataProtectionKeychainStorage::query(const QString &key, bool legacy) const
{
    return KeychainItem{.service = legacy ? legacyService : m_service,
                        .account = key,
                        .location = legacy ? KeychainLocation::legacyFile : KeychainLocation::dataProtection};
}

QCoro::Task<void> DataProtectionKeychainStorage::store(QString key, QByteArray value)
{
    // Items are named locals: g++ 12 mishandles aggregate temporaries inside
    // a co_await expression.
    const KeychainItem item = query(key, false);
    // The value is passed without a move because the update below may still need it.
    const KeychainStatus added = co_await m_keychain->add(item, value);
    // Adding first avoids a separate lookup: a duplicate status is what shows that the item exists
    // and has to be overwritten.
    if (added == KeychainStatus::duplicateItem) {
        const KeychainStatus updated = co_await m_keychain->update(item, std::move(value));
        if (updated != KeychainStatus::success)
            throw DataProtectionKeychainError(updateOperation, osStatus(updated));
        co_return;
    }
    if (added != KeychainStatus::success)
        throw DataProtectionKeychainError(storeOperation, osStatus(added));
}

QCoro::Task<std::optional<QByteArray>> DataProtectionKeychainStorage::retrieve(QString key)
{
    const KeychainItem item = query(key, false);
    const KeychainItem legacyItem = query(key, true);
    const KeychainReadResult current = co_await m_keychain->read(item);
    // A success without data is not returned; it goes on to the legacy item as a missing one does.
    if (current.status == KeychainStatus::success && current.data)
        co_return current.data;
    // Only a missing item may lead on to the legacy one. Going on after another failure could
    // return an old legacy value, or report nothing stored, while the current item exists but
    // cannot be read.
    if (current.status != KeychainStatus::success && current.status != KeychainStatus::itemNotFound)
        throw DataProtectionKeychainError(retrieveOperation, osStatus(current.status));

    const KeychainReadResult legacy = co_await m_keychain->read(legacyItem);
    if (legacy.status == KeychainStatus::itemNotFound || (legacy.status == KeychainStatus::success && !legacy.data))
        co_return std::nullopt;
    if (legacy.status != KeychainStatus::success)
        throw DataProtectionKeychainError(retrieveOperation, osStatus(legacy.status));

    // Moved into this store first, so a failed deletion loses nothing: the
    // next read finds the moved item.
    co_await store(key, *legacy.data);
    // If this fails, the caller gets the error instead of the value. A later retrieve then returns
    // the moved item without looking at the legacy one.
    const KeychainStatus removed = co_await m_keychain->remove(legacyItem);
    if (removed != KeychainStatus::success)
        throw DataProtectionKeychainError(removeLegacyOperation, osStatus(removed));
    co_return legacy.data;
}

QCoro::Task<void> DataProtectionKeychainStorage::remove(QString key)
{
    const KeychainItem item = query(key, false);
    const KeychainItem legacyItem = query(key, true);
    const KeychainStatus removed = co_await m_keychain->remove(item);
    if (!isRemoved(removed))
        throw DataProtectionKeychainError(removeOperation, osStatus(removed));
    // The legacy item has to go too: if it stayed, the next retrieve would move it back into this
    // store and the removed value would reappear.
    const KeychainStatus removedLegacy = co_await m_keychain->remove(legacyItem);
    if (!isRemoved(removedLegacy))
        throw DataProtectionKeychainError(removeLegacyOperation, osStatus(removedLegacy));
}

} // namespace corvane
