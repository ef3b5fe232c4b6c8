#pragma once

#include "records/NativePreviewStates.h"
#include "platform/Error.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace corvane {

// The error of the native preview and validation controllers. URLs are file
// URLs; the sentences show their file-system paths.
class NativePreviewError final : public UserFacingError {
public:
    enum class Kind {
        unavailable,
        checkoutFailed,
        buildFailed,
        launchFailed,
        iOSPreviewCheckoutFailed,
        iOSPreviewBuildFailed,
        iOSPreviewLaunchFailed,
        ambiguousBuildTargets,
        validationTimedOut,
        previewAlreadyRunning,
        previewNotRunning,
    };

    // message: the whole sentence of an unmet precondition.
    static NativePreviewError unavailable(QString message);
    static NativePreviewError checkoutFailed(QString message, QUrl buildLogURL);
    static NativePreviewError buildFailed(QString message, QUrl buildLogURL);
    static NativePreviewError launchFailed(QString message, QUrl buildLogURL);
    static NativePreviewError iOSPreviewCheckoutFailed(QString message, QUrl buildLogURL);
    static NativePreviewError iOSPreviewBuildFailed(QString message, QUrl buildLogURL);
    static NativePreviewError iOSPreviewLaunchFailed(QString message, QUrl buildLogURL);
    // targets: the candidates, named as the user should name them.
    static NativePreviewError ambiguousBuildTargets(QStringList targets);
    static NativePreviewError validationTimedOut(std::optional<QUrl> logURL = std::nullopt);
    static NativePreviewError previewAlreadyRunning();
    static NativePreviewError previewNotRunning();

    Kind kind() const { return m_kind; }
    // The message of unavailable and of the six checkout, build and launch
    // cases; empty otherwise.
    const QString &message() const { return m_message; }
    // The candidates of ambiguousBuildTargets; empty otherwise.
    const QStringList &targets() const { return m_targets; }
    // The log of the six checkout, build and launch cases and, when it has
    // one, of validationTimedOut; none for the other cases.
    const std::optional<QUrl> &buildLogURL() const { return m_url; }

    // The same failure as the given platform reports it: the Mac checkout,
    // build and launch cases become their iOS forms for the simulator.
    NativePreviewError forPlatform(NativePreviewPlatform platform) const;

    QString errorDescription() const override;

    friend bool operator==(const NativePreviewError &a, const NativePreviewError &b)
    {
        return a.m_kind == b.m_kind && a.m_message == b.m_message && a.m_url == b.m_url && a.m_targets == b.m_targets;
    }

private:
    explicit NativePreviewError(Kind kind, QString message = {}, std::optional<QUrl> url = std::nullopt);

    Kind m_kind;
    QString m_message;
    std::optional<QUrl> m_url;
    QStringList m_targets;
};

} // namespace corvane
