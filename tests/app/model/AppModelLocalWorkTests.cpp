/*
 * Exercises an application model's work on the local machine with real git repositories and child
 * processes, while the service, GitHub, the folder panel and the link opener are fakes that record
 * what reaches them. The base fixture builds an upstream repository and a clone of it, replaces
 * the home and data folders through environment variables, and makes a model over them. A test
 * then maps or chooses a checkout, calls the model, and compares the result with the repositories,
 * the recorded requests, the panels shown and the links opened. A second fixture adds a scripted
 * agent process, so that starting, stopping and restarting a run can be followed by its process
 * id. Folders, variables and replies must stand before the model is made, and the model must end
 * before they go.
 */
#include "app/model/AppModelTestSupport.h"

#include "app/model/ServiceIntegrations.h"
#include "context/LocalRepositoryMappingStore.h"
#include "core/APIError.h"
#include "core/NativeActionMessageMapper.h"
#include "features/tasks/TaskCreateRequest.h"
#include "features/tasks/TasksViewModel.h"
#include "local/execution/CodexLocalAuthService.h"
#include "local/execution/LocalCodexExecutionService.h"
#include "local/git/CodexWorktreeError.h"
#include "local/git/TaskChangesApplyService.h"
#include "platform/testing/RecordingFileChooser.h"
#include "records/RecordCodec.h"
#include "records/ReviewDTO.h"
#include "support/FakeGitHub.h"
#include "support/Files.h"
#include "support/GitRepository.h"
#include "support/ScopedVariable.h"
#include "support/TaskFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::StringLiterals;

namespace {

const QString repositoryName = u"acme/app"_s;
const QString repositoryID = u"repo-7"_s;
const QString taskBranch = u"corvane/task-1"_s;
// The one token that opens the repository when a test publishes it as private. A test that wants a
// refused fetch has the service issue a different one.
const QString gitToken = u"ghs_issued-4f1e"_s;
// Written to .codex/auth.json both by the scripted login and by the local run fixture. The login
// script puts this text between single quotes for `printf`, so it must not contain a single quote
// itself.
const QByteArray validAuthorization =
    R"({"auth_mode":"chatgpt","tokens":{"access_token":"at-1","refresh_token":"rt-1"}})";

// A script only its owner may read, change and run.
constexpr QFileDevice::Permissions ownerOnlyProgram = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// A file that cannot be opened gives an empty list, so a test can poll a log or pid file before
// the script has created it. Empty parts are dropped: "started\n" yields one line, not two.
QStringList linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// Counts a zombie as gone: a process that was stopped but not yet reaped by its parent still has a
// /proc entry, with state Z.
bool processIsGone(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The state letter stands two characters after the bracket that closes the command name. The
    // last bracket is taken because the name may hold brackets too. In "42 (sleep) Z 1" the
    // bracket is at 9 and the state at 11. An empty read gives -1 and counts as still running, so
    // a poll simply looks again.
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) == "Z";
}

// Takes over the task and returns the sentence of the error it fails with. When failureOf yields
// no such error the result is empty, which compares unequal to an expected sentence, so the test
// fails there without reading an absent error.
template <typename Error>
std::optional<QString> sentenceOf(QCoro::Task<void> task)
{
    const std::optional<Error> error = failureOf<Error>(std::move(task));
    return error ? std::optional(error->errorDescription()) : std::nullopt;
}

// The application model with its work on this machine on real parts: a fake
// GitHub serving acme/app (main, and the task's branch one commit ahead), the
// user's own clone of it, a folder panel that answers as the test says, a
// fake `xdg-mime` that names the Codex app or nothing, and a home and data
// folder of the test's own.
class AppModelLocalWorkTest : public AppModelTest {
protected:
    // The canonical paths have symbolic links resolved, so later comparisons with paths the model
    // reports do not depend on how the temporary folder is reached. CODEX_HOME gets no value here,
    // which keeps a setting from the developer's own shell out of the tests.
    AppModelLocalWorkTest()
        : homePath(QFileInfo(homeFolder.path()).canonicalFilePath())
        , dataPath(QFileInfo(dataFolder.path()).canonicalFilePath())
        , homeVariable("HOME", homePath)
        , dataVariable("XDG_DATA_HOME", dataPath)
        , codexHomeVariable("CODEX_HOME", std::nullopt)
    {
        base = upstream.commitFile(u"app.txt"_s, "main\n", u"Base"_s);
        // Upstream stays on the task branch from here on. The pull below must therefore name main:
        // without it the clone would take the checked-out branch and already contain the feature
        // commit.
        upstream.git({u"checkout"_s, u"-b"_s, taskBranch});
        head = upstream.commitFile(u"feature.txt"_s, "feature\n", u"Add the feature"_s);
        mine.git({u"pull"_s, upstream.path(), u"main"_s});
        // The pull came from a plain folder path, so origin is set separately to the address of
        // acme/app. The origin is what tells this clone apart from the other/tool repository used
        // in the mapping tests.
        mine.setOrigin(FakeGitHub::url(repositoryName));
        installCodexApp(true);
        // The user's own identity, which their cherry-picks and commits carry.
        writeFile(homePath + u"/.gitconfig"_s, "[user]\n\tname = Ada\n\temail = ada@example.com\n");
        // The default answer to the record of applied changes. A test that wants the record
        // refused serves its own reply for the same path later.
        serve("POST", "/api/v1/tasks/task-1/apply-changes", jsonReply(200, QJsonObject{{u"ok"_s, true}}));
    }

    ~AppModelLocalWorkTest() override
    {
        // Before the folders go: its end waits for the local runs.
        model.reset();
    }

    // Offers main, the task branch and the head of pull request 12, the last two at the same
    // commit. The number has to match the one in finishedTask(). With a token the repository is
    // private. Tests that skip this call have no acme/app on the fake GitHub, so work that passes
    // there did without a fetch.
    void publish(const std::optional<QString> &token = std::nullopt)
    {
        github.addRepository(repositoryName, token);
        github.publish(repositoryName, upstream.path(), u"main"_s, u"refs/heads/main"_s);
        github.publish(repositoryName, upstream.path(), taskBranch, u"refs/heads/"_s + taskBranch);
        github.publish(repositoryName, upstream.path(), taskBranch, u"refs/pull/12/head"_s);
    }

