#include "context/LocalRepositoryMappingStore.h"
#include "core/APIClient.h"
#include "local/execution/LocalCodexExecutionService.h"
#include "platform/BlockingWait.h"
#include "platform/testing/InMemoryKeychainStore.h"
#include "platform/testing/InMemoryUserDefaults.h"
#include "support/GitRepository.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <stdexcept>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int commandCount = 200;

// The service in a data folder of its own (its start-up clean-up must not
// see the user's), on a client that is never used.
class ServiceFixture final {
public:
    ServiceFixture()
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
        m_service = std::make_unique<LocalCodexExecutionService>(m_client, m_mappings, m_defaults, m_keychain);
        blockingWait(m_service->waitForStartupCleanUp());
    }

    LocalCodexExecutionService &service() { return *m_service; }

private:
    QTemporaryDir m_data;
    QNetworkAccessManager m_network;
    APIClient m_client{APIConfiguration::fromBaseURL(QUrl(u"http://127.0.0.1:9"_s)), &m_network};
    InMemoryUserDefaults m_defaults;
    LocalRepositoryMappingStore m_mappings{m_defaults};
    InMemoryKeychainStore m_keychain;
    std::unique_ptr<LocalCodexExecutionService> m_service;
};

// One `git rev-parse HEAD` per iteration through runCommand: the run
// environment, the launcher's bookkeeping, the process group and both pipes
// read as the child runs.
void revParseThroughRunCommand(benchmark::State &state)
{
    ServiceFixture fixture;
    GitRepository repository;
    const QString head = repository.commitFile(u"a.txt"_s, "a\n", u"One"_s);
    const QStringList arguments{u"rev-parse"_s, u"HEAD"_s};
    for (auto _ : state) {
        const CommandResult result = blockingWait(fixture.service().runCommand(arguments, repository.path()));
        if (result.standardOutput.trimmed() != head)
            throw std::runtime_error("unexpected rev-parse output");
    }
    state.SetItemsProcessed(state.iterations());
}

// The same command with a bare QProcess, blocking, as the floor.
void revParseWithABareProcess(benchmark::State &state)
{
    GitRepository repository;
    const QString head = repository.commitFile(u"a.txt"_s, "a\n", u"One"_s);
    for (auto _ : state) {
        QProcess process;
        process.setWorkingDirectory(repository.path());
        process.start(u"/usr/bin/git"_s, {u"rev-parse"_s, u"HEAD"_s});
        process.waitForFinished(-1);
        if (QString::fromUtf8(process.readAllStandardOutput()).trimmed() != head)
            throw std::runtime_error("unexpected rev-parse output");
    }
    state.SetItemsProcessed(state.iterations());
}

// 256 MB through the launcher: 128 MB on standard output and 128 MB on
// standard error at once, collected and decoded as UTF-8.
void outputThroughTheLauncher(benchmark::State &state)
{
    constexpr qint64 half = 128 * 1024 * 1024;
    ServiceFixture fixture;
    const QString script = u"/usr/bin/head -c %1 /dev/zero | /usr/bin/tr '\\0' e >&2 &\n"
                           u"/usr/bin/head -c %1 /dev/zero | /usr/bin/tr '\\0' o\nwait\n"_s.arg(half);
    const QStringList arguments{u"-c"_s, script};
    const ProcessEnvironment environment = currentProcessEnvironment();
    for (auto _ : state) {
        const CommandResult result = blockingWait(
            fixture.service().launchProcess(std::nullopt, u"/bin/sh"_s, arguments, QDir::tempPath(), environment));
        if (result.standardOutput.size() != half || result.standardError.size() != half)
            throw std::runtime_error("output lost");
    }
    state.SetBytesProcessed(state.iterations() * 2 * half);
}

} // namespace

BENCHMARK(revParseThroughRunCommand)->Iterations(commandCount)->Unit(benchmark::kMillisecond);
BENCHMARK(revParseWithABareProcess)->Iterations(commandCount)->Unit(benchmark::kMillisecond);
BENCHMARK(outputThroughTheLauncher)->Iterations(3)->Unit(benchmark::kMillisecond);
