#pragma once

#include "records/RecordCodec.h"
#include "records/ReviewDTO.h"
#include "records/TaskDetailDTO.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// The records of one question about a repository's code and of its answer.
// Request-side records are only encoded, answer-side ones only decoded; keys
// equal the field names, absent optionals are left out (never null).

// The task behind a reviewed pull request, as the Ask service reads it.
struct CodebaseAskReviewTaskContext {
    QString id;
    QString title;
    QString description;
    QString originalRequest;
    QString status; // the task status's wire value ("ready_for_review")

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("id", &CodebaseAskReviewTaskContext::id),
            json::required("title", &CodebaseAskReviewTaskContext::title),
            json::required("description", &CodebaseAskReviewTaskContext::description),
            json::required("originalRequest", &CodebaseAskReviewTaskContext::originalRequest),
            json::required("status", &CodebaseAskReviewTaskContext::status),
        };
    }

    friend bool operator==(const CodebaseAskReviewTaskContext &, const CodebaseAskReviewTaskContext &) = default;
};

// One changed file of the pull request with its (possibly shortened) diff.
struct CodebaseAskReviewFileContext {
    QString path;
    QString patch;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("path", &CodebaseAskReviewFileContext::path),
            json::required("patch", &CodebaseAskReviewFileContext::patch),
        };
    }

    friend bool operator==(const CodebaseAskReviewFileContext &, const CodebaseAskReviewFileContext &) = default;
};

// The pull request a review question is about. Built by the application
// model from a review; the Ask view model puts it into every request of the
// conversation.
struct CodebaseAskReviewContext {
    struct PullRequestContext {
        qint64 number = 0;
        QString title;
        QString description;
        QString targetBranch;
        QString headSha;

        static constexpr auto jsonFields()
        {
            return std::tuple{
                json::required("number", &PullRequestContext::number),
                json::required("title", &PullRequestContext::title),
                json::required("description", &PullRequestContext::description),
                json::required("targetBranch", &PullRequestContext::targetBranch),
                json::required("headSha", &PullRequestContext::headSha),
            };
        }

        friend bool operator==(const PullRequestContext &, const PullRequestContext &) = default;
    };

    struct SummaryContext {
        QString whatChanged;
        QString why;
        QList<QString> technicalDetails;
        QString implementationApproach;

        static constexpr auto jsonFields()
        {
            return std::tuple{
                json::required("whatChanged", &SummaryContext::whatChanged),
                json::required("why", &SummaryContext::why),
                json::required("technicalDetails", &SummaryContext::technicalDetails),
                json::required("implementationApproach", &SummaryContext::implementationApproach),
            };
        }

        friend bool operator==(const SummaryContext &, const SummaryContext &) = default;
    };

    // At most this many changed files travel, the first ones in the
    // review's order; each patch is cut to this many user-perceived
    // characters. The cut leaves no mark.
    static constexpr qsizetype maximumFileCount = 40;
    static constexpr qsizetype maximumPatchLength = 12000;

    std::optional<CodebaseAskReviewTaskContext> task;
    PullRequestContext pullRequest;
    std::optional<SummaryContext> summary;
    QList<CodebaseAskReviewFileContext> files; // written also when empty

    // From the review and, when the caller has it, the detail of its task,
    // which wins over the review's task summary. Cannot fail.
    static CodebaseAskReviewContext make(const ReviewDTO &review,
                                         const std::optional<TaskDetailDTO> &taskDetail = std::nullopt);

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::optional("task", &CodebaseAskReviewContext::task),
            json::required("pullRequest", &CodebaseAskReviewContext::pullRequest),
            json::optional("summary", &CodebaseAskReviewContext::summary),
            json::required("files", &CodebaseAskReviewContext::files),
        };
    }

    friend bool operator==(const CodebaseAskReviewContext &, const CodebaseAskReviewContext &) = default;
};

// One question as the Ask stream sends it. The request id travels only in
// the x-corvane-request-id header and the diagnostics, never in the body.
struct CodebaseAskRequest {
    static inline const QString codebaseScope = QStringLiteral("codebase");
    static inline const QString reviewScope = QStringLiteral("review");
    static inline const QString reviewQuestionKind = QStringLiteral("review_question");

    QString requestId;
    QString repositoryId;
    QString question;
    std::optional<QString> conversationId;
    std::optional<QString> requestKind;
    QString scope;
    std::optional<CodebaseAskReviewContext> reviewContext;

    // Derives the kind and scope from the review context: none gives the
    // scope "codebase" and no kind, one gives "review" and "review_question".
    static CodebaseAskRequest make(QString repositoryId, QString question, std::optional<QString> conversationId,
                                   std::optional<CodebaseAskReviewContext> reviewContext, QString requestId);

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("repositoryId", &CodebaseAskRequest::repositoryId),
            json::required("question", &CodebaseAskRequest::question),
            json::optional("conversationId", &CodebaseAskRequest::conversationId),
            json::optional("requestKind", &CodebaseAskRequest::requestKind),
            json::required("scope", &CodebaseAskRequest::scope),
            json::optional("reviewContext", &CodebaseAskRequest::reviewContext),
        };
    }
    static constexpr auto jsonOmittedMembers() { return std::tuple{&CodebaseAskRequest::requestId}; }

    friend bool operator==(const CodebaseAskRequest &, const CodebaseAskRequest &) = default;
};

// A place in the code that an answer points to. Two references that differ
// only in their summary share an id.
struct CodeReferenceDTO {
    QString path;
    std::optional<qint64> startLine;
    std::optional<qint64> endLine;
    std::optional<QString> summary;

    // "path:start:end", 0 for an absent line: "src/app.c:10:20", "src/app.c:0:0".
    QString id() const;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("path", &CodeReferenceDTO::path),
            json::optional("startLine", &CodeReferenceDTO::startLine),
            json::optional("endLine", &CodeReferenceDTO::endLine),
            json::optional("summary", &CodeReferenceDTO::summary),
        };
    }

    friend bool operator==(const CodeReferenceDTO &, const CodeReferenceDTO &) = default;
};

// A task an answer proposes.
struct CodebaseSuggestedTaskDTO {
    QString title;
    QString description;
    QString intent;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("title", &CodebaseSuggestedTaskDTO::title),
            json::required("description", &CodebaseSuggestedTaskDTO::description),
            json::required("intent", &CodebaseSuggestedTaskDTO::intent),
        };
    }

    friend bool operator==(const CodebaseSuggestedTaskDTO &, const CodebaseSuggestedTaskDTO &) = default;
};

// One finished answer. The Ask stream builds it itself at the end of a
// stream, with no references and no suggested task.
struct CodebaseAnswerDTO {
    static inline const QString completedStatus = QStringLiteral("completed");

    QString conversationId;
    QString status;
    std::optional<QString> progressMessage;
    std::optional<QString> answer;
    QList<CodeReferenceDTO> references;
    std::optional<CodebaseSuggestedTaskDTO> suggestedTask;
    std::optional<QString> error;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("conversationId", &CodebaseAnswerDTO::conversationId),
            json::required("status", &CodebaseAnswerDTO::status),
            json::optional("progressMessage", &CodebaseAnswerDTO::progressMessage),
            json::optional("answer", &CodebaseAnswerDTO::answer),
            json::required("references", &CodebaseAnswerDTO::references),
            json::optional("suggestedTask", &CodebaseAnswerDTO::suggestedTask),
            json::optional("error", &CodebaseAnswerDTO::error),
        };
    }

    friend bool operator==(const CodebaseAnswerDTO &, const CodebaseAnswerDTO &) = default;
};

} // namespace corvane
