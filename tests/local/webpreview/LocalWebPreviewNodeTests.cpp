#include "local/webpreview/LocalWebPreviewNode.h"

#include "local/execution/LocalDependencyReuse.h"
#include "local/git/LocalPullRequestCheckoutError.h"
#include "local/webpreview/LocalWebPreviewError.h"
#include "local/webpreview/LocalWebPreviewRecords.h"
#include "local/webpreview/RedactedPreviewOutput.h"
#include "platform/FileSystemError.h"
#include "support/Await.h"
#include "support/Files.h"
#include "support/GitRepository.h"
#include "support/Printers.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace corvane {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace corvane::testing;
using Node = LocalWebPreviewNode;

// A script anyone may read and run, as an installed program is.
constexpr QFileDevice::Permissions runnable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                              | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

// Folders standing in for the places Node.js is installed in: each test
// names a folder by a short word and puts fake node and npm programs there.
class NodeFolders final {
public:
    // Below the temporary folder, or below the test's HOME.
    explicit NodeFolders(bool underHome = false)
        : m_root((underHome ? TestEnvironment::homePath() : QDir::tempPath()) + u"/node-XXXXXX"_s)
    {
        EXPECT_TRUE(m_root.isValid());
    }

    QString folder(const QString &name) const
    {
        const QString path = m_root.path() + u'/' + name;
        QDir().mkpath(path);
        return path;
    }
    void install(const QString &program, const QString &folderName, bool executable = true) const
    {
        writeFile(folder(folderName) + u'/' + program, "#!/bin/sh\necho fake\n",
                  executable ? runnable : QFileDevice::Permissions());
    }
    // "{brew}:{usr}" with each word made a folder.
    QString path(const QString &pattern) const
    {
        QStringList pieces;
        for (const QString &piece : pattern.split(u':')) {
            if (piece.startsWith(u'{') && piece.endsWith(u'}'))
                pieces.append(folder(piece.mid(1, piece.size() - 2)));
            else
                pieces.append(piece);
        }
        return pieces.join(u':');
    }

private:
    QTemporaryDir m_root;
};

