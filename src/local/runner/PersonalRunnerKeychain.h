#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

namespace corvane {

class KeychainStore;

// The Personal Runner's items in the user's keychain: generic passwords of
// the service "com.corvane.personal-runner", which the runner started by the
// background service reads while the app is closed.
//
// What the app and the runner share (the runner itself is not built here):
// - "corvane-runner-registration": written by the app after a registration;
//   the secret is the UTF-8 JSON object {"runnerId", "credential",
//   "baseUrl", "workspaceId"} (all strings, compact, member order free).
// - "chatgpt-plan-oauth": written by the runner in its "--connect-chatgpt"
//   run, which then exits 0; the app only tests and deletes it.
// - "host-identity": the runner's; the app only deletes it.
//
// On Linux each is a Secret Service item of the default collection, found by
// the attributes "server" = the service and "user" = the account. QtKeychain
// writes the registration with "type" = "base64", "xdg:schema" =
// "org.qt.keychain" and the label "com.corvane.personal-runner", and its
// secret is the base64 text of the JSON: the runner decodes it. QtKeychain
// takes an item only when "type" is "plaintext" (secret as it is) or
// "base64"; label and schema do not matter. So the runner stores its items
// with one of those, as secret-tool does with the arguments
//   store --label='Corvane Personal Runner' server com.corvane.personal-runner
//   user chatgpt-plan-oauth type plaintext
// An item without "type" is neither found nor deleted by the app.
//
// The app never reads a secret back: a test that finds an item drops its
// data at once.
class PersonalRunnerKeychain final {
public:
    static inline const QString service = QStringLiteral("com.corvane.personal-runner");
    static inline const QString registrationAccount = QStringLiteral("corvane-runner-registration");
    static inline const QString chatGPTAccount = QStringLiteral("chatgpt-plan-oauth");
    static inline const QString hostIdentityAccount = QStringLiteral("host-identity");

    explicit PersonalRunnerKeychain(std::shared_ptr<KeychainStore> store);

    // Creates the item or replaces its password. Throws keychainWriteFailed.
    QCoro::Task<void> writePassword(QString account, QByteArray value) const;
    // The registration record under registrationAccount. Throws
    // keychainWriteFailed.
    QCoro::Task<void> saveRegistration(QString runnerId, QString credential, QString baseUrl,
                                       QString workspaceId) const;
    // Whether the item exists; throws keychainReadFailed when the keychain
    // cannot tell.
    QCoro::Task<bool> hasItem(QString account) const;
    // Removes the item; a missing item counts as removed. Throws
    // keychainDeleteFailed.
    QCoro::Task<void> deleteItem(QString account) const;

    // The registration record's JSON text.
    static QByteArray registrationJSON(const QString &runnerId, const QString &credential, const QString &baseUrl,
                                       const QString &workspaceId);

private:
    std::shared_ptr<KeychainStore> m_store;
};

} // namespace corvane
