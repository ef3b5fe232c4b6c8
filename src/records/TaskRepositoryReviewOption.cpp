/*
 * Turns a pushed task branch without a pull request into a review record, so that it can be shown
 * like a real one. makeBranchReview() settles the id, cuts the patch into sections, hands them to
 * the listed files while adding up totals, and fills the remaining fields from the task detail or
 * with fixed values. Labels, a path-to-patch lookup and hashing for the option stand beside it.
 * The header only forward-declares TaskDetailDTO, so its full definition is included here.
 */
#include "records/TaskRepositoryReviewOption.h"

#include "records/TaskDetailDTO.h"
#include "records/UnifiedDiff.h"

namespace corvane {

QString TaskRepositoryReviewOption::displayLabel() const
{
    if (branchOnly)
        return QStringLiteral("Branch ready");
    return QStringLiteral("PR #%1").arg(pullRequest.number);
}

QHash<QString, QString> TaskRepositoryReviewOption::filePatches(const QString &patch)
{
    QHash<QString, QString> patches;
    // Copied texts own their characters, so the returned patches do not depend on `patch` staying
    // alive.
    for (const unifiedDiff::FileSection &section : unifiedDiff::fileSections(patch, unifiedDiff::SectionTexts::copied)) {
        for (const QString &path : section.paths) {
            // QHash::insert() would replace an earlier value, so this test is what lets the first
            // section win.
            if (!patches.contains(path))
                patches.insert(path, section.text);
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
    // A review id of only white space counts as missing. An entry whose id() is "r7" then gets
    // "task_branch_r7", the same on each call.
    const QString reviewId = trimmedReviewId.isEmpty() ? QStringLiteral("task_branch_") + entry.id() : trimmedReviewId;
    const QList<QString> changedFiles = entry.changedFiles.value_or(QList<QString>());

    // A view of the patch without its final line end: each file's section is
    // copied out of it once, and the whole patch only when it is the one
    // file. Nothing else is trimmed, since white space at the end of a diff
    // is its last line's own (a blank context line, an added line's trailing
    // space).
    std::optional<QStringView> trimmedPatch;
    // Without a patch, a list of changed files is still enough for a review; its files then carry
    // no patch and the totals stay at their initial values.
    if (!pullRequest.patch) {
        if (changedFiles.isEmpty())
            return std::nullopt;
    } else {
        QStringView patch(*pullRequest.patch);
        // A blank patch ends the attempt only when no files are listed either. With files listed
        // it goes on, and yields no sections to match.
        if (changedFiles.isEmpty() && patch.trimmed().isEmpty())
            return std::nullopt;
        // Drops one line end, counting "\r\n" as two units: "+a\r\n" becomes "+a", while "+a\n\n"
        // keeps its first line feed.
        if (patch.endsWith(u'\n'))
            patch.chop(patch.endsWith(u"\r\n") ? 2 : 1);
        trimmedPatch = patch;
    }

    // The totals are those of the patches the files show, each section
    // counted once however many of its paths are listed.
    QList<ReviewFileDTO> files;
    unifiedDiff::LineCounts totals;
    // With no file list the whole patch becomes one file under a placeholder path. A patch with
    // some content is certain here, since the returns above took the other cases.
    if (changedFiles.isEmpty()) {
        files.append(ReviewFileDTO{.path = QString::fromLatin1(taskChangesPath),
                                   .patch = trimmedPatch ? std::optional(trimmedPatch->toString()) : std::nullopt});
        if (trimmedPatch)
            totals = unifiedDiff::countLines(*trimmedPatch);
    } else {
        const QList<unifiedDiff::FileSection> sections =
            trimmedPatch ? unifiedDiff::fileSections(*trimmedPatch, unifiedDiff::SectionTexts::copied)
                         : QList<unifiedDiff::FileSection>();
        // Maps a path to an index, not to a text, so that two paths of one section can be
        // recognized as sharing it. A rename from a.txt to b.txt gives both names the same index.
        QHash<QString, qsizetype> sectionOfPath;
        for (qsizetype index = 0; index < sections.size(); ++index) {
            for (const QString &path : sections.at(index).paths) {
                // A section can name the same path several times, as in its "diff --git", "---"
                // and "+++" lines; the first entry stays.
                if (!sectionOfPath.contains(path))
                    sectionOfPath.insert(path, index);
            }
        }
        QList<bool> counted(sections.size(), false);
        // Follows the order of the entry's list, not that of the patch. Sections whose paths are
        // not listed add neither a file nor to the totals.
        for (const QString &path : changedFiles) {
            const auto found = sectionOfPath.constFind(path);
            if (found == sectionOfPath.cend()) {
                // A listed path that the patch does not name still appears, without a patch.
                files.append(ReviewFileDTO{.path = path});
                continue;
            }
            const unifiedDiff::FileSection &section = sections.at(*found);
            // If a rename with 3 additions and 1 deletion has both its names listed, both files
            // show the section, but the totals grow by 3 and 1, not 6 and 2.
            if (!counted.at(*found)) {
                counted[*found] = true;
                totals.additions += section.counts.additions;
                totals.deletions += section.counts.deletions;
            }
            files.append(ReviewFileDTO{.path = path, .patch = section.text});
        }
    }

    // The detail's text is used only when the entry has none at all. An entry text that is present
    // but blank still wins, and leaves the review without a summary.
    const QString whatChanged = entry.whatChanged.value_or(detail.whatChanged.value_or(QString())).trimmed();
    std::optional<ReviewSummaryDTO> summary;
    if (!whatChanged.isEmpty())
        summary = ReviewSummaryDTO{.whatChanged = whatChanged, .why = {}, .technicalDetails = {}, .implementationApproach = {}};

    // No pull request exists, so the number is 0, the address is empty and merging is off. Missing
    // branch names and a missing head commit become empty text, while `headRepository` stays
    // absent.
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
                                            .additions = totals.additions,
                                            .deletions = totals.deletions},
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

// Feeds in each member that operator== compares, so equal options hash alike; a new member that
// does not take part in equality must stay out of the hash.
size_t qHash(const TaskRepositoryReviewOption &option, size_t seed)
{
    using json::detail::combineHash;
    size_t hash = combineHash(seed, ::qHash(option.taskRepositoryID, 0));
    hash = combineHash(hash, ::qHash(option.repositoryName, 0));
    hash = combineHash(hash, option.primary ? 1 : 2);
    hash = qHash(option.pullRequest, hash);
    hash = combineHash(hash, option.branchOnly ? 1 : 2);
    // The 1 or 0 mixed in marks whether a review is present, before the review's own hash is
    // added.
    return option.initialReview ? qHash(*option.initialReview, combineHash(hash, 1)) : combineHash(hash, 0);
}

} // namespace corvane
