#include "local/execution/LocalWorktreeHygiene.h"

#include "platform/ProcessRunner.h"
#include "support/Await.h"
#include "support/Files.h"
#include "support/GitRepository.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <stdexcept>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

namespace Hygiene = LocalWorktreeHygiene;

void makeLink(const QString &target, const QString &link)
{
    ASSERT_TRUE(QFile::link(target, link)) << link.toStdString();
}

bool isThere(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Git through a real process, as the service's command runner runs it,
// recording each argument list.
class RecordingGit final {
public:
    WorktreeGitRunner runner()
    {
        return [this](QStringList arguments, QString folder) { return run(this, std::move(arguments), std::move(folder)); };
    }

    QList<QStringList> calls;

private:
    static QCoro::Task<CommandResult> run(RecordingGit *self, QStringList arguments, QString folder)
    {
        self->calls.append(arguments);
        ProcessRequest request;
        request.program = u"/usr/bin/git"_s;
        request.arguments = GitRepository::fixedOptions() + arguments;
        request.workingDirectory = folder;
        request.environment = GitRepository::fixedEnvironment();
        const ProcessResult result = co_await self->m_processes.run(request);
        co_return commandResultOf(result);
    }

    ProcessRunner m_processes;
};

const QStringList listArguments{u"worktree"_s, u"list"_s, u"--porcelain"_s};

} // namespace

TEST(LocalWorktreeHygieneTest, AcceptsOnlyBranchNamesOfLettersDigitsAndFourMarks)
{
    const struct {
        QString name;
        bool valid;
    } cases[] = {
        {u"feature/login-form"_s, true},
        {u"release_1.0"_s, true},
        {u"задача/вход"_s, true},
        {u"κλάδος"_s, true},
        {u"फ़ीचर"_s, true}, // letters written with combining vowel signs
        {u"٣-fix"_s, true},
        {u"feature.lock"_s, true}, // git refuses it itself
        {u"a//b"_s, true},
        {QString(), false},
        {u"-x"_s, false},
        {u"a..b"_s, false},
        {u"a@{b"_s, false},
        {u"a@b"_s, false}, // an at sign alone is outside the set too
        {u"a b"_s, false},
        {u"a\tb"_s, false},
        {u"a\nb"_s, false},
        {u"a~1"_s, false},
        {u"a^b"_s, false},
        {u"a:b"_s, false},
        {u"a*b"_s, false},
        {u"a\\b"_s, false},
        {u"a\U0001F600"_s, false},
    };
    for (const auto &row : cases)
        EXPECT_EQ(Hygiene::isValidBranchName(row.name), row.valid) << row.name.toStdString();
}

TEST(LocalWorktreeHygieneTest, MakesOneFolderNameOfAnyTextWithoutALengthLimit)
{
    const struct {
        QString text;
        QString folder;
    } cases[] = {
        {u"Task #42"_s, u"Task--42"_s},
        {u"owner/repo"_s, u"owner-repo"_s},
        {u"--x__"_s, u"x"_s},
        {u"###"_s, u"task"_s},
        {QString(), u"task"_s},
        {u"é"_s, u"é"_s},
        {u"e\u0301"_s, u"e\u0301"_s},
        {u"../../etc"_s, u"etc"_s},
        {u"a.b c"_s, u"a-b-c"_s},
        {QString(120, u'a'), QString(120, u'a')},
    };
    for (const auto &row : cases)
        EXPECT_EQ(Hygiene::sanitizedPathComponent(row.text).toStdString(), row.folder.toStdString())
            << row.text.toStdString();
}

TEST(LocalWorktreeHygieneTest, ClearsTheScratchEntriesAndNothingElse)
{
    QTemporaryDir root;
    const QString worktree = root.filePath(u"wt"_s);
    for (const QString &folder : {u".DerivedData"_s, u"DerivedData"_s, u".build"_s, u"coverage"_s, u".next"_s})
        writeFile(worktree + u'/' + folder + u"/inner/file"_s, "x");
    writeFile(worktree + u"/node_modules/left-pad/index.js"_s, "x");
    writeFile(worktree + u"/.corvane-result.json"_s, "{}");
    writeFile(worktree + u"/src/main.js"_s, "x");
    writeFile(worktree + u"/build/keep"_s, "x");
    writeFile(worktree + u"/packages/app/node_modules/keep.js"_s, "x");

    Hygiene::clearRunScratchFiles(worktree);

    for (const QString &name : Hygiene::runScratchEntryNames())
        EXPECT_FALSE(isThere(worktree + u'/' + name)) << name.toStdString();
    EXPECT_TRUE(isThere(worktree + u"/src/main.js"_s));
    EXPECT_TRUE(isThere(worktree + u"/build/keep"_s));
    EXPECT_TRUE(isThere(worktree + u"/packages/app/node_modules/keep.js"_s));

    // A second pass finds nothing to clear and keeps the rest.
    Hygiene::clearRunScratchFiles(worktree);
    Hygiene::clearRunScratchFiles(root.filePath(u"missing"_s));
    EXPECT_TRUE(isThere(worktree + u"/src/main.js"_s));
}

