#pragma once

#include "records/RecordCodec.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// A report of a native preview or build validation of a task's head commit.
struct NativeVerificationRequest {
    QString headSha;
    QString status; // "passed" or "failed"
    std::optional<QString> summary;
    std::optional<QString> kind;     // "preview" or "validation"
    std::optional<QString> platform; // "macos", "ios_simulator"; only for a preview

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("headSha", &NativeVerificationRequest::headSha),
            json::required("status", &NativeVerificationRequest::status),
            json::optional("summary", &NativeVerificationRequest::summary),
            json::optional("kind", &NativeVerificationRequest::kind),
            json::optional("platform", &NativeVerificationRequest::platform),
        };
    }

    friend bool operator==(const NativeVerificationRequest &, const NativeVerificationRequest &) = default;
};

struct NativeVerificationResponse {
    bool ok = false;
    std::optional<bool> reconciled;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("ok", &NativeVerificationResponse::ok),
            json::optional("reconciled", &NativeVerificationResponse::reconciled),
        };
    }

    friend bool operator==(const NativeVerificationResponse &, const NativeVerificationResponse &) = default;
};

// Which commits of a finished task were applied onto which local branch.
struct TaskApplyChangesRequest {
    QString sourceSha;
    QStringList commits; // in the order applied; written also when empty
    QString destinationBranch;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("sourceSha", &TaskApplyChangesRequest::sourceSha),
            json::required("commits", &TaskApplyChangesRequest::commits),
            json::required("destinationBranch", &TaskApplyChangesRequest::destinationBranch),
        };
    }

    friend bool operator==(const TaskApplyChangesRequest &, const TaskApplyChangesRequest &) = default;
};

// A pull request that could be linked to a task. Identified by id(): two
// summaries of one pull request with different titles are one entry but
// not equal values.
struct TaskPullRequestSummary {
    QString repositoryConnectionId;
    QString repository; // for display
    qint64 number = 0;
    QString title;
    QString author;
    QString state; // free text
    QString updatedAt;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("repositoryConnectionId", &TaskPullRequestSummary::repositoryConnectionId),
            json::required("repository", &TaskPullRequestSummary::repository),
            json::required("number", &TaskPullRequestSummary::number),
            json::required("title", &TaskPullRequestSummary::title),
            json::required("author", &TaskPullRequestSummary::author),
            json::required("state", &TaskPullRequestSummary::state),
            json::required("updatedAt", &TaskPullRequestSummary::updatedAt),
        };
    }

    friend bool operator==(const TaskPullRequestSummary &, const TaskPullRequestSummary &) = default;

    // "rc_1:42"
    QString id() const { return repositoryConnectionId + u':' + QString::number(number); }
};

} // namespace corvane
