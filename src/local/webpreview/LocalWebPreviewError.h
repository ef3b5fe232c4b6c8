#pragma once

#include "platform/Error.h"

#include <QString>

namespace corvane {

// The error every local web preview operation throws, each case worded as a
// finished sentence for the user.
class LocalWebPreviewError final : public UserFacingError {
public:
    enum class Kind {
        unavailable,
        checkoutFailed,
        wrongHead,
        noRunnableProject,
        commandFailed,
        commandTimedOut,
        serverDidNotBecomeReady,
        previewAlreadyRunning,
        previewNotRunning,
    };

    // message: the whole sentence.
    static LocalWebPreviewError unavailable(QString message);
    static LocalWebPreviewError checkoutFailed(QString message);
    static LocalWebPreviewError wrongHead(QString expected, QString actual);
    // message: the whole sentence.
    static LocalWebPreviewError noRunnableProject(QString message);
    static LocalWebPreviewError commandFailed(QString command, qint32 exitCode);
    static LocalWebPreviewError commandTimedOut(QString command);
    static LocalWebPreviewError serverDidNotBecomeReady();
    static LocalWebPreviewError previewAlreadyRunning();
    static LocalWebPreviewError previewNotRunning();

    Kind kind() const { return m_kind; }
    // The message of unavailable, checkoutFailed and noRunnableProject; empty otherwise.
    const QString &message() const { return m_message; }
    // The commits of wrongHead, whole; empty otherwise.
    const QString &expected() const { return m_expected; }
    const QString &actual() const { return m_actual; }
    // The command of commandFailed and commandTimedOut; empty otherwise.
    const QString &command() const { return m_command; }
    // The exit status of commandFailed; 0 otherwise.
    qint32 exitCode() const { return m_exitCode; }

    QString errorDescription() const override;

private:
    explicit LocalWebPreviewError(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    QString m_message;
    QString m_expected;
    QString m_actual;
    QString m_command;
    qint32 m_exitCode = 0;
};

} // namespace corvane