TEST(LocalWebPreviewNodeTest, PutsTheFoundNodeAndNpmFoldersFirstOnThePath)
{
    struct Case {
        const char *name;
        std::optional<QString> appPath;
        QString environmentPath;
        QString extraFolders;
        QString nodeFolder;
        QString npmFolder;
        QString expected;
        bool underHome = false;
    };
    // The sandbox's own PATH is "{local}:{usr}:{bin}" as on Linux; the extra
    // folders stand for Homebrew's and /usr/local/bin.
    const Case cases[] = {
        {"node and npm only in the Homebrew folder", u"{usr}:{bin}"_s, u"{local}:{usr}:{bin}"_s, u"{brew}:{local}"_s,
         u"brew"_s, u"brew"_s, u"{brew}:{usr}:{bin}:{local}"_s},
        {"node's folder before npm's", u"{usr}:{bin}"_s, u"{local}:{usr}:{bin}"_s, u"{brew}:{local}"_s, u"bin"_s,
         u"local"_s, u"{bin}:{local}:{usr}:{brew}"_s},
        {"empty and relative pieces of the app's PATH add nothing", u"::{usr}::node_modules/.bin:.:{bin}:"_s,
         u"{local}"_s, u""_s, u"usr"_s, u"usr"_s, u"{usr}:{bin}:{local}"_s},
        {"no PATH in the app", std::nullopt, u"{local}:{usr}"_s, u"{brew}"_s, u"brew"_s, u"brew"_s,
         u"{brew}:{local}:{usr}"_s},
        {"a Node installation under the home folder, as version managers make it",
         u"{.nvm/versions/node/v20.11.1/bin}:{usr}:{bin}"_s, u"{local}:{usr}:{bin}"_s, u"{brew}:{local}"_s,
         u".nvm/versions/node/v20.11.1/bin"_s, u".nvm/versions/node/v20.11.1/bin"_s,
         u"{.nvm/versions/node/v20.11.1/bin}:{usr}:{bin}:{local}:{brew}"_s, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const NodeFolders folders(c.underHome);
        folders.install(u"node"_s, c.nodeFolder);
        folders.install(u"npm"_s, c.npmFolder);
        const ProcessEnvironment environment{
            {u"PATH"_s, folders.path(c.environmentPath)},
            {u"HOME"_s, u"/preview/home"_s},
        };
        const std::optional<QString> appPath = c.appPath ? std::optional(folders.path(*c.appPath)) : std::nullopt;
        const QStringList extras = folders.path(c.extraFolders).split(u':', Qt::SkipEmptyParts);

        const ProcessEnvironment resolved = Node::resolveNodeEnvironment(environment, appPath, extras);
        ProcessEnvironment expected = environment;
        expected.insert(u"PATH"_s, folders.path(c.expected));
        EXPECT_EQ(resolved, expected);
    }
}

TEST(LocalWebPreviewNodeTest, FailsWithoutBothNodeAndNpm)
{
    struct Case {
        const char *name;
        bool node;
        bool npm;
        bool npmExecutable;
    };
    const Case cases[] = {
        {"npm missing", true, false, false},
        {"node missing", false, true, true},
        {"npm not executable", true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const NodeFolders folders;
        if (c.node)
            folders.install(u"node"_s, u"bin"_s);
        if (c.npm)
            folders.install(u"npm"_s, u"bin"_s, c.npmExecutable);
        // A folder named like the program is not the program.
        folders.folder(u"other/npm"_s);
        try {
            Node::resolveNodeEnvironment({{u"PATH"_s, folders.path(u"{bin}:{other}"_s)}}, std::nullopt, {});
            ADD_FAILURE() << "resolved";
        } catch (const LocalWebPreviewError &error) {
            EXPECT_EQ(error.kind(), LocalWebPreviewError::Kind::unavailable);
            EXPECT_EQ(error.errorDescription(), u"Node.js/npm could not be found on this computer"_s);
        }
    }
}

TEST(LocalWebPreviewNodeTest, FindsTheFirstExecutableFileOnASearchPath)
{
    const NodeFolders folders;
    folders.install(u"node"_s, u"first"_s, false); // there, but not executable
    folders.install(u"node"_s, u"second"_s);
    folders.install(u"node"_s, u"third"_s);
    EXPECT_EQ(Node::findExecutable(u"node"_s, folders.path(u"{first}:{second}:{third}"_s)),
              folders.folder(u"second"_s) + u"/node"_s);
    EXPECT_EQ(Node::findExecutable(u"npm"_s, folders.path(u"{first}:{second}"_s)), std::nullopt);
    EXPECT_EQ(Node::findExecutable(u"node"_s, u""_s), std::nullopt);
}

// A checkout with a workspace root and a nested package, each with its
// manifests and installed packages.
class DependencyCheckout final {
public:
    DependencyCheckout()
    {
        EXPECT_TRUE(m_folder.isValid());
        writeFile(path(u"package.json"_s), R"({"workspaces": ["apps/*"]})");
        writeFile(path(u"yarn.lock"_s), "# yarn lockfile v1\nleft-pad@1.3.0:\n");
        writeFile(path(u"apps/web/package.json"_s), R"({"scripts": {"dev": "vite"}})");
        writeFile(path(u"node_modules/left-pad/index.js"_s), "module.exports = 1;\n");
        writeFile(path(u"apps/web/node_modules/vite/index.js"_s), "export {};\n");
    }

    QString root() const { return QDir::cleanPath(m_folder.path()); }
    QString path(const QString &relative) const { return relative.isEmpty() ? root() : root() + u'/' + relative; }
    QString web() const { return path(u"apps/web"_s); }
    QString stateFile() const { return path(u".corvane-web-preview-dependencies.json"_s); }

private:
    QTemporaryDir m_folder;
};

TEST(LocalWebPreviewNodeTest, RecordsDependenciesThatStayCurrentUntilAManifestChanges)
{
    const DependencyCheckout checkout;
    EXPECT_FALSE(Node::dependenciesAreCurrent(checkout.web(), checkout.root())) << "no state file yet";

    Node::recordDependencyState(checkout.web(), checkout.root());
    const std::optional<PreviewDependencyState> state = PreviewDependencyState::read(checkout.stateFile());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->packageRoot, u"apps/web"_s);
    EXPECT_EQ(state->manifests.keys(), QStringList({u"../../package.json"_s, u"../../yarn.lock"_s, u"package.json"_s}));
    EXPECT_EQ(state->manifests.value(u"../../yarn.lock"_s),
              QString::fromLatin1(readFile(checkout.path(u"yarn.lock"_s), "<unreadable>").toBase64()));
    EXPECT_FALSE(readFile(checkout.stateFile(), "<unreadable>").contains('\n')) << "written compact";
    EXPECT_TRUE(Node::dependenciesAreCurrent(checkout.web(), checkout.root()));

    // One byte of the root's lock file: every package below it is stale.
    QByteArray lock = readFile(checkout.path(u"yarn.lock"_s), "<unreadable>");
    lock[lock.size() - 2] = '1';
    writeFile(checkout.path(u"yarn.lock"_s), lock);
    EXPECT_FALSE(Node::dependenciesAreCurrent(checkout.web(), checkout.root()));

    Node::recordDependencyState(checkout.path(u""_s), checkout.root());
    EXPECT_TRUE(Node::dependenciesAreCurrent(checkout.root(), checkout.root()));
    writeFile(checkout.path(u"yarn.lock"_s), lock + "\n");
    EXPECT_FALSE(Node::dependenciesAreCurrent(checkout.root(), checkout.root()));
}

TEST(LocalWebPreviewNodeTest, DependenciesAreNotCurrentWhenTheStateOrTheFolderDoesNotFit)
{
    struct Case {
        const char *name;
        // Changes the freshly recorded checkout of apps/web.
        void (*change)(const DependencyCheckout &);
    };
    const Case cases[] = {
        {"node_modules removed",
         [](const DependencyCheckout &c) { QDir(c.web() + u"/node_modules"_s).removeRecursively(); }},
        {"node_modules a link to the user's own checkout",
         [](const DependencyCheckout &c) {
             ASSERT_TRUE(QDir().rename(c.web() + u"/node_modules"_s, c.path(u"own-modules"_s)));
             ASSERT_TRUE(QFile::link(c.path(u"own-modules"_s), c.web() + u"/node_modules"_s));
         }},
        {"node_modules a file", [](const DependencyCheckout &c) {
             QDir(c.web() + u"/node_modules"_s).removeRecursively();
             writeFile(c.web() + u"/node_modules"_s, "");
         }},
        {"state file removed", [](const DependencyCheckout &c) { QFile::remove(c.stateFile()); }},
        {"state file not JSON", [](const DependencyCheckout &c) { writeFile(c.stateFile(), "{\"packageRoot\": "); }},
        {"state file with a null package root",
         [](const DependencyCheckout &c) { writeFile(c.stateFile(), R"({"packageRoot": null, "manifests": {}})"); }},
        {"a manifest added in the package",
         [](const DependencyCheckout &c) { writeFile(c.web() + u"/package-lock.json"_s, "{}"); }},
        {"a manifest removed above the package",
         [](const DependencyCheckout &c) { QFile::remove(c.path(u"yarn.lock"_s)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DependencyCheckout checkout;
        Node::recordDependencyState(checkout.web(), checkout.root());
        ASSERT_TRUE(Node::dependenciesAreCurrent(checkout.web(), checkout.root()));
        c.change(checkout);
        EXPECT_FALSE(Node::dependenciesAreCurrent(checkout.web(), checkout.root()));
    }
}

TEST(LocalWebPreviewNodeTest, AStateRecordedForOnePackageFolderDoesNotFitAnother)
{
    // The same manifests, recorded for apps/web, while the target is now the
    // checkout root.
    const DependencyCheckout checkout;
    const std::optional<LocalDependencyReuse::ManifestFingerprint> rootManifests =
        LocalDependencyReuse::manifestFingerprints(checkout.root(), checkout.root());
    ASSERT_TRUE(rootManifests);
    ASSERT_TRUE((PreviewDependencyState{.packageRoot = u"apps/web"_s, .manifests = *rootManifests}
                     .write(checkout.stateFile())));
    EXPECT_FALSE(Node::dependenciesAreCurrent(checkout.root(), checkout.root()));
    ASSERT_TRUE(
        (PreviewDependencyState{.packageRoot = u""_s, .manifests = *rootManifests}.write(checkout.stateFile())));
    EXPECT_TRUE(Node::dependenciesAreCurrent(checkout.root(), checkout.root()));
}

TEST(LocalWebPreviewNodeTest, RecordsNothingForAFolderOutsideTheCheckoutAndReportsAFailedWrite)
{
    const DependencyCheckout checkout;
    const QTemporaryDir elsewhere;
    writeFile(elsewhere.path() + u"/package.json"_s, "{}");
    Node::recordDependencyState(elsewhere.path(), checkout.root());
    EXPECT_FALSE(QFileInfo::exists(checkout.stateFile()));

    // A folder in the state file's place cannot be replaced by the file.
    ASSERT_TRUE(QDir().mkpath(checkout.stateFile()));
    try {
        Node::recordDependencyState(checkout.web(), checkout.root());
        ADD_FAILURE() << "recorded";
    } catch (const FileSystemError &error) {
        EXPECT_EQ(error.operation(), FileSystemError::Operation::writeFile);
        EXPECT_EQ(error.path(), checkout.stateFile());
    }
}

TEST(LocalWebPreviewNodeTest, BuildsTheOfflineInstallCommandOfEachPackageManager)
{
    const QTemporaryDir checkout;
    const QString root = checkout.path();
    writeFile(root + u"/package-lock.json"_s, "{}");
    writeFile(root + u"/apps/web/package.json"_s, "{}");
    struct Case {
        QString packageManager;
        QString folder;
        QStringList command;
    };
    const Case cases[] = {
        {u"npm"_s, root, {u"npm"_s, u"ci"_s}},
        // The lock file above the package folder does not count.
        {u"npm"_s, root + u"/apps/web"_s, {u"npm"_s, u"install"_s}},
        {u"pnpm"_s, root, {u"pnpm"_s, u"install"_s, u"--frozen-lockfile"_s}},
        {u"yarn"_s, root, {u"yarn"_s, u"install"_s, u"--immutable"_s}},
        {u"bun"_s, root, {u"bun"_s, u"install"_s, u"--frozen-lockfile"_s}},
        {u"deno"_s, root, {u"deno"_s, u"install"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.packageManager.toStdString() + " in " + c.folder.toStdString());
        EXPECT_EQ(Node::installCommand(c.packageManager, c.folder), c.command);
    }
}

TEST(LocalWebPreviewNodeTest, QuotesCommandArgumentsAsAReaderWouldRetypeThem)
{
    struct Case {
        QStringList arguments;
        QString quoted;
    };
    const Case cases[] = {
        {{u"npm"_s, u"run"_s, u"dev"_s, u"--"_s, u"--port"_s, u"5173"_s, u"--host=127.0.0.1"_s},
         u"npm run dev -- --port 5173 --host=127.0.0.1"_s},
        {{u"/home/me/.local/share/Corvane/Application Support/web"_s},
         u"'/home/me/.local/share/Corvane/Application Support/web'"_s},
        {{u"echo"_s, u"it's"_s}, u"echo 'it'\\''s'"_s},
        {{u""_s, u"a+b:c"_s}, u"'' a+b:c"_s},
        {{u"$(rm -rf ~)"_s, u"a;b"_s, u"*"_s}, u"'$(rm -rf ~)' 'a;b' '*'"_s},
        {{}, u""_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.quoted.toStdString());
        EXPECT_EQ(Node::quotedCommandLine(c.arguments), c.quoted);
    }
}

TEST(LocalWebPreviewNodeTest, WritesTheLaunchDiagnosticsBlock)
{
    const NodeFolders folders;
    folders.install(u"node"_s, u"node"_s);
    const QString path = folders.path(u"{empty}:{node}"_s);
    const ProcessEnvironment environment{
        {u"PATH"_s, path},
        {u"HOME"_s, u"/preview/home"_s},
        {u"SECRET_TOKEN"_s, u"not shown"_s},
    };
    const QString diagnostics = Node::launchDiagnostics({u"npm"_s, u"run"_s, u"preview"_s, u"--"_s, u"it's"_s},
                                                        u"/work/check out"_s, environment);
    EXPECT_EQ(diagnostics, u"\n--- Local Web Preview launch ---"
                           u"\nworking directory: /work/check out"
                           u"\ncommand: npm run preview -- 'it'\\''s'"
                           u"\nPATH: "_s
                               + path + u"\nnode: "_s + folders.folder(u"node"_s)
                               + u"/node"
                                 u"\nnpm: not found"
                                 u"\nHOME: /preview/home"
                                 u"\nNODE_OPTIONS: "
                                 u"\nstdout/stderr: combined in this preview log"_s);
    EXPECT_EQ(Node::launchDiagnostics({}, u"/w"_s, {}),
              u"\n--- Local Web Preview launch ---\nworking directory: /w\ncommand: \nPATH: \nnode: not found"
              u"\nnpm: not found\nHOME: \nNODE_OPTIONS: \nstdout/stderr: combined in this preview log"_s);
}

TEST(LocalWebPreviewNodeTest, TurnsCheckoutFailuresIntoSentences)
{
    using CheckoutError = LocalPullRequestCheckoutError;
    const QString detail = u"fatal: unable to access "
                           u"'https://x-access-token:ghp_abcdefghijklmnopqrstuvwxyz0123456789@github.com/o/r.git/' from "_s
        + TestEnvironment::homePath() + u"/src/r"_s;
    const QString safe = LocalWebPreviewDiagnostics::safeDiagnostic(detail);
    const QString head = u"0123456789abcdef0123456789abcdef01234567"_s;
    struct Case {
        const char *name;
        std::exception_ptr error;
        QString sentence;
    };
    const Case cases[] = {
        {"repositoryMismatch", std::make_exception_ptr(CheckoutError::repositoryMismatch(u"o/r"_s, u"x/y"_s)),
         u"The selected local repository belongs to a different GitHub repository."_s},
        {"worktreeOccupied", std::make_exception_ptr(CheckoutError::worktreeOccupied(u"/secret/folder"_s)),
         u"The managed Web Preview checkout is already in use. Stop the existing preview and try again."_s},
        {"dirtyWorktree", std::make_exception_ptr(CheckoutError::dirtyWorktree(u"/secret/folder"_s)),
         u"The managed Web Preview checkout has uncommitted or untracked changes, so it was not refreshed."_s},
        {"fetchFailed", std::make_exception_ptr(CheckoutError::fetchFailed(7, detail)),
         u"The exact pull request head could not be fetched. "_s + safe},
        {"authenticatedFetchFailed", std::make_exception_ptr(CheckoutError::authenticatedFetchFailed(7)),
         u"Corvane could not access the GitHub repository for this preview. Reconnect GitHub and try again."_s},
        {"headShaUnavailable", std::make_exception_ptr(CheckoutError::headShaUnavailable(7, head, detail)),
         u"The fetched pull request did not contain head 0123456789ab. "_s + safe},
        {"gitFailure", std::make_exception_ptr(CheckoutError::gitFailure(detail)),
         u"Git could not prepare the exact pull request checkout. "_s + safe},
        {"repositoryNotFound", std::make_exception_ptr(CheckoutError::repositoryNotFound()),
         u"No verified local repository is available."_s},
        {"invalidBranch", std::make_exception_ptr(CheckoutError::invalidBranch()),
         u"The pull request returned an invalid branch name."_s},
        {"invalidHeadSHA", std::make_exception_ptr(CheckoutError::invalidHeadSHA()),
         u"The pull request returned an invalid head SHA."_s},
        {"another error", std::make_exception_ptr(std::runtime_error(detail.toStdString())),
         u"The exact pull request checkout could not be verified. "_s + safe},
        {"another of ours",
         std::make_exception_ptr(FileSystemError(FileSystemError::Operation::createFolder, u"/tmp/x"_s, u"denied"_s)),
         u"The exact pull request checkout could not be verified. "_s
             + LocalWebPreviewDiagnostics::safeDiagnostic(u"The folder “/tmp/x” could not be created: denied"_s)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString sentence = Node::checkoutFailureMessage(c.error);
        EXPECT_EQ(sentence, c.sentence);
        EXPECT_FALSE(sentence.contains(u"ghp_"_s));
        EXPECT_FALSE(sentence.contains(TestEnvironment::homePath()));
        EXPECT_FALSE(sentence.contains(u"/secret/folder"_s));
    }
    EXPECT_NE(safe, detail) << "the detail holds something to redact";
}

// A stand-in git: records its arguments, folder and one variable of its
// environment, prints what it is told and exits with the given status.
QString fakeGit(const QString &folder, const QByteArray &output, int status)
{
    const QString program = folder + u"/git"_s;
    writeFile(program,
              "#!/bin/sh\n"
              "printf '%s\\n' \"$@\" > \"$0.arguments\"\n"
              "pwd > \"$0.folder\"\n"
              "printf '%s' \"$CORVANE_GIT_PROBE\" > \"$0.environment\"\n"
              "printf '" + output + "' >&2\n"
              "exit " + QByteArray::number(status) + "\n",
              runnable);
    return program;
}

TEST(LocalWebPreviewNodeTest, RunsGitWithExactlyItsArgumentsInTheAppsEnvironment)
{
    const QTemporaryDir tools;
    const QTemporaryDir work;
    qputenv("CORVANE_GIT_PROBE", "from the app");
    const Node node(ToolPaths{.git = fakeGit(tools.path(), "abc123\\n", 0)});

    const QString output = await(node.runGit({u"rev-parse"_s, u"HEAD"_s}, work.path()));
    qunsetenv("CORVANE_GIT_PROBE");
    EXPECT_EQ(output, u"abc123\n"_s) << "standard error merged, nothing trimmed";
    EXPECT_EQ(readFile(tools.path() + u"/git.arguments"_s, "<unreadable>"), "rev-parse\nHEAD\n") << "no configuration prefix";
    EXPECT_EQ(QFileInfo(QFile::decodeName(readFile(tools.path() + u"/git.folder"_s, "<unreadable>").trimmed())).canonicalFilePath(),
              QFileInfo(work.path()).canonicalFilePath());
    EXPECT_EQ(readFile(tools.path() + u"/git.environment"_s, "<unreadable>"), "from the app");
}

TEST(LocalWebPreviewNodeTest, AFailedGitCallThrowsItsRedactedOutput)
{
    const QTemporaryDir tools;
    const QTemporaryDir work;
    const QByteArray output = "fatal: could not read from "
                              "https://ghp_abcdefghijklmnopqrstuvwxyz0123456789@github.com/o/r "
                              "in /tmp/preview/checkout\\n";
    const Node node(ToolPaths{.git = fakeGit(tools.path(), output, 128)});

    const std::optional<LocalWebPreviewError> error =
        failureOf<LocalWebPreviewError>(node.runGit({u"rev-parse"_s, u"HEAD"_s}, work.path()));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), LocalWebPreviewError::Kind::checkoutFailed);
    const QString printed = QString::fromUtf8(output).replace(u"\\n"_s, u"\n"_s);
    EXPECT_EQ(error->message(),
              u"Git command failed (rev-parse HEAD): "_s + LocalWebPreviewDiagnostics::safeDiagnostic(printed));
    EXPECT_FALSE(error->message().contains(u"ghp_"_s));
    EXPECT_FALSE(error->message().contains(u"/tmp/preview"_s));
}

TEST(LocalWebPreviewNodeTest, RunsTheRealGitAndReportsAGitThatCannotStart)
{
    GitRepository repository;
    const QString head = repository.commitFile(u"index.html"_s, "<html>", u"site"_s);
    const Node node;
    EXPECT_EQ(await(node.runGit({u"rev-parse"_s, u"HEAD"_s}, repository.path())), head + u'\n');

    const QTemporaryDir notARepository;
    const std::optional<LocalWebPreviewError> error =
        failureOf<LocalWebPreviewError>(node.runGit({u"rev-parse"_s, u"HEAD"_s}, notARepository.path()));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->message().startsWith(u"Git command failed (rev-parse HEAD): "_s))
        << error->message().toStdString();

    const Node missing(ToolPaths{.git = notARepository.path() + u"/no-git"_s});
    EXPECT_TRUE(failureOf<ProcessLaunchError>(missing.runGit({u"status"_s}, notARepository.path())));
}

TEST(LocalWebPreviewNodeTest, CopiesHostDependenciesWithTheCopyTool)
{
    const QTemporaryDir tools;
    const QTemporaryDir work;
    writeFile(work.path() + u"/own/node_modules/left-pad/index.js"_s, "module.exports = 1;\n");
    const QString failing = tools.path() + u"/failing-cp"_s;
    writeFile(failing, "#!/bin/sh\nexit 1\n", runnable);

    struct Case {
        const char *name;
        QString program;
        bool copied;
    };
    const Case cases[] = {
        {"the system's cp", u"/bin/cp"_s, true},
        {"a copy that exits with 1", failing, false},
        {"a copy tool that is missing", tools.path() + u"/no-cp"_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = work.path() + u"/preview-"_s + QString::fromUtf8(c.name).replace(u' ', u'-');
        QDir().mkpath(target);
        const Node node(ToolPaths{.copy = c.program});
        const bool copied = await(node.runHostDependencyCopy(LocalDependencyReuse::copyArguments(
            work.path() + u"/own/node_modules"_s, target + u"/node_modules"_s)));
        EXPECT_EQ(copied, c.copied);
        EXPECT_EQ(QFileInfo::exists(target + u"/node_modules/left-pad/index.js"_s), c.copied);
    }
}

TEST(LocalWebPreviewNodeTest, LendsTheUsersInstalledPackagesToThePreviewThroughTheReuse)
{
    const QTemporaryDir work;
    const QString own = work.path() + u"/own"_s;
    const QString preview = work.path() + u"/preview"_s;
    for (const QString &checkout : {own, preview}) {
        writeFile(checkout + u"/package.json"_s, R"({"dependencies": {"left-pad": "1.3.0"}})");
        writeFile(checkout + u"/package-lock.json"_s, "{}");
    }
    writeFile(own + u"/node_modules/left-pad/index.js"_s, "module.exports = 1;\n");

    const Node node;
    EXPECT_TRUE(await(LocalDependencyReuse::reuseNodeModules(own, own, preview, preview, node.hostDependencyCopier())));
    EXPECT_EQ(readFile(preview + u"/node_modules/left-pad/index.js"_s, "<unreadable>"), "module.exports = 1;\n");
    EXPECT_FALSE(QFileInfo(preview + u"/node_modules"_s).isSymLink());
}

} // namespace
} // namespace corvane
