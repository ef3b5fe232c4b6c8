/*
 * Builds real git repositories for tests by running git as a child process. Every command ends in
 * tryGitIn(), which adds the fixed options and environment, blocks until git exits and returns its
 * status; gitIn() turns a non-zero status into an exception. The member functions pass the
 * repository's folder to these two, so both constructors settle m_path before they run git init.
 */
#include "support/GitRepository.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <stdexcept>

namespace corvane::testing {

namespace {

const QString gitProgram = QStringLiteral("/usr/bin/git");

[[noreturn]] void fail(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

QString createRepositoryFolder(const QString &path)
{
    // An existing path has to be refused here: mkpath() succeeds on a folder that is already
    // there, and git init would accept one that holds files or a repository.
    if (QFileInfo::exists(path))
        fail(QStringLiteral("GitRepository: %1 exists already").arg(path));
    if (!QDir().mkpath(path))
        fail(QStringLiteral("GitRepository: cannot create %1").arg(path));
    return QDir(path).canonicalPath();
}

} // namespace

QStringList GitRepository::fixedOptions()
{
    // Options given with -c outrank the configuration files, the repository's own included, and
    // must stand before the subcommand. The last two keep git from starting housekeeping of its
    // own while a test uses the folder.
    return {
        QStringLiteral("-c"), QStringLiteral("user.name=Corvane Tests"),
        QStringLiteral("-c"), QStringLiteral("user.email=tests@corvane.invalid"),
        QStringLiteral("-c"), QStringLiteral("init.defaultBranch=main"),
        QStringLiteral("-c"), QStringLiteral("core.autocrlf=false"),
        QStringLiteral("-c"), QStringLiteral("commit.gpgsign=false"),
        QStringLiteral("-c"), QStringLiteral("tag.gpgsign=false"),
        QStringLiteral("-c"), QStringLiteral("advice.detachedHead=false"),
        QStringLiteral("-c"), QStringLiteral("gc.auto=0"),
        QStringLiteral("-c"), QStringLiteral("maintenance.auto=false"),
    };
}

ProcessEnvironment GitRepository::fixedEnvironment()
{
    // Built from nothing, so neither the user's git configuration nor the
    // machine's can change what a fixture looks like; English messages, so
    // tests can read them.
    ProcessEnvironment environment{
        {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
        {QStringLiteral("HOME"), QDir::homePath()},
        {QStringLiteral("LC_ALL"), QStringLiteral("C")},
        {QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1")},
        {QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/dev/null")},
        {QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0")},
    };
    const QByteArray temporary = qgetenv("TMPDIR");
    if (!temporary.isEmpty())
        environment.insert(QStringLiteral("TMPDIR"), QFile::decodeName(temporary));
    return environment;
}

int GitRepository::tryGitIn(const QString &workingDirectory, const QStringList &arguments, QByteArray *output,
                            QByteArray *errorOutput)
{
    QProcessEnvironment environment;
    const ProcessEnvironment fixed = fixedEnvironment();
    for (auto it = fixed.begin(); it != fixed.end(); ++it)
        environment.insert(it.key(), it.value());

    QProcess process;
    process.setProgram(gitProgram);
    process.setArguments(fixedOptions() + arguments);
    process.setWorkingDirectory(workingDirectory);
    process.setProcessEnvironment(environment);
    // With the null device as input, a command that reads standard input meets its end at once
    // instead of waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(-1))
        fail(QStringLiteral("GitRepository: cannot start git: %1").arg(process.errorString()));
    // Waits without a time limit. QProcess buffers both streams meanwhile, so git does not block
    // on a full pipe and the reads below get the whole output.
    process.waitForFinished(-1);
    if (output)
        *output = process.readAllStandardOutput();
    const QByteArray error = process.readAllStandardError();
    if (errorOutput)
        *errorOutput = error;
    // After a crash the exit code means nothing, so this throws even for callers of tryGit(); the
    // outputs are already filled in by then.
    if (process.exitStatus() != QProcess::NormalExit)
        fail(QStringLiteral("GitRepository: git %1 crashed").arg(arguments.join(u' ')));
    return process.exitCode();
}

QByteArray GitRepository::gitIn(const QString &workingDirectory, const QStringList &arguments)
{
    QByteArray output;
    QByteArray error;
    const int status = tryGitIn(workingDirectory, arguments, &output, &error);
    if (status != 0) {
        fail(QStringLiteral("GitRepository: git %1 failed with status %2: %3")
                 .arg(arguments.join(u' '))
                 .arg(status)
                 .arg(QString::fromUtf8(error.trimmed())));
    }
    return output;
}

GitRepository::GitRepository()
{
    if (!m_folder.isValid())
        fail(QStringLiteral("GitRepository: cannot create a temporary folder: %1").arg(m_folder.errorString()));
    // A temporary folder can lie behind a symbolic link; the resolved form is the one git itself
    // reports, so the two can be compared.
    m_path = QDir(m_folder.path()).canonicalPath();
    git({QStringLiteral("init"), QStringLiteral("--quiet")});
}

GitRepository::GitRepository(const QString &path) : m_path(createRepositoryFolder(path))
{
    git({QStringLiteral("init"), QStringLiteral("--quiet")});
}

QString GitRepository::filePath(const QString &relative) const
{
    return QDir(m_path).filePath(relative);
}

QByteArray GitRepository::git(const QStringList &arguments) const
{
    return gitIn(m_path, arguments);
}

int GitRepository::tryGit(const QStringList &arguments, QByteArray *output) const
{
    return tryGitIn(m_path, arguments, output);
}

void GitRepository::write(const QString &relative, const QByteArray &bytes) const
{
    const QString path = filePath(relative);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        fail(QStringLiteral("GitRepository: cannot create the folder of %1").arg(path));
    QFile file(path);
    // Flushing hands the buffered bytes to the system here, where a failure can still be reported,
    // and not in the destructor.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush())
        fail(QStringLiteral("GitRepository: cannot write %1: %2").arg(path, file.errorString()));
}

QString GitRepository::commit(const QString &message)
{
    git({QStringLiteral("add"), QStringLiteral("--all")});
    // Empty commits are allowed, so a test can add history without inventing changes.
    git({QStringLiteral("commit"), QStringLiteral("--quiet"), QStringLiteral("--allow-empty"), QStringLiteral("-m"),
         message});
    return revision();
}

QString GitRepository::commitFile(const QString &relative, const QByteArray &bytes, const QString &message)
{
    write(relative, bytes);
    return commit(message);
}

QString GitRepository::revision(const QString &name) const
{
    // With --verify the name must resolve to a single object; an annotated tag gives the id of the
    // tag object, not of its commit. Trimming drops the line end git prints.
    return QString::fromUtf8(git({QStringLiteral("rev-parse"), QStringLiteral("--verify"), name}).trimmed());
}

void GitRepository::setOrigin(const QString &url) const
{
    // "remote add" fails when origin exists and "set-url" when it does not, so the status of
    // get-url picks the one that works; a second call replaces the first URL.
    const bool hasOrigin =
        tryGit({QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("origin")}) == 0;
    git({QStringLiteral("remote"), hasOrigin ? QStringLiteral("set-url") : QStringLiteral("add"),
         QStringLiteral("origin"), url});
}

} // namespace corvane::testing
