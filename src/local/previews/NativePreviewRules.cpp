// The pure rules of native previews: which changes and folders can be
// previewed and for which platform, which Xcode project and scheme a build
// uses, and which simulator a preview runs on. None of them keeps state or
// fails; an unreadable folder or output counts as nothing found.

#include "NativePreviewService.h"

#include "records/ReviewDTO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>
#include <QStringDecoder>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <array>
#include <utility>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

namespace {

// ---- Eligibility sentences ----

const QString previewNeedsOpenPullRequest = u"Only open pull requests can be previewed locally."_s;
const QString validationNeedsOpenPullRequest = u"Only open pull requests can be validated locally."_s;
const QString pullRequestWithoutFiles = u"The pull request did not return changed-file metadata."_s;
const QString pullRequestWithoutMacChanges = u"This pull request does not include macOS app changes."_s;
const QString pullRequestWithoutAppleChanges = u"This pull request does not include Apple project changes."_s;
const QString taskWithoutFiles = u"The task did not return changed-file metadata."_s;
const QString taskWithoutMacChanges = u"This task does not include macOS app changes."_s;
const QString folderWithoutProject =
    u"The selected repository does not contain a supported Xcode project or workspace."_s;

// Compared with the end of a lower-cased path, so an entry has to be lower-case and keep its dot:
// with ".m" a file called "alarm" does not count.
const std::array<QString, 10> appleSourceExtensions{
    u".swift"_s, u".m"_s,     u".mm"_s,           u".h"_s,        u".storyboard"_s,
    u".xib"_s,   u".metal"_s, u".entitlements"_s, u".xcassets"_s, u".lproj"_s,
};

// Strips slashes at the two ends and leaves inner ones alone, so "/ios/App/" becomes "ios/App".
QString trimmedOfSlashes(const QString &path)
{
    qsizetype first = 0;
    qsizetype last = path.size();
    while (first < last && path.at(first) == u'/')
        ++first;
    // Stopping at first rather than at 0 keeps the length from going negative: "///" ends with
    // first and last both at 3 and yields an empty string.
    while (last > first && path.at(last - 1) == u'/')
        --last;
    return path.mid(first, last - first);
}

// Slashes trimmed at both ends, each pair of backslashes made a slash (a
// single one stays), lower-cased.
QString normalizedChangedPath(const QString &path)
{
    QString normalized = trimmedOfSlashes(path);
    normalized.replace(u"\\\\"_s, u"/"_s);
    return normalized.toLower();
}

// Paths that come out empty are dropped, so the result can be shorter than the input.
// narrowTargetCandidates reads an empty result as having no changed paths at all.
QStringList normalizedChangedPaths(const QStringList &paths)
{
    QStringList normalized;
    normalized.reserve(paths.size());
    for (const QString &path : paths) {
        QString one = normalizedChangedPath(path);
        if (!one.isEmpty())
            normalized.append(std::move(one));
    }
    return normalized;
}

// Takes what follows the last dot of the file name, without the dot: "My.App.XcodeProj" gives
// "xcodeproj". Comparisons against it therefore use dotless lower-case names.
QString lowerExtension(const QString &path)
{
    return QFileInfo(path).suffix().toLower();
}

// The file name without its last extension ("My.App.xcodeproj": "My.App").
QString baseName(const QString &path)
{
    return QFileInfo(path).completeBaseName();
}

// UTF-8 text of a file; none when unreadable or not UTF-8.
std::optional<QString> readUTF8(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    // decode() converts lazily, so the text has to be stored in a QString before hasError() is
    // asked; before that no byte has been looked at.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// ---- The project search ----

bool isAsciiLowerEqual(const char *name, std::size_t length, const char *lowerASCII)
{
    // Only the name is folded to lower case, so the other string must already be lower-case ASCII
    // and end in a null character. The name needs no terminator, because its length bounds the
    // loop.
    std::size_t index = 0;
    for (; index < length && lowerASCII[index] != '\0'; ++index) {
        char character = name[index];
        if (character >= 'A' && character <= 'Z')
            character = char(character - 'A' + 'a');
        if (character != lowerASCII[index])
            return false;
    }
    // Both strings must end together. Against "build", "buildx" stops at index 5 with length 6,
    // and "buil" stops at 4 with a 'd' left over; both are unequal.
    return index == length && lowerASCII[index] == '\0';
}

// The suffix length is passed by hand and must match the literal without its null character, such
// as 10 for ".xcodeproj". A wrong number would compare the wrong tail of the name.
bool hasAsciiLowerSuffix(const char *name, std::size_t length, const char *lowerSuffix, std::size_t suffixLength)
{
    if (length < suffixLength)
        return false;
    return isAsciiLowerEqual(name + length - suffixLength, suffixLength, lowerSuffix);
}

// Bytes from 0x80 up belong to non-ASCII characters, which the ASCII folding above cannot
// lower-case. The cast is needed because char may be signed, and such bytes would then compare as
// negative.
bool hasNonAscii(const char *name, std::size_t length)
{
    for (std::size_t index = 0; index < length; ++index) {
        if (static_cast<unsigned char>(name[index]) >= 0x80)
            return true;
    }
    return false;
}

// Decides what walk does with an entry: project and workspace are reported if their marker file
// exists and are not entered, folder is entered, and the other two are passed over.
enum class EntryKind { skippedFolder, project, workspace, folder, other };

// Uses stat, so links are followed, and any failure, a denied folder included, counts as the entry
// not being there.
bool existsAt(const QByteArray &path)
{
    struct stat status {};
    return ::stat(path.constData(), &status) == 0;
}

// Walks with readdir rather than QDirIterator: the search runs before every
// capability answer, and checkouts with a large node_modules are common.
class ProjectSearch final {
public:
    // The path is one buffer shared by the whole recursion: each level appends an entry's name and
    // cuts it off again, and the caller gets the path back as it was. It must come in without a
    // trailing slash. A folder that cannot be opened is passed over without ending the search.
    void walk(QByteArray &path)
    {
        // An empty buffer stands for the file system root, so appending a slash and a name gives
        // "/Users" and not "//Users".
        DIR *directory = ::opendir(path.isEmpty() ? "/" : path.constData());
        if (!directory)
            return;
        const qsizetype parentLength = path.size();
        while (const dirent *entry = ::readdir(directory)) {
            const char *name = entry->d_name;
            // Hidden entries, "." and ".." among them, are never walked.
            if (name[0] == '.')
                continue;
            const std::size_t length = std::strlen(name);
            // Removes the previous entry's name before the next is appended. With the parent "/w"
            // the buffer goes from "/w/App" back to "/w" and on to "/w/Lib".
            path.truncate(parentLength);
            path.append('/').append(name, qsizetype(length));
            const bool isFolder = isDirectory(*entry, path);
            switch (kindOf(name, length, isFolder)) {
            case EntryKind::skippedFolder:
            case EntryKind::other:
                break;
            case EntryKind::project:
                // The name alone is not enough: the bundle counts when its project file exists. It
                // is not walked either, so the workspace Xcode keeps inside a project bundle is
                // not reported as one of its own.
                if (existsAt(path + "/project.pbxproj"))
                    m_found.append(path);
                break;
            case EntryKind::workspace:
                if (existsAt(path + "/contents.xcworkspacedata"))
                    m_found.append(path);
                break;
            case EntryKind::folder:
                // The current directory stays open during the recursion, so one descriptor is held
                // for each level of depth.
                walk(path);
                break;
            }
        }
        path.truncate(parentLength);
        ::closedir(directory);
    }

    // readdir returns entries in no fixed order, so the result is sorted to make it repeatable.
    // Each lower-cased key is computed once and kept beside its path, instead of being rebuilt in
    // every comparison.
    QStringList sortedResult() const
    {
        QList<std::pair<QString, QString>> keyed;
        keyed.reserve(m_found.size());
        for (const QByteArray &path : m_found) {
            QString decoded = QFile::decodeName(path);
            QString key = decoded.toLower();
            keyed.append({std::move(key), std::move(decoded)});
        }
        // Ignores case, so "/w/app" comes before "/w/Beta". Paths that differ only in case have
        // equal keys and keep the order in which they were found.
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        QStringList result;
        result.reserve(keyed.size());
        for (auto &[key, path] : keyed)
            result.append(std::move(path));
        return result;
    }

private:
    // A symbolic link is never descended into (it may lead back up), but a
    // linked bundle still counts when its contents exist.
    static bool isDirectory(const dirent &entry, const QByteArray &path)
    {
        // The type that readdir already supplies saves a system call for each entry, which counts
        // in large trees.
        if (entry.d_type == DT_DIR)
            return true;
        // Regular files and symbolic links end here. Some file systems do not fill in the type,
        // and those entries go on to the slower check.
        if (entry.d_type != DT_UNKNOWN)
            return false;
        struct stat status {};
        // lstat looks at the link itself where stat would follow it, so a link to a folder is not
        // taken for a folder here either.
        return ::lstat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode);
    }

    // The order matters: skipped names are tested first, then the bundle suffixes, and what is
    // left is told apart by being a folder or not. A bundle suffix counts even on a non-folder,
    // since walk then checks the marker file. kindOfUnicode has to keep the same order.
    static EntryKind kindOf(const char *name, std::size_t length, bool isFolder)
    {
        // Plain ASCII names, the common case, are judged on the raw bytes without building a
        // QString; the others need Qt's Unicode lower-casing.
        if (hasNonAscii(name, length))
            return kindOfUnicode(QFile::decodeName(QByteArray(name, qsizetype(length))), isFolder);
        // ".git" and ".build" are hidden, so never reach this.
        if (isFolder) {
            // These are the visible names of skippedProjectSearchDirectoryNames, repeated as plain
            // bytes. ASCII names are compared with this list alone, so a change to one list has to
            // be made in the other too.
            for (const char *skipped : {"build", "deriveddata", "node_modules", "pods", "carthage", "dist"}) {
                if (isAsciiLowerEqual(name, length, skipped))
                    return EntryKind::skippedFolder;
            }
        }
        if (hasAsciiLowerSuffix(name, length, ".xcodeproj", 10))
            return EntryKind::project;
        if (hasAsciiLowerSuffix(name, length, ".xcworkspace", 12))
            return EntryKind::workspace;
        return isFolder ? EntryKind::folder : EntryKind::other;
    }

    static EntryKind kindOfUnicode(const QString &name, bool isFolder)
    {
        const QString lower = name.toLower();
        if (isFolder && NativePreviewService::skippedProjectSearchDirectoryNames().contains(lower))
            return EntryKind::skippedFolder;
        // The extension comes without its dot, unlike the suffixes that kindOf compares.
        const QString extension = lowerExtension(name);
        if (extension == u"xcodeproj"_s)
            return EntryKind::project;
        if (extension == u"xcworkspace"_s)
            return EntryKind::workspace;
        return isFolder ? EntryKind::folder : EntryKind::other;
    }

    // Encoded paths in the order they were found; sortedResult decodes copies and leaves this list
    // as it is.
    QList<QByteArray> m_found;
};

// ---- Platform ----

std::optional<NativePreviewPlatform> commonProjectPlatform(const QStringList &projects)
{
    // A set, so that projects which agree collapse into one entry. Two iOS projects leave one hint
    // and settle the platform; an iOS and a macOS project leave two and settle nothing.
    QSet<NativePreviewPlatform> hints;
    for (const QString &project : projects)
        hints.insert(NativePreviewService::projectPlatformHint(project));
    // Also covers an empty project list, which leaves no hints and would make the dereference
    // below invalid.
    if (hints.size() != 1)
        return std::nullopt;
    return *hints.constBegin();
}

// The platform from the changed paths and the repository's name, once the
// projects of a local folder have not settled it.
NativePreviewPlatform platformFromNames(const QStringList &changedPaths,
                                        const std::optional<QString> &repositoryFullName)
{
    // A single matching path decides for iOS. "ios" must be a whole folder name, as in
    // "Sources/iOS/App.swift", whereas "iphone" may stand anywhere in the path.
    for (const QString &path : changedPaths) {
        const QString normalized = normalizedChangedPath(path);
        if (normalized.contains(u"/ios/"_s) || normalized.startsWith(u"ios/"_s) || normalized.contains(u"iphone"_s))
            return NativePreviewPlatform::iOSSimulator;
    }
    // A missing repository name is searched as an empty one, matches nothing and so falls through
    // to macOS.
    const QString name = repositoryFullName.value_or(QString()).toLower();
    if (name.contains(u"ios"_s) || name.contains(u"iphone"_s))
        return NativePreviewPlatform::iOSSimulator;
    return NativePreviewPlatform::macOS;
}

// What the projects say comes before what the names say. The names are consulted when there is no
// local folder, when it holds no projects and when its projects disagree.
NativePreviewPlatform platformOf(const QStringList &changedPaths, const std::optional<QStringList> &projects,
                                 const std::optional<QString> &repositoryFullName)
{
    if (projects) {
        if (const std::optional<NativePreviewPlatform> platform = commonProjectPlatform(*projects))
            return *platform;
    }
    return platformFromNames(changedPaths, repositoryFullName);
}

// The platform is a mere filler here: an unavailable answer carries macOS whatever the projects or
// paths would have suggested.
NativePreviewCapability unavailableCapability(const QString &reason)
{
    return {.availability = NativePreviewAvailability::unavailable(reason), .platform = NativePreviewPlatform::macOS};
}

// A review without a file list gives an empty list, so callers that must tell the two apart have
// to look at review.files themselves.
QStringList pathsOf(const ReviewDTO &review)
{
    QStringList paths;
    if (review.files) {
        paths.reserve(review.files->size());
        for (const ReviewFileDTO &file : *review.files)
            paths.append(file.path);
    }
    return paths;
}

bool anyApplePath(const QStringList &paths)
{
    return std::any_of(paths.begin(), paths.end(), NativePreviewService::isApplePlatformSourcePath);
}

// Holds references and no copies, so the strings must outlive the call; both callers pass
// constants of this file.
struct PullRequestSentences {
    const QString &notOpen;
    const QString &noAppleChanges;
};

// The pull-request checks shared by the preview and the validation; on
// success the projects of the folder (none without one).
std::variant<QString, std::optional<QStringList>> checkPullRequest(const ReviewDTO &review,
                                                                   const std::optional<QString> &localFolder,
                                                                   const PullRequestSentences &sentences)
{
    // The order fixes which reason the user sees when several apply: state, file list, Apple
    // paths, then folder. The folder search comes last, so the disk is not touched for a request
    // that is refused anyway.
    if (review.pullRequest.state.toLower() != u"open"_s)
        return sentences.notOpen;
    if (!review.files || review.files->isEmpty())
        return pullRequestWithoutFiles;
    if (!anyApplePath(pathsOf(review)))
        return sentences.noAppleChanges;
    // An empty optional means success without a folder. It differs from an empty project list,
    // which is refused below.
    if (!localFolder)
        return std::optional<QStringList>();
    QStringList projects = NativePreviewService::findXcodeProjects(*localFolder);
    if (projects.isEmpty())
        return folderWithoutProject;
    return std::optional<QStringList>(std::move(projects));
}

// ---- Build targets ----

struct CandidateNames {
    QString relativePath; // normalised
    QString folder;       // normalised; empty at the checkout root
    QString projectName;  // lower-cased, without extension
    bool isWorkspace = false;
};

// Splits the path before normalising its parts. "Apps/Demo/Demo.xcodeproj" gives the relative path
// "apps/demo/demo.xcodeproj", the folder "apps/demo" and the project name "demo"; a path without a
// slash gives an empty folder.
CandidateNames namesOf(const XcodeTargetCandidate &candidate)
{
    const qsizetype slash = candidate.relativePath.lastIndexOf(u'/');
    const QString parent = slash < 0 ? QString() : candidate.relativePath.first(slash);
    const QString lastComponent = slash < 0 ? candidate.relativePath : candidate.relativePath.sliced(slash + 1);
    return {
        .relativePath = normalizedChangedPath(candidate.relativePath),
        .folder = normalizedChangedPath(parent),
        .projectName = baseName(lastComponent).toLower(),
        .isWorkspace = candidate.isWorkspace,
    };
}

// Expects a path that has been through normalizedChangedPath, since the comparisons are
// case-sensitive and the names are lower-case. One matching rule is enough.
bool changedPathBelongsToCandidate(const QString &path, const CandidateNames &names)
{
    if (path == names.relativePath)
        return true;
    // The added slash limits the match to files inside the bundle; without it
    // "demo.xcodeproj-old/readme" would match as well.
    if (path.startsWith(names.relativePath + u'/'))
        return true;
    // Counts sources lying beside the bundle: "apps/demo/main.swift" belongs to
    // "apps/demo/demo.xcodeproj". A bundle at the root has no folder to compare, so this rule is
    // left out for it.
    if (!names.folder.isEmpty() && path.startsWith(names.folder + u'/'))
        return true;
    // A root-level workspace stands for every project bundle of the
    // repository.
    if (names.folder.isEmpty() && names.isWorkspace
        && (path.contains(u".xcodeproj/"_s) || path.endsWith(u".xcodeproj"_s)))
        return true;
    // The last resort is the project's name: for "demo" it accepts "sources/demo.swift" through
    // "/demo." and "demo/view.swift" through the leading folder. The slash in front and the dot
    // behind keep "/mydemo.swift" and "/demolition.swift" out.
    return path.contains(u'/' + names.projectName + u'.') || path.startsWith(names.projectName + u'/');
}

// Returns 0 when no path belongs, 100 or 1000 for a project, and 110 or 1010 for a workspace. The
// number of matching paths adds nothing. With "demo/demo.xcodeproj/project.pbxproj" changed, the
// project "demo/demo.xcodeproj" scores 100 and a workspace at the root 1010, so the workspace
// wins.
int matchScore(const XcodeTargetCandidate &candidate, const QStringList &normalizedPaths)
{
    const CandidateNames names = namesOf(candidate);
    bool anyBelongs = false;
    bool namesEntry = false;
    bool namesBundle = false;
    for (const QString &path : normalizedPaths) {
        if (!changedPathBelongsToCandidate(path, names))
            continue;
        anyBelongs = true;
        // True only when a changed path is the bundle itself; a file inside the bundle does not
        // set it.
        namesEntry = namesEntry || path == names.relativePath;
        // Reached only by paths that belong to this candidate, so a bundle changed elsewhere in
        // the repository does not raise its score.
        namesBundle = namesBundle || path.contains(u".xcodeproj"_s) || path.contains(u".xcworkspace"_s);
    }
    if (!anyBelongs)
        return 0;
    const int base = namesEntry ? 1000 : 100;
    if (!candidate.isWorkspace)
        return base;
    // The condition reads as (base == 1000 || namesBundle) ? 1010 : 110, because || binds tighter
    // than the conditional operator. The extra 10 puts a workspace just above a project of the
    // same rank.
    return base == 1000 || namesBundle ? 1010 : 110;
}

// The choice when the changed paths give no lead. A sole workspace is taken; with none, or with
// two or more, all candidates are returned for the caller to decide between.
QList<XcodeTargetCandidate> onlyWorkspaceOrAll(const QList<XcodeTargetCandidate> &candidates)
{
    const auto workspaces = std::count_if(candidates.begin(), candidates.end(),
                                          [](const XcodeTargetCandidate &candidate) { return candidate.isWorkspace; });
    if (workspaces != 1)
        return candidates;
    for (const XcodeTargetCandidate &candidate : candidates) {
        if (candidate.isWorkspace)
            return {candidate};
    }
    return candidates;
}

// ---- Simulators ----

const QString invalidDeploymentTarget = u"invalid deployment target"_s;
const QString notAnIPhone = u"not an iPhone"_s;
const QString unparsableRuntime = u"runtime version could not be parsed"_s;
const QString compatibleReason = u"compatible"_s;
// This text and the fallback below end up in selectedBy, which the diagnostics print after
// "branch=".
const QString bootedPreference = u"compatible booted simulator preference"_s;
const QString installedFallback = u"newest compatible installed simulator fallback"_s;

// Covers the dashed form of runtime identifiers, as in "iOS-17-2", as well as readable forms such
// as "iOS 17.2".
bool isRuntimeSeparator(QChar character)
{
    return character == u'-' || character == u'_' || character == u'.' || character == u' ';
}

// Goes by the device name alone, so iPads and other devices are turned down. Selection and
// diagnostics share this test and therefore list the same devices.
bool isIPhone(const SimulatorDevice &device)
{
    return device.name.toLower().contains(u"iphone"_s);
}

// One device of the listing; none when a required member is missing or a
// member has the wrong type, which makes the whole listing unreadable.
std::optional<std::pair<SimulatorDevice, bool>> listedDevice(const QJsonValue &value)
{
    // The bool of the result tells whether the device is available. An empty optional is a
    // stronger answer: availableSimulators skips an unavailable device but gives up the whole
    // listing on an empty optional.
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue udid = object.value(u"udid"_s);
    const QJsonValue name = object.value(u"name"_s);
    const QJsonValue state = object.value(u"state"_s);
    if (!udid.isString() || !name.isString() || !state.isString())
        return std::nullopt;
    // Absent and null are the same for the optional members.
    const QJsonValue isAvailable = object.value(u"isAvailable"_s);
    // The textual member is consulted when the boolean one is absent, but its type is checked in
    // both cases.
    const QJsonValue availability = object.value(u"availability"_s);
    const bool hasFlag = !isAvailable.isUndefined() && !isAvailable.isNull();
    const bool hasText = !availability.isUndefined() && !availability.isNull();
    if ((hasFlag && !isAvailable.isBool()) || (hasText && !availability.isString()))
        return std::nullopt;
    // A device with neither member counts as available. If both are present the boolean decides,
    // so true wins even over a text containing "unavailable".
    bool available = true;
    if (hasFlag)
        available = isAvailable.toBool();
    else if (hasText)
        available = !availability.toString().toLower().contains(u"unavailable"_s);
    // The runtime is not part of a device's own entry but the key it is listed under, so
    // availableSimulators fills in these two members afterwards.
    SimulatorDevice device{.udid = udid.toString(), .name = name.toString(), .state = state.toString(),
                           .runtimeIdentifier = {}, .runtimeVersion = {}};
    return std::pair{std::move(device), available};
}

QString orPlaceholder(const QString &text, const QString &placeholder)
{
    return text.isEmpty() ? placeholder : text;
}

} // namespace

