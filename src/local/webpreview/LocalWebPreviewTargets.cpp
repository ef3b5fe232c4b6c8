/*
 * Decides whether a change can be previewed and which folder of a checkout to serve. The
 * availability checks judge changed paths alone, while detectTarget searches the disk: packages
 * with a usable script come first, and folders with an index.html count when there is no such
 * package. Candidates get a score and the best one wins, with ties settled by path so that the
 * choice is repeatable. Folder paths are compared as plain strings, which works because they pass
 * through standardized first, and changed paths are compared in lower case.
 */
#include "local/webpreview/LocalWebPreviewTargets.h"

#include "platform/Text.h"
#include "records/ReviewDTO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

// Makes a path absolute and drops "." and ".." parts, doubled separators and a trailing slash,
// without following links. Prefix tests on paths rely on this form.
QString standardized(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The lock files of one folder, in the order they decide.
struct LockFile {
    QStringView fileName;
    QStringView packageManager;
};

// Within one folder the first match wins, so pnpm-lock.yaml beats yarn.lock. npm needs no entry,
// because detectPackageManager falls back to it.
constexpr LockFile lockFiles[] = {
    {u"pnpm-lock.yaml", u"pnpm"},
    {u"yarn.lock", u"yarn"},
    {u"bun.lockb", u"bun"},
    {u"bun.lock", u"bun"},
};

// The steps of 100 equal the bonus for the root package, so a root "dev" (300 + 100) ties with a
// nested "preview" (400). compareCandidates then prefers the shorter path, which is the root.
int scriptPoints(const QString &scriptName)
{
    if (scriptName == u"preview"_s)
        return 400;
    if (scriptName == u"dev"_s)
        return 300;
    if (scriptName == u"start"_s)
        return 200;
    return 0;
}

// Whether a changed path lies in the package folder at `relativePath`; the
// root package holds every changed path.
bool liesIn(const QString &normalizedPath, const QString &relativePath)
{
    if (relativePath.isEmpty())
        return true;
    // The added slash keeps "apps/website/a.ts" out of "apps/web". The changed path is already in
    // lower case, so the folder has to be lowered too.
    const QString folder = relativePath.toLower();
    return normalizedPath == folder || normalizedPath.startsWith(folder + u'/');
}

// Walks the tree depth first and adds full paths to found. The name is compared with its letter
// case, and a match is not searched any further.
void collectFiles(const QString &folder, const QString &name, QStringList &found)
{
    const QDir directory(folder);
    // QDir leaves out "." and ".."; hidden entries are dropped by name below
    // so that the rule does not depend on QDir's idea of hidden.
    const QFileInfoList entries =
        directory.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString entryName = entry.fileName();
        // Drops dotted files and folders alike, so a package.json below a folder such as ".github"
        // is not found.
        if (entryName.startsWith(u'.'))
            continue;
        if (entryName == name) {
            found.append(standardized(entry.filePath()));
            continue;
        }
        // A linked folder may lead out of the checkout, or round in a loop.
        if (!entry.isDir() || entry.isSymLink())
            continue;
        // Dependency and build folders hold copies of packages and pages that are not the project
        // itself. The name is lowered first, so "Build" is skipped as well.
        if (LocalWebPreviewTargets::skippedSearchFolderNames().contains(entryName.toLower()))
            continue;
        collectFiles(entry.filePath(), name, found);
    }
}

// Stable, so candidates that compareCandidates calls equal keep the order in which findFiles gave
// them.
void sortCandidates(QList<LocalWebPreviewTargets::TargetCandidate> &candidates)
{
    std::stable_sort(candidates.begin(), candidates.end(), &LocalWebPreviewTargets::compareCandidates);
}

} // namespace

const QStringList &LocalWebPreviewTargets::webProjectFileExtensions()
{
    static const QStringList extensions{
        u"html"_s, u"htm"_s, u"css"_s, u"scss"_s, u"sass"_s, u"less"_s,   u"js"_s,     u"jsx"_s,
        u"ts"_s,   u"tsx"_s, u"mjs"_s, u"cjs"_s,  u"vue"_s,  u"svelte"_s, u"astro"_s,
    };
    return extensions;
}

