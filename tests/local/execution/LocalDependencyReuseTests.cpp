/*
 * Tests the reuse of one checkout's installed node_modules in another. The code under test
 * compares the manifests from each folder up to its root and looks at both node_modules paths
 * before it hands a list of arguments to a copier. The tests supply that copier, mostly a wrapper
 * around a real child process that records its calls, so they can tell a refusal before copying
 * from a copy that failed. A refusal must leave the copier uncalled and the target as it was, and
 * a failed copy must leave nothing behind. Each row of a table works in temporary checkouts of its
 * own.
 */
#include "local/execution/LocalDependencyReuse.h"

#include "platform/ProcessRunner.h"
#include "support/Await.h"
#include "support/Files.h"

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

namespace Reuse = LocalDependencyReuse;

// Looks at the path itself as well as what it leads to. exists() follows a link and reports a
// dangling one as absent, so without the second test a leftover link would go unnoticed.
bool isThere(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// A checkout with installed packages: a module, and a link in ".bin" as
// package managers make them.
void installPackages(const QString &checkout)
{
    writeFile(checkout + u"/node_modules/left-pad/index.js"_s, "module.exports = 1;\n");
    QDir().mkpath(checkout + u"/node_modules/.bin"_s);
    // The target is relative, so a copied link leads to the module beside it in the copy. A failed
    // assertion leaves only this helper, which has to return void for it; the calling test goes
    // on.
    ASSERT_TRUE(QFile::link(u"../left-pad/index.js"_s, checkout + u"/node_modules/.bin/left-pad"_s));
}

// A copier running a copy tool as a real child process, answering whether it
// exited with 0 and recording the argument lists it was handed.
class ToolCopier final {
public:
    explicit ToolCopier(QString program = u"/bin/cp"_s) : m_program(std::move(program)) {}

    // The returned function keeps a pointer to this object, so the ToolCopier has to outlive each
    // copier made from it.
    Reuse::Copier copier()
    {
        return [this](QStringList arguments) { return run(this, std::move(arguments)); };
    }

    QList<QStringList> calls;

private:
    // A static function with the object as a parameter, because a coroutine keeps its parameters
    // in its own frame. Were the lambda itself the coroutine, its capture would be lost if the
    // lambda were destroyed while the copy is still running.
    static QCoro::Task<bool> run(ToolCopier *self, QStringList arguments)
    {
        // Noted before the process starts, so a call is counted even when the program cannot be
        // started.
        self->calls.append(arguments);
        ProcessRequest request;
        request.program = self->m_program;
        request.arguments = arguments;
        const ProcessResult result = co_await self->m_processes.run(request);
        co_return result.succeeded();
    }

    QString m_program;
    ProcessRunner m_processes;
};

// A copy tool that copies half of the folder (a module and a link to a
// folder outside) and then fails.
QString writeHalfCopyTool(const QString &folder, const QString &outside)
{
    const QString path = folder + u"/half-cp"_s;
    // "$4" is the target folder, as the arguments arrive in the order -R, --reflink=auto, source,
    // target. A change of that order would break this script. The link to the outside folder is
    // there to test the cleanup, which must not follow it.
    writeFile(path, "#!/bin/sh\n"
                    "mkdir -p \"$4/left-pad\" && echo partial > \"$4/left-pad/index.js\"\n"
                    "ln -s '" + outside.toUtf8() + "' \"$4/outside\"\n"
                    "echo 'cp: No space left on device' >&2\n"
                    "exit 1\n");
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                    | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                    | QFileDevice::ExeOther);
    return path;
}

struct Checkouts {
    // Declared first, since the initializers of the two paths below use it. Its destructor removes
    // both checkouts.
    QTemporaryDir root;
    QString source = root.filePath(u"source"_s);
    QString target = root.filePath(u"target"_s);

    Checkouts()
    {
        QDir().mkpath(source);
        QDir().mkpath(target);
    }

    // Each checkout is its own root here, so only manifests directly inside it are compared.
    bool reuse(const Reuse::Copier &copier) const
    {
        return await(Reuse::reuseNodeModules(source, source, target, target, copier));
    }
};

using Files = QList<std::pair<QString, QByteArray>>;

} // namespace