    // The script ignores its arguments. A missing app is shown by empty output with exit code 0,
    // not by a failing command. Calling this again overwrites the script the constructor
    // installed.
    void installCodexApp(bool installed)
    {
        writeFile(xdgMime, installed ? "#!/bin/sh\necho codex.desktop\n" : "#!/bin/sh\nexit 0\n", ownerOnlyProgram);
    }

    // Ends the previous model first, so its local runs are over before another model works in the
    // same folders. References returned by earlier calls are invalid after that. The file chooser
    // is handed over as a plain pointer to a fixture member and must outlive the model. Only the
    // tests of the Codex sign-in ask for the integrations.
    AppModel &makeLocalModel(bool withIntegrations = false)
    {
        model.reset();
        AppModelEnvironment settings = environment();
        settings.localWork = LocalWorkEnvironment{
            .fileChooser = &chooser,
            .tools = ToolPaths{.git = github.gitPath(), .xdgMime = xdgMime},
        };
        if (withIntegrations)
            settings.makeIntegrations = ServiceIntegrations::make;
        model = std::make_unique<AppModel>(std::move(settings));
        return *model;
    }

    AppModel &signedInLocalModel(bool withIntegrations = false)
    {
        // The workspace replies are set up before the sign-in that needs them. The state is
        // checked with EXPECT because the ASSERT macros cannot be used in a function that returns
        // a value.
        serveReadyWorkspace();
        makeLocalModel(withIntegrations);
        signIn();
        EXPECT_EQ(model->session().authState(), AuthState::signedIn());
        return *model;
    }

    // Stores the folder without checking it here, which lets tests plant mappings to deleted
    // folders or foreign repositories. The store belongs to the current model, so a model must
    // exist first.
    void mapCheckout(const QString &folder)
    {
        model->localWork().localRepositoryMappings().setMapping(QUrl::fromLocalFile(folder), repositoryID, repositoryName);
    }
    // Reads the mapping back by the same id and name that mapCheckout() stores it under. An empty
    // result means that nothing is mapped.
    std::optional<QString> mappedPath() const
    {
        const std::optional<LocalRepositoryMapping> mapping =
            model->localWork().localRepositoryMappings().mapping(repositoryID, repositoryName);
        return mapping ? std::optional(mapping->path) : std::nullopt;
    }

    static RepositorySummaryDTO repository()
    {
        return RepositorySummaryDTO{.id = repositoryID, .name = u"app"_s, .fullName = repositoryName};
    }

    // The task's branch on acme/app, one commit ahead of main.
    TaskChange change() const
    {
        return TaskChange{
            .repository = repository(), .headSha = head, .headBranch = taskBranch, .baseSha = base, .baseBranch = u"main"_s};
    }

    // A finished task whose change is the pull request of the task's branch.
    TaskDetailDTO finishedTask() const
    {
        TaskDetailDTO detail;
        detail.id = u"task-1"_s;
        detail.title = u"Add the feature"_s;
        detail.originalRequest = u"Add a feature file."_s;
        // Tests of work that ran on this machine change this to `local`. With `cloud`, a worktree
        // folder that happens to exist does not make the task a local one.
        detail.executionOwner = u"cloud"_s;
        detail.executor.type = ExecutorType::corvane;
        detail.createdAt = u"2026-01-01T00:00:00Z"_s;
        detail.updatedAt = detail.createdAt;
        // The namespace must be spelled out: inside the class the plain name finds this member
        // function, which hides the helper of the same name. The same holds for branchOnlyTask()
        // below.
        return corvane::testing::finishedTask(
            detail, change(), pullRequestOf(change(), 12, u"https://github.com/acme/app/pull/12"_s, u"rev-12"_s));
    }

    // The same work pushed as a task branch without a pull request.
    TaskDetailDTO branchOnlyTask() const
    {
        return corvane::testing::branchOnlyTask(finishedTask(), branchOnlyEntry(change()));
    }

    // A clone at the task's head where a local run of task-1 leaves its worktree.
    QString retainWorktree()
    {
        // Git has to clone into a folder that is absent or empty, so just the parent is created,
        // which also serves as the working folder of the command. A test that calls this in a loop
        // must remove the worktree before the next round.
        const QString folder = dataPath + u"/Corvane/worktrees/tasks/task-1"_s;
        QDir().mkpath(QFileInfo(folder).path());
        GitRepository::gitIn(QFileInfo(folder).path(), {u"clone"_s, u"--quiet"_s, upstream.path(), folder});
        GitRepository::gitIn(folder, {u"checkout"_s, u"--quiet"_s, taskBranch});
        // Cloning left origin pointing at the upstream folder on disk. It is replaced with the
        // address of acme/app so that the worktree looks like one fetched from there.
        GitRepository::gitIn(folder, {u"remote"_s, u"set-url"_s, u"origin"_s, FakeGitHub::url(repositoryName)});
        return folder;
    }

    QString mineHead() const { return mine.revision(); }

    // Returns the bodies in the order they were recorded, counted from the start of the test. A
    // loop over cases must therefore compare with the number taken before its own call.
    QList<QJsonObject> appliedRecords() const
    {
        QList<QJsonObject> bodies;
        for (const RecordedRequest &request : requestsTo("POST", "/api/v1/tasks/task-1/apply-changes"))
            bodies.append(QJsonDocument::fromJson(request.body).object());
        return bodies;
    }

