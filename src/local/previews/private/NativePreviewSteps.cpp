/*
 * Small stateless helpers for setting up a preview run: they make folders, cut a run's path to its
 * last parts, word a build failure and append log lines without throwing.
 */
#include "NativePreviewSteps.h"

#include "local/previews/NativePreviewService.h"
#include "platform/FileSystemError.h"
#include "platform/Text.h"

#include <QDir>

namespace corvane::nativePreviewSteps {

using namespace Qt::Literals::StringLiterals;

void makeFolder(const QString &path)
{
    // mkpath also succeeds when the folder already exists, so repeating a run's setup does not
    // throw.
    if (!QDir().mkpath(path))
        throw FileSystemError(FileSystemError::Operation::createFolder, path, u"The folder could not be created."_s);
}

QStringList storageComponents(const QString &runFolder)
{
    const QStringList parts = runFolder.split(u'/', Qt::SkipEmptyParts);
    // "/home/u/Corvane/previews/repo/run7" gives previews, repo, run7; a path with three parts or
    // fewer comes back whole.
    return parts.size() > 3 ? parts.last(3) : parts;
}

QString buildFailureMessage(const NativeCommandResult &result)
{
    const QString tail = text::trimmed(result.standardError);
    if (!tail.isEmpty())
        return tail;
    return u"xcodebuild exited with status "_s + QString::number(result.terminationStatus) + u"."_s;
}

void appendQuietly(const QString &text, const QString &log)
{
    try {
        NativePreviewService::appendPreviewLog(text, log);
    } catch (const std::exception &) {
    }
}

} // namespace corvane::nativePreviewSteps
