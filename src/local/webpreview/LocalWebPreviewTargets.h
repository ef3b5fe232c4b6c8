#pragma once

#include "local/webpreview/LocalWebPreviewRecords.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace corvane {

struct ReviewDTO;

// The two questions before every web preview: does a pull request or a task
// offer one at all (from the service's records alone), and, once its head is
// checked out, which folder of the checkout runs with which package script
// and package manager, or else which folder is served as a static site.
//
// Pure computations on text and on a checkout's files: nothing is written,
// no process starts, nothing is kept between calls. Folders are absolute
// paths; "standardised" means made absolute with "." and ".." taken out,
// symbolic links left as they are. Any thread.
class LocalWebPreviewTargets final {
public:
    LocalWebPreviewTargets() = delete;

    // The availability sentences, shown to the user as they stand.
    static constexpr QStringView onlyOpenPullRequestsSentence = u"Only open pull requests can be previewed locally.";
    static constexpr QStringView pullRequestWithoutFilesSentence =
        u"The pull request did not return changed-file metadata.";
    static constexpr QStringView pullRequestWithoutWebChangesSentence =
        u"This pull request does not include web project changes.";
    static constexpr QStringView taskWithoutFilesSentence = u"The task did not return changed-file metadata.";
    static constexpr QStringView taskWithoutWebChangesSentence = u"This task does not include web project changes.";
    // What the application model answers itself for a task with no primary,
    // not yet pushed pull request to ask about.
    static constexpr QStringView taskWithoutPreviewableChangeSentence =
        u"This task does not have a previewable change yet.";

    // A folder that may become the target during detection, ranked by score.
    struct TargetCandidate {
        int score = 0;
        // The folder relative to the checkout; empty for the checkout itself.
        QString relativePath;
        LocalWebPreviewTarget target;

        friend bool operator==(const TargetCandidate &, const TargetCandidate &) = default;
    };

    // A changed path as every comparison here reads it: "/" trimmed from both
    // ends, each pair of backslashes (left to right, no overlap) turned into
    // "/", lower case. A single backslash stays.
    static QString normalizedChangedPath(const QString &path);

    // Open, with at least one web path among the review's files.
    static LocalWebPreviewAvailability pullRequestPreviewAvailability(const ReviewDTO &review);
    // Open, and a web path among the changed paths or a patch to apply.
    static LocalWebPreviewAvailability taskPreviewAvailability(const QStringList &changedPaths,
                                                               const QString &pullRequestState = QStringLiteral("open"),
                                                               bool hasPatch = false);
    // A package.json or index.html anywhere, or a file with a web extension
    // (html, css, js, ts, vue, svelte, astro and their kin).
    static bool isWebProjectPath(const QString &path);

    // The best package script below the checkout (preview over dev over
    // start, changed packages and the root package first); without one, the
    // best index.html folder. None when neither exists. Never throws.
    static std::optional<LocalWebPreviewTarget> detectTarget(const QString &checkout,
                                                             const QStringList &changedPaths);
    // The folder's path below the root; empty when they are the same; the
    // folder's last component when it is not inside the root.
    static QString relativePath(const QString &folder, const QString &root);
    // The package manager of the nearest lock file from the package folder up
    // to (and including) the checkout root; "npm" when there is none.
    static QString detectPackageManager(const QString &packageFolder,
                                        const std::optional<QString> &checkoutRoot = std::nullopt);
    // Every file or folder named exactly `name` below the root, standardised,
    // sorted by lower-cased path. Hidden entries, the contents of dependency,
    // build and cache folders, and folders behind symbolic links are not
    // looked at; unreadable folders are passed over.
    static QStringList findFiles(const QString &name, const QString &root);
    // The package's "scripts" entries whose command is not blank (kept
    // untrimmed); none when the file cannot be read or parsed, or has no
    // "scripts" object.
    static std::optional<QMap<QString, QString>> packageScripts(const QString &packageJSONPath);
    // a before b: higher score, then shorter relative path, then the
    // lower-cased relative paths in ascending order.
    static bool compareCandidates(const TargetCandidate &a, const TargetCandidate &b);

    // "html", "htm", "css", ... "astro", in their order.
    static const QStringList &webProjectFileExtensions();
    // "preview", "dev", "start": tried in this order.
    static const QStringList &previewScriptNames();
    // Folders whose contents the file search never enters (lower case).
    static const QStringList &skippedSearchFolderNames();
};

} // namespace corvane
