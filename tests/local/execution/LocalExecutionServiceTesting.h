#pragma once

// The surroundings of the execution service's tests: fake programs as small
// shell scripts, one environment variable changed for one test, and the
// service itself on the loopback fake service with a data folder of its own.

#include "context/LocalRepositoryMappingStore.h"
#include "core/APIClient.h"
#include "local/execution/LocalCodexExecutionService.h"
#include "platform/testing/InMemoryKeychainStore.h"
#include "platform/testing/InMemoryUserDefaults.h"
#include "support/Await.h"
#include "support/FakeGitHub.h"
#include "support/FakeService.h"
#include "support/ScopedVariable.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>

namespace corvane::testing {

// The fake GitHub's commands that were handed the token: one per networked
// command of the transport.
inline int credentialSteps(const FakeGitHub &github)
{
    int steps = 0;
    for (const RecordedGitCall &call : github.calls())
        steps += call.environment.contains(QStringLiteral("CORVANE_GIT_TOKEN")) ? 1 : 0;
    return steps;
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
}

// The file's bytes; none when it does not exist.
inline std::optional<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// A folder of fake programs, each a /bin/sh script, and of whatever they
// record. Paths are canonical.
class FakeTools final {
public:
    FakeTools() : m_path(QFileInfo(m_folder.path()).canonicalFilePath()) {}

    QString path() const { return m_path; }
    QString filePath(const QString &relative) const { return m_path + u'/' + relative; }

    // Writes the script (with its "#!/bin/sh" line) at `relative`, executable.
    QString add(const QString &relative, const QByteArray &body) const
    {
        const QString program = filePath(relative);
        writeFile(program, "#!/bin/sh\n" + body);
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                           | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        return program;
    }

    // A script fragment that appends its folder and arguments, one line per
    // call ("<folder>|<arg> <arg>..."), to the log at `relative`.
    QByteArray recorder(const QString &relative) const
    {
        return "printf '%s|%s\\n' \"$(pwd -P)\" \"$*\" >> '" + QFile::encodeName(filePath(relative)) + "'\n";
    }

    // The recorded lines; empty when nothing was recorded.
    QStringList recorded(const QString &relative) const
    {
        const std::optional<QByteArray> bytes = readFile(filePath(relative));
        if (!bytes)
            return {};
        return QString::fromUtf8(*bytes).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_folder;
    QString m_path;
};

// The service on the loopback fake service, the in-memory stores and a data
// folder of its own (XDG_DATA_HOME for the test), so that its folders and
// its start-up clean-up see only what the test put there. Seed the data
// folder before start(); the harness waits for the start-up clean-up before
// it lets the service go.
class ExecutionServiceHarness final {
public:
    ExecutionServiceHarness()
        : m_dataHome(QFileInfo(m_dataFolder.path()).canonicalFilePath())
        , m_dataVariable("XDG_DATA_HOME", m_dataHome)
    {
    }
    ~ExecutionServiceHarness() { stop(); }
    ExecutionServiceHarness(const ExecutionServiceHarness &) = delete;
    ExecutionServiceHarness &operator=(const ExecutionServiceHarness &) = delete;

    LocalCodexExecutionService &start(ToolPaths tools = {}, ProcessRunner runner = ProcessRunner())
    {
        stop();
#ifdef CORVANE_AGENT_REAPER
        // The agents start under the reaper of the build tree, as under the
        // installed one, unless the test names another.
        if (tools.agentReaper == ToolPaths{}.agentReaper)
            tools.agentReaper = QStringLiteral(CORVANE_AGENT_REAPER);
#endif
        m_service = std::make_unique<LocalCodexExecutionService>(client, mappings, defaults, keychain,
                                                                 std::move(tools), runner);
        return *m_service;
    }
    // Waits for the start-up clean-up, then destroys the service.
    void stop()
    {
        if (!m_service)
            return;
        await(m_service->waitForStartupCleanUp());
        m_service.reset();
    }

    LocalCodexExecutionService &service() { return *m_service; }
    // The data folder, and its "Corvane" folder (not created).
    QString dataHome() const { return m_dataHome; }
    QString supportPath(const QString &relative = {}) const
    {
        const QString support = m_dataHome + QStringLiteral("/Corvane");
        return relative.isEmpty() ? support : support + u'/' + relative;
    }

    FakeService fakeService;
    QNetworkAccessManager network;
    APIClient client{APIConfiguration::fromBaseURL(fakeService.baseURL()), &network};
    InMemoryUserDefaults defaults;
    LocalRepositoryMappingStore mappings{defaults};
    InMemoryKeychainStore keychain;

private:
    QTemporaryDir m_dataFolder;
    QString m_dataHome;
    ScopedVariable m_dataVariable;
    std::unique_ptr<LocalCodexExecutionService> m_service;
};

} // namespace corvane::testing
