#include "records/TaskRepositoryReviewOption.h"

#include "records/TaskDetailDTO.h"

#include <QByteArray>


namespace corvane {

namespace {

// Undoes git's C-style quoting of a path ("a/na\303\257ve.txt"): octal
// escapes are bytes of UTF-8. None when the quoted text is cut off.
std::optional<QString> unquoted(QStringView quoted)
{
    if (quoted.size() < 2 || quoted.back() != u'"')
        return std::nullopt;
    const QStringView inner = quoted.sliced(1, quoted.size() - 2);
    QByteArray bytes;
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const QChar c = inner.at(i);
        if (c != u'\\') {
            bytes.append(QString(c).toUtf8());
            continue;
        }
        if (++i >= inner.size())
            return std::nullopt;
        const char16_t escaped = inner.at(i).unicode();
        switch (escaped) {
        case u'a': bytes.append('\a'); break;
        case u'b': bytes.append('\b'); break;
        case u't': bytes.append('\t'); break;
        case u'n': bytes.append('\n'); break;
        case u'v': bytes.append('\v'); break;
        case u'f': bytes.append('\f'); break;
        case u'r': bytes.append('\r'); break;
        case u'"': bytes.append('"'); break;
        case u'\\': bytes.append('\\'); break;
        default: {
            int value = 0;
            int digits = 0;
            while (digits < 3 && i < inner.size() && inner.at(i) >= u'0' && inner.at(i) <= u'7') {
                value = value * 8 + (inner.at(i).unicode() - u'0');
                ++digits;
                ++i;
            }
            if (digits == 0 || value > 0xff)
                return std::nullopt;
            --i;
            bytes.append(char(value));
        }
        }
    }
    return QString::fromUtf8(bytes);
}

// The path of a "--- a/x" or "+++ b/x" header line (`side` "a/" or "b/"),
// also when git quoted it or put a tab after a name with a space; none for
// /dev/null or any other line.
std::optional<QString> headerPath(QStringView line, QStringView marker, QStringView side)
{
    if (!line.startsWith(marker))
        return std::nullopt;
    QStringView rest = line.sliced(marker.size());
    if (rest.endsWith(u'\r'))
        rest.chop(1);
    QString path;
    if (rest.startsWith(u'"')) {
        const std::optional<QString> text = unquoted(rest);
        if (!text)
            return std::nullopt;
        path = *text;
    } else {
        if (rest.endsWith(u'\t'))
            rest.chop(1);
        path = rest.toString();
    }
    if (!path.startsWith(side))
        return std::nullopt;
    return path.sliced(side.size());
}

} // namespace

QString TaskRepositoryReviewOption::displayLabel() const
{
    if (branchOnly)
        return QStringLiteral("Branch ready");
    return QStringLiteral("PR #%1").arg(pullRequest.number);
}

QHash<QString, QString> TaskRepositoryReviewOption::filePatches(const QString &patch)
{
    const QStringList lines = patch.split(u'\n');
    QList<QStringList> chunks;
    QStringList current;
    for (const QString &line : lines) {
        if (line.startsWith(u"diff --git ") && !current.isEmpty()) {
            chunks.append(current);
            current.clear();
        }
        current.append(line);
    }
    if (!current.isEmpty())
        chunks.append(current);

    QHash<QString, QString> patches;
    for (const QStringList &chunk : std::as_const(chunks)) {
        if (!chunk.first().startsWith(u"diff --git "))
            continue;
        const QString text = chunk.join(u'\n');
        // A removed "-- a/x" line reads "--- a/x" inside a hunk, so paths
        // come only from the section's head.
        for (const QString &line : chunk) {
            if (line.startsWith(u"@@"))
                break;
            std::optional<QString> path = headerPath(line, u"+++ ", u"b/");
            if (!path)
                path = headerPath(line, u"--- ", u"a/");
            if (path && !patches.contains(*path))
                patches.insert(*path, text);
        }
    }
    return patches;
}

