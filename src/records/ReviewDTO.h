/*
 * Holds one pull request under review as plain value records, with the tables that tie their
 * fields to JSON keys. ReviewDTO is the root and nests the other structs by value, so copying or
 * comparing one covers the whole tree. Each struct's jsonFields() pairs a key with a member
 * pointer and marks it required or optional, while the wireCases() overloads give the wire
 * spelling of the enums. A new field needs both the member and a jsonFields() entry; the defaulted
 * operator== picks it up unaided.
 */
#pragma once

#include "records/RecordCodec.h"
#include "records/RepositorySummaryDTO.h"
#include "records/TaskEnumerations.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace corvane {

// The records of a pull request that awaits review. Free-text states are the
// service's or the hosting service's words, stored as received; timestamps
// stay as sent.

// The bucket in which the service lists a review item.
enum class ReviewBucket { needsReview, blocked, waiting };

// The unnamed parameter carries no data: its type alone selects this overload. The 3 is the number
// of rows, so a new enumerator needs its own row and a higher count; a fourth row does not compile
// while the count stays at 3.
constexpr std::array<WireCase<ReviewBucket>, 3> wireCases(ReviewBucket)
{
    // Enumerator and wire spelling are independent: needsReview travels as "needs_review", so
    // renaming the enumerator leaves the JSON unchanged.
    return {{
        {ReviewBucket::needsReview, "needs_review"},
        {ReviewBucket::blocked, "blocked"},
        {ReviewBucket::waiting, "waiting"},
    }};
}

// The overall state of a pull request's checks. `unknown` is a value the
// service sends, not a fallback.
enum class ReviewCheckState { passing, failing, pending, unknown };

constexpr std::array<WireCase<ReviewCheckState>, 4> wireCases(ReviewCheckState)
{
    // `unknown` has a row like the others, so the text "unknown" maps to an enumerator of its own
    // instead of being an unlisted value.
    return {{
        {ReviewCheckState::passing, "passing"},
        {ReviewCheckState::failing, "failing"},
        {ReviewCheckState::pending, "pending"},
        {ReviewCheckState::unknown, "unknown"},
    }};
}

// The overall review decision on a pull request.
enum class ReviewState { approved, changesRequested, commented, pending };

constexpr std::array<WireCase<ReviewState>, 4> wireCases(ReviewState)
{
    return {{
        {ReviewState::approved, "approved"},
        {ReviewState::changesRequested, "changes_requested"},
        {ReviewState::commented, "commented"},
        {ReviewState::pending, "pending"},
    }};
}

// One entry of ReviewChecksDTO::items. It has no identifier, so two checks with the same name and
// state compare equal.
struct ReviewCheckDTO {
    QString name;
    QString state; // free text, so an unfamiliar state never fails a review

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("name", &ReviewCheckDTO::name),
            json::required("state", &ReviewCheckDTO::state),
        };
    }

    friend bool operator==(const ReviewCheckDTO &, const ReviewCheckDTO &) = default;
};

// The checks of one pull request: an overall state, four counts and the individual checks. They
// are stored separately and nothing here derives one from another, so code that edits `items` must
// also update the rest. Appending a check to `items`, for example, leaves `total` as it was.
struct ReviewChecksDTO {
    // A default-built value reads as unknown with zero counts, so it does not claim that checks
    // passed.
    ReviewCheckState state = ReviewCheckState::unknown;
    qint64 total = 0;
    qint64 passed = 0;
    qint64 failed = 0;
    qint64 pending = 0;
    QList<ReviewCheckDTO> items;

    // The fields are named by member pointers, which need no object, so the list can be static and
    // constexpr. It is a tuple because the members differ in type: an enum, integers and a list.
    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("state", &ReviewChecksDTO::state),
            json::required("total", &ReviewChecksDTO::total),
            json::required("passed", &ReviewChecksDTO::passed),
            json::required("failed", &ReviewChecksDTO::failed),
            json::required("pending", &ReviewChecksDTO::pending),
            json::required("items", &ReviewChecksDTO::items),
        };
    }

    friend bool operator==(const ReviewChecksDTO &, const ReviewChecksDTO &) = default;
};