TEST(LocalDependencyReuseTest, CopiesThePackagesOnlyWhenTheManifestsMatch)
{
    const Files packageJSON{{u"package.json"_s, "{\"dependencies\":{\"left-pad\":\"1\"}}"}};
    const Files withYarnLock = packageJSON + Files{{u"yarn.lock"_s, "left-pad@1\n"}};
    const Files withOtherYarnLock = packageJSON + Files{{u"yarn.lock"_s, "left-pad@2\n"}};
    // Matching means the same set of names with the same bytes. A lockfile on one side only is a
    // difference, in either direction, and so are equal bytes under "bun.lock" and "bun.lockb".
    // Two checkouts without manifests match, and a README.md is not looked at.
    const struct {
        const char *label;
        Files source;
        Files target;
        bool reused;
    } cases[] = {
        {"the same package.json", packageJSON, packageJSON, true},
        {"the same package.json and yarn.lock", withYarnLock, withYarnLock, true},
        {"no manifest on either side", {}, {}, true},
        {"the target adds a yarn.lock", packageJSON, withYarnLock, false},
        {"only the source has a yarn.lock", withYarnLock, packageJSON, false},
        {"different yarn.lock files", withYarnLock, withOtherYarnLock, false},
        {"a package.json differing in one byte", packageJSON,
         {{u"package.json"_s, "{\"dependencies\":{\"left-pad\":\"2\"}}"}}, false},
        {"the same bytes under another lockfile's name", {{u"bun.lock"_s, "lock"}}, {{u"bun.lockb"_s, "lock"}}, false},
        {"a file that is no manifest differs", packageJSON + Files{{u"README.md"_s, "a"}},
         packageJSON + Files{{u"README.md"_s, "b"}}, true},
    };
    for (const auto &row : cases) {
        Checkouts checkouts;
        // Packages are present in the source for each row, so a refusal can only come from the
        // manifests.
        installPackages(checkouts.source);
        for (const auto &[name, bytes] : row.source)
            writeFile(checkouts.source + u'/' + name, bytes);
        for (const auto &[name, bytes] : row.target)
            writeFile(checkouts.target + u'/' + name, bytes);
        ToolCopier copy;

        EXPECT_EQ(checkouts.reuse(copy.copier()), row.reused) << row.label;

        if (!row.reused) {
            // The decision has to fall before the copier is called; copying first and cleaning up
            // later would fail here.
            EXPECT_TRUE(copy.calls.isEmpty()) << row.label;
            EXPECT_FALSE(isThere(checkouts.target + u"/node_modules"_s)) << row.label;
            continue;
        }
        const QStringList expected{u"-R"_s, u"--reflink=auto"_s, checkouts.source + u"/node_modules"_s,
                                   checkouts.target + u"/node_modules"_s};
        // One call with the exact list. -R without a trailing slash on the source makes the target
        // a copy of the folder, which needs the target to be absent: with an existing one, cp
        // would put the packages one level deeper.
        EXPECT_EQ(copy.calls, QList<QStringList>{expected}) << row.label;
        EXPECT_EQ(readFile(checkouts.target + u"/node_modules/left-pad/index.js"_s, "<unreadable>"), "module.exports = 1;\n")
            << row.label;
        const QFileInfo link(checkouts.target + u"/node_modules/.bin/left-pad"_s);
        EXPECT_TRUE(link.isSymLink()) << row.label;
        // The link resolves inside the target checkout. Had it been copied as an absolute path, it
        // would still lead to the source and break when that is removed.
        EXPECT_EQ(link.symLinkTarget(), QFileInfo(checkouts.target + u"/node_modules/left-pad/index.js"_s).filePath())
            << row.label;
    }
}

TEST(LocalDependencyReuseTest, FingerprintsEveryManifestUpToTheRoot)
{
    QTemporaryDir root;
    const QString repository = root.filePath(u"app"_s);
    writeFile(repository + u"/package.json"_s, "{}");
    writeFile(repository + u"/pnpm-lock.yaml"_s, "");
    // The literal suffix keeps the length, so the zero byte at the start is part of the content.
    // Taken as a plain C string, the text would end there and be empty.
    writeFile(repository + u"/packages/yarn.lock"_s, "\x00\xff"_ba);
    writeFile(repository + u"/packages/web/bun.lockb"_s, "binary");
    writeFile(repository + u"/packages/web/index.js"_s, "ignored");
    // Lies one folder above the root and must not show up in the result, which marks where the
    // climb ends.
    writeFile(root.filePath(u"package.json"_s), "above the root");

    // Names are relative to the starting folder, one "../" for each step up, and contents are in
    // base64. The two bytes of yarn.lock, 0x00 and 0xff, give "AP8=", so binary lockfiles survive
    // as text. An empty manifest is still listed, with an empty value, which keeps it apart from a
    // missing one.
    const Reuse::ManifestFingerprint expected{
        {u"bun.lockb"_s, u"YmluYXJ5"_s},
        {u"../yarn.lock"_s, u"AP8="_s},
        {u"../../package.json"_s, u"e30="_s},
        {u"../../pnpm-lock.yaml"_s, QString()},
    };
    EXPECT_EQ(Reuse::manifestFingerprints(repository + u"/packages/web"_s, repository), expected);
    // Both paths are cleaned before they are compared. packages/x does not exist, so its ".." has
    // to be resolved as text and not through the file system.
    EXPECT_EQ(Reuse::manifestFingerprints(repository + u"/packages/x/../web/"_s, repository + u"/"_s), expected);
    EXPECT_EQ(Reuse::manifestFingerprints(repository, repository),
              (Reuse::ManifestFingerprint{{u"package.json"_s, u"e30="_s}, {u"pnpm-lock.yaml"_s, QString()}}));

    // Outside the root, a sibling whose name begins with the root's included.
    writeFile(root.filePath(u"app2/package.json"_s), "{}");
    // "app2" starts with "app", so comparing the bare beginnings of the paths would take it for a
    // folder inside the root. No value means that no fingerprint could be made, which is different
    // from an empty one.
    EXPECT_EQ(Reuse::manifestFingerprints(root.filePath(u"app2"_s), repository), std::nullopt);
    EXPECT_EQ(Reuse::manifestFingerprints(root.path(), repository), std::nullopt);
}

