/*
 * Builds what is sent along with an Ask question, and the key of a code reference. A review is
 * condensed into a context of its task, pull request, summary and first files, with absent
 * optional texts becoming empty strings and patches cut to a maximum length. The request maker
 * then takes such a context, if there is one, and derives the request's kind and scope from its
 * presence alone.
 */
#include "features/codebase/CodebaseAskRecords.h"

#include "platform/Text.h"
#include "records/ReviewDTO.h"
#include "records/TaskDetailDTO.h"

namespace corvane {

CodebaseAskReviewContext CodebaseAskReviewContext::make(const ReviewDTO &review,
                                                        const std::optional<TaskDetailDTO> &taskDetail)
{
    CodebaseAskReviewContext context;
    // The task detail is preferred because it also supplies the description and the original
    // request. The review's own task fills in only id, title and status, and with neither the
    // context carries no task set here.
    if (taskDetail) {
        context.task = CodebaseAskReviewTaskContext{
            .id = taskDetail->id,
            .title = taskDetail->title,
            .description = taskDetail->description.value_or(QString()),
            .originalRequest = taskDetail->originalRequest.value_or(QString()),
            .status = wireValue(taskDetail->status),
        };
    } else if (review.task) {
        context.task = CodebaseAskReviewTaskContext{
            .id = review.task->id,
            .title = review.task->title,
            .status = wireValue(review.task->status),
        };
    }

    const ReviewPullRequestDTO &pullRequest = review.pullRequest;
    context.pullRequest = PullRequestContext{
        .number = pullRequest.number,
        .title = pullRequest.title,
        .description = pullRequest.description.value_or(QString()),
        .targetBranch = pullRequest.targetBranch,
        .headSha = pullRequest.headSha,
    };

    if (review.summary) {
        context.summary = SummaryContext{
            .whatChanged = review.summary->whatChanged,
            .why = review.summary->why,
            .technicalDetails = review.summary->technicalDetails,
            .implementationApproach = review.summary->implementationApproach.value_or(QString()),
        };
    }

    // Files beyond the maximum count are dropped from the end, in the order the review lists them.
    // A review without a file list leaves the context's list untouched.
    if (review.files) {
        const qsizetype count = std::min(review.files->size(), maximumFileCount);
        context.files.reserve(count);
        for (qsizetype index = 0; index < count; ++index) {
            const ReviewFileDTO &file = review.files->at(index);
            // The patch is cut by graphemes, not by code units, so the cut does not split a
            // character made of several units.
            context.files.append(CodebaseAskReviewFileContext{
                .path = file.path,
                .patch = text::graphemePrefix(file.patch.value_or(QString()), maximumPatchLength),
            });
        }
    }
    return context;
}

CodebaseAskRequest CodebaseAskRequest::make(QString repositoryId, QString question,
                                            std::optional<QString> conversationId,
                                            std::optional<CodebaseAskReviewContext> reviewContext,
                                            QString requestId)
{
    // Read before the context is moved into the request below, so that kind and scope do not
    // depend on a moved-from value.
    const bool isReview = reviewContext.has_value();
    return CodebaseAskRequest{
        .requestId = std::move(requestId),
        .repositoryId = std::move(repositoryId),
        .question = std::move(question),
        .conversationId = std::move(conversationId),
        .requestKind = isReview ? std::optional<QString>(reviewQuestionKind) : std::nullopt,
        .scope = isReview ? reviewScope : codebaseScope,
        .reviewContext = std::move(reviewContext),
    };
}

QString CodeReferenceDTO::id() const
{
    // Missing lines count as 0, so a reference to a whole file gives "a.cpp:0:0". The summary
    // takes no part: two references to the same path and lines share an id.
    return path + QLatin1Char(':') + QString::number(startLine.value_or(0)) + QLatin1Char(':')
        + QString::number(endLine.value_or(0));
}

} // namespace corvane
