#pragma once

#include "platform/Error.h"

#include <QString>

namespace corvane {

// A file or folder of the app's own work on this machine could not be made,
// written, read or removed. Names the path and the system's reason; never
// the content.
class FileSystemError final : public UserFacingError {
public:
    enum class Operation {
        createFolder,
        writeFile,
        readFile,
        setPermissions,
        removeFolder,
    };

    FileSystemError(Operation operation, QString path, QString reason);

    Operation operation() const { return m_operation; }
    const QString &path() const { return m_path; }
    const QString &reason() const { return m_reason; }
    QString errorDescription() const override;

private:
    Operation m_operation;
    QString m_path;
    QString m_reason;
};

} // namespace corvane
