#include "context/LocalRepositoryMappingStore.h"
#include "core/APIClient.h"
#include "local/execution/LocalCodexExecutionService.h"
#include "platform/BlockingWait.h"
#include "platform/testing/InMemoryKeychainStore.h"
#include "platform/testing/InMemoryUserDefaults.h"
#include "support/FakeGitHub.h"
#include "support/FakeService.h"
#include "support/GitRepository.h"
#include "support/ScopedVariable.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QUrl>

#include <stdexcept>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString repositoryName = u"corvane/large"_s;
const QString token = u"ghs_benchToken"_s;
constexpr int fileCount = 20000;
constexpr int pullRequestCount = 10;
constexpr int filesPerPullRequest = 200;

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

QByteArray fileEntry(int index, const QByteArray &content)
{
    return "M 644 inline src/dir-" + QByteArray::number(index % 200) + "/file-" + QByteArray::number(index) +
           ".txt\ndata " + QByteArray::number(content.size()) + "\n" + content;
}

// "main": one commit of 20,000 small files in 200 folders; "pr-1".."pr-10":
// each a commit on it that changes 200 files of its own, so that every merge
// is clean. Written in one go by fast-import.
QByteArray repositoryStream()
{
    QByteArray stream = "commit refs/heads/main\nmark :1\n"
                        "committer Bench <bench@corvane.invalid> 1700000000 +0000\n"
                        "data 13\nlarge commit\n";
    for (int index = 0; index < fileCount; ++index)
        stream += fileEntry(index, "file " + QByteArray::number(index) + "\n" + QByteArray(100, 'x') + "\n");
    stream += "\n";
    for (int number = 1; number <= pullRequestCount; ++number) {
        stream += "commit refs/heads/pr-" + QByteArray::number(number) +
                  "\ncommitter Bench <bench@corvane.invalid> 1700000000 +0000\ndata 9\nchange " +
                  QByteArray::number(number % 10) + "\nfrom :1\n";
        for (int offset = 0; offset < filesPerPullRequest; ++offset) {
            const int index = (number - 1) * filesPerPullRequest + offset;
            stream += fileEntry(index, "changed by " + QByteArray::number(number) + "\n");
        }
        stream += "\n";
    }
    return stream;
}