// ---- Eligibility, project search and platform ----

bool NativePreviewService::isApplePlatformSourcePath(const QString &path)
{
    const QString lower = trimmedOfSlashes(path).toLower();
    if (lower.isEmpty())
        return false;
    // Covers both the bundle itself, which ends in the extension, and files inside it, where a
    // slash follows. Every file within a bundle counts, whatever its own extension is.
    if (lower.contains(u".xcodeproj/"_s) || lower.contains(u".xcworkspace/"_s) || lower.endsWith(u".xcodeproj"_s)
        || lower.endsWith(u".xcworkspace"_s) || lower.endsWith(u"project.pbxproj"_s))
        return true;
    return std::any_of(appleSourceExtensions.begin(), appleSourceExtensions.end(),
                       [&lower](const QString &extension) { return lower.endsWith(extension); });
}

// The names are lower-case and must be compared with lower-cased entries. The list is built on the
// first call, and the returned reference stays valid until the program ends.
const QStringList &NativePreviewService::skippedProjectSearchDirectoryNames()
{
    static const QStringList names{u".git"_s,  u".build"_s, u"build"_s,    u"deriveddata"_s,
                                   u"node_modules"_s, u"pods"_s,  u"carthage"_s, u"dist"_s};
    return names;
}

QStringList NativePreviewService::findXcodeProjects(const QString &folder)
{
    // Without this check an empty name would resolve to the current directory and search that.
    if (folder.isEmpty())
        return {};
    // A relative folder is resolved against the process's current directory, so the results are
    // absolute paths. Cleaning also removes a trailing slash, which walk must not be given.
    const QString root = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    QByteArray path = QFile::encodeName(root);
    // stat follows links, so the chosen folder may itself be a symbolic link; links to folders
    // further down are not entered.
    struct stat status {};
    if (::stat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return {};
    // The root "/" would otherwise start every path with "//".
    if (path == "/")
        path.clear();
    ProjectSearch search;
    search.walk(path);
    return search.sortedResult();
}

// Runs the complete search and drops the list, so a caller that also needs the projects does
// better to call findXcodeProjects once.
bool NativePreviewService::hasXcodeProject(const QString &folder)
{
    return !findXcodeProjects(folder).isEmpty();
}

// An unreadable project gives empty text and no error, which projectPlatformHint then turns into
// macOS. Whatever does not end in "xcodeproj" is treated as a workspace.
QString NativePreviewService::projectFileText(const QString &bundlePath)
{
    if (lowerExtension(bundlePath) == u"xcodeproj"_s)
        return readUTF8(bundlePath + u"/project.pbxproj"_s).value_or(QString());
    // A workspace: its sibling projects stand for its member list.
    const QDir parent = QFileInfo(bundlePath).dir();
    if (!parent.exists())
        return {};
    QStringList texts;
    // Looks in the workspace's own folder and not below it. Sorting by name keeps the joined text
    // the same from run to run.
    const QStringList entries = parent.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries) {
        if (lowerExtension(entry) != u"xcodeproj"_s)
            continue;
        // A sibling that cannot be read is left out, and the others still count.
        if (std::optional<QString> text = readUTF8(parent.filePath(entry) + u"/project.pbxproj"_s))
            texts.append(std::move(*text));
    }
    return texts.join(u'\n');
}