    // The order of these members matters. They are initialised from top to bottom, so the folders
    // must precede the paths taken from them, and the paths must precede the variables set to
    // them. The repositories come after HOME has been replaced. Destruction runs backwards and
    // would take the chooser and the fake GitHub away before the inherited model, which is why the
    // destructor resets the model itself.
    QTemporaryDir homeFolder;
    QTemporaryDir dataFolder;
    QTemporaryDir toolsFolder;
    QString homePath;
    QString dataPath;
    ScopedVariable homeVariable;
    ScopedVariable dataVariable;
    ScopedVariable codexHomeVariable;
    QString xdgMime = toolsFolder.filePath(u"xdg-mime"_s);
    FakeGitHub github;
    GitRepository upstream;
    GitRepository mine;
    RecordingFileChooser chooser;
    QString base;
    QString head;
};

} // namespace

// ---- the Codex sign-in on this machine, over a fake `codex`

TEST_F(AppModelLocalWorkTest, ChecksAndConnectsCodexWithTheCommandLineOfThisMachine)
{
    signedInLocalModel(true);
    // No sign-in file exists yet. A check that finds no sign-in reports the state as not connected
    // and leaves no error, unlike a failed attempt to connect.
    await(model->checkCodexConnection());
    EXPECT_EQ(model->onboarding().onboardingChatGPTConnectionState(), IntegrationConnectionState::notConnected);
    EXPECT_EQ(model->onboarding().onboardingChatGPTConnectionError(), std::nullopt);

    // A `login` that signs in once the test lets it.
    const QString gate = homePath + u"/let-login-finish"_s;
    // The script loops until the gate file exists, so the pending state can be checked without
    // racing against the login. Only then does it write the sign-in file that makes the attempt
    // succeed.
    writeFile(homePath + u"/.local/bin/codex"_s,
              "#!/bin/sh\n"
              "while [ ! -e \"$HOME/let-login-finish\" ]; do sleep 0.05; done\n"
              "mkdir -p \"$HOME/.codex\"\n"
              "printf '%s' '" + validAuthorization + "' > \"$HOME/.codex/auth.json\"\n",
              ownerOnlyProgram);
    // A QCoro task starts running when it is called and returns at its first suspension, so the
    // pending state is already visible on the next line, before the task is awaited.
    QCoro::Task<void> connecting = model->connectCodex();
    EXPECT_EQ(model->onboarding().onboardingChatGPTConnectionState(), IntegrationConnectionState::pending);
    // The script tests only for existence, so an empty file is enough. The file stays, and a later
    // run of the script would not block.
    writeFile(gate, "");
    await(std::move(connecting));

    EXPECT_EQ(model->onboarding().onboardingChatGPTConnectionState(), IntegrationConnectionState::connected);
    EXPECT_EQ(model->onboarding().onboardingChatGPTConnectionError(), std::nullopt);
    await(model->checkCodexConnection());
    EXPECT_EQ(model->onboarding().onboardingChatGPTConnectionState(), IntegrationConnectionState::connected);
}

TEST_F(AppModelLocalWorkTest, CancellingAPendingCodexSignInStopsItsLogin)
{
    signedInLocalModel(true);
    const QString log = homePath + u"/login.log"_s;
    // The `sleep` runs in the background with `wait` after it because a shell runs its trap at
    // once when `wait` is interrupted, but holds it back until a foreground command has ended.
    // With a plain `sleep 30` the word "terminated" could be written half a minute late.
    writeFile(homePath + u"/.local/bin/codex"_s,
              "#!/bin/sh\n"
              "trap 'echo terminated >> \"$HOME/login.log\"; exit 3' TERM\n"
              "echo started >> \"$HOME/login.log\"\n"
              "sleep 30 &\nwait $!\n",
              ownerOnlyProgram);
    QCoro::Task<void> connecting = model->connectCodex();
    // The trap is installed before "started" is written. Waiting for that line ensures that the
    // signal cannot arrive while the shell would still die without leaving a trace in the log.
    ASSERT_TRUE(eventually([&] { return linesOf(log).contains(u"started"_s); }));

    model->cancelCodexConnection();
    // The state must change within the cancelling call itself, before the connecting task has been
    // awaited to its end.
    EXPECT_EQ(model->onboarding().onboardingChatGPTConnectionState(), IntegrationConnectionState::notConnected);

    const std::optional<CodexLocalAuthError> error = failureOf<CodexLocalAuthError>(std::move(connecting));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), CodexLocalAuthError::Kind::cancelled);
    // The exact list shows that one login was started and that it ended through its trap, on a
    // TERM signal.
    EXPECT_EQ(linesOf(log), (QStringList{u"started"_s, u"terminated"_s}));
    EXPECT_EQ(model->onboarding().onboardingChatGPTConnectionState(), IntegrationConnectionState::notConnected);
}

TEST_F(AppModelLocalWorkTest, AFailedCodexSignInIsPublishedAndThrown)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> codex; // none: not installed
        CodexLocalAuthError::Kind kind;
    };
    const Case cases[] = {
        {"the login fails", QByteArray("#!/bin/sh\nexit 1\n"), CodexLocalAuthError::Kind::loginFailed},
        {"it ends without a sign-in file", QByteArray("#!/bin/sh\nexit 0\n"),
         CodexLocalAuthError::Kind::authorizationFileMissing},
        {"no Codex installed", std::nullopt, CodexLocalAuthError::Kind::codexCLIUnavailable},
    };
    signedInLocalModel(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One model serves the three cases, so the script of the previous case has to go first.
        // Without the removal, the last case would still find the script that exits with 0.
        QFile::remove(homePath + u"/.local/bin/codex"_s);
        if (c.codex)
            writeFile(homePath + u"/.local/bin/codex"_s, *c.codex, ownerOnlyProgram);

        const std::optional<CodexLocalAuthError> error = failureOf<CodexLocalAuthError>(model->connectCodex());

        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.kind);
        EXPECT_EQ(model->onboarding().onboardingChatGPTConnectionState(), IntegrationConnectionState::notConnected);
        // The thrown kind tells the causes apart, while the published sentence is the same for the
        // three of them.
        EXPECT_EQ(model->onboarding().onboardingChatGPTConnectionError(), u"Codex authorization did not complete. Try again."_s);
    }
}

// ---- applying a finished task's changes