// The review decision with its counts. The decision is stored, not computed: with `approvals` at
// 2, `state` still reads pending if that is the value it was given.
struct ReviewStateDTO {
    ReviewState state = ReviewState::pending;
    qint64 approvals = 0;
    // A count under the key "changesRequested". The decision of the same name is a value of
    // `state` and is spelled "changes_requested" on the wire.
    qint64 changesRequested = 0;
    qint64 comments = 0;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("state", &ReviewStateDTO::state),
            json::required("approvals", &ReviewStateDTO::approvals),
            json::required("changesRequested", &ReviewStateDTO::changesRequested),
            json::required("comments", &ReviewStateDTO::comments),
        };
    }

    friend bool operator==(const ReviewStateDTO &, const ReviewStateDTO &) = default;
};

// Mergeability as the hosting service reports it.
struct ReviewMergeabilityDTO {
    // Three cases: absent, true and false. Testing the optional itself only tells whether a value
    // is present, so `if (mergeable)` also holds for a stored false; `mergeable == true` tests the
    // value.
    std::optional<bool> mergeable;
    QString state; // free text

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::optional("mergeable", &ReviewMergeabilityDTO::mergeable),
            json::required("state", &ReviewMergeabilityDTO::state),
        };
    }

    friend bool operator==(const ReviewMergeabilityDTO &, const ReviewMergeabilityDTO &) = default;
};

// The pull request itself, as ReviewDTO embeds it. The struct only stores what it is given and
// does not check that the fields fit together.
struct ReviewPullRequestDTO {
    qint64 number = 0;
    QString title;
    // An absent description and an empty one are different values and compare unequal.
    std::optional<QString> description;
    QString url;
    QString state; // free text
    // A flag of its own, not folded into `state`; code that cares about drafts has to read it
    // separately.
    bool draft = false;
    QString author;
    QString sourceBranch;
    std::optional<QString> headRepository;
    QString targetBranch;
    QString headSha;
    // Text, not a parsed time, so comparison is by characters: one instant written once with "Z"
    // and once with "+00:00" gives two unequal strings.
    QString createdAt;
    QString updatedAt;
    qint64 changedFiles = 0;
    qint64 additions = 0;
    qint64 deletions = 0;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("number", &ReviewPullRequestDTO::number),
            json::required("title", &ReviewPullRequestDTO::title),
            json::optional("description", &ReviewPullRequestDTO::description),
            json::required("url", &ReviewPullRequestDTO::url),
            json::required("state", &ReviewPullRequestDTO::state),
            json::required("draft", &ReviewPullRequestDTO::draft),
            json::required("author", &ReviewPullRequestDTO::author),
            json::required("sourceBranch", &ReviewPullRequestDTO::sourceBranch),
            json::optional("headRepository", &ReviewPullRequestDTO::headRepository),
            json::required("targetBranch", &ReviewPullRequestDTO::targetBranch),
            json::required("headSha", &ReviewPullRequestDTO::headSha),
            json::required("createdAt", &ReviewPullRequestDTO::createdAt),
            json::required("updatedAt", &ReviewPullRequestDTO::updatedAt),
            json::required("changedFiles", &ReviewPullRequestDTO::changedFiles),
            json::required("additions", &ReviewPullRequestDTO::additions),
            json::required("deletions", &ReviewPullRequestDTO::deletions),
        };
    }

    // A new `updatedAt` alone makes two values unequal, even when the rest matches.
    friend bool operator==(const ReviewPullRequestDTO &, const ReviewPullRequestDTO &) = default;
};

// One unresolved review comment.
struct ReviewCommentDTO {
    QString author;
    QString body;
    QString state; // free text
    QString createdAt;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("author", &ReviewCommentDTO::author),
            json::required("body", &ReviewCommentDTO::body),
            json::required("state", &ReviewCommentDTO::state),
            json::required("createdAt", &ReviewCommentDTO::createdAt),
        };
    }

    friend bool operator==(const ReviewCommentDTO &, const ReviewCommentDTO &) = default;
};

