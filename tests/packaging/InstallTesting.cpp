/*
 * Runs outside programs for the packaging tests and turns a failure to start or to finish in time
 * into a test failure plus a default result, whose exit code is -1. Tools found on PATH and cmake
 * installs go through the same runner, and an installation is made with the cmake one. Callers
 * therefore need only look at the exit code or the validity flag.
 */
#include "InstallTesting.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane::testing {

ProgramRun runProgram(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted(30000)) {
        ADD_FAILURE() << program.toStdString() << " did not start: " << process.errorString().toStdString();
        return {};
    }
    // End of input at once: a program that reads standard input would otherwise wait until the
    // limit below.
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        ADD_FAILURE() << program.toStdString() << " did not finish";
        // Killing is asynchronous; the second wait lets the process end before its QProcess is
        // destroyed.
        process.kill();
        process.waitForFinished();
        return {};
    }
    // exitCode() means nothing after a crash, so the exit status is asked first.
    return ProgramRun{.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                      .standardOutput = QString::fromUtf8(process.readAllStandardOutput()),
                      .standardError = QString::fromUtf8(process.readAllStandardError())};
}

ProgramRun runTool(const QString &name, const QStringList &arguments)
{
    const QString program = QStandardPaths::findExecutable(name);
    if (program.isEmpty()) {
        ADD_FAILURE() << name.toStdString() << " is missing: scripts/install-deps installs it";
        return {};
    }
    return runProgram(program, arguments);
}

bool installBuildTree(const QString &prefix, const QString &component)
{
    QStringList arguments{QStringLiteral("--install"), QStringLiteral(CORVANE_BUILD_TREE), QStringLiteral("--prefix"),
                          prefix};
    if (!component.isEmpty())
        arguments << QStringLiteral("--component") << component;
    const ProgramRun run = runProgram(QStringLiteral(CORVANE_CMAKE_COMMAND), arguments);
    EXPECT_EQ(run.exitCode, 0) << run.standardOutput.toStdString() << run.standardError.toStdString();
    return run.exitCode == 0;
}

Installation::Installation(const QTemporaryDir &folder)
    : m_prefix(QFileInfo(folder.path()).canonicalFilePath() + QStringLiteral("/prefix"))
{
    // canonicalFilePath() is empty for a folder that does not exist, which leaves "/prefix"; the
    // validity check comes first so that nothing is installed there.
    m_valid = folder.isValid() && installBuildTree(m_prefix);
}

QString Installation::path(const QString &relative) const
{
    return m_prefix + u'/' + relative;
}

QProcessEnvironment bareEnvironment(const QString &home)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    return environment;
}

} // namespace corvane::testing