// A release of ten pull requests of 200 files each, combined on a mapped
// checkout of a 20,000-file repository by combineRelease (worktree
// preparation, the fetch and head check of each pull request, its changed
// paths, the merge, the final checks, the push through the trusted
// transport to the fake GitHub and every report to the loopback service),
// beside a plain loop of `git merge --no-ff` of the same ten commits in a
// worktree at the same base (the ratio), and beside that loop with the
// worktree's `git worktree add` (ratio_with_worktree).
void combineTenPullRequests(benchmark::State &state)
{
    FakeGitHub github;
    github.addRepository(repositoryName, token);
    GitRepository mine;
    runGit({u"fast-import"_s, u"--quiet"_s}, mine.path(), repositoryStream());
    mine.git({u"reset"_s, u"--quiet"_s, u"--hard"_s, u"main"_s});
    const QString base = mine.revision(u"main"_s);
    github.publish(repositoryName, mine.path(), u"main"_s, u"refs/heads/main"_s);
    QList<LocalReleaseResolutionPullRequest> pullRequests;
    for (int number = 1; number <= pullRequestCount; ++number) {
        const QString branch = u"pr-%1"_s.arg(number);
        github.publish(repositoryName, mine.path(), branch, u"refs/pull/%1/head"_s.arg(number));
        pullRequests.append({.taskID = u"task-%1"_s.arg(number),
                             .title = u"Change %1"_s.arg(number),
                             .pullRequestNumber = number,
                             .pullRequestHeadSHA = mine.revision(branch),
                             .pullRequestHeadBranch = branch,
                             .pullRequestHeadRepository = repositoryName});
    }
    mine.setOrigin(FakeGitHub::url(repositoryName));

    // The clean merges take the user's identity; the service's folders lie
    // in a data folder of their own.
    QTemporaryDir home;
    const QString homePath = QFileInfo(home.path()).canonicalFilePath();
    QFile config(homePath + u"/.gitconfig"_s);
    if (!config.open(QIODevice::WriteOnly) || config.write("[user]\n\tname = Bench\n\temail = bench@corvane.invalid\n") < 0)
        throw std::runtime_error("cannot write the git configuration");
    config.close();
    const ScopedVariable homeVariable("HOME", homePath.toUtf8());
    QTemporaryDir data;
    const ScopedVariable dataHome("XDG_DATA_HOME", QFileInfo(data.path()).canonicalFilePath().toUtf8());

    FakeService fakeService;
    fakeService.setHandler([](const RecordedRequest &) { return FakeReply::json(200, R"({"ok":true})"); });
    QNetworkAccessManager network;
    APIClient client{APIConfiguration::fromBaseURL(fakeService.baseURL()), &network};
    InMemoryUserDefaults defaults;
    LocalRepositoryMappingStore mappings{defaults};
    mappings.setMapping(QUrl::fromLocalFile(mine.path()), u"repo-1"_s, repositoryName);
    InMemoryKeychainStore keychain;
    LocalCodexExecutionService service(client, mappings, defaults, keychain, ToolPaths{.git = github.gitPath()});
    blockingWait(service.waitForStartupCleanUp());

    QTemporaryDir plainRoot;
    double combinedSeconds = 0;
    double plainSeconds = 0;
    double plainAddSeconds = 0;
    int iteration = 0;
    for (auto _ : state) {
        ++iteration;
        // A release of its own each time: a branch that already holds an
        // earlier combination would be built on instead of merged afresh.
        const LocalReleaseResolutionManifest manifest{
            .executionID = u"exec-%1"_s.arg(iteration),
            .releaseID = u"bench-%1"_s.arg(iteration),
            .repository = {.id = u"repo-1"_s, .fullName = repositoryName, .cloneURL = FakeGitHub::url(repositoryName)},
            .gitToken = token,
            .baseBranch = u"main"_s,
            .baseSHA = base,
            .releaseBranch = u"corvane/release-%1"_s.arg(iteration),
            .sourcePullRequests = pullRequests,
        };
        const QString runKey = LocalCodexExecutionService::releaseRunKey(manifest.releaseID);
        const QString plainFolder = plainRoot.filePath(u"plain-%1"_s.arg(iteration));
        QElapsedTimer timer;
        timer.start();
        runGit({u"worktree"_s, u"add"_s, u"--quiet"_s, u"--detach"_s, plainFolder, base}, mine.path());
        const double plainAdd = double(timer.nsecsElapsed()) / 1e9;

        timer.restart();
        blockingWait(service.combineRelease(manifest, runKey));
        const double combined = double(timer.nsecsElapsed()) / 1e9;

        timer.restart();
        for (int number = 1; number <= pullRequestCount; ++number)
            runGit({u"merge"_s, u"--quiet"_s, u"--no-edit"_s, u"--no-ff"_s, u"pr-%1"_s.arg(number)}, plainFolder);
        const double plain = double(timer.nsecsElapsed()) / 1e9;

        const QString pushed = github.refTarget(repositoryName, u"refs/heads/"_s + manifest.releaseBranch);
        if (pushed.isEmpty()
            || GitRepository::gitIn(github.repositoryPath(repositoryName),
                                    {u"rev-list"_s, u"--count"_s, u"--merges"_s, base + u".."_s + pushed})
                       .trimmed() != QByteArray::number(pullRequestCount))
            throw std::runtime_error("the release branch lacks the merges");
        blockingWait(service.waitForLocalRuns());
        // Not timed; cheaper than "worktree remove", which first checks the
        // 20,000 files for changes.
        QDir(plainFolder).removeRecursively();
        runGit({u"worktree"_s, u"prune"_s}, mine.path());

        state.SetIterationTime(combined);
        combinedSeconds += combined;
        plainSeconds += plain;
        plainAddSeconds += plainAdd;
    }
    const auto iterations = double(state.iterations());
    state.counters["combine_ms"] = combinedSeconds * 1000 / iterations;
    state.counters["plain_merge_loop_ms"] = plainSeconds * 1000 / iterations;
    state.counters["plain_worktree_add_ms"] = plainAddSeconds * 1000 / iterations;
    state.counters["ratio"] = plainSeconds > 0 ? combinedSeconds / plainSeconds : 0;
    // The combination also makes and removes its worktree: against the
    // plain loop with its worktree added.
    state.counters["ratio_with_worktree"] =
        plainSeconds + plainAddSeconds > 0 ? combinedSeconds / (plainSeconds + plainAddSeconds) : 0;
    state.counters["files"] = fileCount;
}
BENCHMARK(combineTenPullRequests)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
