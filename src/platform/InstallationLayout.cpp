/*
 * Derives the app's private paths from the running executable's folder.
 */
#include "InstallationLayout.h"

#include <QCoreApplication>
#include <QDir>

namespace corvane {

QString installationFolder()
{
    // From /opt/x/bin, cleanPath() folds the ".." to give /opt/x/lib/corvane.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/corvane"));
}

QString helperProgram(const QString &name)
{
    return installationFolder() + QStringLiteral("/Helpers/") + name;
}

} // namespace corvane