TEST(LocalWorktreeHygieneTest, RemovesLinksInsteadOfWhatTheyPointTo)
{
    QTemporaryDir root;
    const QString outside = root.filePath(u"outside"_s);
    writeFile(outside + u"/precious.js"_s, "x");
    writeFile(outside + u"/node_modules/precious.js"_s, "x");

    // A scratch entry that is a link, and a link inside a scratch folder.
    const QString linked = root.filePath(u"linked"_s);
    QDir().mkpath(linked);
    makeLink(outside, linked + u"/node_modules"_s);
    const QString nested = root.filePath(u"nested"_s);
    writeFile(nested + u"/.next/cache/file"_s, "x");
    makeLink(outside, nested + u"/.next/cache/outside"_s);
    Hygiene::clearRunScratchFiles(linked);
    Hygiene::clearRunScratchFiles(nested);
    EXPECT_FALSE(isThere(linked + u"/node_modules"_s));
    EXPECT_FALSE(isThere(nested + u"/.next"_s));

    // A managed folder holding a link, and a managed folder that is a link.
    const QString managed = root.filePath(u"managed"_s);
    writeFile(managed + u"/file"_s, "x");
    makeLink(outside, managed + u"/outside"_s);
    const QString managedLink = root.filePath(u"managed-link"_s);
    makeLink(outside, managedLink);
    Hygiene::removeManagedFolder(managed);
    Hygiene::removeManagedFolder(managedLink);
    EXPECT_FALSE(isThere(managed));
    EXPECT_FALSE(isThere(managedLink));

    EXPECT_TRUE(isThere(outside + u"/precious.js"_s));
    EXPECT_TRUE(isThere(outside + u"/node_modules/precious.js"_s));
}

TEST(LocalWorktreeHygieneTest, RemovesAManagedFolderWithItsScratchEntries)
{
    QTemporaryDir root;
    const QString managed = root.filePath(u"tasks/task-1"_s);
    writeFile(managed + u"/node_modules/a/b/c.js"_s, "x");
    writeFile(managed + u"/.git"_s, "gitdir: /elsewhere\n");
    writeFile(managed + u"/deep/er/file"_s, "x");

    Hygiene::removeManagedFolder(managed);
    Hygiene::removeManagedFolder(managed);

    EXPECT_FALSE(isThere(managed));
    EXPECT_TRUE(isThere(root.filePath(u"tasks"_s)));
}

TEST(LocalWorktreeHygieneTest, MatchesAPorcelainRecordByItsFirstLineOnly)
{
    QTemporaryDir root;
    const QString real = QDir(root.path()).canonicalPath() + u"/real"_s;
    QDir().mkpath(real);
    makeLink(real, root.filePath(u"link"_s));
    const QString target = Hygiene::normalizedWorktreePath(real + u"/wt"_s);
    EXPECT_EQ(target.toStdString(), (real + u"/wt"_s).toStdString());

    const struct {
        const char *label;
        QString record;
        bool matches;
    } cases[] = {
        {"the folder itself", u"worktree "_s + real + u"/wt\nHEAD 0123\ndetached"_s, true},
        {"one line only", u"worktree "_s + real + u"/wt"_s, true},
        {"through a linked parent", u"worktree "_s + root.filePath(u"link/wt"_s) + u"\nbare"_s, true},
        {"with dot pieces", u"worktree "_s + real + u"/./x/../wt\n"_s, true},
        {"a trailing slash", u"worktree "_s + real + u"/wt/\n"_s, true},
        {"another folder", u"worktree "_s + real + u"/wt2\nHEAD 0123"_s, false},
        {"a later worktree line", u"HEAD 0123\nworktree "_s + real + u"/wt"_s, false},
        {"no blank after the word", u"worktree\t"_s + real + u"/wt"_s, false},
        {"two blanks", u"worktree  "_s + real + u"/wt"_s, false},
        {"no path", u"worktree \nHEAD 0123"_s, false},
    };
    for (const auto &row : cases)
        EXPECT_EQ(Hygiene::worktreeRecordMatches(row.record, target), row.matches) << row.label;
}

