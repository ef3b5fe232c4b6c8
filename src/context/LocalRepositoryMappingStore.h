#pragma once

#include "platform/Error.h"
#include "records/RecordCodec.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringView>

#include <tuple>

class QUrl;

namespace corvane {

class UserDefaults;

// A folder that cannot be recorded as a checkout: not a local file URL, or
// not an absolute path.
class LocalRepositoryMappingError final : public UserFacingError {
public:
    enum class Kind { notALocalFolder, relativePath };

    static constexpr QStringView notALocalFolderSentence = u"Choose a folder on this computer.";
    static constexpr QStringView relativePathSentence =
        u"The folder could not be used: its full path is needed, not a relative one.";

    explicit LocalRepositoryMappingError(Kind kind) : m_kind(kind) {}

    Kind kind() const { return m_kind; }
    QString errorDescription() const override;

private:
    Kind m_kind;
};

// Which folder on this machine holds the user's own checkout of a repository
// the service knows, by the repository's id and full name.
struct LocalRepositoryMapping {
    QString repositoryID; // may be empty
    QString repositoryFullName; // as given when the mapping was made
    QString path; // absolute and clean

    // The repository id, or the full name when there is no id.
    const QString &id() const { return repositoryID.isEmpty() ? repositoryFullName : repositoryID; }

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("repositoryID", &LocalRepositoryMapping::repositoryID),
                          json::required("repositoryFullName", &LocalRepositoryMapping::repositoryFullName),
                          json::required("path", &LocalRepositoryMapping::path)};
    }
    friend bool operator==(const LocalRepositoryMapping &, const LocalRepositoryMapping &) = default;
};

// The user's checkout folders, kept in the user defaults under
// "corvane.localRepositoryMappings" as one JSON array. Every change is saved
// at once. Lives on the main thread.
//
// Holds the user defaults by reference: the application model (AppModel)
// owns them and this store and outlives it.
class LocalRepositoryMappingStore final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalRepositoryMappingStore)
    Q_PROPERTY(QList<corvane::LocalRepositoryMapping> mappings READ mappings NOTIFY mappingsChanged)

public:
    static inline const QString storageKey = QStringLiteral("corvane.localRepositoryMappings");

    // Reads the stored list; a missing or unreadable one gives an empty list
    // and is left in place until the next save.
    explicit LocalRepositoryMappingStore(UserDefaults &defaults, QObject *parent = nullptr);

    const QList<LocalRepositoryMapping> &mappings() const { return m_mappings; }

    // The mapping of the repository: one with the same id and full name, or
    // else one without id and with the same full name. Full names compare
    // trimmed and in lower case; ids exactly.
    std::optional<LocalRepositoryMapping> mapping(const QString &repositoryID, const QString &repositoryFullName) const;

    // Records the folder, a file URL of an absolute path on this computer
    // (dot segments resolved), for the repository, replacing the
    // repository's earlier mappings (same non-empty id, or same full name),
    // keeps the list sorted by full name and saves. Any other URL, a relative
    // path among them, throws LocalRepositoryMappingError and changes
    // nothing: a path is never resolved against the working folder.
    void setMapping(const QUrl &folder, const QString &repositoryID, const QString &repositoryFullName);
    void removeMapping(const QString &repositoryID, const QString &repositoryFullName);
    void save();
    void clear();

    static QString normalizedFullName(const QString &fullName);

Q_SIGNALS:
    void mappingsChanged();

private:
    void setMappings(QList<LocalRepositoryMapping> mappings);
    bool belongsTo(const LocalRepositoryMapping &mapping, const QString &repositoryID, const QString &normalizedName) const;

    UserDefaults &m_defaults;
    QList<LocalRepositoryMapping> m_mappings;
};

} // namespace corvane
