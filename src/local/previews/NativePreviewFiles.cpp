// The disk state of native previews and validations: their folders, logs,
// marker files and the clean-up of what earlier runs left behind.

#include "NativePreviewService.h"

#include "local/common/PreviewPathComponent.h"
#include "local/git/LocalPullRequestCheckoutService.h"
#include "platform/FileSystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <signal.h>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString invalidRepositoryChange = u"The task does not contain a valid repository change."_s;
const QString supportFolderInaccessible = u"Corvane could not access its Application Support directory."_s;
const QByteArray omittedOutputLine = "\xE2\x80\xA6 earlier validation output omitted \xE2\x80\xA6\n";
constexpr qsizetype validationLogLimit = 65536;

// Corvane's own folder below the user's data folder. Nothing is created
// here: the launch and the validation make the folders they fill.
QString supportFolder(const NativePreviewRequest &request)
{
    if (request.repositoryID.isEmpty() || (!request.branchOnly && request.pullRequestNumber <= 0))
        throw NativePreviewError::unavailable(invalidRepositoryChange);
    const QString support = LocalPullRequestCheckoutService::applicationSupportPath();
    if (support.isEmpty())
        throw NativePreviewError::unavailable(supportFolderInaccessible);
    const QFileInfo info(support);
    if (info.exists() && !info.isDir())
        throw NativePreviewError::unavailable(supportFolderInaccessible);
    return support;
}

// Writes through a temporary file that replaces the target; false on any
// failure, with the reason.
bool writeAtomically(const QString &file, const QByteArray &bytes, QString *reason = nullptr)
{
    QSaveFile saved(file);
    if (saved.open(QIODevice::WriteOnly) && saved.write(bytes) == bytes.size() && saved.commit())
        return true;
    if (reason)
        *reason = saved.errorString();
    saved.cancelWriting();
    return false;
}

// A folder in its own right, not a symbolic link to one.
bool isRealFolder(const QFileInfo &info)
{
    return info.isDir() && !info.isSymLink();
}

void removeItem(const QFileInfo &item)
{
    if (isRealFolder(item))
        QDir(item.filePath()).removeRecursively();
    else
        QFile::remove(item.filePath());
}

QFileInfoList visibleFolders(const QString &folder)
{
    QFileInfoList folders;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (isRealFolder(entry))
            folders.append(entry);
    }
    return folders;
}

} // namespace

namespace {
// The checkout service cuts every storage folder name to its length limit;
// the run folder is cut the same way, so that a long task id's checkout still
// lands inside its run folder (and goes with it).
QString runFolderName(const QString &run)
{
    return LocalPullRequestCheckoutService::sanitizedPathComponent(run);
}
} // namespace

QString NativePreviewService::previewDirectory(const NativePreviewRequest &request)
{
    const QString support = supportFolder(request);
    const QString run = request.branchOnly ? u"task-"_s + sanitizedPreviewPathComponent(request.taskID)
                                           : u"pr-"_s + QString::number(request.pullRequestNumber);
    return support + u"/Previews/"_s + sanitizedPreviewPathComponent(request.repositoryID) + u'/' + runFolderName(run);
}

QString NativePreviewService::validationDirectory(const NativePreviewRequest &request)
{
    const QString support = supportFolder(request);
    const QString task = u"task-"_s + sanitizedPreviewPathComponent(request.taskID);
    const QString run = request.branchOnly ? task + u"-branch"_s
                                           : task + u"-pr-"_s + QString::number(request.pullRequestNumber);
    return support + u"/Validations/"_s + sanitizedPreviewPathComponent(request.repositoryID) + u'/'
        + runFolderName(run);
}

void NativePreviewService::writePreviewText(const QString &text, const QString &file)
{
    const QString parent = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(parent))
        throw FileSystemError(FileSystemError::Operation::createFolder, parent, u"The folder could not be made."_s);
    QString reason;
    if (!writeAtomically(file, text.toUtf8(), &reason))
        throw FileSystemError(FileSystemError::Operation::writeFile, file, reason);
}

