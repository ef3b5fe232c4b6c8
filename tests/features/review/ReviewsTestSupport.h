#pragma once

#include "features/review/ReviewService.h"
#include "records/RecordCodec.h"
#include "records/ReviewDTO.h"
#include "support/FakeService.h"

#include <QList>
#include <QString>

#include <optional>

// Review records and the service's replies carrying them, for the Reviews
// view model and screen tests.
namespace corvane::testing {

// A review of an open pull request as the detail endpoint sends it, without
// files; `number` also gives the pull request's title unless one is given.
inline ReviewDTO reviewRecord(const QString &id, qint64 number = 1, ReviewBucket status = ReviewBucket::needsReview,
                              const QString &title = {})
{
    ReviewDTO review;
    review.id = id;
    review.repository = {.id = QStringLiteral("repo-app"), .name = QStringLiteral("app"),
                         .fullName = QStringLiteral("acme/app")};
    review.pullRequest.number = number;
    review.pullRequest.title = title.isEmpty() ? QStringLiteral("Change ") + QString::number(number) : title;
    review.pullRequest.url = QStringLiteral("https://github.com/acme/app/pull/") + QString::number(number);
    review.pullRequest.state = QStringLiteral("open");
    review.pullRequest.author = QStringLiteral("octocat");
    review.pullRequest.sourceBranch = QStringLiteral("feature/") + id;
    review.pullRequest.targetBranch = QStringLiteral("main");
    review.pullRequest.headSha = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    review.pullRequest.createdAt = QStringLiteral("2026-12-01T09:00:00Z");
    review.pullRequest.updatedAt = QStringLiteral("2026-12-01T10:00:00Z");
    review.pullRequest.changedFiles = 1;
    review.pullRequest.additions = 3;
    review.pullRequest.deletions = 1;
    review.status = status;
    review.statusReason = QStringLiteral("Waiting for a reviewer");
    review.checks.state = ReviewCheckState::passing;
    review.review.state = ReviewState::pending;
    review.mergeability = {.mergeable = true, .state = QStringLiteral("clean")};
    review.canMerge = true;
    return review;
}

// The same review with its changed files, as only the detail carries them.
inline ReviewDTO reviewDetail(const QString &id, qint64 number = 1, ReviewBucket status = ReviewBucket::needsReview)
{
    ReviewDTO review = reviewRecord(id, number, status);
    review.files = QList<ReviewFileDTO>{
        {.path = QStringLiteral("src/") + id + QStringLiteral(".cpp"),
         .patch = QStringLiteral("@@ -1,1 +1,1 @@\n-old line\n+new line")},
    };
    return review;
}

// {"reviews":[…]} with each record as the list sends it (extra keys are
// skipped by the list's decoder).
inline FakeReply reviewListReply(const QList<ReviewDTO> &reviews)
{
    QByteArray body = "{\"reviews\":[";
    for (qsizetype i = 0; i < reviews.size(); ++i)
        body += (i ? "," : "") + json::encode(reviews[i]);
    return FakeReply::json(200, body + "]}");
}

inline FakeReply reviewDetailReply(const ReviewDTO &review)
{
    return FakeReply::json(200, json::encode(review));
}

inline FakeReply reviewFailureReply(int status = 500, const QByteArray &message = "The review service is down.")
{
    return FakeReply::json(status, "{\"error\":\"" + message + "\"}");
}

inline QByteArray reviewListTarget(const std::optional<QString> &repositoryId = std::nullopt)
{
    return ReviewService::listPath(repositoryId).toUtf8();
}

inline QByteArray reviewTarget(const QString &reviewId)
{
    return ReviewService::reviewPath(reviewId).toUtf8();
}

inline QList<QString> idsOf(const QList<ReviewDTO> &reviews)
{
    QList<QString> ids;
    for (const ReviewDTO &review : reviews)
        ids.append(review.id);
    return ids;
}

} // namespace corvane::testing