// The order is the order of preference: detectTarget takes the first of these names that a package
// defines.
const QStringList &LocalWebPreviewTargets::previewScriptNames()
{
    static const QStringList names{u"preview"_s, u"dev"_s, u"start"_s};
    return names;
}

const QStringList &LocalWebPreviewTargets::skippedSearchFolderNames()
{
    static const QStringList names{
        u".git"_s, u"node_modules"_s, u"dist"_s, u"build"_s, u".next"_s, u".turbo"_s, u".cache"_s, u"coverage"_s,
    };
    return names;
}

// Brings a changed path to the form used for comparisons: outer slashes removed and lower case, so
// "/Web/App.TSX" becomes "web/app.tsx". A path made of slashes alone becomes empty, and callers
// treat it as no path.
QString LocalWebPreviewTargets::normalizedChangedPath(const QString &path)
{
    qsizetype start = 0;
    qsizetype end = path.size();
    while (start < end && path.at(start) == u'/')
        ++start;
    while (end > start && path.at(end - 1) == u'/')
        --end;
    const QStringView trimmed = QStringView(path).sliced(start, end - start);

    QString joined;
    joined.reserve(trimmed.size());
    for (qsizetype index = 0; index < trimmed.size(); ++index) {
        // Two backslashes in a row become one slash, and the extra step passes over the second.
        // The bounds test comes first so that the look ahead stays inside the text.
        if (trimmed.at(index) == u'\\' && index + 1 < trimmed.size() && trimmed.at(index + 1) == u'\\') {
            joined.append(u'/');
            ++index;
        } else {
            joined.append(trimmed.at(index));
        }
    }
    return joined.toLower();
}

bool LocalWebPreviewTargets::isWebProjectPath(const QString &path)
{
    const QString normalized = normalizedChangedPath(path);
    if (normalized.isEmpty())
        return false;
    // package.json is matched by name because "json" is not among the extensions. The slash in the
    // second test keeps "my-package.json" from counting.
    for (const QString &name : {u"package.json"_s, u"index.html"_s}) {
        if (normalized == name || normalized.endsWith(u'/' + name))
            return true;
    }
    const QStringList &extensions = webProjectFileExtensions();
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](const QString &extension) { return normalized.endsWith(u'.' + extension); });
}

// The order of the tests decides which sentence the user sees: a closed pull request is reported
// as such even if it has no files either. A missing file list is treated like an empty one.
LocalWebPreviewAvailability LocalWebPreviewTargets::pullRequestPreviewAvailability(const ReviewDTO &review)
{
    if (review.pullRequest.state.toLower() != u"open"_s)
        return LocalWebPreviewAvailability::unavailable(onlyOpenPullRequestsSentence.toString());
    if (!review.files || review.files->isEmpty())
        return LocalWebPreviewAvailability::unavailable(pullRequestWithoutFilesSentence.toString());
    const bool hasWebPath = std::any_of(review.files->begin(), review.files->end(),
                                        [](const ReviewFileDTO &file) { return isWebProjectPath(file.path); });
    if (hasWebPath)
        return LocalWebPreviewAvailability::ready();
    return LocalWebPreviewAvailability::unavailable(pullRequestWithoutWebChangesSentence.toString());
}

// An empty file list is acceptable when there is a patch, and a patch is enough to be ready even
// if none of the listed paths is a web file.
LocalWebPreviewAvailability LocalWebPreviewTargets::taskPreviewAvailability(const QStringList &changedPaths,
                                                                            const QString &pullRequestState,
                                                                            bool hasPatch)
{
    if (pullRequestState.toLower() != u"open"_s)
        return LocalWebPreviewAvailability::unavailable(onlyOpenPullRequestsSentence.toString());
    if (changedPaths.isEmpty() && !hasPatch)
        return LocalWebPreviewAvailability::unavailable(taskWithoutFilesSentence.toString());
    if (std::any_of(changedPaths.begin(), changedPaths.end(), &isWebProjectPath))
        return LocalWebPreviewAvailability::ready();
    // A task's patch may add web files its file list does not name.
    if (hasPatch)
        return LocalWebPreviewAvailability::ready();
    return LocalWebPreviewAvailability::unavailable(taskWithoutWebChangesSentence.toString());
}

