/*
 * Times applying a task branch of 200 commits to a clone that also holds 10,000 untracked files,
 * once through the apply service and once by a single git cherry-pick as the yardstick. A shared
 * fixture writes an origin with fast-import, notes the tips of its two branches and makes one
 * clone per benchmark. Every iteration first puts its clone back on the base with the clock
 * paused, so all iterations apply the same commits to the same state.
 */
#include "local/git/TaskChangesApplyService.h"

#include "platform/BlockingWait.h"
#include "platform/ProcessRunner.h"
#include "support/GitRepository.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <stdexcept>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

// Also the number of commits the apply must report, so the history and the check change together.
constexpr int taskCommits = 200;
constexpr int untrackedFiles = 10000;
const QString taskBranch = u"task/bench"_s;

// Thrown rather than returned, so a broken setup ends the run instead of yielding a figure.
void fail(const std::string &message)
{
    throw std::runtime_error(message);
}

// A base on "main" and a task branch of 200 commits on top, each changing
// one of forty files of the base or adding one, written by fast-import.
QByteArray historyStream()
{
    QByteArray stream;
    // fast-import reads exactly the announced number of bytes, so the size is counted from the
    // bytes themselves: "Base\n" becomes "data 5\nBase\n".
    const auto data = [](const QByteArray &bytes) { return "data " + QByteArray::number(bytes.size()) + "\n" + bytes; };
    stream += "commit refs/heads/main\ncommitter Bench <bench@corvane.invalid> 1700000000 +0000\n" + data("Base\n");
    for (int file = 0; file < 40; ++file)
        stream += "M 644 inline src/file-" + QByteArray::number(file) + ".txt\n" + data("base content\n") + "\n";
    for (int index = 1; index <= taskCommits; ++index) {
        stream += "commit refs/heads/task/bench\ncommitter Bench <bench@corvane.invalid> " +
                  QByteArray::number(1700000000 + index) + " +0000\n" +
                  data("Task step " + QByteArray::number(index) + "\n");
        // Only the first commit names its parent. Later ones in the same stream continue from the
        // branch's current tip, which keeps the history one straight line.
        if (index == 1)
            stream += "from refs/heads/main\n";
        // Odd steps rewrite a base file and even ones add a file. Steps 1 and 41 both write
        // file-1.txt, but with different text, so no commit is empty and a later step builds on an
        // earlier one's content.
        const QByteArray path = index % 2 ? "src/file-" + QByteArray::number(index % 40) + ".txt"
                                          : "src/added/step-" + QByteArray::number(index) + ".txt";
        stream += "M 644 inline " + path + "\n" + data("step " + QByteArray::number(index) + "\n") + "\n";
    }
    return stream;
}

// Waits for git to end and throws with its error output when it fails, so callers can use the
// result unchecked.
ProcessResult runGit(const QStringList &arguments, const QString &directory, std::optional<QByteArray> input = {})
{
    const ProcessRunner runner;
    ProcessRequest request{.program = u"/usr/bin/git"_s,
                           .arguments = arguments,
                           .workingDirectory = directory,
                           .standardInput = std::move(input)};
    ProcessResult result = blockingWait(runner.run(std::move(request)));
    if (!result.succeeded())
        fail("git " + arguments.join(u' ').toStdString() + ": " + result.standardError.toStdString());
    return result;
}

// An origin with the task's branch, and a clone of it (on the base) holding
// 10,000 untracked files beside the task's paths. The benchmark's git sees
// a configuration of its own, as the user's would be.
class Fixture final {
public:
    Fixture()
    {
        const QString config = m_folder.filePath(u"gitconfig"_s);
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            fail("cannot write the git configuration");
        // The cherry-picks create commits and need an identity. The default branch makes the bare
        // origin's HEAD name main, which is what a clone checks out.
        file.write("[user]\n\tname = Bench\n\temail = bench@corvane.invalid\n[init]\n\tdefaultBranch = main\n");
        file.close();
        // Set for the whole process, before the first git command below.
        qputenv("GIT_CONFIG_GLOBAL", QFile::encodeName(config));
        qputenv("GIT_CONFIG_NOSYSTEM", "1");

        origin = m_folder.filePath(u"origin.git"_s);
        runGit({u"init"_s, u"--bare"_s, u"--quiet"_s, origin}, m_folder.path());
        runGit({u"fast-import"_s, u"--quiet"_s}, origin, historyStream());
        // rev-parse ends its output with a newline, which must not become part of the hash.
        head = QString::fromUtf8(runGit({u"rev-parse"_s, taskBranch}, origin).standardOutput).trimmed();
        base = QString::fromUtf8(runGit({u"rev-parse"_s, u"main"_s}, origin).standardOutput).trimmed();
    }

