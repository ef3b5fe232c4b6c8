#include "local/git/private/TaskChangesApplyJournal.h"

#include "local/git/LocalPullRequestCheckoutService.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace corvane::applyjournal {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qint64 largestRecord = 1 << 20;

QString fileOf(const QString &folderPath, const QString &root)
{
    const QByteArray digest = QCryptographicHash::hash(root.toUtf8(), QCryptographicHash::Sha256).toHex();
    return folderPath + u'/' + QString::fromLatin1(digest.left(32)) + u".json"_s;
}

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
    if (object.value(u"savingCommitMessage").isString())
        entry.savingCommitMessage = text(u"savingCommitMessage");
    if (object.value(u"indexTree").isString())
        entry.indexTree = text(u"indexTree");
    if (entry.root.isEmpty() || entry.branch.isEmpty() || entry.head.isEmpty() || entry.commits.contains(QString()))
        return std::nullopt;
    return entry;
}

} // namespace

QString folder()
{
    const QString support = LocalPullRequestCheckoutService::applicationSupportPath();
    return support.isEmpty() ? QString() : support + u"/applies"_s;
}

std::optional<QString> write(const Entry &entry)
{
    const QString path = folder();
    if (path.isEmpty())
        return u"The system names no folder for the app's data."_s;
    if (!QDir().mkpath(path))
        return u"The folder "_s + path + u" could not be made."_s;
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QJsonObject object{{u"root"_s, entry.root},
                       {u"branch"_s, entry.branch},
                       {u"head"_s, entry.head},
                       {u"label"_s, entry.label},
                       {u"commits"_s, QJsonArray::fromStringList(entry.commits)}};
    if (entry.savingCommitMessage)
        object.insert(u"savingCommitMessage"_s, *entry.savingCommitMessage);
    if (entry.indexTree)
        object.insert(u"indexTree"_s, *entry.indexTree);
    QSaveFile file(fileOf(path, entry.root));
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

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
    for (const QString &name : directory.entryList({u"*.json"_s}, QDir::Files, QDir::Name)) {
        const QString file = directory.filePath(name);
        if (std::optional<Entry> entry = read(file))
            entries.append(std::move(*entry));
        else
            QFile::remove(file);
    }
    return entries;
}

} // namespace corvane::applyjournal
