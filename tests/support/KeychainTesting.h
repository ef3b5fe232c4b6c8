#pragma once

#include "platform/KeychainStore.h"

#include <QString>

#include <optional>
#include <ostream>

namespace corvane {

// Keychain statuses in failure messages by their OSStatus numbers.
inline void PrintTo(KeychainStatus status, std::ostream *out)
{
    *out << "KeychainStatus(" << osStatus(status) << ')';
}

} // namespace corvane

namespace corvane::testing {

// Why the tests against a real Secret Service cannot run in this process, or
// none when they can. They run only in a private D-Bus session whose keyring
// lives in a temporary folder (scripts/test starts one and says so with
// CORVANE_TEST_SECRET_SERVICE=private), never against the user's own keyring.
std::optional<QString> secretServiceSkipReason();

// The number of Secret Service items that QtKeychain keeps for the service
// and account, locked or not; -1 when the service cannot be asked.
int secretServiceItemCount(const QString &service, const QString &account);

} // namespace corvane::testing
