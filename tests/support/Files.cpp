/*
 * Whole-file writes and reads for tests: a failed write throws, while a failed read gives back a
 * value the caller picks.
 */
#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace corvane::testing {

void writeFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
    file.close();
    // Empty flags count as false, so without permissions a new file keeps its default mode and an
    // existing one the mode it had.
    if (permissions && !file.setPermissions(permissions))
        throw std::runtime_error("cannot set the permissions of " + path.toStdString());
}

QByteArray readFile(const QString &path, const QByteArray &whenUnreadable)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : whenUnreadable;
}

} // namespace corvane::testing