TEST_F(AppModelLocalWorkTest, AVerifiedMappingAppliesWithoutAskingAndRecordsTheCommits)
{
    publish();
    signedInLocalModel();
    mapCheckout(mine.path());
    const TaskDetailDTO detail = finishedTask();
    EXPECT_TRUE(model->localWork().canApplyChanges(detail));
    EXPECT_TRUE(await(model->localWork().canApplyToMappedCheckout(detail)));

    const TaskChangesApplyService::Result first = await(model->localWork().applyTaskChanges(detail));
    // Applying the same task again is not an error. The second result names the same commits with
    // alreadyApplied set, and it is recorded with the service once more, which is why two equal
    // records are expected below.
    const TaskChangesApplyService::Result again = await(model->localWork().applyTaskChanges(detail));

    EXPECT_TRUE(chooser.presentations.isEmpty());
    EXPECT_EQ(first, (TaskChangesApplyService::Result{
                         .sourceSha = head, .commits = {head}, .destinationBranch = u"main"_s, .alreadyApplied = false}));
    EXPECT_EQ(again, (TaskChangesApplyService::Result{
                         .sourceSha = head, .commits = {head}, .destinationBranch = u"main"_s, .alreadyApplied = true}));
    EXPECT_TRUE(QFileInfo::exists(mine.filePath(u"feature.txt"_s)));
    const QJsonObject recorded{{u"sourceSha"_s, head},
                               {u"commits"_s, QJsonArray{head}},
                               {u"destinationBranch"_s, u"main"_s}};
    EXPECT_EQ(appliedRecords(), (QList<QJsonObject>{recorded, recorded}));
    EXPECT_EQ(requestsTo("POST", "/api/v1/tasks/task-1/apply-changes").first().header("x-corvane-caller"),
              "TasksViewModel.recordAppliedChanges");
}

TEST_F(AppModelLocalWorkTest, AStaleMappingAsksForTheCheckoutAndKeepsOnlyAVerifiedChoice)
{
    publish();
    GitRepository other;
    other.commitFile(u"x.txt"_s, "x\n", u"Other"_s);
    other.setOrigin(FakeGitHub::url(u"other/tool"_s));
    QTemporaryDir gone;
    // This path is inside a real temporary folder but is not created, so it is certain not to
    // exist while the test runs.
    const QString goneFolder = gone.path() + u"/deleted"_s;
    // Lies inside the user's clone, so git finds acme/app from there. The mapping keeps the
    // subfolder as it was chosen, not the top of the clone.
    const QString subfolder = mine.filePath(u"src"_s);
    QDir().mkpath(subfolder);
    QTemporaryDir plain;

    struct Case {
        const char *name;
        QString staleMapping;
        std::optional<QString> choice; // none: the panel is cancelled
        std::optional<QString> failure;
        // After a failure or a cancelled panel the stale path is still there. Just the choice that
        // proves to be a checkout of acme/app replaces it.
        QString mappingAfter;
    };
    const QString cancelled = u"Choose a local checkout for acme/app to apply these changes."_s;
    const QString otherRepository = u"The selected local folder is other/tool, but this task belongs to acme/app."_s;
    const QList<Case> cases = {
        {"a deleted folder, cancelled", goneFolder, std::nullopt, cancelled, goneFolder},
        {"another repository, cancelled", other.path(), std::nullopt, cancelled, other.path()},
        {"another repository chosen", goneFolder, other.path(), otherRepository, goneFolder},
        {"a missing folder chosen", goneFolder, gone.path() + u"/nothing"_s,
         u"The selected local repository could not be found."_s, goneFolder},
        {"a subfolder of the checkout chosen", goneFolder, subfolder, std::nullopt, subfolder},
        {"a plain folder chosen", goneFolder, plain.path(),
         u"The selected folder is not a checkout of acme/app. Choose the folder of your own clone of acme/app, then "
         u"try again."_s,
         goneFolder},
    };
    signedInLocalModel();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Mapping and panel history are set afresh for each case, so the outcome of one does not
        // leak into the next. The clone is shared, however.
        mapCheckout(c.staleMapping);
        chooser.presentations.clear();
        if (c.choice) {
            chooser.answerWithPath(*c.choice);
        } else {
            chooser.answerWithCancel();
        }
        const qsizetype recordsBefore = appliedRecords().size();

        const std::optional<APIError> error =
            c.failure ? failureOf<APIError>(model->localWork().applyTaskChanges(finishedTask())) : std::nullopt;
        // This expects a first application, which holds because one case in the table succeeds on
        // the shared clone. A second successful case there would find the commit present and
        // return alreadyApplied as true, so it would need a clone of its own.
        if (!c.failure) {
            EXPECT_FALSE(await(model->localWork().applyTaskChanges(finishedTask())).alreadyApplied);
        }

        // One panel per attempt: a wrong choice ends the attempt with its sentence and does not
        // bring the panel up again.
        ASSERT_EQ(chooser.presentations.size(), 1);
        EXPECT_EQ(chooser.presentations[0].kind, RecordingFileChooser::Kind::folder);
        EXPECT_EQ(chooser.presentations[0].request.title, u"Choose local repository"_s);
        EXPECT_EQ(chooser.presentations[0].request.message,
                  u"Choose the local checkout for acme/app to apply these changes."_s);
        if (c.failure) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), APIError::Kind::configuration);
            EXPECT_EQ(error->message(), *c.failure);
            // The task pane shows it as it stands.
            EXPECT_EQ(NativeActionMessageMapper::sanitize(*c.failure), *c.failure);
            EXPECT_EQ(appliedRecords().size(), recordsBefore);
        }
        EXPECT_EQ(mappedPath(), c.mappingAfter);
    }
    // What git said of the plain folder is kept for whoever reads the log.
    const QStringList notVerified = logs->messages(u"local-work"_s, u"checkout-not-verified"_s);
    // Six cases leave one entry. A foreign repository and a missing folder are explained by their
    // own sentences and write none of these, and the size is asserted because first() needs an
    // element.
    ASSERT_EQ(notVerified.size(), 1);
    EXPECT_TRUE(notVerified.first().contains(u"git=fatal: not a git repository"_s)) << notVerified.first().toStdString();
}