// The first platform mentioned in this order wins, not the most frequent one. An iPhone project
// with a watch target contains both "iphoneos" and "watchos" and is therefore reported as watchOS.
// Text naming none of them, empty text included, gives macOS.
NativePreviewPlatform NativePreviewService::projectPlatformHint(const QString &bundlePath)
{
    const QString text = projectFileText(bundlePath).toLower();
    if (text.contains(u"watchos"_s))
        return NativePreviewPlatform::watchOSSimulator;
    if (text.contains(u"appletvos"_s) || text.contains(u"tvos"_s))
        return NativePreviewPlatform::tvOSSimulator;
    if (text.contains(u"iphoneos"_s) || text.contains(u"iphonesimulator"_s) || text.contains(u"ios"_s))
        return NativePreviewPlatform::iOSSimulator;
    return NativePreviewPlatform::macOS;
}

NativePreviewPlatform NativePreviewService::inferredPreviewPlatform(const QStringList &changedPaths,
                                                                    const std::optional<QString> &localFolder,
                                                                    const std::optional<QString> &repositoryFullName)
{
    // Left empty without a folder. A folder holding no projects gives an empty list instead, and
    // in platformOf both lead on to the names.
    std::optional<QStringList> projects;
    if (localFolder)
        projects = findXcodeProjects(*localFolder);
    return platformOf(changedPaths, projects, repositoryFullName);
}

