/*
 * Checks how the service finds the changed paths of a working tree and stages them. Most tests use
 * a real git repository: they alter files, await the service for task-1, and compare the returned
 * list with the expected names and, for staging, with the index. One test puts a script in git's
 * place to print paths that must be refused. A refusal covers the whole set, so the index has to
 * stay empty even when harmless changes sit beside the refused one.
 */
#include "local/execution/LocalCodexExecutionService.h"

#include "local/execution/LocalCodexExecutionError.h"
#include "support/Await.h"
#include "support/GitRepository.h"

#include "LocalExecutionServiceTesting.h"

#include <QDir>
#include <QFile>

#include <algorithm>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

using Service = LocalCodexExecutionService;

// A real repository with one commit of two tracked files and an ignored
// folder.
class LocalStagingTest : public ::testing::Test {
protected:
    LocalStagingTest()
    {
        repository.write(u".gitignore"_s, "ignored/\n");
        repository.write(u"a.txt"_s, "a\n");
        repository.write(u"b.txt"_s, "b\n");
        repository.commit(u"Initial"_s);
    }

    QStringList staged() const
    {
        // With -z git prints names raw, without quoting, and ends each with a NUL. The last NUL
        // would yield an empty entry, which the split skips: "a.txt\0c.txt\0" gives two names.
        const QByteArray listing = repository.git({u"diff"_s, u"--cached"_s, u"--name-only"_s, u"-z"_s});
        return QString::fromUtf8(listing).split(QChar(u'\0'), Qt::SkipEmptyParts);
    }

    ExecutionServiceHarness harness;
    GitRepository repository;
    FakeTools tools;
};

TEST_F(LocalStagingTest, ListsEveryChangedPathOnceSortedAndWhole)
{
    Service &service = harness.start();
    // A clean tree gives an empty list here, whereas stageChangedPaths treats the same state as an
    // error.
    EXPECT_TRUE(await(service.changedPathsForStaging(repository.path(), u"task-1"_s)).isEmpty());

    repository.write(u"a.txt"_s, "changed\n");
    QFile::remove(repository.filePath(u"b.txt"_s));
    repository.write(u"new file.txt"_s, "new\n");
    repository.write(u"line\nbreak.txt"_s, "odd\n");
    repository.write(u"ignored/x.txt"_s, "kept out\n");
    // Staged already: printed by the listing of changes only once.
    repository.write(u"c.txt"_s, "c\n");
    repository.git({u"add"_s, u"c.txt"_s});

    EXPECT_EQ(await(service.changedPathsForStaging(repository.path(), u"task-1"_s)),
              (QStringList{u"a.txt"_s, u"b.txt"_s, u"c.txt"_s, u"line\nbreak.txt"_s, u"new file.txt"_s}));
}

TEST_F(LocalStagingTest, RefusesTheWholeSetWhenOnePathIsUnsafe)
{
    // The doubled backslashes leave \0 for the shell's printf to turn into a NUL. The cases are a
    // leading parent step, an absolute path, and docs/../../up, which starts inside the repository
    // but ends one level above it.
    const QByteArray outputs[] = {"a.txt\\0../outside\\0b.txt\\0", "a.txt\\0/etc/passwd\\0",
                                  "a.txt\\0docs/../../up\\0"};
    for (const QByteArray &output : outputs) {
        SCOPED_TRACE(output.toStdString());
        // The script ignores its arguments, so whichever git command the service runs gets this
        // same output.
        const QString git = tools.add(u"git"_s, "printf '" + output + "'\n");
        const auto error = failureOf<LocalCodexExecutionError>(
            harness.start(ToolPaths{.git = git}).changedPathsForStaging(repository.path(), u"task-1"_s));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->detail(), Service::unsafeRepositoryPathSentence);
    }
}

TEST_F(LocalStagingTest, TakesPorcelainEntriesByTheirRealNames)
{
    // Each of these git would quote or cut in a line-by-line listing.
    const QString odd = u"f\u00efl\u00e9 with spaces 'q' \"dq\".txt"_s;
    repository.write(odd, "one\n");
    repository.write(u"ends in a space "_s, "one\n");
    repository.commit(u"Odd names"_s);
    repository.write(odd, "two\n");
    repository.write(u"line\nbreak.txt"_s, "new\n");
    // A staged rename is one entry with two names. With -z the old name follows the new one as a
    // field of its own, without the status letters in front, and both are expected in the result.
    repository.git({u"mv"_s, u"ends in a space "_s, u"renamed.txt"_s});

    const QStringList paths = await(harness.start().porcelainChangedPaths(
        {u"status"_s, u"--porcelain"_s, u"-z"_s}, repository.path(), u"task-1"_s));
    QStringList sorted = paths;
    sorted.sort();
    EXPECT_EQ(sorted, (QStringList{u"ends in a space "_s, odd, u"line\nbreak.txt"_s, u"renamed.txt"_s}));
}