TEST(LocalDependencyReuseTest, ComparesTheManifestsAboveEachFolderUpToItsRoot)
{
    const struct {
        const char *label;
        // The only thing that differs between the rows. The manifests in web are equal in both, so
        // the second row is refused solely for what stands above the folder.
        QByteArray targetRootManifest;
        bool reused;
    } cases[] = {
        {"the same package.json at the root", "{\"workspaces\":[\"web\"]}", true},
        {"another package.json at the root", "{\"workspaces\":[]}", false},
    };
    for (const auto &row : cases) {
        Checkouts checkouts;
        writeFile(checkouts.source + u"/package.json"_s, "{\"workspaces\":[\"web\"]}");
        writeFile(checkouts.source + u"/web/package.json"_s, "{}");
        installPackages(checkouts.source + u"/web"_s);
        writeFile(checkouts.target + u"/package.json"_s, row.targetRootManifest);
        writeFile(checkouts.target + u"/web/package.json"_s, "{}");
        ToolCopier copy;

        // Folder and root differ here: the packages are taken from web, while the comparison
        // climbs to the top of the checkout.
        const bool reused = await(Reuse::reuseNodeModules(checkouts.source + u"/web"_s, checkouts.source,
                                                          checkouts.target + u"/web"_s, checkouts.target,
                                                          copy.copier()));
        EXPECT_EQ(reused, row.reused) << row.label;
        EXPECT_EQ(isThere(checkouts.target + u"/web/node_modules/left-pad/index.js"_s), row.reused) << row.label;
    }
}

TEST(LocalDependencyReuseTest, DoesNotCopyWhenAManifestCannotBeRead)
{
    // A folder where a manifest belongs cannot be read as a file, for root too.
    for (const QString &side : {u"source"_s, u"target"_s}) {
        // The broken manifest is put on one side at a time, since either side alone has to be
        // enough to refuse.
        Checkouts checkouts;
        installPackages(checkouts.source);
        writeFile(checkouts.source + u"/package.json"_s, "{}");
        writeFile(checkouts.target + u"/package.json"_s, "{}");
        const QString unreadable = checkouts.root.filePath(side + u"/yarn.lock"_s);
        QDir().mkpath(unreadable);
        ToolCopier copy;

        // One unreadable manifest voids the whole fingerprint. Leaving it out instead would make
        // this folder look like one without a yarn.lock, and the two sides would match.
        EXPECT_EQ(Reuse::manifestFingerprints(checkouts.root.filePath(side), checkouts.root.filePath(side)),
                  std::nullopt);
        EXPECT_FALSE(checkouts.reuse(copy.copier())) << side.toStdString();
        EXPECT_TRUE(copy.calls.isEmpty()) << side.toStdString();
    }
}