NativePreviewCapability NativePreviewService::pullRequestPreviewEligibility(const ReviewDTO &review,
                                                                            const std::optional<QString> &localFolder)
{
    const auto checked = checkPullRequest(review, localFolder,
                                          {.notOpen = previewNeedsOpenPullRequest,
                                           .noAppleChanges = pullRequestWithoutMacChanges});
    // get_if returns null when the checks passed, so the std::get below is reached only with the
    // project list in place. That list is reused for the platform, which spares a second walk of
    // the folder.
    if (const QString *reason = std::get_if<QString>(&checked))
        return unavailableCapability(*reason);
    return {.availability = NativePreviewAvailability::ready(),
            .platform = platformOf(pathsOf(review), std::get<std::optional<QStringList>>(checked),
                                   review.repository.fullName)};
}

NativePreviewCapability NativePreviewService::taskPreviewEligibility(const QStringList &changedPaths,
                                                                     const std::optional<QString> &localFolder,
                                                                     const std::optional<QString> &repositoryFullName)
{
    // Tasks have no open or closed state to test; otherwise the order is that of checkPullRequest,
    // with the folder search last.
    if (changedPaths.isEmpty())
        return unavailableCapability(taskWithoutFiles);
    if (!anyApplePath(changedPaths))
        return unavailableCapability(taskWithoutMacChanges);
    std::optional<QStringList> projects;
    if (localFolder) {
        projects = findXcodeProjects(*localFolder);
        // A folder without projects is refused, while a missing folder is accepted and leaves the
        // platform to the names.
        if (projects->isEmpty())
            return unavailableCapability(folderWithoutProject);
    }
    return {.availability = NativePreviewAvailability::ready(),
            .platform = platformOf(changedPaths, projects, repositoryFullName)};
}