TEST(LocalWorktreeHygieneTest, UnregistersOnlyAWorktreeWhoseFolderIsGone)
{
    GitRepository repository;
    repository.commitFile(u"README.md"_s, "hello\n", u"first"_s);
    QTemporaryDir root;
    const QString base = QDir(root.path()).canonicalPath();
    const QString real = base + u"/real"_s;
    QDir().mkpath(real);
    makeLink(real, base + u"/link"_s);

    const QString kept = base + u"/kept"_s;
    const QString vanished = base + u"/vanished"_s;
    // Registered under the link; git lists it under the link or its target.
    const QString viaLink = base + u"/link/vanished"_s;
    for (const QString &folder : {kept, vanished, viaLink})
        repository.git({u"worktree"_s, u"add"_s, u"--detach"_s, folder});
    QDir(vanished).removeRecursively();
    QDir(real + u"/vanished"_s).removeRecursively();

    // A folder in place is never unregistered, and git is not even asked.
    RecordingGit git;
    EXPECT_FALSE(await(Hygiene::removeStaleWorktreeRegistration(repository.path(), kept, git.runner())));
    EXPECT_TRUE(git.calls.isEmpty());

    for (const QString &folder : {vanished, viaLink}) {
        git.calls.clear();
        EXPECT_TRUE(await(Hygiene::removeStaleWorktreeRegistration(repository.path(), folder, git.runner())))
            << folder.toStdString();
        ASSERT_EQ(git.calls.size(), 2);
        EXPECT_EQ(git.calls.at(0), listArguments);
        EXPECT_EQ(git.calls.at(1).mid(0, 3), (QStringList{u"worktree"_s, u"remove"_s, u"--force"_s}));
    }
    const QString listed = QString::fromUtf8(repository.git(listArguments));
    EXPECT_TRUE(listed.contains(kept)) << listed.toStdString();
    EXPECT_FALSE(listed.contains(u"vanished"_s)) << listed.toStdString();

    // Nothing left to drop: only the listing runs, and the path is free again.
    git.calls.clear();
    EXPECT_FALSE(await(Hygiene::removeStaleWorktreeRegistration(repository.path(), vanished, git.runner())));
    EXPECT_EQ(git.calls, QList<QStringList>{listArguments});
    EXPECT_EQ(repository.tryGit({u"worktree"_s, u"add"_s, u"--detach"_s, vanished}), 0);
}

TEST(LocalWorktreeHygieneTest, LeavesARegistrationWhenAnythingIsAtItsPath)
{
    GitRepository repository;
    repository.commitFile(u"README.md"_s, "hello\n", u"first"_s);
    QTemporaryDir root;
    const QString worktree = QDir(root.path()).canonicalPath() + u"/wt"_s;
    repository.git({u"worktree"_s, u"add"_s, u"--detach"_s, worktree});
    QDir(worktree).removeRecursively();
    makeLink(root.filePath(u"nowhere"_s), worktree);

    RecordingGit git;
    EXPECT_FALSE(await(Hygiene::removeStaleWorktreeRegistration(repository.path(), worktree, git.runner())));
    EXPECT_TRUE(git.calls.isEmpty());
    EXPECT_TRUE(QString::fromUtf8(repository.git(listArguments)).contains(worktree));
}

TEST(LocalWorktreeHygieneTest, PassesOnTheRunnersFailure)
{
    QTemporaryDir root;
    const WorktreeGitRunner failing = [](QStringList, QString) -> QCoro::Task<CommandResult> {
        throw std::runtime_error("git cannot start");
        co_return CommandResult{};
    };
    try {
        await(Hygiene::removeStaleWorktreeRegistration(root.path(), root.filePath(u"gone"_s), failing));
        ADD_FAILURE() << "did not fail";
    } catch (const std::runtime_error &error) {
        EXPECT_STREQ(error.what(), "git cannot start");
    }
}
