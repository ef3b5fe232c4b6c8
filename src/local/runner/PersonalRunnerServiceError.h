#pragma once

#include "platform/Error.h"

#include <QString>

namespace corvane {

// The one error of the personal runner's work on this computer. Its
// description is the sentence the settings section shows.
class PersonalRunnerServiceError final : public UserFacingError {
public:
    enum class Case {
        helperMissing,
        codeSignatureUntrusted,
        helperFailed,
        launchAgentFailed,
        missingWorkspace,
        keychainWriteFailed,
        keychainReadFailed,
        keychainDeleteFailed,
        chatGPTConnectionMissing,
        launchAgentPlistInvalid,
        launchAgentUnloadTimedOut,
        runtimeMissing,
    };

    static PersonalRunnerServiceError helperMissing(QString path, bool exists);
    static PersonalRunnerServiceError codeSignatureUntrusted(QString component, QString detail);
    // `tool` is the service manager's program as the sentence names it
    // ("systemctl" here, "launchctl" on a Mac); `command` its arguments.
    static PersonalRunnerServiceError launchAgentFailed(QString tool, QString command, QString detail);
    explicit PersonalRunnerServiceError(Case errorCase);

    Case errorCase() const { return m_case; }
    const QString &path() const { return m_path; }
    bool exists() const { return m_exists; }
    const QString &component() const { return m_component; }
    const QString &tool() const { return m_tool; }
    const QString &command() const { return m_command; }
    const QString &detail() const { return m_detail; }

    QString errorDescription() const override;

private:
    Case m_case;
    QString m_path;
    bool m_exists = false;
    QString m_component;
    QString m_tool;
    QString m_command;
    QString m_detail;
};

} // namespace corvane