NativePreviewAvailability NativePreviewService::pullRequestValidationAvailability(
    const ReviewDTO &review, const std::optional<QString> &localFolder)
{
    // The same checks as for a preview with other wording, so a change in checkPullRequest affects
    // both.
    const auto checked = checkPullRequest(review, localFolder,
                                          {.notOpen = validationNeedsOpenPullRequest,
                                           .noAppleChanges = pullRequestWithoutAppleChanges});
    if (const QString *reason = std::get_if<QString>(&checked))
        return NativePreviewAvailability::unavailable(*reason);
    return NativePreviewAvailability::ready();
}

NativePreviewCapability NativePreviewService::pullRequestPreviewCapability(
    const ReviewDTO &review, const std::optional<QString> &localFolder) const
{
    // Asked before everything else, so without Xcode that reason hides all others and no folder is
    // searched. The task and validation variants below do the same.
    if (!isXcodeAvailable())
        return unavailableCapability(nativePreview::xcodeMissing);
    return pullRequestPreviewEligibility(review, localFolder);
}

NativePreviewCapability NativePreviewService::taskPreviewCapability(
    const QStringList &changedPaths, const std::optional<QString> &localFolder,
    const std::optional<QString> &repositoryFullName) const
{
    if (!isXcodeAvailable())
        return unavailableCapability(nativePreview::xcodeMissing);
    return taskPreviewEligibility(changedPaths, localFolder, repositoryFullName);
}

