#pragma once

#include "platform/KeychainStore.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace corvane {

// The optional Anthropic API key of Claude Code runs, kept in one
// generic-password item of the user's keychain (the file-based keychain
// where the platform tells them apart). The key lives only in that item:
// this object holds nothing but the item's names and the store.
//
// Holds the store by pointer, so copies name the same item in the same
// store; whoever makes it (the execution engine) gets the store from the
// application model, which outlives it. Used on the store's thread, the
// main thread. Failures are ClaudeCodeCredentialError.
class ClaudeCodeKeychain final {
public:
    static inline const QString service = QStringLiteral("com.corvane.Corvane.claude-code");
    static inline const QString account = QStringLiteral("anthropic-api-key");
    // Anthropic puts this in front of every API key.
    static inline const QString keyPrefix = QStringLiteral("sk-ant-");
    static constexpr qsizetype minimumKeyLength = 21;

    explicit ClaudeCodeKeychain(KeychainStore &store) : m_store(&store) {}

    static KeychainItem item();

    // Trims white space at both ends, checks the key (invalidKey, nothing
    // touched), then replaces any stored key. A failed add (keychain with its
    // status) leaves no key stored.
    QCoro::Task<void> saveAPIKey(QString key) const;
    // The stored key; missingKey when there is none, keychain with the
    // status for any other failure (status 0: the data are not UTF-8 text).
    QCoro::Task<QString> readAPIKey() const;
    // Whether readAPIKey would succeed; never fails.
    QCoro::Task<bool> hasAPIKey() const;
    // Removes the key; done also when none was stored.
    QCoro::Task<void> deleteAPIKey() const;

private:
    KeychainStore *m_store;
};

} // namespace corvane