TEST(LocalDependencyReuseTest, NeedsARealSourceFolderAndNoTarget)
{
    enum class Setup { noSource, sourceIsALink, sourceIsAFile, targetExists, targetIsADanglingLink };
    const struct {
        const char *label;
        Setup setup;
    } cases[] = {
        {"no node_modules in the source", Setup::noSource},
        {"the source's node_modules links to a folder", Setup::sourceIsALink},
        {"the source's node_modules is a file", Setup::sourceIsAFile},
        {"the target has a node_modules", Setup::targetExists},
        {"the target's node_modules is a dangling link", Setup::targetIsADanglingLink},
    };
    for (const auto &row : cases) {
        Checkouts checkouts;
        // Equal manifests on both sides, so the state of node_modules alone decides in this test.
        writeFile(checkouts.source + u"/package.json"_s, "{}");
        writeFile(checkouts.target + u"/package.json"_s, "{}");
        const QString sourceModules = checkouts.source + u"/node_modules"_s;
        const QString targetModules = checkouts.target + u"/node_modules"_s;
        switch (row.setup) {
        case Setup::noSource:
            break;
        case Setup::sourceIsALink:
            // The link leads to a complete set of packages, so the row is refused because the
            // source is a link and not because nothing could be copied.
            installPackages(checkouts.root.filePath(u"elsewhere"_s));
            ASSERT_TRUE(QFile::link(checkouts.root.filePath(u"elsewhere/node_modules"_s), sourceModules));
            break;
        case Setup::sourceIsAFile:
            writeFile(sourceModules, "x");
            break;
        case Setup::targetExists:
            // The source is usable in both target rows, which leaves the target as the only
            // obstacle.
            installPackages(checkouts.source);
            writeFile(targetModules + u"/mine.js"_s, "mine");
            break;
        case Setup::targetIsADanglingLink:
            installPackages(checkouts.source);
            // The target of the link does not exist, so a plain exists() check would call the path
            // free.
            ASSERT_TRUE(QFile::link(checkouts.root.filePath(u"nowhere"_s), targetModules));
            break;
        }
        ToolCopier copy;

        EXPECT_FALSE(checkouts.reuse(copy.copier())) << row.label;
        EXPECT_TRUE(copy.calls.isEmpty()) << row.label;
        if (row.setup == Setup::targetExists) {
            EXPECT_EQ(readFile(targetModules + u"/mine.js"_s, "<unreadable>"), "mine");
            // The packages were not merged into the folder that was already there, and the file in
            // it kept its content.
            EXPECT_FALSE(isThere(targetModules + u"/left-pad"_s));
        } else if (row.setup == Setup::targetIsADanglingLink) {
            // The link itself stays, though it leads nowhere: what was in the target before is not
            // the reuse code's to remove.
            EXPECT_TRUE(QFileInfo(targetModules).isSymLink());
        } else {
            EXPECT_FALSE(isThere(targetModules)) << row.label;
        }
    }
}

TEST(LocalDependencyReuseTest, LeavesNoPartialCopyWhenTheCopyFails)
{
    // Made outside the loop, so the scripts and the outside folder stay in place for all the rows.
    QTemporaryDir tools;
    const QString outside = tools.filePath(u"outside"_s);
    // The half copy holds a link to this file's folder. A cleanup that followed links would delete
    // it.
    writeFile(outside + u"/precious.js"_s, "x");
    const QString halfCopy = writeHalfCopyTool(tools.path(), outside);

    ToolCopier failingTool(halfCopy);
    ToolCopier throwingAfterHalf(halfCopy);
    ToolCopier missingTool(tools.filePath(u"missing-cp"_s));
    // The partial folder exists by the time the exception leaves, so cleaning up only after a
    // "false" answer would not be enough. The inner copier is kept in a named variable, so it
    // lives across the suspension.
    const Reuse::Copier halfThenThrow = [&throwingAfterHalf](QStringList arguments) -> QCoro::Task<bool> {
        const Reuse::Copier halfCopier = throwingAfterHalf.copier();
        co_await halfCopier(arguments);
        throw std::runtime_error("cp: No space left on device");
    };
    const struct {
        const char *label;
        Reuse::Copier copier;
    } cases[] = {
        {"the tool exits with 1", failingTool.copier()},
        {"the copier throws", halfThenThrow},
        {"the tool cannot start", missingTool.copier()},
    };
    for (const auto &row : cases) {
        Checkouts checkouts;
        installPackages(checkouts.source);
        writeFile(checkouts.source + u"/package.json"_s, "{}");
        writeFile(checkouts.target + u"/package.json"_s, "{}");

        // The exception of the second row does not reach the caller; it ends as the same "false"
        // as a failed tool.
        EXPECT_FALSE(checkouts.reuse(row.copier)) << row.label;
        EXPECT_FALSE(isThere(checkouts.target + u"/node_modules"_s)) << row.label;
        EXPECT_TRUE(isThere(checkouts.source + u"/node_modules/left-pad/index.js"_s)) << row.label;
        EXPECT_TRUE(isThere(outside + u"/precious.js"_s)) << row.label;
    }
    // One call each: a failed copy is not tried again. It also shows that these rows got as far as
    // the copy and were not refused earlier.
    EXPECT_EQ(failingTool.calls.size(), 1);
    EXPECT_EQ(throwingAfterHalf.calls.size(), 1);
}