std::optional<ReviewDTO> TaskRepositoryReviewOption::makeBranchReview(const TaskDetailRepositoryDTO &entry,
                                                                      const TaskDetailRepositoryPullRequestDTO &pullRequest,
                                                                      const TaskDetailDTO &detail)
{
    if (!pullRequest.isBranchOnly())
        return std::nullopt;
    const QString trimmedReviewId = pullRequest.reviewId.value_or(QString()).trimmed();
    const QString reviewId = trimmedReviewId.isEmpty() ? QStringLiteral("task_branch_") + entry.id() : trimmedReviewId;
    const QList<QString> changedFiles = entry.changedFiles.value_or(QList<QString>());

    std::optional<QString> trimmedPatch;
    if (!pullRequest.patch) {
        if (changedFiles.isEmpty())
            return std::nullopt;
    } else {
        trimmedPatch = pullRequest.patch->trimmed();
        if (changedFiles.isEmpty() && trimmedPatch->isEmpty())
            return std::nullopt;
    }

    QList<ReviewFileDTO> files;
    if (changedFiles.isEmpty()) {
        files.append(ReviewFileDTO{.path = QString::fromLatin1(taskChangesPath), .patch = trimmedPatch});
    } else {
        const QHash<QString, QString> patches = trimmedPatch ? filePatches(*trimmedPatch) : QHash<QString, QString>();
        for (const QString &path : changedFiles) {
            const auto found = patches.constFind(path);
            files.append(ReviewFileDTO{.path = path,
                                       .patch = found == patches.cend() ? std::nullopt
                                                                        : std::optional<QString>(*found)});
        }
    }

    const QString whatChanged = entry.whatChanged.value_or(detail.whatChanged.value_or(QString())).trimmed();
    std::optional<ReviewSummaryDTO> summary;
    if (!whatChanged.isEmpty())
        summary = ReviewSummaryDTO{.whatChanged = whatChanged, .why = {}, .technicalDetails = {}, .implementationApproach = {}};

    return ReviewDTO{
        .id = reviewId,
        .repository = entry.repository,
        .pullRequest = ReviewPullRequestDTO{.number = 0,
                                            .title = detail.title,
                                            .description = detail.description,
                                            .url = {},
                                            .state = QStringLiteral("open"),
                                            .draft = false,
                                            .author = QStringLiteral("Corvane"),
                                            .sourceBranch = pullRequest.headBranch.value_or(QString()),
                                            .headRepository = pullRequest.headRepository,
                                            .targetBranch = pullRequest.baseBranch.value_or(QString()),
                                            .headSha = pullRequest.headSha.value_or(QString()),
                                            .createdAt = detail.createdAt,
                                            .updatedAt = detail.updatedAt,
                                            .changedFiles = changedFiles.size(),
                                            .additions = 0,
                                            .deletions = 0},
        .status = ReviewBucket::needsReview,
        .statusReason = QString::fromLatin1(branchReviewStatusReason),
        .checks = ReviewChecksDTO{.state = ReviewCheckState::unknown},
        .review = ReviewStateDTO{.state = ReviewState::pending},
        .mergeability = ReviewMergeabilityDTO{.mergeable = std::nullopt, .state = QStringLiteral("unknown")},
        .canMerge = false,
        .mergeBlocker = std::nullopt,
        .unresolvedComments = {},
        .summary = summary,
        .task = ReviewTaskSummaryDTO{.id = detail.id,
                                     .taskNumber = detail.taskNumber,
                                     .identifier = detail.identifier,
                                     .title = detail.title,
                                     .status = detail.status},
        .files = files,
    };
}

size_t qHash(const TaskRepositoryReviewOption &option, size_t seed)
{
    using json::detail::combineHash;
    size_t hash = combineHash(seed, ::qHash(option.taskRepositoryID, 0));
    hash = combineHash(hash, ::qHash(option.repositoryName, 0));
    hash = combineHash(hash, option.primary ? 1 : 2);
    hash = qHash(option.pullRequest, hash);
    hash = combineHash(hash, option.branchOnly ? 1 : 2);
    return option.initialReview ? qHash(*option.initialReview, combineHash(hash, 1)) : combineHash(hash, 0);
}

} // namespace corvane