// Returns the target to serve, or nothing when the checkout has neither a package with a usable
// script nor an index.html. An empty changedPaths merely withholds the bonus for changed folders.
std::optional<LocalWebPreviewTarget> LocalWebPreviewTargets::detectTarget(const QString &checkout,
                                                                          const QStringList &changedPaths)
{
    static const QRegularExpression scriptNamePattern(u"^[A-Za-z0-9:_-]+$"_s);
    const QString checkoutRoot = standardized(checkout);

    QStringList changed;
    for (const QString &path : changedPaths) {
        QString normalized = normalizedChangedPath(path);
        if (!normalized.isEmpty())
            changed.append(std::move(normalized));
    }

    QList<TargetCandidate> candidates;
    for (const QString &packageJSON : findFiles(u"package.json"_s, checkoutRoot)) {
        const std::optional<QMap<QString, QString>> scripts = packageScripts(packageJSON);
        // A package.json that cannot be read or parsed, or has no scripts object, is passed over,
        // so one broken file does not stop the search.
        if (!scripts)
            continue;
        std::optional<QString> scriptName;
        for (const QString &name : previewScriptNames()) {
            const auto script = scripts->constFind(name);
            if (script != scripts->constEnd() && scriptNamePattern.match(name).hasMatch()
                && !text::trimmed(*script).isEmpty()) {
                scriptName = name;
                break;
            }
        }
        if (!scriptName)
            continue;

        const QString packageFolder = standardized(QFileInfo(packageJSON).path());
        const QString relative = relativePath(packageFolder, checkoutRoot);
        // Say a file in packages/app changed. The root package holds it too, so a root "start"
        // scores 200 + 1000 + 100 = 1300. A "preview" in packages/app scores 400 + 1000 = 1400 and
        // wins, while a "dev" there ties at 1300 and loses to the shorter root path.
        int score = scriptPoints(*scriptName);
        if (std::any_of(changed.begin(), changed.end(),
                        [&](const QString &path) { return liesIn(path, relative); }))
            score += 1000;
        if (relative.isEmpty())
            score += 100;
        candidates.append(TargetCandidate{
            .score = score,
            .relativePath = relative,
            .target = LocalWebPreviewTarget{.root = packageFolder,
                                            .scriptName = scriptName,
                                            .packageManager = detectPackageManager(packageFolder, checkoutRoot),
                                            .isStatic = false},
        });
    }
    // One runnable package is enough to leave index.html files out, because such a page is often
    // the source of that package and needs its server.
    if (!candidates.isEmpty()) {
        sortCandidates(candidates);
        return candidates.first().target;
    }

    for (const QString &indexFile : findFiles(u"index.html"_s, checkoutRoot)) {
        const QString folder = standardized(QFileInfo(indexFile).path());
        const QString relative = relativePath(folder, checkoutRoot);
        // Lowered like the changed paths, since contains compares exactly.
        const QString indexPath =
            normalizedChangedPath(relative.isEmpty() ? u"index.html"_s : relative + u"/index.html"_s);
        const int depth = int(relative.split(u'/', Qt::SkipEmptyParts).size());
        // Deeper folders lose a point per level: an unchanged docs/site/index.html scores -2 and a
        // changed one 998. An unchanged page in the root scores 100, so it beats unchanged nested
        // pages but gives way to a changed one.
        int score = -depth;
        if (changed.contains(indexPath))
            score += 1000;
        if (relative.isEmpty())
            score += 100;
        candidates.append(TargetCandidate{
            .score = score,
            .relativePath = relative,
            .target = LocalWebPreviewTarget{.root = folder, .isStatic = true},
        });
    }
    if (candidates.isEmpty())
        return std::nullopt;
    sortCandidates(candidates);
    return candidates.first().target;
}