NativePreviewAvailability NativePreviewService::pullRequestValidationCapability(
    const ReviewDTO &review, const std::optional<QString> &localFolder) const
{
    if (!isXcodeAvailable())
        return NativePreviewAvailability::unavailable(nativePreview::xcodeMissing);
    return pullRequestValidationAvailability(review, localFolder);
}

// ---- Build target rules ----

QStringList NativePreviewService::schemesFromListJSON(const QString &listOutput)
{
    // Reads the JSON that xcodebuild prints for -list, in which the schemes sit under "project" or
    // "workspace". Unreadable output gives an empty list, the same as a listing without schemes.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(listOutput.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    const QJsonObject top = document.object();
    // Stays empty when neither member is an object; the lookup of "schemes" then yields no array
    // and the method returns nothing.
    QJsonObject listed;
    if (top.value(u"project"_s).isObject())
        listed = top.value(u"project"_s).toObject();
    else if (top.value(u"workspace"_s).isObject())
        listed = top.value(u"workspace"_s).toObject();
    const QJsonValue schemes = listed.value(u"schemes"_s);
    if (!schemes.isArray())
        return {};
    QStringList names;
    for (const QJsonValue &scheme : schemes.toArray()) {
        // One entry that is not a string discards the names collected so far, so the caller never
        // gets a partial list.
        if (!scheme.isString())
            return {};
        names.append(scheme.toString());
    }
    return names;
}

// With the root "/w/app", "/w/app/ios/Demo.xcodeproj" becomes "ios/Demo.xcodeproj". The slash
// added to the root keeps "/w/app2/Demo.xcodeproj" from matching; a bundle outside the root is
// reduced to its file name.
QString NativePreviewService::relativeProjectPath(const QString &bundlePath, const QString &checkoutRoot)
{
    const QString bundle = QDir::cleanPath(bundlePath);
    const QString root = QDir::cleanPath(checkoutRoot);
    if (bundle.startsWith(root + u'/'))
        return bundle.sliced(root.size() + 1);
    return QFileInfo(bundle).fileName();
}

int NativePreviewService::candidateMatchScore(const XcodeTargetCandidate &candidate, const QStringList &changedPaths)
{
    return matchScore(candidate, normalizedChangedPaths(changedPaths));
}

// Keeps the candidates with the best score, in the order given. Scores of 100, 1010 and 0 leave
// the second alone; scores of 100, 100 and 0 leave the first two, and the choice stays open.
QList<XcodeTargetCandidate> NativePreviewService::narrowTargetCandidates(const QList<XcodeTargetCandidate> &candidates,
                                                                         const QStringList &changedPaths)
{
    // Normalised once here for all candidates, since matchScore expects finished paths.
    const QStringList paths = normalizedChangedPaths(changedPaths);
    if (paths.isEmpty())
        return onlyWorkspaceOrAll(candidates);
    QList<int> scores;
    scores.reserve(candidates.size());
    for (const XcodeTargetCandidate &candidate : candidates)
        scores.append(matchScore(candidate, paths));
    // max_element returns the end iterator for an empty list, which must not be dereferenced, so
    // no candidates count as a best score of 0.
    const int best = scores.isEmpty() ? 0 : *std::max_element(scores.begin(), scores.end());
    if (best <= 0)
        return onlyWorkspaceOrAll(candidates);
    QList<XcodeTargetCandidate> top;
    QList<XcodeTargetCandidate> topWorkspaces;
    for (qsizetype index = 0; index < candidates.size(); ++index) {
        if (scores.at(index) != best)
            continue;
        top.append(candidates.at(index));
        if (candidates.at(index).isWorkspace)
            topWorkspaces.append(candidates.at(index));
    }
    return topWorkspaces.isEmpty() ? top : topWorkspaces;
}

// Tries a scheme called "corvane", then the one named like the bundle, then the only one without
// "test" in its name. For "Demo.xcodeproj", the schemes "App" and "AppTests" give "App", while
// "App" and "Tool" give nothing.
std::optional<QString> NativePreviewService::preferredScheme(const XcodeTargetCandidate &candidate)
{
    // Sorts a copy, since the candidate is const. The order decides which spelling of "corvane" is
    // returned if there are several.
    QStringList schemes = candidate.schemes;
    std::stable_sort(schemes.begin(), schemes.end(),
                     [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); });
    for (const QString &scheme : schemes) {
        if (scheme.toLower() == u"corvane"_s)
            return scheme;
    }
    const QString bundleName = baseName(candidate.projectURL.path()).toLower();
    std::optional<QString> named;
    std::optional<QString> notTest;
    // The counts make sure that a rule names exactly one scheme. "Demo" and "demo" both match the
    // bundle name, so that rule is passed over instead of picking one of them.
    int namedCount = 0;
    int notTestCount = 0;
    for (const QString &scheme : schemes) {
        const QString lower = scheme.toLower();
        if (lower == bundleName) {
            ++namedCount;
            named = scheme;
        }
        if (!lower.contains(u"test"_s) && !lower.contains(u"uitest"_s)) {
            ++notTestCount;
            notTest = scheme;
        }
    }
    if (namedCount == 1)
        return named;
    if (notTestCount == 1)
        return notTest;
    return std::nullopt;
}

