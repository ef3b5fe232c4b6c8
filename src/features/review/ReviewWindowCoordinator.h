#pragma once

#include "platform/Cancellation.h"
#include "records/ReviewDTO.h"
#include "records/TaskDetailDTO.h"
#include "records/TaskRepositoryReviewOption.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace corvane {

class ReviewService;

// The state of the separate review window: the task under review, the pull
// request of the selected repository, the task's repositories offered for
// review, the loaded review record and the loading, mutation and error state.
//
// The task detail pane writes a review context with present(); the window
// then loads the review record whenever requestKey() changes. Every load
// captures the key it started under and publishes its outcome only while the
// key is unchanged and its task was not cancelled. Loads are tracked per
// key: a load for a new key runs even while one for an older key is still
// outstanding; a second load for a key whose load runs uncancelled returns
// at once; isLoading() turns true when a load starts and, when a load ends,
// stays true only while another uncancelled load for the current key runs.
//
// The actions take the task id, and the coordinator passes the id of the task
// it shows, so feedback and merge given in the window reach that task whatever
// the main window has selected since. At most one action runs at a time.
//
// Holds the review service by pointer: the application model owns the
// service and this coordinator, and presents a new context whenever the
// service changes. Main thread only. One changed() per operation that writes
// a published field.
class ReviewWindowCoordinator final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReviewWindowCoordinator)

public:
    using FeedbackAction = std::function<QCoro::Task<void>(QString taskId, QString instructions)>;
    using MergeAction = std::function<QCoro::Task<void>(QString taskId)>;

    inline static const QString emptyRequestKey = QStringLiteral("empty");
    inline static const QString missingTaskKey = QStringLiteral("missing-task");
    inline static const QString missingReviewIdKey = QStringLiteral("missing-review-id");
    inline static const QString missingReviewIdMessage =
        QStringLiteral("This task does not include the canonical review ID.");
    inline static const QString loadFailedMessage = QStringLiteral("Review changes could not be loaded. Try again.");
    inline static const QString feedbackUnavailableMessage = QStringLiteral("Review feedback is unavailable.");
    inline static const QString mergeUnavailableMessage = QStringLiteral("Review merge is unavailable.");
    inline static const QString busyMessage = QStringLiteral("Another Review action is already in progress.");

    explicit ReviewWindowCoordinator(QObject *parent = nullptr);
    ~ReviewWindowCoordinator() override;

    // Sets the review context: the detail, the options and the first
    // option's pull request, selection, branch flag and initial review (the
    // given pull request when there are no options), the service and the
    // actions; clears the error and builds the request key. Leaves
    // isLoading and isMutating alone; starts no load.
    void present(TaskDetailDTO detail, std::optional<TaskDetailPullRequestDTO> pullRequest,
                 QList<TaskRepositoryReviewOption> options, ReviewService *service, FeedbackAction feedback,
                 MergeAction merge);
    // Switches to another of the repository options; an unknown or the
    // already selected id changes nothing. Starts no load.
    void selectRepository(const QString &taskRepositoryId);
    // Loads the review record of the pull request into review(), or a
    // sentence into errorMessage(). Does nothing for a branch-only option,
    // without a pull request or service, or while a load for the current key
    // runs. Never throws.
    QCoro::Task<void> load(CancellationToken cancellation = {});
    // Run the actions with the shown task's id. Throw APIError::configuration
    // without an action or while another action runs; rethrow the action's
    // failure unchanged.
    QCoro::Task<void> sendFeedback(QString instructions);
    QCoro::Task<void> merge();

    const std::optional<TaskDetailDTO> &detail() const { return m_detail; }
    const std::optional<TaskDetailPullRequestDTO> &pullRequest() const { return m_pullRequest; }
    const QList<TaskRepositoryReviewOption> &repositoryOptions() const { return m_repositoryOptions; }
    const std::optional<QString> &selectedRepositoryID() const { return m_selectedRepositoryID; }
    const std::optional<ReviewDTO> &review() const { return m_review; }
    bool branchOnly() const { return m_branchOnly; }
    bool isLoading() const { return m_isLoading; }
    bool isMutating() const { return m_isMutating; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const QString &requestKey() const { return m_requestKey; }
    ReviewService *reviewService() const { return m_reviewService; }
    bool hasFeedbackAction() const { return static_cast<bool>(m_feedbackAction); }
    bool hasMergeAction() const { return static_cast<bool>(m_mergeAction); }

    // The key of a context: the task id (or "missing-task"), ":" and the pull
    // request's review id (or "missing-review-id").
    static QString makeRequestKey(const std::optional<TaskDetailDTO> &detail,
                                  const std::optional<TaskDetailPullRequestDTO> &pullRequest);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> runAction(std::function<QCoro::Task<void>()> action);
    struct RunningLoad {
        quint64 id = 0;
        QString key;
        CancellationToken cancellation;
    };

    void setLoading(bool loading);
    bool hasActiveLoad(const QString &key) const;
    void finishLoad(quint64 id);

    std::optional<TaskDetailDTO> m_detail;
    std::optional<TaskDetailPullRequestDTO> m_pullRequest;
    QList<TaskRepositoryReviewOption> m_repositoryOptions;
    std::optional<QString> m_selectedRepositoryID;
    std::optional<ReviewDTO> m_review;
    bool m_branchOnly = false;
    bool m_isLoading = false;
    bool m_isMutating = false;
    std::optional<QString> m_errorMessage;
    QString m_requestKey = emptyRequestKey;
    ReviewService *m_reviewService = nullptr;
    FeedbackAction m_feedbackAction;
    MergeAction m_mergeAction;
    // Loads still running, with the key each started under.
    QList<RunningLoad> m_runningLoads;
    quint64 m_lastLoadId = 0;
};

} // namespace corvane