TEST_F(AppModelLocalWorkTest, CommitAndApplyAsksWithItsOwnPurposeAndTargetsTheBranchOnlyRepository)
{
    publish();
    signedInLocalModel();
    TaskDetailDTO detail = branchOnlyTask();
    // The task's own repository is another one: the branch-only entry's counts.
    detail.repository = RepositorySummaryDTO{.id = u"repo-9"_s, .name = u"web"_s, .fullName = u"acme/web"_s};
    // Nothing is mapped in this test, so the folder panel comes up straight away. Its wording and
    // that of the cancellation differ from those of plain applying.
    chooser.answerWithCancel();

    const std::optional<APIError> error = failureOf<APIError>(model->localWork().commitLocalChangesAndApplyTask(detail));

    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), u"Choose a local checkout for acme/app to save local changes and apply this Task."_s);
    ASSERT_EQ(chooser.presentations.size(), 1);
    EXPECT_EQ(chooser.presentations[0].request.message,
              u"Choose the local checkout for acme/app to save local changes and apply this Task."_s);

    chooser.answerWithPath(mine.path());
    const TaskChangesApplyService::Result result = await(model->localWork().commitLocalChangesAndApplyTask(detail));
    // The clone has no changes of its own to save, so the result holds the task's single commit
    // and nothing beside it.
    EXPECT_EQ(result.commits, QStringList{head});
    EXPECT_EQ(mappedPath(), mine.path());
}

TEST_F(AppModelLocalWorkTest, WithoutTheServiceTheChoiceIsStoredBeforeTheFailure)
{
    // Must be replaced before the model is made, as the model takes its configuration from there.
    // There is no sign-in in this test because there is no service to sign in to.
    bundle = InMemoryBundleInfo(QJsonObject{}); // an incomplete configuration: no task service
    makeLocalModel();
    ASSERT_EQ(model->taskService(), nullptr);
    chooser.answerWithPath(mine.path());

    const std::optional<APIError> error = failureOf<APIError>(model->localWork().applyTaskChanges(finishedTask()));

    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), u"Task service is not configured."_s);
    // Together these fix the order of the steps: the panel is answered, the choice is stored, and
    // then the absent service stops the work before the checkout is touched.
    EXPECT_EQ(chooser.presentations.size(), 1);
    EXPECT_EQ(mappedPath(), mine.path());
    EXPECT_EQ(mineHead(), base);
}

TEST_F(AppModelLocalWorkTest, ALocalTasksRetainedWorktreeGoesOnlyOnceTheRecordIsAccepted)
{
    // The worktree is removed when two things hold: the task is a local one and the service
    // accepted the record. The second and third case each break one of them.
    struct Case {
        const char *name;
        QString executionOwner;
        bool recordAccepted;
        bool worktreeKept;
    };
    const Case cases[] = {
        {"a local task, recorded", u"local"_s, true, false},
        {"a local task, record refused", u"local"_s, false, true},
        {"a task run elsewhere", u"cloud"_s, true, true},
    };
    publish();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        signedInLocalModel();
        // Each case gets a new clone at main, so there is a commit to apply every time. The shared
        // clone would have it after the first round.
        GitRepository destination;
        destination.git({u"pull"_s, upstream.path(), u"main"_s});
        destination.setOrigin(FakeGitHub::url(repositoryName));
        mapCheckout(destination.path());
        const QString worktree = retainWorktree();
        serve("POST", "/api/v1/tasks/task-1/apply-changes",
              c.recordAccepted ? jsonReply(200, QJsonObject{{u"ok"_s, true}}) : errorReply(500));
        TaskDetailDTO detail = finishedTask();
        detail.executionOwner = c.executionOwner;

        if (c.recordAccepted) {
            EXPECT_EQ(await(model->localWork().applyTaskChanges(detail)).commits, QStringList{head});
        } else {
            // The refusal comes after the commits have reached the checkout. The call fails, yet
            // the feature file is expected in the destination below, and the worktree stays.
            EXPECT_TRUE(failureOf<APIError>(model->localWork().applyTaskChanges(detail)));
        }

        EXPECT_EQ(destination.revision(), destination.revision(u"HEAD"_s));
        EXPECT_TRUE(QFileInfo::exists(destination.filePath(u"feature.txt"_s)));
        EXPECT_EQ(QFileInfo(worktree).isDir(), c.worktreeKept);
        // Clears what a case kept. Otherwise the clone made by retainWorktree() in the next round
        // would meet a folder that is not empty.
        QDir(worktree).removeRecursively();
    }
}

TEST_F(AppModelLocalWorkTest, FeedbackGoesToALocalRunOnlyForTheAgentsLocalTaskAndOtherwiseSaysWhy)
{
    signedInLocalModel();
    // The folder exists for all three cases, so its presence alone cannot be what decides. The
    // owner must be `local` and the executor the agent.
    retainWorktree();
    struct Case {
        const char *name;
        QString executionOwner;
        ExecutorType executor;
        bool localRun;
    };
    const Case cases[] = {
        {"a folder left behind, the task run elsewhere", u"cloud"_s, ExecutorType::corvane, false},
        {"a local task now assigned to a person", u"local"_s, ExecutorType::human, false},
        {"the agent's local task", u"local"_s, ExecutorType::corvane, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TaskDetailDTO detail = finishedTask();
        detail.executionOwner = c.executionOwner;
        detail.executor.type = c.executor;
        EXPECT_EQ(model->localWork().hasLocalRun(detail), c.localRun);
    }

    TaskDetailDTO reassigned = finishedTask();
    reassigned.executionOwner = u"local"_s;
    reassigned.executor.type = ExecutorType::human;
    const std::optional<APIError> error = failureOf<APIError>(model->localWork().sendLocalFeedback(reassigned, u"Rename it"_s));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorDescription(),
              u"The feedback was not sent: this task is no longer assigned to the Corvane agent."_s);
    // The feedback is refused before the service hears of it, so no local run has been announced
    // that would then have to be withdrawn.
    EXPECT_TRUE(requestsTo("POST", "/api/v1/tasks/task-1/local-execution").isEmpty());
}

