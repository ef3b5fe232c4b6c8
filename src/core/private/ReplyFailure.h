#pragma once

#include <QNetworkReply>
#include <QString>

namespace corvane::detail {

// Connection-level failures: the request got no usable HTTP answer. Qt also
// reports 4xx and 5xx statuses as errors; those are answers, judged by status.
inline bool isTransferFailure(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

inline QString transferFailureDescription(const QNetworkReply &reply)
{
    switch (reply.error()) {
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        // Qt aborts a transfer that stays silent past its transfer timeout.
        return QStringLiteral("The request timed out.");
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("The service redirected the request to another address.");
    default:
        return reply.errorString();
    }
}

} // namespace corvane::detail