    // A clone on the base with the untracked files; made once per name, so
    // that repetitions reuse it.
    QString makeDestination(const QString &name) const
    {
        const QString destination = m_folder.filePath(name);
        if (QFileInfo::exists(destination))
            return destination;
        runGit({u"clone"_s, u"--quiet"_s, origin, destination}, m_folder.path());
        for (int index = 0; index < untrackedFiles; ++index) {
            // A hundred files to a folder: file 250 goes to scratch/dir-2. Nothing here lies under
            // src, so no untracked file collides with a path of the task.
            const QString path =
                QDir(destination).filePath(u"scratch/dir-%1/file-%2.txt"_s.arg(index / 100).arg(index));
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                fail("cannot write an untracked file");
            file.write("untracked\n");
        }
        return destination;
    }

    // The branch and both hashes are the origin's real ones, so base to head spans exactly the
    // generated commits.
    TaskDetailDTO detail() const
    {
        return TaskDetailDTO{
            .id = u"bench-task"_s,
            .title = u"Bench"_s,
            .status = TaskStatus::readyForReview,
            .repository = RepositorySummaryDTO{.id = u"r"_s, .name = u"app"_s, .fullName = u"corvane/app"_s},
            .pullRequest = TaskDetailPullRequestDTO{.number = 1,
                                                    .url = u"https://github.com/corvane/app/pull/1"_s,
                                                    .state = u"open"_s,
                                                    .headSha = head,
                                                    .headBranch = taskBranch,
                                                    .baseSha = base}};
    }

    QString origin;
    QString head;
    QString base;

private:
    QTemporaryDir m_folder;
};

// Built on the first call, inside the first benchmark to run, then shared. The temporary folder
// goes with it at exit.
const Fixture &fixture()
{
    static const Fixture shared;
    return shared;
}

// Drops the applied commits and the files they added. A hard reset leaves untracked files alone,
// so the 10,000 need not be written again.
void resetToBase(const QString &destination)
{
    runGit({u"reset"_s, u"--quiet"_s, u"--hard"_s, fixture().base}, destination);
}

// The whole apply: checks, fetch of the task's branch, commit selection, the
// untracked-file rule over 10,000 files, and the cherry-pick.
void applyTwoHundredCommits(benchmark::State &state)
{
    const QString destination = fixture().makeDestination(u"apply"_s);
    const TaskChangesApplyService service;
    const TaskDetailDTO detail = fixture().detail();
    for (auto _ : state) {
        state.PauseTiming();
        resetToBase(destination);
        state.ResumeTiming();
        const TaskChangesApplyService::Result result = blockingWait(service.apply(detail, destination, std::nullopt));
        // An apply that took fewer commits would look fast, so it is reported as an error.
        if (result.commits.size() != taskCommits)
            state.SkipWithError("not every commit was applied");
    }
}

// The same 200 commits by one plain cherry-pick, fetched beforehand.
void plainCherryPick(benchmark::State &state)
{
    const QString destination = fixture().makeDestination(u"plain"_s);
    runGit({u"fetch"_s, u"--quiet"_s, u"origin"_s, taskBranch}, destination);
    // The range leaves out the base itself and is picked oldest first, the order in which the
    // steps build on each other.
    const QStringList cherryPick{u"cherry-pick"_s, u"--no-edit"_s, fixture().base + u".."_s + fixture().head};
    for (auto _ : state) {
        state.PauseTiming();
        resetToBase(destination);
        state.ResumeTiming();
        runGit(cherryPick, destination);
    }
}

} // namespace

// Wall time, because the git processes do much of the work and this thread's CPU time would miss
// it.
BENCHMARK(applyTwoHundredCommits)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(plainCherryPick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