void NativePreviewService::appendPreviewLog(const QString &text, const QString &file)
{
    if (!QFileInfo::exists(file)) {
        writePreviewText(text, file);
        return;
    }
    QFile log(file);
    const QByteArray bytes = text.toUtf8();
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append) || log.write(bytes) != bytes.size() || !log.flush())
        throw FileSystemError(FileSystemError::Operation::writeFile, file, log.errorString());
    log.close();
}

QString NativePreviewService::outputTail(const QString &text, qsizetype count)
{
    if (count <= 0)
        return {};
    // Counted in code points from the end, so a pair is kept or left whole.
    qsizetype start = text.size();
    for (qsizetype taken = 0; taken < count && start > 0; ++taken) {
        --start;
        if (start > 0 && text.at(start).isLowSurrogate() && text.at(start - 1).isHighSurrogate())
            --start;
    }
    return text.sliced(start);
}

void NativePreviewService::writePreviewPIDFile(const QString &previewFolder, qint32 processIdentifier)
{
    // The clean-up at the next start only loses its hint when this fails.
    writeAtomically(previewFolder + u"/.preview-pid"_s, QByteArray::number(processIdentifier));
}

bool NativePreviewService::isLivePreviewProcess(const QString &pidFileText)
{
    bool ok = false;
    const int pid = pidFileText.trimmed().toInt(&ok);
    // kill() with 0 or a negative id signals whole process groups.
    if (!ok || pid <= 0)
        return false;
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

void NativePreviewService::writeSimulatorPreviewMarker(const QString &previewFolder,
                                                       const IOSSimulatorNativePreviewSession &session)
{
    const IOSSimulatorPreviewMarker marker{
        .simulatorUDID = session.simulatorUDID,
        .bundleIdentifier = session.bundleIdentifier,
        .wasBootedByCorvane = session.wasBootedByCorvane,
    };
    writeAtomically(previewFolder + u"/.preview-ios-simulator.json"_s, marker.encoded());
}

void NativePreviewService::removeFolderItems(const QString &folder, const QString &keep)
{
    const QString kept = QDir::cleanPath(QFileInfo(keep).absoluteFilePath());
    const QFileInfoList items =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &item : items) {
        if (QDir::cleanPath(item.absoluteFilePath()) != kept)
            removeItem(item);
    }
}

void NativePreviewService::removeOwnedCheckout(const NativePreviewSession &session)
{
    if (!session.ownsCheckout())
        return;
    const QString checkout = session.checkoutURL().toLocalFile();
    if (checkout.isEmpty())
        return;
    const QString previewFolder = QFileInfo(QDir::cleanPath(checkout)).absolutePath();
    // Never the root, whatever a session holds.
    if (previewFolder.isEmpty() || QDir(previewFolder).isRoot())
        return;
    QDir(previewFolder).removeRecursively();
}

void NativePreviewService::cleanUpStaleValidations()
{
    const QString support = LocalPullRequestCheckoutService::applicationSupportPath();
    if (support.isEmpty())
        return;
    for (const QFileInfo &repository : visibleFolders(support + u"/Validations"_s)) {
        for (const QFileInfo &run : visibleFolders(repository.filePath())) {
            const QString log = run.filePath() + u"/validation.log"_s;
            if (QFileInfo::exists(log))
                removeFolderItems(run.filePath(), log);
            else
                QDir(run.filePath()).removeRecursively();
        }
        // Hidden entries count here: a folder holding only one stays.
        QDir folder(repository.filePath());
        if (folder.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            folder.rmdir(folder.absolutePath());
    }
}

void NativePreviewService::finishValidation(const QString &logFile, const QString &directory)
{
    QFile log(logFile);
    if (log.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = log.readAll();
        log.close();
        if (bytes.size() > validationLogLimit) {
            qsizetype start = bytes.size() - (validationLogLimit - omittedOutputLine.size());
            // Never start inside a character: skip its continuation bytes
            // (at most three in valid UTF-8).
            for (int skipped = 0; skipped < 3 && start < bytes.size()
                 && (static_cast<unsigned char>(bytes.at(start)) & 0xC0) == 0x80;
                 ++skipped)
                ++start;
            writeAtomically(logFile, omittedOutputLine + bytes.sliced(start));
        }
    }
    removeFolderItems(directory, logFile);
}

} // namespace corvane