// ---- continuing a task in the Codex desktop app

TEST_F(AppModelLocalWorkTest, WithoutTheCodexAppEveryHandOffFailsFirstAndAsksNothing)
{
    installCodexApp(false);
    signedInLocalModel();
    // Taken after the sign-in, which sends requests of its own. The hand-offs below must add none
    // to this number.
    const qsizetype requestsBefore = service.requests().size();
    TaskDetailDTO withoutPullRequest = finishedTask();
    withoutPullRequest.pullRequest.reset();
    TaskDetailDTO withThread = finishedTask();
    withThread.codexThreadId = u"thread-9"_s;
    const QString missing = u"Codex could not be opened: Install or open the Codex desktop app, then try again."_s;

    // Four kinds of hand-off end in the same sentence: a task with a pull request, one without,
    // one with just a branch, and an existing thread. The check for the app comes before requests,
    // git calls and links, as the three expectations at the end show.
    EXPECT_EQ(sentenceOf<CodexWorktreeError>(model->localWork().openCodingAgent(finishedTask())), missing);
    EXPECT_EQ(sentenceOf<CodexWorktreeError>(model->localWork().openCodingAgent(withoutPullRequest)), missing);
    EXPECT_EQ(sentenceOf<CodexWorktreeError>(model->localWork().openCodingAgent(branchOnlyTask())), missing);
    EXPECT_EQ(sentenceOf<CodexWorktreeError>(model->localWork().openCodexThread(withThread)), missing);

    EXPECT_EQ(service.requests().size(), requestsBefore);
    EXPECT_TRUE(github.calls().isEmpty());
    EXPECT_TRUE(urlOpener.urls.isEmpty());
}

TEST_F(AppModelLocalWorkTest, ARetainedWorktreeAtTheHeadOpensDirectlyAndAChangedOneFails)
{
    signedInLocalModel();
    const QString worktree = retainWorktree();
    TaskDetailDTO detail = branchOnlyTask();
    // The second entry is a comment, not review feedback by type, and spells the word in capitals,
    // yet its text is the one expected in the prompt instead of the earlier a1. Its `&` would end
    // the query value if the link did not encode it.
    detail.activity = {TaskActivityDTO{.id = u"a1"_s, .type = u"review_feedback"_s, .message = u"Rename it."_s},
                       TaskActivityDTO{.id = u"a2"_s, .type = u"comment"_s, .message = u"More FEEDBACK: C++ & tests"_s},
                       TaskActivityDTO{.id = u"a3"_s, .type = u"status"_s, .message = u"Ready"_s}};

    await(model->localWork().openCodingAgent(detail));

    ASSERT_EQ(urlOpener.urls.size(), 1);
    const QUrl link = urlOpener.urls[0];
    EXPECT_EQ(link.scheme(), u"codex"_s);
    EXPECT_EQ(link.host(), u"new"_s);
    const QUrlQuery query(link);
    EXPECT_EQ(query.queryItemValue(u"path"_s, QUrl::FullyDecoded), worktree);
    const QString prompt = query.queryItemValue(u"prompt"_s, QUrl::FullyDecoded);
    EXPECT_TRUE(prompt.contains(u"More FEEDBACK: C++ & tests"_s)) << prompt.toStdString();
    EXPECT_FALSE(prompt.contains(u"Rename it."_s)) << prompt.toStdString();
    // Nothing was prepared anew: no second worktree appeared under codex, and the review was not
    // asked for. The repository is not published in this test either, so a fetch could not have
    // helped.
    EXPECT_FALSE(QFileInfo::exists(dataPath + u"/Corvane/worktrees/codex/task-1"_s));
    EXPECT_TRUE(requestsTo("GET", "/api/v1/reviews/rev-12").isEmpty());

    // Moved off the head with changes of its own: refused as it stands.
    GitRepository::gitIn(worktree, {u"checkout"_s, u"--quiet"_s, base});
    // Checking out the base commit moved the worktree off the task's head, and this untracked file
    // adds work that could be lost. The hand-off must fail here without opening a second link.
    writeFile(worktree + u"/notes.txt"_s, "mine\n");
    EXPECT_EQ(sentenceOf<CodexWorktreeError>(model->localWork().openCodingAgent(detail)),
              u"The Codex workspace has uncommitted or untracked changes. Commit, stash, or discard them before "
              u"opening the latest task version."_s);
    EXPECT_EQ(urlOpener.urls.size(), 1);
}

