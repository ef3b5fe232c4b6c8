#pragma once

#include "app/model/AppModelTypes.h"
#include "core/NativeAuth.h"
#include "platform/Fence.h"
#include "platform/Generation.h"
#include "platform/Sleep.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace corvane {

class SessionProvider;

// What the sign-in takes from the application model: its sign-out
// generation, the session (none when the configuration is incomplete), the
// wait of the second restore, and what the model does once a flow or a
// restore has a session (remember it, then load the workspace context) or
// a restore found none (forget it). The model owns all of them and the
// sign-in, and outlives them.
struct AppSessionEnvironment {
    const Generation &session;
    SessionProvider *sessionProvider = nullptr;
    Sleeper sleep = sleepFor;
    // restored: a second restore found the session, rather than a sign-in
    // flow making one.
    std::function<QCoro::Task<void>(bool restored)> continueWithSession;
    std::function<void()> forgetSession;
};

// The sign-in state the root view follows (the phase, the sentence under the
// form, the Retry of an unverified session) and the sign-in, sign-up and
// password flows. Start-up and sign-out (the model's) and the workspace
// context load publish through the setters too. A flow whose sign-out
// generation went stale before its reply came back writes nothing. The
// operations that never throw publish their outcome; the others throw the
// sentence to show (APIError::configuration for an unmet precondition,
// NativeAuthError for an authentication failure). Lives on the main thread.
class AppSession final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppSession)

public:
    // The wait before the one automatic second session restore.
    static constexpr std::chrono::seconds sessionRestoreRetryDelay{1};

    explicit AppSession(AppSessionEnvironment environment, QObject *parent = nullptr);

    const AuthState &authState() const { return m_authState; }
    const std::optional<QString> &authMessage() const { return m_authMessage; }
    // True while authState stays loading because the stored session could
    // not be verified twice: the root view shows authMessage with a Retry
    // that calls retrySessionRestore().
    bool canRetrySessionRestore() const { return m_canRetrySessionRestore; }

    // The Retry of the root view after the stored session could not be
    // verified twice: one more restore. Does nothing unless
    // canRetrySessionRestore(). Never throws.
    QCoro::Task<void> retrySessionRestore();
    QCoro::Task<void> signIn(QString email, QString password);
    QCoro::Task<void> signInWithGitHub();
    QCoro::Task<void> signUp(QString email, QString password);
    QCoro::Task<void> resendConfirmationEmail(QString email);
    QCoro::Task<void> sendPasswordReset(QString email);
    void returnToSignIn();
    void clearAuthMessage();
    // A "corvane://auth/confirmed" link. Never throws.
    QCoro::Task<void> handleAuthCallback(QUrl url);

    // Start-up's first restore was indeterminate: one more,
    // sessionRestoreRetryDelay later, unless the token went stale.
    // The fence is the model's, taken before that first restore.
    QCoro::Task<void> restoreSessionAgainAfterDelay(Fence fence);

    // Each compares, assigns and signals a real change only. Any state but
    // loading also takes the Retry away.
    void setAuthState(AuthState state);
    void setAuthMessage(std::optional<QString> message);

Q_SIGNALS:
    void authStateChanged();
    void authMessageChanged();
    void canRetrySessionRestoreChanged();

private:
    QCoro::Task<void> restoreSessionAgain(Fence fence);
    // A flow that made a session: on to the workspace context.
    QCoro::Task<void> continueSignedIn(Fence fence);
    // The session, or APIError::configuration when there is none.
    SessionProvider &requireProvider() const;
    // A flow starts: loading, no sentence; the fence of its sign-out generation.
    Fence beginFlow();
    // The sign-in screens' sentence of a failed flow, published (unless the
    // fence fell) and returned.
    QString failSignIn(const std::exception_ptr &error, NativeAuthOperation operation, const Fence &fence);
    void setCanRetrySessionRestore(bool retryable);

    AppSessionEnvironment m_environment;
    AuthState m_authState = AuthState::loading();
    std::optional<QString> m_authMessage;
    bool m_canRetrySessionRestore = false;
};

} // namespace corvane
