/*
 * Compares the service's preparation of a task worktree with a plain git worktree add, both from
 * one checkout of 20,000 files. The checkout is filled by fast-import, published to a fake GitHub
 * and mapped to the repository before the service starts. Each iteration times the two in turn
 * with its own timer, checks and removes both worktrees, and hands only the service's time to the
 * benchmark library; the plain time appears in the counters.
 */
#include "context/LocalRepositoryMappingStore.h"
#include "core/APIClient.h"
#include "local/execution/LocalCodexExecutionService.h"
#include "platform/BlockingWait.h"
#include "platform/testing/InMemoryKeychainStore.h"
#include "platform/testing/InMemoryUserDefaults.h"
#include "support/FakeGitHub.h"
#include "support/GitRepository.h"
#include "support/ScopedVariable.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <stdexcept>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString repositoryName = u"corvane/large"_s;
// Uses the name above, which must stay declared first: constants in one source file are
// initialised in order.
const RepositorySummaryDTO repository{.id = u"repo-1"_s, .name = u"large"_s, .fullName = repositoryName};
const QString token = u"ghs_benchToken"_s;
// The check in the loop spells out the last file, file-19999 in dir-199, so a new count needs a
// new path there.
constexpr int fileCount = 20000;

// The fixed options go before the subcommand, where git expects its global ones. A failed run
// throws with git's error output.
ProcessResult runGit(const QStringList &arguments, const QString &directory,
                     std::optional<QByteArray> input = std::nullopt)
{
    const ProcessRunner runner;
    ProcessRequest request{.program = u"/usr/bin/git"_s,
                           .arguments = GitRepository::fixedOptions() + arguments,
                           .workingDirectory = directory,
                           .environment = GitRepository::fixedEnvironment(),
                           .standardInput = std::move(input)};
    ProcessResult result = blockingWait(runner.run(std::move(request)));
    if (!result.succeeded())
        throw std::runtime_error("git " + arguments.join(u' ').toStdString() + ": " + result.standardError.toStdString());
    return result;
}

// One commit on "main" of 20,000 small files in 200 folders, written in one
// go by fast-import.
QByteArray largeCommitStream()
{
    // The 13 bytes are "large commit" and its line break; fast-import reads exactly that many, so
    // new text needs a new count.
    QByteArray stream = "commit refs/heads/main\n"
                        "committer Bench <bench@corvane.invalid> 1700000000 +0000\n"
                        "data 13\nlarge commit\n";
    for (int index = 0; index < fileCount; ++index) {
        // The index makes every file's content different, so git stores 20,000 separate blobs
        // rather than one shared by all.
        const QByteArray content = "file " + QByteArray::number(index) + "\n" + QByteArray(100, 'x') + "\n";
        stream += "M 644 inline src/dir-" + QByteArray::number(index % 200) + "/file-" + QByteArray::number(index) +
                  ".txt\ndata " + QByteArray::number(content.size()) + "\n" + content;
    }
    return stream + "\n";
}

// A task's worktree prepared from the user's mapped checkout of a
// repository of 20,000 files (the base branch fetched through the trusted
// transport from the fake GitHub, a linked worktree added without a checkout,
// then checked out by force), beside a plain `git worktree add` of the same
// commit in the same checkout. Each iteration makes a fresh worktree of
// each kind; their removal is not timed.
void prepareTaskWorktreeFromAMappedCheckout(benchmark::State &state)
{
    FakeGitHub github;
    github.addRepository(repositoryName, token);
    GitRepository mine;
    runGit({u"fast-import"_s, u"--quiet"_s}, mine.path(), largeCommitStream());
    // fast-import writes objects and the branch but no working files; the reset lays those out.
    mine.git({u"reset"_s, u"--quiet"_s, u"--hard"_s, u"main"_s});
    github.publish(repositoryName, mine.path(), u"main"_s, u"refs/heads/main"_s);
    // Fetched straight from the published repository's path, as the origin is set only afterwards.
    // This creates the origin/main that the plain worktree starts from.
    mine.git({u"fetch"_s, u"--quiet"_s, github.repositoryPath(repositoryName),
              u"+refs/heads/main:refs/remotes/origin/main"_s});
    mine.setOrigin(FakeGitHub::url(repositoryName));

    // The service's folders in a data folder of their own.
    QTemporaryDir data;
    const ScopedVariable dataHome("XDG_DATA_HOME", QFileInfo(data.path()).canonicalFilePath());
    QNetworkAccessManager network;
    APIClient client{APIConfiguration::fromBaseURL(QUrl(u"http://127.0.0.1:9"_s)), &network};
    InMemoryUserDefaults defaults;
    LocalRepositoryMappingStore mappings{defaults};
    // Ties the repository's id and full name to the checkout, so the service finds the user's
    // copy.
    mappings.setMapping(QUrl::fromLocalFile(mine.path()), repository.id, repository.fullName);
    InMemoryKeychainStore keychain;
    // Declared after everything it is given, so it is destroyed before them.
    LocalCodexExecutionService service(client, mappings, defaults, keychain, ToolPaths{.git = github.gitPath()});
    // Waited for here, so that the clean-up neither overlaps the first timing nor meets a worktree
    // of the loop.
    blockingWait(service.waitForStartupCleanUp());

    QTemporaryDir plainRoot;
    double preparedSeconds = 0;
    double plainSeconds = 0;
    int iteration = 0;
    for (auto _ : state) {
        // A new name each time (bench-1, bench-2 and so on), so no iteration meets a folder of an
        // earlier one.
        const QString taskID = u"bench-%1"_s.arg(++iteration);
        const QString plainFolder = plainRoot.filePath(taskID);

        QElapsedTimer timer;
        timer.start();
        const QString folder = blockingWait(service.prepareTaskWorktree(
            taskID, repository, u"main"_s, u"main"_s, FakeGitHub::url(repositoryName), token));
        const double prepared = double(timer.nsecsElapsed()) / 1e9;

        timer.restart();
        // Detached, so no branch is created that would outlast the worktree's removal.
        runGit({u"worktree"_s, u"add"_s, u"--quiet"_s, u"--detach"_s, plainFolder, u"origin/main"_s}, mine.path());
        const double plain = double(timer.nsecsElapsed()) / 1e9;

        // Looked at after both times are taken. A worktree without its files would otherwise pass
        // as a fast one.
        if (!QFileInfo::exists(folder + u"/src/dir-199/file-19999.txt"_s)
            || !QFileInfo::exists(plainFolder + u"/src/dir-199/file-19999.txt"_s))
            throw std::runtime_error("a worktree lacks its files");
        // Both go before the next iteration, so worktrees do not pile up in the checkout.
        blockingWait(service.discardTaskWorktree(taskID));
        runGit({u"worktree"_s, u"remove"_s, u"--force"_s, plainFolder}, mine.path());

        // In seconds, as the library expects; with manual time this alone is the reported figure.
        state.SetIterationTime(prepared);
        preparedSeconds += prepared;
        plainSeconds += plain;
    }
    // Means over the iterations: totals of 1.2 s and 0.8 s over ten give 120 ms, 80 ms and a ratio
    // of 1.5.
    const auto iterations = double(state.iterations());
    state.counters["prepare_ms"] = preparedSeconds * 1000 / iterations;
    state.counters["plain_worktree_add_ms"] = plainSeconds * 1000 / iterations;
    state.counters["ratio"] = plainSeconds > 0 ? preparedSeconds / plainSeconds : 0;
    state.counters["files"] = fileCount;
}
// Manual time keeps the plain worktree, the check and the removals out of the result.
BENCHMARK(prepareTaskWorktreeFromAMappedCheckout)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