TEST_F(AppModelLocalWorkTest, APullRequestTaskWhoseFetchFailsIsPreparedOnceMoreWithTheIssuedToken)
{
    struct Case {
        const char *name;
        QString issuedToken;
        bool opens;
    };
    // The failing case stands first because the data folder is shared between the rounds. The
    // successful one leaves a prepared worktree at codex/task-1, which the other would then find.
    const Case cases[] = {
        {"the second preparation fails too", u"ghs_wrong-0000"_s, false},
        {"the token reads the repository", gitToken, true},
    };
    publish(gitToken); // private: only the issued token reads it
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        signedInLocalModel();
        urlOpener.urls.clear();
        github.clearCalls();
        // The review has to agree with finishedTask(): the same repository, pull request 12,
        // source branch and head commit.
        ReviewDTO review;
        review.id = u"rev-12"_s;
        review.repository = repository();
        review.pullRequest.number = 12;
        review.pullRequest.state = u"OPEN"_s;
        review.pullRequest.sourceBranch = taskBranch;
        review.pullRequest.headSha = head;
        serve("GET", "/api/v1/reviews/rev-12", FakeReply::json(200, json::encode(review)));
        serve("POST", "/api/v1/reviews/rev-12/web-preview-credential",
              jsonReply(200, QJsonObject{{u"gitToken"_s, c.issuedToken}, {u"expiresAt"_s, u"2030-01-01T00:00:00Z"_s}}));
        // Service requests add up over the whole test, so this case is measured by the difference.
        // Links and git calls are cleared instead.
        const qsizetype credentialsBefore = countOf("POST", "/api/v1/reviews/rev-12/web-preview-credential");

        if (c.opens) {
            await(model->localWork().openCodingAgent(finishedTask()));
            ASSERT_EQ(urlOpener.urls.size(), 1);
            // The prepared worktree lies under codex, apart from the tasks folder where local runs
            // keep theirs.
            EXPECT_EQ(QUrlQuery(urlOpener.urls[0]).queryItemValue(u"path"_s, QUrl::FullyDecoded),
                      dataPath + u"/Corvane/worktrees/codex/task-1"_s);
        } else {
            const std::optional<CodexWorktreeError> error = failureOf<CodexWorktreeError>(model->localWork().openCodingAgent(finishedTask()));
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), CodexWorktreeError::Kind::gitFailure);
            EXPECT_TRUE(urlOpener.urls.isEmpty());
        }
        // One credential per hand-off, also when it fails: the preparation is repeated once with
        // the token and not again after that.
        EXPECT_EQ(countOf("POST", "/api/v1/reviews/rev-12/web-preview-credential") - credentialsBefore, 1);
        const QList<RecordedGitCall> calls = github.calls();
        const qsizetype asked = std::count_if(calls.cbegin(), calls.cend(),
                                              [](const RecordedGitCall &call) { return call.askedForCredentials; });
        // Shows that git did ask for credentials. Without this, the check on the argument lists
        // below could pass merely because the token was not used at all.
        EXPECT_GE(asked, 1);
        // The token travels only on the askpass road, never in an argument list.
        for (const RecordedGitCall &call : calls)
            EXPECT_FALSE(call.arguments.join(u' ').contains(c.issuedToken)) << call.arguments.join(u' ').toStdString();
    }
}

// ---- what starts and stops a local run

namespace {

// A local run of task-1 with a fake `codex` that works until it is stopped:
// the start and every later report answered, the agent's process id written
// to agent.pid once it runs.
class AppModelLocalRunTest : public AppModelLocalWorkTest {
protected:
    AppModelLocalRunTest()
    {
        publish(gitToken);
        writeFile(homePath + u"/.codex/auth.json"_s, validAuthorization);
        // The version query is answered at once. Otherwise `cat` reads the input to its end before
        // the work begins. The id written is that of the background `sleep`, a child of the
        // script, so the tests see it gone only if stopping a run also reaches the agent's
        // children. `wait` keeps the script itself alive meanwhile.
        writeFile(homePath + u"/.local/bin/codex"_s,
                  "#!/bin/sh\n"
                  "if [ \"$1\" = --version ]; then echo 'codex-cli 0.0.1'; exit 0; fi\n"
                  "cat > /dev/null\n"
                  "sleep 300 &\necho $! > '" + QFile::encodeName(pidFile) + "'\nwait\n",
                  ownerOnlyProgram);
        serve("POST", "/api/v1/tasks",
              FakeReply::json(200, "{\"ok\":true,\"task\":" + json::encode(taskOfTheAgent(u"task-1"_s)) + "}"));
        // The branch, clone address and token match what publish(gitToken) put on the fake GitHub,
        // so the run can fetch its private repository with what this reply hands it.
        const QJsonObject start{{u"ok"_s, true}, {u"taskId"_s, u"task-1"_s}, {u"runId"_s, u"run-1"_s},
                                {u"jobId"_s, u"job-1"_s}, {u"branch"_s, taskBranch}, {u"baseBranch"_s, u"main"_s},
                                {u"provider"_s, u"codex"_s},
                                {u"repository"_s, QJsonObject{{u"id"_s, repositoryID},
                                                              {u"fullName"_s, repositoryName},
                                                              {u"cloneUrl"_s, FakeGitHub::url(repositoryName)}}},
                                {u"gitToken"_s, gitToken}};
        // The start is answered once; every later report gets the prompt's answer.
        serveOnce("POST", "/api/v1/tasks/task-1/local-execution", jsonReply(200, start));
        serve("POST", "/api/v1/tasks/task-1/local-execution",
              FakeReply::json(200, R"({"ok":true,"prompt":"Add the feature","resultPath":"result.json"})"));
    }

    // The list record of a task of the service's agent in acme/app.
    static TaskDTO taskOfTheAgent(const QString &id, TaskStatus status = TaskStatus::todo)
    {
        // The default status suits the reply to creating a task. The restart test passes `working`
        // for tasks that the service still shows as running.
        TaskDTO task;
        task.id = id;
        task.title = u"Add the feature"_s;
        task.status = status;
        task.executor.type = ExecutorType::corvane;
        task.repository = repository();
        task.validationStatus = u"not_applicable"_s;
        task.priority = u"normal"_s;
        task.createdAt = u"2026-01-01T00:00:00Z"_s;
        task.updatedAt = task.createdAt;
        return task;
    }

    // Gives the actions in the order they were sent, from the start of the test, across sign-ins
    // and models.
    QStringList localActions() const
    {
        QStringList actions;
        for (const RecordedRequest &request : requestsTo("POST", "/api/v1/tasks/task-1/local-execution"))
            actions.append(QJsonDocument::fromJson(request.body).object().value(u"action"_s).toString());
        return actions;
    }

    // The connection id equals the id under which mapCheckout() stores the clone, which is how a
    // task created here can find its checkout.
    TaskCreateRequest creation(TaskExecutionOwner owner) const
    {
        TaskCreateRequest request;
        request.title = u"Add the feature"_s;
        request.repositoryConnectionId = repositoryID;
        request.executorType = ExecutorType::corvane;
        request.executionOwner = owner;
        return request;
    }