// The service's written summary of the change.
struct ReviewSummaryDTO {
    QString whatChanged;
    QString why;
    // Listed as required, so a summary without details is expressed by an empty list, not by a
    // missing key.
    QList<QString> technicalDetails;
    std::optional<QString> implementationApproach;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("whatChanged", &ReviewSummaryDTO::whatChanged),
            json::required("why", &ReviewSummaryDTO::why),
            json::required("technicalDetails", &ReviewSummaryDTO::technicalDetails),
            json::optional("implementationApproach", &ReviewSummaryDTO::implementationApproach),
        };
    }

    friend bool operator==(const ReviewSummaryDTO &, const ReviewSummaryDTO &) = default;
};

// The task behind a review. Identified by `id`.
struct ReviewTaskSummaryDTO {
    QString id;
    // `taskNumber` and `identifier` are independent: either can be absent while the other is set.
    std::optional<qint64> taskNumber;
    std::optional<QString> identifier;
    QString title;
    TaskStatus status = TaskStatus::todo;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("id", &ReviewTaskSummaryDTO::id),
            json::optional("taskNumber", &ReviewTaskSummaryDTO::taskNumber),
            json::optional("identifier", &ReviewTaskSummaryDTO::identifier),
            json::required("title", &ReviewTaskSummaryDTO::title),
            json::required("status", &ReviewTaskSummaryDTO::status),
        };
    }

    friend bool operator==(const ReviewTaskSummaryDTO &, const ReviewTaskSummaryDTO &) = default;
};

// One changed file with its unified diff, when the service sends one.
struct ReviewFileDTO {
    QString path;
    // Absent is distinct from an empty patch, so test for presence before reading the text.
    std::optional<QString> patch;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("path", &ReviewFileDTO::path),
            json::optional("patch", &ReviewFileDTO::patch),
        };
    }

    friend bool operator==(const ReviewFileDTO &, const ReviewFileDTO &) = default;
};

// One review item, wherever the system shows a pull request for review.
// Identified by `id`: two values with the same `id` are two states of one
// item and unequal when any field differs. An absent `files` and an empty
// one are different values.
struct ReviewDTO {
    QString id;
    RepositorySummaryDTO repository;
    ReviewPullRequestDTO pullRequest;
    // The bucket, despite the name. The pull request's own state is `pullRequest.state`, and the
    // review decision is `review.state`.
    ReviewBucket status = ReviewBucket::needsReview;
    QString statusReason;
    ReviewChecksDTO checks;
    ReviewStateDTO review;
    ReviewMergeabilityDTO mergeability;
    // Stored apart from `mergeability.mergeable` and `mergeBlocker`. Nothing here makes the three
    // agree, so code that changes one must see to the others.
    bool canMerge = false;
    std::optional<QString> mergeBlocker;
    QList<ReviewCommentDTO> unresolvedComments;
    std::optional<ReviewSummaryDTO> summary;
    std::optional<ReviewTaskSummaryDTO> task;
    // Needs two tests: has_value() for whether a list is present, then isEmpty() for whether it
    // names a file.
    std::optional<QList<ReviewFileDTO>> files;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("id", &ReviewDTO::id),
            json::required("repository", &ReviewDTO::repository),
            json::required("pullRequest", &ReviewDTO::pullRequest),
            json::required("status", &ReviewDTO::status),
            json::required("statusReason", &ReviewDTO::statusReason),
            json::required("checks", &ReviewDTO::checks),
            json::required("review", &ReviewDTO::review),
            json::required("mergeability", &ReviewDTO::mergeability),
            json::required("canMerge", &ReviewDTO::canMerge),
            json::optional("mergeBlocker", &ReviewDTO::mergeBlocker),
            json::required("unresolvedComments", &ReviewDTO::unresolvedComments),
            json::optional("summary", &ReviewDTO::summary),
            json::optional("task", &ReviewDTO::task),
            json::optional("files", &ReviewDTO::files),
        };
    }

    friend bool operator==(const ReviewDTO &, const ReviewDTO &) = default;
};

} // namespace corvane