QString NativePreviewService::ambiguousTargetLabel(const XcodeTargetCandidate &candidate, const QString &scheme)
{
    return candidate.relativePath + u" / "_s + scheme;
}

// Searches the "KEY = value" lines of the build settings for the start of a value, so "iphone"
// covers both iphoneos and iphonesimulator. iOS is tested first and wins if both platforms appear;
// other platforms give no answer.
std::optional<NativePreviewPlatform> NativePreviewService::platformFromBuildSettings(const QString &buildSettings)
{
    const QString lower = buildSettings.toLower();
    if (lower.contains(u"sdkroot = iphone"_s) || lower.contains(u"supported_platforms = iphone"_s)
        || lower.contains(u"platform_name = iphonesimulator"_s))
        return NativePreviewPlatform::iOSSimulator;
    if (lower.contains(u"sdkroot = macos"_s) || lower.contains(u"supported_platforms = macos"_s)
        || lower.contains(u"platform_name = macosx"_s))
        return NativePreviewPlatform::macOS;
    return std::nullopt;
}

bool NativePreviewService::isApplicationBuildSettings(const QString &buildSettings)
{
    const QString lower = buildSettings.toLower();
    return lower.contains(u"wrapper_extension = app"_s)
        || lower.contains(u"product_type = com.apple.product-type.application"_s);
}

// Returns the highest version found, not the lowest: with targets at 15.0 and 17.0 a simulator has
// to run at least 17.0 to satisfy both. Lines without a version are ignored.
std::optional<QString> NativePreviewService::minimumIOSDeploymentTarget(const QString &buildSettings)
{
    QList<IOSVersion> versions;
    // The lines are views into buildSettings and not copies, which works because the string
    // outlives the loop.
    for (const QStringView line : QStringView(buildSettings).split(u'\n')) {
        if (std::optional<IOSVersion> version = deploymentTargetVersion(line))
            versions.append(std::move(*version));
    }
    const std::optional<IOSVersion> highest = highestVersion(versions);
    if (!highest)
        return std::nullopt;
    return highest->text();
}

// ---- Simulator rules ----

std::optional<QString> NativePreviewService::runtimeVersion(const QString &runtimeIdentifier)
{
    // Searches from the end, so an earlier "ios" in the identifier does not get in the way.
    // "com.apple.CoreSimulator.SimRuntime.iOS-17-2" yields the pieces "17" and "2" and the text
    // "17.2" for parsing.
    const qsizetype found = runtimeIdentifier.lastIndexOf(u"ios"_s, -1, Qt::CaseInsensitive);
    if (found < 0)
        return std::nullopt;
    const qsizetype separator = found + 3;
    // An identifier that stops after "iOS", or goes on without a separator as in "iOS17", has no
    // version.
    if (separator >= runtimeIdentifier.size() || !isRuntimeSeparator(runtimeIdentifier.at(separator)))
        return std::nullopt;
    QStringList pieces;
    QString piece;
    for (qsizetype index = separator + 1; index < runtimeIdentifier.size(); ++index) {
        const QChar character = runtimeIdentifier.at(index);
        if (isRuntimeSeparator(character)) {
            // Takes the piece and empties it in one step. Empty pieces are not added, so doubled
            // separators do no harm: "iOS--17" still gives "17".
            if (!piece.isEmpty())
                pieces.append(std::exchange(piece, QString()));
        } else {
            piece += character;
        }
    }
    // The last piece has no separator after it and would be lost without this step.
    if (!piece.isEmpty())
        pieces.append(piece);
    const std::optional<IOSVersion> version = IOSVersion::parse(pieces.join(u'.'));
    if (!version)
        return std::nullopt;
    return version->text();
}

// An empty optional means the listing could not be read; an empty list means it was read and holds
// no available device. One malformed runtime or device makes the whole listing unreadable.
std::optional<QList<SimulatorDevice>> NativePreviewService::availableSimulators(const QString &listOutput)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(listOutput.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue runtimes = document.object().value(u"devices"_s);
    if (!runtimes.isObject())
        return std::nullopt;
    QList<SimulatorDevice> devices;
    const QJsonObject byRuntime = runtimes.toObject();
    for (auto runtime = byRuntime.begin(); runtime != byRuntime.end(); ++runtime) {
        if (!runtime.value().isArray())
            return std::nullopt;
        const QString identifier = runtime.key();
        // A runtime whose version cannot be read leaves this text empty but keeps its devices, so
        // that selectSimulator can record why it turns them down.
        const QString version = runtimeVersion(identifier).value_or(QString());
        for (const QJsonValue &value : runtime.value().toArray()) {
            std::optional<std::pair<SimulatorDevice, bool>> listed = listedDevice(value);
            if (!listed)
                return std::nullopt;
            // Comes after the type checks, so even an unavailable device with a malformed member
            // spoils the listing.
            if (!listed->second)
                continue;
            SimulatorDevice device = std::move(listed->first);
            device.runtimeIdentifier = identifier;
            device.runtimeVersion = version;
            devices.append(std::move(device));
        }
    }
    return devices;
}