    // Creates the task to run here and waits for its agent; its process id.
    qint64 createRunningTask()
    {
        // The sign-in makes the model that holds the mapping, and the mapping must be stored
        // before the task is created so that the run has its checkout. Creating returns before the
        // agent is up, hence the wait for the pid file. If no id was written, the result is 0, and
        // callers must assert that it is greater before they use it as a process.
        signedInLocalModel();
        mapCheckout(mine.path());
        await(model->tasksViewModel()->createTask(creation(TaskExecutionOwner::local)));
        EXPECT_TRUE(eventually([&] { return linesOf(pidFile).size() == 1; })) << localActions().join(u',').toStdString();
        EXPECT_TRUE(model->localWork().isLocalRunActive(u"task-1"_s));
        return linesOf(pidFile).value(0).toLongLong();
    }

    QString pidFile = homePath + u"/agent.pid"_s;
};

} // namespace

TEST_F(AppModelLocalRunTest, ATaskCreatedToRunHereStartsItsRunAndSignOutStopsIt)
{
    const qint64 agent = createRunningTask();
    ASSERT_GT(agent, 0);

    await(model->signOut());

    // Polled because the end of a process may become visible a little after the sign-out has
    // returned.
    EXPECT_TRUE(eventually([&] { return processIsGone(agent); }));
    EXPECT_FALSE(model->localWork().isLocalRunActive(u"task-1"_s));
    EXPECT_EQ(localActions().count(u"start"_s), 1);
    EXPECT_EQ(localActions().count(u"cancel"_s), 1) << localActions().join(u',').toStdString();

    // A task that runs elsewhere starts nothing here.
    signIn();
    await(model->tasksViewModel()->createTask(creation(TaskExecutionOwner::cloud)));
    // Something that must not happen cannot be waited for. These rounds let pending events run, so
    // that a run started by mistake would have a chance to show. The count includes the first run
    // and therefore stays at 1.
    for (int round = 0; round < 20; ++round)
        QCoreApplication::processEvents();
    EXPECT_EQ(localActions().count(u"start"_s), 1);
}

TEST_F(AppModelLocalRunTest, QuittingStopsTheRunBeforeTheServiceGoes)
{
    const qint64 agent = createRunningTask();
    ASSERT_GT(agent, 0);

    // Follows the order of a real quit: the notice comes first and the model ends after it. Ending
    // the model waits for the local runs, so the agent is usually gone by the next line, and
    // polling covers the rest.
    Q_EMIT center.applicationWillTerminate();
    model.reset();

    EXPECT_TRUE(processIsGone(agent) || eventually([&] { return processIsGone(agent); }));
    // The model no longer exists here, so the cancellation must have reached the service before
    // the model was torn down.
    EXPECT_EQ(localActions().count(u"cancel"_s), 1) << localActions().join(u',').toStdString();
}

TEST_F(AppModelLocalRunTest, ARunAKilledAppLeftOpenIsReportedOnceFromTheFirstListAfterSignIn)
{
    // The run records itself here while it goes on; a killed app leaves
    // that record behind, where a quit removes it.
    ASSERT_GT(createRunningTask(), 0);
    ASSERT_TRUE(LocalCodexExecutionService::hasRunRecord(u"task-1"_s));
    // Builds the path of the record from the service's own root and prefix, so the test follows a
    // change to either of them.
    const QString record = LocalCodexExecutionService::taskWorktreeRootURL() + u'/'
                           + LocalCodexExecutionService::runRecordPrefix.toString() + u"task-1"_s;
    QFile recordFile(record);
    ASSERT_TRUE(recordFile.open(QIODevice::ReadOnly));
    const QByteArray leftBehind = recordFile.readAll();
    recordFile.close();
    Q_EMIT center.applicationWillTerminate();
    model.reset();
    ASSERT_FALSE(LocalCodexExecutionService::hasRunRecord(u"task-1"_s));
    // Put back once no model is alive, since the ending one has just removed it. The next model
    // meets the same bytes that a killed app would have left.
    writeFile(record, leftBehind);

    // The service still shows it working, beside a task working in the cloud.
    const TaskDTO here = taskOfTheAgent(u"task-1"_s, TaskStatus::working);
    const TaskDTO cloud = taskOfTheAgent(u"task-cloud"_s, TaskStatus::working);
    serve("GET", "/api/v1/tasks",
          FakeReply::json(200, "{\"tasks\":[" + json::encode(here) + "," + json::encode(cloud) + "]}"));
    // The cloud task would get a good answer too, so a report sent for it by mistake would go
    // through and show up in the count at the end.
    serve("POST", "/api/v1/tasks/task-cloud/local-execution", jsonReply(200, QJsonObject{{u"ok"_s, true}}));
    // The first half of the test already sent a start and later reports. The lambda skips that
    // many entries and counts only restart reports made from here on.
    const qsizetype before = localActions().size();
    const auto reconciled = [this, before] { return localActions().mid(before).count(u"reconcile_restart"_s); };

    signedInLocalModel();
    // Signing in is not enough for a report, although the record is on disk. It takes a list that
    // shows the task as working.
    EXPECT_EQ(reconciled(), 0) << "before any list";
    await(model->tasksViewModel()->refreshAll(std::nullopt, false, TaskOwnershipFilter::all));
    EXPECT_TRUE(eventually([&] { return reconciled() == 1; })) << localActions().join(u',').toStdString();
    // Later lists, and a sign-in again, report nothing more.
    await(model->tasksViewModel()->refreshAll(std::nullopt, false, TaskOwnershipFilter::all));
    await(model->signOut());
    signIn();
    await(model->tasksViewModel()->refreshAll(std::nullopt, false, TaskOwnershipFilter::all));
    for (int round = 0; round < 20; ++round)
        QCoreApplication::processEvents();
    EXPECT_EQ(reconciled(), 1);
    EXPECT_EQ(countOf("POST", "/api/v1/tasks/task-cloud/local-execution"), 0);
    // The record is gone once the run has been reported, so another start of the app would find
    // nothing left to report for this task.
    EXPECT_FALSE(LocalCodexExecutionService::hasRunRecord(u"task-1"_s));
}
