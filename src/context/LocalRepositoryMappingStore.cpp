/*
 * Keeps the mappings in memory and mirrors them to the user defaults as JSON. setMapping() and
 * removeMapping() build a changed copy of the list, and setMappings() swaps it in and signals only
 * if it differs. The write follows the signal, so a listener must read mappings(), not the
 * defaults.
 */
#include "LocalRepositoryMappingStore.h"

#include "platform/UserDefaults.h"

#include <QDir>
#include <QUrl>

#include <algorithm>

namespace corvane {

namespace {

// The clean absolute path of a file URL on this computer.
QString folderPath(const QUrl &folder)
{
    const QString host = folder.host();
    const bool local = host.isEmpty() || host.compare(u"localhost", Qt::CaseInsensitive) == 0;
    if (!folder.isValid() || !folder.isLocalFile() || !local || folder.hasQuery() || folder.hasFragment())
        throw LocalRepositoryMappingError(LocalRepositoryMappingError::Kind::notALocalFolder);
    // Decoding turns %23 into a # of the folder's name, and %00 into the NUL refused below.
    const QString path = folder.path(QUrl::FullyDecoded);
    // A NUL would end the path early wherever it is handed on.
    if (path.isEmpty() || path.contains(QChar(u'\0')))
        throw LocalRepositoryMappingError(LocalRepositoryMappingError::Kind::notALocalFolder);
    // Not QDir::isAbsolutePath, which also takes Qt's ":" resource paths.
    if (!path.startsWith(u'/'))
        throw LocalRepositoryMappingError(LocalRepositoryMappingError::Kind::relativePath);
    // Works on the text alone: "/work/./app/../lib/" becomes "/work/lib", whether or not the
    // folder exists.
    return QDir::cleanPath(path);
}

} // namespace

QString LocalRepositoryMappingError::errorDescription() const
{
    switch (m_kind) {
    case Kind::notALocalFolder:
        return notALocalFolderSentence.toString();
    case Kind::relativePath:
        return relativePathSentence.toString();
    }
    // Reached only by a value outside the enumeration.
    return notALocalFolderSentence.toString();
}

LocalRepositoryMappingStore::LocalRepositoryMappingStore(UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    const std::optional<QByteArray> stored = m_defaults.data(storageKey);
    if (!stored)
        return;
    try {
        m_mappings = json::decode<QList<LocalRepositoryMapping>>(*stored);
    } catch (const JSONDecodingError &) {
        // One bad element makes the whole list unreadable; start empty.
        m_mappings.clear();
    }
}

QString LocalRepositoryMappingStore::normalizedFullName(const QString &fullName)
{
    return fullName.trimmed().toLower();
}

std::optional<LocalRepositoryMapping> LocalRepositoryMappingStore::mapping(const QString &repositoryID,
                                                                           const QString &repositoryFullName) const
{
    const QString name = normalizedFullName(repositoryFullName);
    for (const LocalRepositoryMapping &candidate : m_mappings) {
        // Entries without an id wait for the second pass, so a match on id and name wins whatever
        // the order of the list.
        if (candidate.repositoryID.isEmpty() || candidate.repositoryFullName.isEmpty())
            continue;
        if (candidate.repositoryID == repositoryID && normalizedFullName(candidate.repositoryFullName) == name)
            return candidate;
    }
    for (const LocalRepositoryMapping &candidate : m_mappings) {
        if (candidate.repositoryID.isEmpty() && normalizedFullName(candidate.repositoryFullName) == name)
            return candidate;
    }
    return std::nullopt;
}

bool LocalRepositoryMappingStore::belongsTo(const LocalRepositoryMapping &mapping, const QString &repositoryID,
                                            const QString &normalizedName) const
{
    // Broader than mapping(): id or name alone is enough. Two empty ids must not match, or
    // recording one repository without an id would drop all the others without one. The name must
    // arrive normalized.
    return (!repositoryID.isEmpty() && mapping.repositoryID == repositoryID)
        || normalizedFullName(mapping.repositoryFullName) == normalizedName;
}

void LocalRepositoryMappingStore::setMapping(const QUrl &folder, const QString &repositoryID,
                                             const QString &repositoryFullName)
{
    // Comes first because it may throw, and nothing has changed yet.
    const QString path = folderPath(folder);
    const QString name = normalizedFullName(repositoryFullName);
    QList<LocalRepositoryMapping> next;
    for (const LocalRepositoryMapping &existing : std::as_const(m_mappings)) {
        if (!belongsTo(existing, repositoryID, name))
            next.append(existing);
    }
    next.append(LocalRepositoryMapping{.repositoryID = repositoryID,
                                       .repositoryFullName = repositoryFullName,
                                       .path = path});
    // By Unicode scalar values, equal names keeping their order.
    std::stable_sort(next.begin(), next.end(), [](const LocalRepositoryMapping &a, const LocalRepositoryMapping &b) {
        // QString's own order compares UTF-16 units, which would put U+10000, stored as D800 DC00,
        // before U+E000.
        return normalizedFullName(a.repositoryFullName).toUcs4() < normalizedFullName(b.repositoryFullName).toUcs4();
    });
    setMappings(std::move(next));
    // Must follow setMappings(), as it writes the member list; it runs even if the list is
    // unchanged.
    save();
}

void LocalRepositoryMappingStore::removeMapping(const QString &repositoryID, const QString &repositoryFullName)
{
    const QString name = normalizedFullName(repositoryFullName);
    QList<LocalRepositoryMapping> next;
    for (const LocalRepositoryMapping &existing : std::as_const(m_mappings)) {
        if (!belongsTo(existing, repositoryID, name))
            next.append(existing);
    }
    setMappings(std::move(next));
    save();
}

void LocalRepositoryMappingStore::save()
{
    m_defaults.setValue(storageKey, json::encode(m_mappings));
}

void LocalRepositoryMappingStore::clear()
{
    setMappings({});
    // The key is removed rather than set to an empty array; the constructor reads both as an empty
    // list.
    m_defaults.remove(storageKey);
}

void LocalRepositoryMappingStore::setMappings(QList<LocalRepositoryMapping> mappings)
{
    if (mappings == m_mappings)
        return;
    // Assigned before the signal, so listeners already see the new list.
    m_mappings = std::move(mappings);
    Q_EMIT mappingsChanged();
}

} // namespace corvane