// True when a comes before b: newer runtime first, then name, then UDID. The UDID settles the
// order of devices with the same name and runtime, so the choice does not depend on the listing.
bool NativePreviewService::simulatorOrdering(const SimulatorDevice &a, const SimulatorDevice &b)
{
    // Stands in for versions that cannot be parsed, which places those devices behind the ones
    // with a real version.
    static const IOSVersion zero{.components = {0}};
    const IOSVersion left = IOSVersion::parse(a.runtimeVersion).value_or(zero);
    const IOSVersion right = IOSVersion::parse(b.runtimeVersion).value_or(zero);
    // Padded, so 17 and 17.0 tie here and the names decide: a strict weak
    // order, whatever versions the tool reports.
    if (const int order = IOSVersion::compare(left, right); order != 0)
        return order > 0;
    // Plain character order and not numeric: "iPhone 15" comes before "iPhone 9".
    if (a.name != b.name)
        return a.name < b.name;
    return a.udid < b.udid;
}

SimulatorSelectionResult NativePreviewService::selectSimulator(const QList<SimulatorDevice> &devices,
                                                               const QString &minimumDeploymentTarget)
{
    SimulatorSelectionResult result{.minimumDeploymentTarget = minimumDeploymentTarget,
                                    .evaluations = {}, .compatible = {}, .selected = {}, .selectedBy = {}};
    // Parsed once for all devices. If it fails, each device is rejected for the invalid target and
    // nothing is selected.
    const std::optional<IOSVersion> minimum = IOSVersion::parse(minimumDeploymentTarget);
    for (const SimulatorDevice &device : devices) {
        SimulatorSelectionEvaluation evaluation{.device = device, .isCompatible = false, .reason = {}};
        // Each device gets one evaluation with the first reason that applies, so an iPad with an
        // old runtime is reported as not being an iPhone.
        if (!minimum) {
            evaluation.reason = invalidDeploymentTarget;
        } else if (!isIPhone(device)) {
            evaluation.reason = notAnIPhone;
        } else if (const std::optional<IOSVersion> runtime = IOSVersion::parse(device.runtimeVersion); !runtime) {
            // The parsed runtime stays in scope for the branches that follow, which are reached
            // only when it has a value; that is why they may dereference it.
            evaluation.reason = unparsableRuntime;
        } else if (*runtime < *minimum) {
            // For a device on 16.4 and a target of 17.0 this reads "iOS 16.4 is below required iOS
            // 17.0".
            evaluation.reason =
                u"iOS "_s + device.runtimeVersion + u" is below required iOS "_s + minimumDeploymentTarget;
        } else {
            evaluation.isCompatible = true;
            evaluation.reason = compatibleReason;
            result.compatible.append(device);
        }
        result.evaluations.append(std::move(evaluation));
    }

    QList<SimulatorDevice> booted;
    std::copy_if(result.compatible.begin(), result.compatible.end(), std::back_inserter(booted),
                 [](const SimulatorDevice &device) { return device.isBooted(); });
    // A booted device comes before a newer one that is not running: with 17.0 booted, 18.1 shut
    // down and a target of 16.0, the choice is 17.0. The shut-down devices count only when no
    // compatible one is booted.
    QList<SimulatorDevice> preferred = booted.isEmpty() ? result.compatible : booted;
    // Leaves selected and selectedBy empty, which the diagnostics report as having no compatible
    // simulator.
    if (preferred.isEmpty())
        return result;
    // Sorts a copy, so result.compatible keeps the order of the listing.
    std::stable_sort(preferred.begin(), preferred.end(), simulatorOrdering);
    result.selected = preferred.first();
    result.selectedBy = booted.isEmpty() ? installedFallback : bootedPreference;
    return result;
}

QString NativePreviewService::simulatorSelectionDiagnostics(const SimulatorSelectionResult &result)
{
    // Parsed again because the result carries only the text; an invalid target is shown both as
    // given and as "invalid".
    const std::optional<IOSVersion> minimum = IOSVersion::parse(result.minimumDeploymentTarget);
    QStringList lines{
        u"iOS Simulator selection diagnostics:"_s,
        u"  required deployment target: iOS "_s + result.minimumDeploymentTarget + u" (parsed: "_s
            + (minimum ? minimum->text() : u"invalid"_s) + u")"_s,
    };

    // Collected before anything is printed, because the heading changes to "none" when no iPhone
    // was evaluated.
    QStringList iPhones;
    for (const SimulatorSelectionEvaluation &evaluation : result.evaluations) {
        if (!isIPhone(evaluation.device))
            continue;
        const SimulatorDevice &device = evaluation.device;
        // Rejected iPhones are listed with their reason too, so the text shows why a device on the
        // machine was not used.
        iPhones.append(u"    - "_s + (evaluation.isCompatible ? u"COMPATIBLE"_s : u"REJECTED"_s) + u": "_s + device.name
                       + u" | UDID="_s + device.udid + u" | state="_s + device.state + u" | runtime="_s
                       + orPlaceholder(device.runtimeIdentifier, u"<unknown>"_s) + u" | parsed iOS="_s
                       + orPlaceholder(device.runtimeVersion, u"<invalid>"_s) + u" | "_s + evaluation.reason);
    }
    if (iPhones.isEmpty()) {
        lines.append(u"  available iPhone Simulators: none"_s);
    } else {
        lines.append(u"  available iPhone Simulators:"_s);
        lines.append(iPhones);
    }

    QStringList compatible;
    for (const SimulatorDevice &device : result.compatible)
        compatible.append(device.name + u" ("_s + device.udid + u", iOS "_s + device.runtimeVersion + u")"_s);
    lines.append(u"  compatible iPhone Simulators: "_s + (compatible.isEmpty() ? u"none"_s : compatible.join(u", "_s)));

    if (result.selected) {
        const SimulatorDevice &device = *result.selected;
        lines.append(u"  selected UDID: "_s + device.udid + u" ("_s + device.name + u", iOS "_s + device.runtimeVersion
                     + u"); branch="_s + result.selectedBy.value_or(u"unknown"_s));
    } else {
        lines.append(u"  selected UDID: none; branch=no compatible simulator"_s);
    }
    // Ends with a line break, so text appended after the block starts on a line of its own.
    return lines.join(u'\n') + u'\n';
}

} // namespace corvane
