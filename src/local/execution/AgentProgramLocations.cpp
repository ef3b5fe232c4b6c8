/*
 * Lists the paths where an agent's program may be found, in the order to try them: the PATH
 * folders, the system folders, the user's own bin folder and npm's global one. The paths are only
 * put together here; whether a file exists at them is not checked. Relative folders are left out,
 * since they would depend on the current directory.
 */
#include "local/execution/AgentProgramLocations.h"

#include <QDir>
#include <QFile>

namespace corvane {

using namespace Qt::StringLiterals;

namespace {

// The user's own .npmrc is small; a larger file is not read.
constexpr qint64 npmrcReadLimit = 64 * 1024;

QString expandedHome(QString path, const QString &homePath)
{
    // Only "~" and "~/..." are expanded. A form such as "~name/npm" stays as it is and is later
    // dropped as not absolute.
    if (path == u"~"_s)
        return homePath;
    if (path.startsWith(u"~/"_s))
        return QDir(homePath).filePath(path.mid(2));
    return path;
}

QString prefixFromNpmrc(const QString &homePath)
{
    QFile file(QDir(homePath).filePath(u".npmrc"_s));
    // A missing, unreadable or too large file counts as one without a prefix.
    if (!file.open(QIODevice::ReadOnly) || file.size() > npmrcReadLimit)
        return {};
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    QString prefix;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'#') || line.startsWith(u';'))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0 || line.left(equals).trimmed() != u"prefix"_s)
            continue;
        // The last setting wins, as in npm.
        prefix = line.mid(equals + 1).trimmed();
        // The size check keeps a lone quote from counting as both the opening and the closing one.
        if (prefix.size() >= 2 && prefix.startsWith(u'"') && prefix.endsWith(u'"'))
            prefix = prefix.mid(1, prefix.size() - 2);
    }
    return prefix;
}

} // namespace

QString AgentProgramLocations::npmGlobalBinFolder(const ProcessEnvironment &environment, const QString &homePath)
{
    // The first non-empty source wins: the lower-case variable, the upper-case one, then .npmrc.
    QString prefix = environment.value(u"npm_config_prefix"_s);
    if (prefix.isEmpty())
        prefix = environment.value(u"NPM_CONFIG_PREFIX"_s);
    if (prefix.isEmpty())
        prefix = prefixFromNpmrc(homePath);
    prefix = expandedHome(prefix, homePath);
    if (prefix.isEmpty() || !QDir::isAbsolutePath(prefix))
        return {};
    return QDir::cleanPath(prefix + u"/bin"_s);
}

QStringList AgentProgramLocations::candidates(const QString &program, const ProcessEnvironment &environment,
                                              const QString &homePath)
{
    QStringList folders;
    for (const QString &entry : environment.value(u"PATH"_s).split(u':', Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(entry))
            folders.append(QDir::cleanPath(entry));
    }
    folders << u"/usr/local/bin"_s << u"/usr/bin"_s;
    if (QDir::isAbsolutePath(homePath))
        folders << QDir::cleanPath(homePath + u"/.local/bin"_s);
    if (const QString npm = npmGlobalBinFolder(environment, homePath); !npm.isEmpty())
        folders << npm;

    QStringList found;
    for (const QString &folder : std::as_const(folders)) {
        const QString candidate = QDir(folder).filePath(program);
        // A folder named twice, such as /usr/bin in PATH and in the fixed list, keeps its earlier
        // place.
        if (!found.contains(candidate))
            found.append(candidate);
    }
    return found;
}

QStringList AgentProgramLocations::candidates(const QString &program)
{
    return candidates(program, currentProcessEnvironment(), QDir::homePath());
}

} // namespace corvane