TEST_F(LocalStagingTest, StagesOddNamesAsThemselves)
{
    // Read as pathspecs, the first matches every file and the second is an
    // error.
    const QStringList names{u":(glob)*"_s, u":(bogus)name"_s, u"[ab].txt"_s, u"-n"_s, u"with space"_s};
    // Joined by hand: Qt takes a name that begins with ":" for a resource.
    for (const QString &name : names)
        writeFile(repository.path() + u'/' + name, "x\n");
    repository.write(u"a.txt"_s, "changed\n");

    QStringList expected = names;
    expected.append(u"a.txt"_s);
    // QString orders by code unit, which for these ASCII names is the byte order git lists the
    // index in, so one list serves both comparisons.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(await(harness.start().stageChangedPaths(repository.path(), u"task-1"_s)), expected);
    EXPECT_EQ(staged(), expected);
}

TEST_F(LocalStagingTest, StagesFiveThousandNewFilesPastTheArgumentLimit)
{
    // About 2.3 MB of names: more than one command line can carry.
    const QString folder = QString(200, u'd');
    QStringList expected;
    for (int i = 0; i < 5000; ++i) {
        // The number is padded to four digits, so 7 becomes "0007-". A file name is 4 + 1 + 240 =
        // 245 characters long, within the usual limit of 255 for a single name.
        const QString path = folder + u'/' + u"%1-"_s.arg(i, 4, 10, QChar(u'0')) + QString(240, u'f');
        QFile file(repository.filePath(path));
        // Opening a file does not create its folder, so the first pass makes it before the open
        // below.
        if (i == 0)
            QDir().mkpath(repository.filePath(folder));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        expected.append(path);
    }
    repository.write(u"a.txt"_s, "changed\n");
    QFile::remove(repository.filePath(u"b.txt"_s));
    expected << u"a.txt"_s << u"b.txt"_s;
    std::sort(expected.begin(), expected.end());

    EXPECT_EQ(await(harness.start().stageChangedPaths(repository.path(), u"task-1"_s)), expected);
    EXPECT_EQ(staged(), expected);
}

TEST_F(LocalStagingTest, RefusesARepositoryInsideTheChangeByItsFolder)
{
    repository.write(u"a.txt"_s, "changed\n");
    // Git reports an untracked folder that is itself a repository as the folder, not by its files.
    // The error therefore names deps/inner rather than code.c, and the change to a.txt is not
    // staged either.
    GitRepository nested(repository.filePath(u"deps/inner"_s));
    nested.commitFile(u"code.c"_s, "int x;\n", u"Inner"_s);

    const auto error = failureOf<LocalCodexExecutionError>(
        harness.start().stageChangedPaths(repository.path(), u"task-1"_s));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->detail(), Service::nestedRepositorySentence(u"deps/inner"_s));
    EXPECT_TRUE(staged().isEmpty());
}

TEST_F(LocalStagingTest, RefusesToStageNothingOrACredentialFile)
{
    struct Case {
        const char *name;
        QStringList files;
        // Only a view, so it must point at text that outlives the case, as the service's own
        // sentences do.
        QStringView sentence;
    };
    const Case cases[] = {
        {"no changes", {}, Service::noSafePathsSentence},
        {"an environment file beside a change", {u"a.txt"_s, u".env"_s}, Service::sensitivePathSentence},
        {"a key file in a folder", {u"config/id_rsa"_s}, Service::sensitivePathSentence},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &file : c.files)
            repository.write(file, "API_KEY=secret\n");
        const auto error = failureOf<LocalCodexExecutionError>(
            harness.start().stageChangedPaths(repository.path(), u"task-1"_s));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->detail(), c.sentence);
        EXPECT_TRUE(staged().isEmpty());
        // Refusing must not cost the user the files: they stay in the working tree.
        for (const QString &file : c.files)
            EXPECT_TRUE(QFile::exists(repository.filePath(file))) << file.toStdString();
        // The checkout restores a.txt and the clean removes the untracked files with their
        // folders, so the next case starts from the first commit again.
        repository.git({u"checkout"_s, u"--"_s, u"."_s});
        repository.git({u"clean"_s, u"-fdq"_s});
    }
}

} // namespace
