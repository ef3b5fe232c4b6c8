#include "local/git/TrustedLocalGitTransport.h"

#include "platform/BlockingWait.h"
#include "platform/ProcessRunner.h"
#include "support/FakeGitHub.h"
#include "support/GitRepository.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

using Transport = TrustedLocalGitTransport;

const QString repository = u"corvane/history"_s;
const QString token = u"ghs_benchToken"_s;
const QString tracking = u"+refs/heads/main:refs/remotes/origin/main"_s;
constexpr int historyLength = 5000;

ProcessResult runGit(const QString &program, const QStringList &arguments, const QString &directory,
                     const ProcessEnvironment &environment, std::optional<QByteArray> input = std::nullopt)
{
    const ProcessRunner runner;
    ProcessRequest request{.program = program,
                           .arguments = arguments,
                           .workingDirectory = directory,
                           .environment = environment,
                           .standardInput = std::move(input)};
    ProcessResult result = blockingWait(runner.run(std::move(request)));
    if (!result.succeeded())
        throw std::runtime_error("git " + arguments.join(u' ').toStdString() + ": " + result.standardError.toStdString());
    return result;
}

// 5,000 commits on "main", each changing one of a hundred small files,
// written in one go by fast-import (each commit follows the branch's last).
QByteArray historyStream()
{
    QByteArray stream;
    for (int index = 1; index <= historyLength; ++index) {
        const QByteArray content = "revision " + QByteArray::number(index) + " of file " +
                                   QByteArray::number(index % 100) + "\n" + QByteArray(200, 'x') + "\n";
        const QByteArray message = "change " + QByteArray::number(index) + "\n";
        stream += "commit refs/heads/main\n"
                  "committer Bench <bench@corvane.invalid> " + QByteArray::number(1700000000 + index) + " +0000\n"
                  "data " + QByteArray::number(message.size()) + "\n" + message;
        stream += "M 644 inline file-" + QByteArray::number(index % 100) + ".txt\n"
                  "data " + QByteArray::number(content.size()) + "\n" + content + "\n";
    }
    return stream;
}

// A fetch of one new commit into a clone of a 5,000-commit repository: through
// the trusted transport, and as one plain `git fetch` of the same ref; both
// reach the fake GitHub through its wrapper. Each iteration first publishes
// one more commit, so both callers are always exactly one commit behind.
void fetchOneNewCommit(benchmark::State &state)
{
    FakeGitHub github;
    github.addRepository(repository, token);
    GitRepository upstream;
    runGit(u"/usr/bin/git"_s, GitRepository::fixedOptions() + QStringList{u"fast-import"_s, u"--quiet"_s},
           upstream.path(), GitRepository::fixedEnvironment(), historyStream());
    upstream.git({u"reset"_s, u"--quiet"_s, u"--hard"_s, u"main"_s});
    github.publish(repository, upstream.path(), u"main"_s, u"refs/heads/main"_s);

    GitRepository transportCaller;
    GitRepository plainCaller;
    for (GitRepository *caller : {&transportCaller, &plainCaller}) {
        caller->git({u"fetch"_s, u"--quiet"_s, github.repositoryPath(repository), tracking});
        caller->git({u"checkout"_s, u"--quiet"_s, u"-B"_s, u"main"_s, u"refs/remotes/origin/main"_s});
        caller->setOrigin(FakeGitHub::url(repository));
    }

    // The plain fetch answers GitHub's prompts the same way the transport does.
    QTemporaryDir askpassFolder;
    const QString askpass = askpassFolder.filePath(u"askpass"_s);
    {
        QFile file(askpass);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the askpass script");
        file.write("#!/bin/sh\ncase \"$1\" in *sername*) echo x-access-token ;; *) echo \"$BENCH_TOKEN\" ;; esac\n");
    }
    QFile::setPermissions(askpass, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ProcessEnvironment plainEnvironment = GitRepository::fixedEnvironment();
    plainEnvironment.insert(u"GIT_ASKPASS"_s, askpass);
    plainEnvironment.insert(u"BENCH_TOKEN"_s, token);

    const QString gitPath = github.gitPath();
    const Transport::Runner runner = [gitPath](QStringList arguments, QString directory,
                                               ProcessEnvironment environment) -> QCoro::Task<Transport::Result> {
        const ProcessRunner processRunner;
        ProcessRequest request{.program = gitPath,
                               .arguments = std::move(arguments),
                               .workingDirectory = std::move(directory),
                               .environment = std::move(environment)};
        const ProcessResult result = co_await processRunner.run(std::move(request));
        co_return Transport::Result{.status = result.succeeded() ? 0 : (result.status == 0 ? -1 : result.status),
                                    .standardOutput = QString::fromUtf8(result.standardOutput),
                                    .standardError = QString::fromUtf8(result.standardError)};
    };
    // The same command for both: the transport accepts git's own form.
    const QStringList fetch{u"fetch"_s, u"--no-tags"_s, u"origin"_s, tracking};

    double transportSeconds = 0;
    double plainSeconds = 0;
    int published = 0;
    for (auto _ : state) {
        ++published;
        upstream.commitFile(u"new.txt"_s, QByteArray::number(published) + "\n", u"new commit"_s);
        github.publish(repository, upstream.path(), u"HEAD"_s, u"refs/heads/main"_s);
        github.clearCalls();

        QElapsedTimer timer;
        timer.start();
        blockingWait(Transport::run(fetch, transportCaller.path(), repository, token, runner));
        const double transport = double(timer.nsecsElapsed()) / 1e9;

        timer.restart();
        runGit(gitPath, fetch, plainCaller.path(), plainEnvironment);
        const double plain = double(timer.nsecsElapsed()) / 1e9;

        state.SetIterationTime(transport);
        transportSeconds += transport;
        plainSeconds += plain;
    }
    const auto iterations = double(state.iterations());
    state.counters["transport_ms"] = transportSeconds * 1000 / iterations;
    state.counters["plain_fetch_ms"] = plainSeconds * 1000 / iterations;
    state.counters["ratio"] = plainSeconds > 0 ? transportSeconds / plainSeconds : 0;
    state.counters["commits"] = historyLength;
}
BENCHMARK(fetchOneNewCommit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
