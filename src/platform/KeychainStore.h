#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace corvane {

// The result codes of keychain calls, valued as the system keychain's
// OSStatus codes so that errors quote the same numbers on every platform.
enum class KeychainStatus : qint32 {
    success = 0,
    unimplemented = -4,            // errSecUnimplemented
    userCanceled = -128,           // errSecUserCanceled: the user refused access
    internalComponent = -2070,     // errSecInternalComponent: any other failure
    notAvailable = -25291,         // errSecNotAvailable: no keychain service is running
    authFailed = -25293,           // errSecAuthFailed
    duplicateItem = -25299,        // errSecDuplicateItem
    itemNotFound = -25300,         // errSecItemNotFound
    interactionNotAllowed = -25308, // errSecInteractionNotAllowed: locked, and no prompt may be shown
    missingEntitlement = -34018,   // errSecMissingEntitlement: the program is not signed for the keychain
};

inline qint32 osStatus(KeychainStatus status)
{
    return static_cast<qint32>(status);
}

// Which keychain holds an item. Apple platforms keep older items in the
// file-based keychain; on Linux both live in the one Secret Service, told
// apart by their service names.
enum class KeychainLocation {
    dataProtection,
    legacyFile,
};

// A generic-password item: the base query of every call.
struct KeychainItem {
    QString service;
    QString account;
    KeychainLocation location = KeychainLocation::dataProtection;

    friend bool operator==(const KeychainItem &, const KeychainItem &) = default;
};

struct KeychainReadResult {
    KeychainStatus status = KeychainStatus::success;
    std::optional<QByteArray> data; // present exactly when status is success
};

// Generic-password items of the user's keychain, with the system keychain's
// status semantics: add refuses an existing item (duplicateItem), update and
// remove refuse a missing one (itemNotFound), a read of a missing item is
// itemNotFound and creates nothing. Calls run on the caller's thread without
// blocking it; items are added accessible after the first unlock where the
// platform has such a setting. The data are secrets: no implementation logs
// them or writes them to a plain file.
class KeychainStore {
public:
    virtual ~KeychainStore() = default;

    virtual QCoro::Task<KeychainStatus> add(KeychainItem item, QByteArray data) = 0;
    virtual QCoro::Task<KeychainStatus> update(KeychainItem item, QByteArray data) = 0;
    virtual QCoro::Task<KeychainReadResult> read(KeychainItem item) = 0;
    virtual QCoro::Task<KeychainStatus> remove(KeychainItem item) = 0;
};

} // namespace corvane