// Gives an empty string for the root itself, which callers use as their test for the root package.
// Letter case is kept.
QString LocalWebPreviewTargets::relativePath(const QString &folder, const QString &root)
{
    const QString folderPath = standardized(folder);
    const QString rootPath = standardized(root);
    if (folderPath == rootPath)
        return QString();
    // With the slash in the prefix, "/work/app2" is not taken for a folder inside "/work/app".
    const QString rootPrefix = rootPath + u'/';
    if (folderPath.startsWith(rootPrefix))
        return folderPath.sliced(rootPrefix.size());
    // A folder outside the root is shown by its last name alone, so the full local path does not
    // appear in the result.
    return QFileInfo(folderPath).fileName();
}

// Climbs from the package folder until a folder holds a known lock file. For /c/apps/web in
// checkout /c it looks in /c/apps/web, /c/apps and /c, then answers npm. The nearest folder
// decides, so a yarn.lock beside the package beats a pnpm-lock.yaml in the root.
QString LocalWebPreviewTargets::detectPackageManager(const QString &packageFolder,
                                                     const std::optional<QString> &checkoutRoot)
{
    const std::optional<QString> root =
        checkoutRoot ? std::optional<QString>(standardized(*checkoutRoot)) : std::nullopt;
    QString current = standardized(packageFolder);
    while (true) {
        for (const LockFile &lockFile : lockFiles) {
            if (QFileInfo::exists(current + u'/' + lockFile.fileName.toString()))
                return lockFile.packageManager.toString();
        }
        // The stop tests come after the lock files are looked up, so the checkout root is searched
        // as well. Without a checkout root the climb ends where a folder is its own parent, at the
        // top of the file system.
        const QString parent = QFileInfo(current).path();
        const bool atCheckoutRoot = root && current == *root;
        const bool atFileSystemRoot = parent == current;
        const bool outsideCheckout = root && !current.startsWith(*root + u'/');
        if (atCheckoutRoot || atFileSystemRoot || outsideCheckout)
            return u"npm"_s;
        current = parent;
    }
}

QStringList LocalWebPreviewTargets::findFiles(const QString &name, const QString &root)
{
    QStringList found;
    collectFiles(standardized(root), name, found);
    // Sorting without regard to case gives a repeatable order; paths that differ in case alone
    // keep the order of the walk.
    std::stable_sort(found.begin(), found.end(),
                     [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); });
    return found;
}

// An empty optional means that there is no usable scripts object; an empty map means that the
// object holds no usable command. detectTarget passes over both.
std::optional<QMap<QString, QString>> LocalWebPreviewTargets::packageScripts(const QString &packageJSONPath)
{
    QFile file(packageJSONPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue scripts = document.object().value(u"scripts"_s);
    if (!scripts.isObject())
        return std::nullopt;

    QMap<QString, QString> kept;
    const QJsonObject entries = scripts.toObject();
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
        if (!entry.value().isString())
            continue;
        const QString command = entry.value().toString();
        // Blank commands are dropped here, and kept ones are stored untrimmed.
        if (!text::trimmed(command).isEmpty())
            kept.insert(entry.key(), command);
    }
    return kept;
}

// Orders the best candidate first: higher score, then shorter relative path, then alphabetical
// order without regard to case. Equal candidates give false both ways, as std::stable_sort
// requires.
bool LocalWebPreviewTargets::compareCandidates(const TargetCandidate &a, const TargetCandidate &b)
{
    if (a.score != b.score)
        return a.score > b.score;
    if (a.relativePath.size() != b.relativePath.size())
        return a.relativePath.size() < b.relativePath.size();
    return a.relativePath.toLower() < b.relativePath.toLower();
}

} // namespace corvane
