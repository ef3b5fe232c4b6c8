/*
 * Keeps one JSON record per checkout in a private folder, with a lock file beside it, so that a
 * later start can recognise an interrupted apply. write() replaces a checkout's record, remove()
 * drops it, and all() reads back what is left. CheckoutHold::take() and isHeld() meet on the lock
 * file: the first locks it shared, the second tries an exclusive lock without waiting. Both file
 * names derive from a hash of the root's text, so a root has to be spelled the same way in every
 * call.
 */
#include "local/git/private/TaskChangesApplyJournal.h"

#include "local/git/LocalPullRequestCheckoutService.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace corvane::applyjournal {

using namespace Qt::Literals::StringLiterals;

namespace {

// One mebibyte; read() turns a larger file away before loading its bytes.
constexpr qint64 largestRecord = 1 << 20;

// Hashing gives a name of fixed length without slashes, whatever the root holds; the first 32 hex
// digits are 128 bits of the digest. The suffix keeps locks out of the "*.json" listing in all().
QString fileOf(const QString &folderPath, const QString &root, const QString &suffix = u".json"_s)
{
    const QByteArray digest = QCryptographicHash::hash(root.toUtf8(), QCryptographicHash::Sha256).toHex();
    return folderPath + u'/' + QString::fromLatin1(digest.left(32)) + suffix;
}

// The folder of the records, made private when it is made; empty when the
// system names no data folder or it cannot be made.
QString madeFolder()
{
    const QString path = folder();
    if (path.isEmpty() || !QDir().mkpath(path))
        return {};
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// The lock file of a checkout, opened close-on-exec; -1 when it cannot be.
int openLock(const QString &folderPath, const QString &root, int flags)
{
    const QByteArray path = QFile::encodeName(fileOf(folderPath, root, u".lock"_s));
    int descriptor = -1;
    do {
        // The mode counts only when the flags include O_CREAT and the file is new. Close-on-exec
        // means that a child gets the lock only when the descriptor is passed to it on purpose.
        descriptor = ::open(path.constData(), flags | O_CLOEXEC, 0600);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

// flock, again when a signal interrupted it.
int lockWith(int descriptor, int operation)
{
    // On failure errno is still that of the last attempt, which isHeld() reads.
    int result = -1;
    do {
        result = ::flock(descriptor, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}

// A missing key or one of another type reads as empty text, so the required fields are tested at
// the end; an empty label is accepted.
std::optional<Entry> read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > largestRecord)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const auto text = [&object](QStringView key) { return object.value(key).toString(); };
    Entry entry{.root = text(u"root"), .branch = text(u"branch"), .head = text(u"head"), .label = text(u"label")};
    for (const QJsonValue &commit : object.value(u"commits").toArray())
        entry.commits.append(commit.toString());
    // Tells an absent key from an empty text: without the key the optional stays unset, while ""
    // gives an empty message.
    if (object.value(u"savingCommitMessage").isString())
        entry.savingCommitMessage = text(u"savingCommitMessage");
    if (object.value(u"indexTree").isString())
        entry.indexTree = text(u"indexTree");
    // A commit that is no string was turned into an empty one above, so a single bad item rejects
    // the whole record.
    if (entry.root.isEmpty() || entry.branch.isEmpty() || entry.head.isEmpty() || entry.commits.contains(QString()))
        return std::nullopt;
    return entry;
}

} // namespace

// Only names the folder, so that looking for records or locks does not create it.
QString folder()
{
    const QString support = LocalPullRequestCheckoutService::applicationSupportPath();
    return support.isEmpty() ? QString() : support + u"/applies"_s;
}

std::optional<QString> write(const Entry &entry)
{
    // Asked separately because madeFolder() returns an empty path for both failures, and the two
    // get different texts.
    if (folder().isEmpty())
        return u"The system names no folder for the app's data."_s;
    const QString path = madeFolder();
    if (path.isEmpty())
        return u"The folder "_s + folder() + u" could not be made."_s;

    QJsonObject object{{u"root"_s, entry.root},
                       {u"branch"_s, entry.branch},
                       {u"head"_s, entry.head},
                       {u"label"_s, entry.label},
                       {u"commits"_s, QJsonArray::fromStringList(entry.commits)}};
    if (entry.savingCommitMessage)
        object.insert(u"savingCommitMessage"_s, *entry.savingCommitMessage);
    if (entry.indexTree)
        object.insert(u"indexTree"_s, *entry.indexTree);
    // QSaveFile writes to a temporary file and renames it on commit, so a crash leaves either the
    // older record or the complete new one.
    QSaveFile file(fileOf(path, entry.root));
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    // Also reports an earlier failed write, which is why the result of write() is not looked at.
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

// The lock file stays: if it were deleted while a git held it, a new file of that name would carry
// a separate lock and isHeld() would miss that git.
void remove(const QString &root)
{
    const QString path = folder();
    if (!path.isEmpty())
        QFile::remove(fileOf(path, root));
}

QList<Entry> all()
{
    QList<Entry> entries;
    const QString path = folder();
    if (path.isEmpty())
        return entries;
    const QDir directory(path);
    // Sorted by hashed name, which gives a stable order but says nothing about age.
    for (const QString &name : directory.entryList({u"*.json"_s}, QDir::Files, QDir::Name)) {
        const QString file = directory.filePath(name);
        if (std::optional<Entry> entry = read(file))
            entries.append(std::move(*entry));
        else
            QFile::remove(file);
    }
    return entries;
}

std::shared_ptr<const CheckoutHold> CheckoutHold::take(const QString &root)
{
    const QString path = madeFolder();
    if (path.isEmpty())
        return nullptr;
    const int descriptor = openLock(path, root, O_RDWR | O_CREAT);
    if (descriptor < 0)
        return nullptr;
    // Shared: applies side by side in one checkout hold it together; only
    // a start's look (isHeld) asks for it alone, for a moment.
    if (lockWith(descriptor, LOCK_SH) != 0) {
        ::close(descriptor);
        return nullptr;
    }
    // The constructor is private, out of reach of std::make_shared. From here on the object owns
    // the descriptor.
    return std::shared_ptr<const CheckoutHold>(new CheckoutHold(descriptor));
}

CheckoutHold::~CheckoutHold()
{
    // Closed, never unlocked: unlocking would free the lock for the gits
    // that share the descriptor too.
    ::close(m_descriptor);
}

bool isHeld(const QString &root)
{
    const QString path = folder();
    if (path.isEmpty())
        return false;
    // Opened without O_CREAT, so a checkout that never had a lock file simply counts as not held.
    const int descriptor = openLock(path, root, O_RDONLY);
    if (descriptor < 0)
        return false;
    // flock belongs to the open file, not the process, so this separate open also conflicts with a
    // hold taken by this same app. Only EWOULDBLOCK means held; errno is read before close() can
    // change it.
    const bool held = lockWith(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(descriptor);
    return held;
}

} // namespace corvane::applyjournal
