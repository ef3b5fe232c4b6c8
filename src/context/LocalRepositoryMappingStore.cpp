#include "LocalRepositoryMappingStore.h"

#include "platform/UserDefaults.h"

#include <QDir>

#include <algorithm>

namespace corvane {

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
    return (!repositoryID.isEmpty() && mapping.repositoryID == repositoryID)
        || normalizedFullName(mapping.repositoryFullName) == normalizedName;
}

void LocalRepositoryMappingStore::setMapping(const QString &folder, const QString &repositoryID,
                                             const QString &repositoryFullName)
{
    const QString name = normalizedFullName(repositoryFullName);
    QList<LocalRepositoryMapping> next;
    for (const LocalRepositoryMapping &existing : std::as_const(m_mappings)) {
        if (!belongsTo(existing, repositoryID, name))
            next.append(existing);
    }
    next.append(LocalRepositoryMapping{.repositoryID = repositoryID,
                                       .repositoryFullName = repositoryFullName,
                                       .path = QDir::cleanPath(QDir(folder).absolutePath())});
    // By Unicode scalar values, equal names keeping their order.
    std::stable_sort(next.begin(), next.end(), [](const LocalRepositoryMapping &a, const LocalRepositoryMapping &b) {
        return normalizedFullName(a.repositoryFullName).toUcs4() < normalizedFullName(b.repositoryFullName).toUcs4();
    });
    setMappings(std::move(next));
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
    m_defaults.remove(storageKey);
}

void LocalRepositoryMappingStore::setMappings(QList<LocalRepositoryMapping> mappings)
{
    if (mappings == m_mappings)
        return;
    m_mappings = std::move(mappings);
    Q_EMIT mappingsChanged();
}

} // namespace corvane
