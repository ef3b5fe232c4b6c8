#include "local/execution/LocalWorktreeHygiene.h"

#include "local/git/LocalPullRequestCheckoutService.h"

#include <QDir>
#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

namespace corvane::LocalWorktreeHygiene {

namespace {

std::filesystem::path nativePath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Anything at the path, a dangling symbolic link included.
bool somethingExistsAt(const QString &path)
{
    std::error_code error;
    const auto status = std::filesystem::symlink_status(nativePath(path), error);
    return !error && std::filesystem::exists(status);
}

bool isSymbolicLink(const QString &path)
{
    std::error_code error;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(nativePath(path), error));
}

// remove_all removes a symbolic link itself and never descends through one.
void removeWithoutFollowingLinks(const QString &path)
{
    std::error_code ignored;
    std::filesystem::remove_all(nativePath(path), ignored);
}

// The first code point decides, so a letter with its combining marks (and a
// word of a script written with them) counts as one letter.
bool startsWithLetterOrNumber(QStringView grapheme)
{
    if (grapheme.isEmpty())
        return false;
    char32_t first = grapheme.at(0).unicode();
    if (grapheme.at(0).isHighSurrogate() && grapheme.size() > 1 && grapheme.at(1).isLowSurrogate())
        first = QChar::surrogateToUcs4(grapheme.at(0), grapheme.at(1));
    return QChar::isLetterOrNumber(first);
}

// The deepest folder of `path` that exists, with its links resolved, and
// the rest of the path appended as it stands.
QString resolvedAsFarAsItExists(const QString &path)
{
    QString existing = QDir::cleanPath(path);
    QStringList rest;
    while (true) {
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty()) {
            rest.prepend(canonical);
            return rest.join(u'/');
        }
        const QFileInfo info(existing);
        const QString parent = info.path();
        if (parent == existing)
            return QDir::cleanPath(path);
        rest.prepend(info.fileName());
        existing = parent;
    }
}

} // namespace

const QStringList &runScratchEntryNames()
{
    static const QStringList names{
        u".DerivedData"_s, u"DerivedData"_s, u".build"_s, u"coverage"_s, u".next"_s, u"node_modules"_s,
        u".corvane-result.json"_s,
    };
    return names;
}

bool isValidBranchName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(u'-'))
        return false;
    if (name.contains(u".."_s) || name.contains(u"@{"_s) || name.contains(u' '))
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        const QStringView grapheme = QStringView(name).mid(start, end - start);
        start = end;
        const bool allowedMark = grapheme == u"/" || grapheme == u"-" || grapheme == u"_" || grapheme == u".";
        if (!allowedMark && !startsWithLetterOrNumber(grapheme))
            return false;
    }
    return true;
}

QString sanitizedPathComponent(const QString &text)
{
    // One rule for every folder name the app derives; only the checkouts
    // cut theirs to a length.
    return LocalPullRequestCheckoutService::sanitizedPathComponentWithoutLimit(text);
}

void clearRunScratchFiles(const QString &folder)
{
    if (folder.isEmpty() || isSymbolicLink(QDir::cleanPath(folder)))
        return;
    const QDir directory(folder);
    for (const QString &name : runScratchEntryNames())
        removeWithoutFollowingLinks(directory.filePath(name));
}

void removeManagedFolder(const QString &folder)
{
    // A managed folder is never the file system's root.
    if (folder.isEmpty() || QDir::cleanPath(folder) == QDir::rootPath())
        return;
    clearRunScratchFiles(folder);
    removeWithoutFollowingLinks(QDir::cleanPath(folder));
}

QString normalizedWorktreePath(const QString &path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QFileInfo info(absolute);
    if (info.fileName().isEmpty())
        return absolute;
    return QDir::cleanPath(resolvedAsFarAsItExists(info.path()) + u'/' + info.fileName());
}

bool worktreeRecordMatches(QStringView record, const QString &targetPath)
{
    static constexpr QStringView marker = u"worktree ";
    const qsizetype lineEnd = record.indexOf(u'\n');
    const QStringView firstLine = lineEnd < 0 ? record : record.first(lineEnd);
    if (!firstLine.startsWith(marker))
        return false;
    const QString path = firstLine.mid(marker.size()).toString();
    if (path.isEmpty())
        return false;
    return normalizedWorktreePath(path) == targetPath;
}

QCoro::Task<bool> removeStaleWorktreeRegistration(QString repository, QString worktree, WorktreeGitRunner git)
{
    if (somethingExistsAt(worktree))
        co_return false;
    const QString expected = normalizedWorktreePath(worktree);
    const QStringList listArguments{u"worktree"_s, u"list"_s, u"--porcelain"_s};
    // The status is ignored: whatever git listed is read.
    const CommandResult listed = co_await git(listArguments, repository);
    const QStringList records = listed.standardOutput.split(u"\n\n"_s, Qt::SkipEmptyParts);
    for (const QString &record : records) {
        if (!worktreeRecordMatches(record, expected))
            continue;
        // The folder may have come back while git listed.
        if (somethingExistsAt(worktree))
            co_return false;
        const QStringList removeArguments{u"worktree"_s, u"remove"_s, u"--force"_s, expected};
        co_await git(removeArguments, repository);
        co_return true;
    }
    co_return false;
}

} // namespace corvane::LocalWorktreeHygiene
