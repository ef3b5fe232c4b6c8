#pragma once

// Records and helpers of the review window's tests: a two-repository task,
// its review records as the service sends them, and a gate an action waits
// behind.

#include "platform/SharedTask.h"
#include "records/RecordCodec.h"
#include "records/ReviewDTO.h"
#include "records/TaskDetailDTO.h"
#include "records/TaskRepositoryReviewOption.h"
#include "support/FakeService.h"

#include <QCoro/QCoroSignal>
#include <QObject>
#include <QString>

#include <optional>

namespace corvane::testing::review {

using namespace Qt::Literals::StringLiterals;

inline ReviewDTO reviewRecord(const QString &id, const QString &repositoryName = u"acme/api"_s)
{
    ReviewDTO review;
    review.id = id;
    review.repository = RepositorySummaryDTO{.id = u"repo-"_s + id, .name = repositoryName.section(u'/', 1),
                                             .fullName = repositoryName};
    review.pullRequest.number = 7;
    review.pullRequest.title = u"Review "_s + id;
    review.pullRequest.state = u"open"_s;
    review.pullRequest.changedFiles = 2;
    review.pullRequest.additions = 12;
    review.pullRequest.deletions = 3;
    review.statusReason = u"Ready for a look."_s;
    review.mergeability.mergeable = true;
    review.mergeability.state = u"clean"_s;
    review.files = QList<ReviewFileDTO>{
        {.path = u"src/"_s + id + u"/importer.cpp"_s,
         .patch = u"@@ -1,3 +1,4 @@\n #include \"importer.h\"\n-int rows = 0;\n+int rows = 1;\n+int columns = 2;\n"
                  u" void run();\n"_s},
        {.path = u"docs/"_s + id + u".md"_s, .patch = u"@@ -1 +1 @@\n-Old notes\n+New notes\n"_s},
    };
    return review;
}

inline FakeReply reviewReply(const ReviewDTO &review)
{
    return FakeReply::json(200, json::encode(review));
}

inline QByteArray reviewPath(const QString &reviewId)
{
    return "/api/v1/reviews/" + reviewId.toUtf8();
}

inline TaskDetailPullRequestDTO pullRequest(std::optional<QString> reviewId, qint64 number)
{
    return TaskDetailPullRequestDTO{.reviewId = std::move(reviewId),
                                    .number = number,
                                    .url = u"https://github.test/acme/pull/"_s + QString::number(number),
                                    .state = u"open"_s};
}

inline TaskRepositoryReviewOption pullRequestOption(const QString &id, const QString &name,
                                                    std::optional<QString> reviewId, qint64 number,
                                                    bool primary = false)
{
    return TaskRepositoryReviewOption{.taskRepositoryID = id,
                                      .repositoryName = name,
                                      .primary = primary,
                                      .pullRequest = pullRequest(std::move(reviewId), number)};
}

// A pushed task branch without a pull request, its review built here.
inline TaskRepositoryReviewOption branchOption(const QString &id, const QString &name)
{
    TaskDetailPullRequestDTO branch{.number = 0, .state = u"open"_s};
    return TaskRepositoryReviewOption{.taskRepositoryID = id,
                                      .repositoryName = name,
                                      .pullRequest = branch,
                                      .branchOnly = true,
                                      .initialReview = reviewRecord(u"branch-"_s + id, name)};
}

inline TaskDetailDTO reviewedTask(const QString &id)
{
    return TaskDetailDTO{.id = id,
                         .title = u"Tidy the importer"_s,
                         .status = TaskStatus::readyForReview,
                         .createdAt = u"2025-05-01T09:00:00Z"_s,
                         .updatedAt = u"2025-05-02T10:00:00Z"_s};
}

// The two repositories of one task: the primary one's pull request first.
inline QList<TaskRepositoryReviewOption> twoRepositories()
{
    return {pullRequestOption(u"tr-api"_s, u"acme/api"_s, u"rev-api"_s, 41, true),
            pullRequestOption(u"tr-web"_s, u"acme/web"_s, u"rev-web"_s, 42)};
}

// An action that waits until the test opens the gate. The shared task's
// signal carries the opening, so the header needs no moc; a signal of
// QObject's own (objectNameChanged) would not do: QCoro binds a reference to
// its private tag, which Qt passes as a null pointer.
class Gate final {
public:
    QCoro::Task<void> wait()
    {
        ++m_waiting;
        co_await qCoro(&m_signal, &detail::SharedTaskSignal::finished);
        --m_waiting;
    }
    void open() { Q_EMIT m_signal.finished(); }
    int waiting() const { return m_waiting; }

private:
    detail::SharedTaskSignal m_signal;
    int m_waiting = 0;
};

} // namespace corvane::testing::review
