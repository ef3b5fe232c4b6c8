/*
 * Lets git fetch with a token that is never written to disk. A private temporary folder holds a
 * small askpass script; the environment built here points git at that script and carries the
 * token, which the script prints when git asks. The folder object must outlive every git process
 * that uses its script, because its destructor deletes both.
 */
#include "local/git/LocalPreviewGitAuthentication.h"
#include "platform/FileSystemError.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QUuid>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

namespace {

// Errors are dropped because this runs in the destructor and while another error is being
// reported.
void removeQuietly(const QString &path)
{
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()), ignored);
}

// The two prefixes cover numbered variables such as GIT_CONFIG_KEY_0 and GIT_CONFIG_VALUE_0.
bool passesConfigurationThroughEnvironment(const QString &name)
{
    return name == u"GIT_CONFIG_PARAMETERS"_s || name == u"GIT_CONFIG_COUNT"_s
           || name.startsWith(u"GIT_CONFIG_KEY_"_s) || name.startsWith(u"GIT_CONFIG_VALUE_"_s);
}

} // namespace

// Git passes its prompt as the first argument. One containing "Username" gets x-access-token; any
// other, such as the password prompt, gets the token from the environment.
QByteArray LocalPreviewGitAuthentication::askpassScript(const ToolPaths &tools)
{
    return "#!" + tools.shell.toUtf8()
           + "\n"
             "case \"$1\" in\n"
             "  *Username*) printf '%s\\n' x-access-token ;;\n"
             "  *) printf '%s\\n' \"$CORVANE_GIT_TOKEN\" ;;\n"
             "esac";
}

ProcessEnvironment LocalPreviewGitAuthentication::askpassEnvironment(ProcessEnvironment base,
                                                                     const QString &askpassPath,
                                                                     const QString &token)
{
    base.insert(askpassEnvironmentKey(), askpassPath);
    base.insert(tokenEnvironmentKey(), token);
    base.insert(u"GIT_TERMINAL_PROMPT"_s, u"0"_s);
    base.insert(u"GIT_CONFIG_GLOBAL"_s, u"/dev/null"_s);
    base.insert(u"GIT_CONFIG_SYSTEM"_s, u"/dev/null"_s);
    base.insert(u"GIT_CONFIG_NOSYSTEM"_s, u"1"_s);
    base.insert(u"GIT_ATTR_NOSYSTEM"_s, u"1"_s);
    // Settings inherited this way would still apply although the configuration files are replaced
    // by /dev/null above.
    for (const QString &name : base.keys()) {
        if (passesConfigurationThroughEnvironment(name))
            base.remove(name);
    }
    return base;
}

LocalPreviewGitAuthentication::PrivateFolder::PrivateFolder(const ToolPaths &tools)
    : m_path(QDir::tempPath() + u"/"_s + folderNamePrefix()
             + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
{
    // Made owner-only from the start, never briefly wider; no missing
    // parents are created.
    if (::mkdir(QFile::encodeName(m_path).constData(), S_IRWXU) != 0) {
        // An existing path also fails here, so a folder made by someone else is neither used nor
        // removed.
        throw FileSystemError(FileSystemError::Operation::createFolder, m_path,
                                   QString::fromLocal8Bit(std::strerror(errno)));
    }
    const QString script = askpassPath();
    QSaveFile file(script);
    if (!file.open(QIODevice::WriteOnly) || file.write(askpassScript(tools)) < 0 || !file.commit()) {
        const QString reason = file.errorString();
        // A constructor that throws never gets its destructor run, so the folder is removed by
        // hand.
        removeQuietly(m_path);
        throw FileSystemError(FileSystemError::Operation::writeFile, script, reason);
    }
    // Git runs the script as a program, so the owner needs the execute right.
    QFile written(script);
    if (!written.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        const QString reason = written.errorString();
        removeQuietly(m_path);
        throw FileSystemError(FileSystemError::Operation::setPermissions, script, reason);
    }
}

LocalPreviewGitAuthentication::PrivateFolder::~PrivateFolder()
{
    removeQuietly(m_path);
}

QString LocalPreviewGitAuthentication::PrivateFolder::askpassPath() const
{
    return m_path + u"/askpass"_s;
}

} // namespace corvane
