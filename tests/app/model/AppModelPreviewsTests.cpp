/*
 * Runs the model's preview operations against real git repositories and scripted Apple tools, and
 * checks which source gets built and what is reported to the server. The fixture publishes one
 * task commit both as a branch and as pull request 12, so a test chooses the route by the task it
 * passes in: a complete branch entry is used directly, otherwise the canonical review is fetched.
 * Launches and validations post verification records, while web previews ask for a credential once
 * a local checkout is verified. Server replies, requests and tool answers stay in the fixture
 * across cases, so loops compare against counts taken beforehand.
 */
#include "app/model/AppModelTestSupport.h"

#include "../../local/previews/FakeXcodeTools.h"
#include "context/LocalRepositoryMappingStore.h"
#include "core/APIError.h"
#include "local/git/LocalPullRequestCheckoutService.h"
#include "local/previews/NativePreviewControllers.h"
#include "local/previews/NativePreviewService.h"
#include "local/webpreview/LocalWebPreviewController.h"
#include "local/webpreview/LocalWebPreviewError.h"
#include "platform/testing/RecordingFileChooser.h"
#include "platform/testing/RecordingForkBuildConfirmation.h"
#include "records/RecordCodec.h"
#include "records/ReviewDTO.h"
#include "support/FakeGitHub.h"
#include "support/GitRepository.h"
#include "support/ScopedVariable.h"
#include "support/TaskFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::StringLiterals;

namespace {

// The name and the ID belong together: a checkout is mapped under both, and the fake GitHub serves
// its repository under the name.
const QString repositoryName = u"acme/app"_s;
const QString repositoryID = u"repo-7"_s;
const QString taskBranch = u"corvane/task-1"_s;
const QByteArray verificationPath = "/api/v1/tasks/task-1/native-verification";
const QByteArray reviewPath = "/api/v1/reviews/rev-12";
const QByteArray credentialPath = "/api/v1/reviews/rev-12/web-preview-credential";

// The sentence an operation failed with, of whichever error type.
template <typename T>
std::optional<QString> failureSentence(QCoro::Task<T> task)
{
    // Stays empty when the task succeeds, so comparing the result with an expected sentence also
    // proves that the operation failed. An exception of neither type passes on to the test.
    std::optional<QString> sentence;
    try {
        await(std::move(task));
    } catch (const APIError &error) {
        sentence = error.message();
    } catch (const Error &error) {
        sentence = error.errorDescription();
    }
    return sentence;
}

// The application model over the loopback fakes with its previews on real
// parts: a fake GitHub serving acme/app whose task branch (also pull request
// 12) adds a Mac app's source next to an Xcode project, the fake Apple tools
// (or this machine's, which have no Xcode), a folder panel and a fork
// question that answer as the test says, and a data folder of its own.
class AppModelPreviewsTest : public AppModelTest {
protected:
    // Members are built in the order they are declared, not in the order of this list, so the
    // folders exist before their paths are read. The canonical paths have symbolic links resolved;
    // otherwise the same folder could be spelled in two ways and path comparisons would fail.
    AppModelPreviewsTest()
        : dataPath(QFileInfo(dataFolder.path()).canonicalFilePath())
        , homeVariable("HOME", QFileInfo(homeFolder.path()).canonicalFilePath())
        , dataVariable("XDG_DATA_HOME", dataPath)
    {
        upstream.write(u"Corvane.xcodeproj/project.pbxproj"_s, "// !$*UTF8*$!\n{ objects = {}; }\n");
        // The two commits are kept because the tasks and the review name them: base is the tip of
        // main, head the tip of the task branch and of the pull request.
        base = upstream.commitFile(u"README.md"_s, "main\n", u"Base"_s);
        upstream.git({u"checkout"_s, u"-b"_s, taskBranch});
        head = upstream.commitFile(u"Sources/App.swift"_s, "print(\"hello\")\n", u"Add the app"_s);
        // Only main is pulled, so the user's checkout starts without the task's commit. A preview
        // from this checkout has to obtain that commit first.
        mine.git({u"pull"_s, upstream.path(), u"main"_s});
        // The origin is what makes this folder count as a checkout of acme/app; a folder with
        // another origin is turned down in the web preview test.
        mine.setOrigin(FakeGitHub::url(repositoryName));
        github.addRepository(repositoryName);
        github.publish(repositoryName, upstream.path(), u"main"_s, u"refs/heads/main"_s);
        github.publish(repositoryName, upstream.path(), taskBranch, u"refs/heads/"_s + taskBranch);
        github.publish(repositoryName, upstream.path(), taskBranch, u"refs/pull/12/head"_s);
        // review() reads head, so it can be served only after the commits above exist.
        serveReview(review());
        acceptRecords();
    }

    // The stops go through failureSentence() so that an error they throw is caught; an exception
    // leaving a destructor would end the whole test program.
    ~AppModelPreviewsTest() override
    {
        // Before the folders go: a running preview stops with the model.
        if (model && model->previews().nativePreviewController().state().session)
            failureSentence(model->previews().stopNativePreview(u"task-1"_s));
        if (model && model->previews().localWebPreviewController().state().session)
            failureSentence(model->previews().stopWebPreview(u"task-1"_s));
        // The model is inherited and would otherwise outlive this class's members, although it
        // holds pointers to the chooser and the fork question declared here.
        model.reset();
    }

    // A signed-in model; with fake Apple tools unless told to use this
    // machine's.
    AppModel &signedInModel(bool withFakeXcode = true)
    {
        serveReadyWorkspace();
        // The previous model goes first, so that two models never work on the same defaults and
        // fakes at once.
        model.reset();
        AppModelEnvironment settings = environment();
        NativePreviewTools previewTools;
        if (withFakeXcode)
            previewTools = xcode.tools();
        // Git comes from the fake GitHub in both modes. Turning off the fake Xcode therefore takes
        // away the Apple tools but still lets repositories be fetched.
        previewTools.git = github.gitPath();
        settings.localWork = LocalWorkEnvironment{
            .fileChooser = &chooser,
            .forkBuildConfirmation = &forks,
            .previewTools = previewTools,
            .tools = ToolPaths{.git = github.gitPath()},
        };
        model = std::make_unique<AppModel>(std::move(settings));
        signIn();
        // A failed sign-in is reported here, where it is easier to understand than as a wrong
        // preview sentence later on.
        EXPECT_EQ(model->session().authState(), AuthState::signedIn());
        return *model;
    }

    // Called by the constructor for the usual case, and again by tests that have made the endpoint
    // fail and want it to accept records once more.
    void acceptRecords()
    {
        serve("POST", verificationPath, jsonReply(200, QJsonObject{{u"ok"_s, true}, {u"reconciled"_s, true}}));
    }
    void serveReview(const ReviewDTO &served) { serve("GET", reviewPath, FakeReply::json(200, json::encode(served))); }
    void mapCheckout(const QString &folder)
    {
        // Sets the mapping on the current model, so a model must have been made before this is
        // called.
        model->localWork().localRepositoryMappings().setMapping(QUrl::fromLocalFile(folder), repositoryID, repositoryName);
    }

    static RepositorySummaryDTO repository()
    {
        return RepositorySummaryDTO{.id = repositoryID, .name = u"app"_s, .fullName = repositoryName};
    }

    ReviewDTO review() const
    {
        ReviewDTO served;
        served.id = u"rev-12"_s;
        served.repository = repository();
        served.pullRequest.number = 12;
        served.pullRequest.state = u"open"_s;
        served.pullRequest.sourceBranch = taskBranch;
        served.pullRequest.headSha = head;
        // The changed paths decide whether a web preview is offered: with this Swift file alone
        // the pull request is refused, and a test that wants a page puts index.html here.
        served.files = QList<ReviewFileDTO>{ReviewFileDTO{.path = u"Sources/App.swift"_s, .patch = std::nullopt}};
        return served;
    }

    // A task whose change is pull request 12, with its canonical review.
    TaskDetailDTO pullRequestTask() const
    {
        TaskDetailDTO detail;
        detail.id = u"task-1"_s;
        detail.title = u"Add the app"_s;
        // The owner steers where the source comes from. "cloud" means that no local worktree is
        // looked for; tests set "local" to get that route.
        detail.executionOwner = u"cloud"_s;
        detail.executor.type = ExecutorType::corvane;
        detail.createdAt = u"2026-01-01T00:00:00Z"_s;
        detail.updatedAt = detail.createdAt;
        const TaskChange change{
            .repository = repository(), .headSha = head, .headBranch = taskBranch, .baseSha = base, .baseBranch = u"main"_s};
        // The review ID given here is the one in reviewPath, so an operation that needs the review
        // ends up at the reply the fixture serves.
        return finishedTask(detail, change,
                            pullRequestOf(change, 12, u"https://github.com/acme/app/pull/12"_s, u"rev-12"_s));
    }

    // The same work pushed as a task branch without a pull request, its
    // base commit not named.
    TaskDetailDTO branchTask() const
    {
        TaskDetailRepositoryDTO entry = branchOnlyEntry(
            TaskChange{.repository = repository(), .headSha = head, .headBranch = taskBranch, .baseBranch = u"main"_s});
        entry.changedFiles = QList<QString>{u"Sources/App.swift"_s};
        // Starts from the pull request task, so the ID and title stay the same and the two routes
        // differ only in how the change is described.
        return branchOnlyTask(pullRequestTask(), entry);
    }

    // A clone at the task's head where a local run of task-1 leaves its worktree.
    QString retainWorktree() const
    {
        const QString folder = dataPath + u"/Corvane/worktrees/tasks/task-1"_s;
        // The clone runs in the parent folder, which does not exist in a fresh data folder.
        QDir().mkpath(QFileInfo(folder).path());
        GitRepository::gitIn(QFileInfo(folder).path(), {u"clone"_s, u"--quiet"_s, upstream.path(), folder});
        GitRepository::gitIn(folder, {u"checkout"_s, u"--quiet"_s, taskBranch});
        // Cloning leaves the upstream folder as origin; it is changed to the GitHub address so the
        // worktree belongs to acme/app.
        GitRepository::gitIn(folder, {u"remote"_s, u"set-url"_s, u"origin"_s, FakeGitHub::url(repositoryName)});
        return folder;
    }

    // Holds the bodies of the entire test in the order they arrived, including those of earlier
    // cases, so loops cut off the old ones with mid().
    QList<QJsonObject> records() const
    {
        QList<QJsonObject> bodies;
        for (const RecordedRequest &request : requestsTo("POST", verificationPath))
            bodies.append(QJsonDocument::fromJson(request.body).object());
        return bodies;
    }
    // The platform is left out of the body altogether when none is given: previews name one,
    // validations do not.
    static QJsonObject record(const QString &kind, const QString &headSha, const QString &status,
                              const QString &summary, const std::optional<QString> &platform = std::nullopt)
    {
        QJsonObject body{{u"headSha"_s, headSha}, {u"status"_s, status}, {u"summary"_s, summary}, {u"kind"_s, kind}};
        if (platform)
            body.insert(u"platform"_s, *platform);
        return body;
    }
    // The body without keys the service does not need to compare.
    static QJsonObject comparable(QJsonObject body)
    {
        // keys() returns a list of its own, so taking keys out of the body does not disturb the
        // loop.
        for (const QString &key : body.keys()) {
            if (key != u"headSha" && key != u"status" && key != u"summary" && key != u"kind" && key != u"platform")
                body.remove(key);
        }
        return body;
    }
    QList<QJsonObject> comparableRecords() const
    {
        QList<QJsonObject> bodies;
        for (const QJsonObject &body : records())
            bodies.append(comparable(body));
        return bodies;
    }

    // The path is asked from the checkout service rather than spelled out, so the checks look in
    // the folder the service really uses.
    static QString supportFolder(const QString &name)
    {
        return LocalPullRequestCheckoutService::applicationSupportPath() + u'/' + name;
    }

    // The order of these members matters. Folders come before the paths and variables that name
    // them, and since destruction runs backwards the variables are gone before the folders are
    // removed.
    QTemporaryDir homeFolder;
    QTemporaryDir dataFolder;
    QString dataPath;
    ScopedVariable homeVariable;
    ScopedVariable dataVariable;
    FakeGitHub github;
    GitRepository upstream;
    GitRepository mine;
    FakeXcodeTools xcode{FakeXcodeScenario::macApplication()};
    RecordingFileChooser chooser;
    RecordingForkBuildConfirmation forks;
    // Owns the defaults that the inherited plain pointer refers to in the test that gives each
    // case its own. They have to outlive the model of that case.
    std::unique_ptr<InMemoryUserDefaults> caseDefaults;
    QString base;
    QString head;
};

} // namespace

// ---- which source each operation previews, and what it records

TEST_F(AppModelPreviewsTest, EachLaunchTakesItsSourceFromTheTaskAndRecordsWhatLaunched)
{
    // Tells apart a checkout the preview made for itself, which it owns, and a worktree left by a
    // local run, which it only borrows.
    enum class Source { ownCheckout, retainedWorktree };
    struct Case {
        const char *name;
        std::function<TaskDetailDTO()> detail;
        bool fromUserCheckout;
        bool retainsWorktree;
        bool fetchesReview;
        Source source;
        QString summary;
    };
    const QString branchSummary = u"The exact task branch built and launched successfully in Mac Preview."_s;
    const QString headSummary = u"The exact PR head built and launched successfully in Mac Preview."_s;
    const auto locallyRun = [this] {
        TaskDetailDTO detail = pullRequestTask();
        detail.executionOwner = u"local"_s;
        return detail;
    };
    // Carries a complete branch entry and a pull request together, to show which one is taken when
    // both would do.
    const auto both = [this] {
        TaskDetailDTO detail = branchTask();
        detail.pullRequest = pullRequestTask().pullRequest;
        return detail;
    };
    // The branch route never asks for the review; the pull request route fetches it once, even
    // when the source is already on disk. The summary follows the same split, naming the task
    // branch or the PR head, and does not depend on whose checkout was used.
    const Case cases[] = {
        {"the task branch", [this] { return branchTask(); }, false, false, false, Source::ownCheckout, branchSummary},
        {"the branch wins over the review", both, false, false, false, Source::ownCheckout, branchSummary},
        {"the pull request head", [this] { return pullRequestTask(); }, false, false, true, Source::ownCheckout,
         headSummary},
        {"a local run's retained worktree", locallyRun, false, true, true, Source::retainedWorktree, headSummary},
        {"the task branch in the user's checkout", [this] { return branchTask(); }, true, false, false,
         Source::ownCheckout, branchSummary},
        // The user's checkout wins even over a retained worktree.
        {"the pull request head in the user's checkout", locallyRun, true, true, true, Source::ownCheckout,
         headSummary},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case with defaults of its own: no mapping from the one before.
        model.reset();
        // This assignment frees the defaults of the case before, which is why the model using them
        // had to be gone already.
        caseDefaults = std::make_unique<InMemoryUserDefaults>();
        defaults = caseDefaults.get();
        signedInModel();
        const QString worktree = c.retainsWorktree ? retainWorktree() : QString();
        if (c.fromUserCheckout)
            chooser.answerWithPath(mine.path());
        // Requests, records and panel presentations add up over the cases, so each is measured as
        // a difference from here.
        const qsizetype reviewsBefore = countOf("GET", reviewPath);
        const qsizetype recordsBefore = records().size();
        const qsizetype asked = chooser.presentations.size();

        const NativePreviewSession session =
            c.fromUserCheckout
                ? await(model->previews().launchNativePreviewFromLocalCheckout(c.detail(), NativePreviewPlatform::macOS))
                : await(model->previews().launchNativePreview(c.detail(), NativePreviewPlatform::macOS));

        EXPECT_EQ(session.headSha(), head);
        EXPECT_EQ(countOf("GET", reviewPath) - reviewsBefore, c.fetchesReview ? 1 : 0);
        EXPECT_EQ(chooser.presentations.size() - asked, c.fromUserCheckout ? 1 : 0);
        if (c.source == Source::retainedWorktree) {
            // A retained worktree is used in place and not copied. The session must not claim it,
            // since the folder belongs to the local run.
            EXPECT_EQ(session.checkoutURL(), QUrl::fromLocalFile(worktree));
            EXPECT_FALSE(session.ownsCheckout());
        } else {
            EXPECT_TRUE(session.ownsCheckout());
            // Says something only where a worktree was retained too: there it proves that the
            // user's choice was preferred. In the other cases the path is empty.
            EXPECT_NE(session.checkoutURL(), QUrl::fromLocalFile(worktree));
        }
        if (c.fromUserCheckout) {
            // The folder picked in the panel is kept as the repository's mapping, so the choice
            // outlasts this one launch.
            const std::optional<LocalRepositoryMapping> mapping =
                model->localWork().localRepositoryMappings().mapping(repositoryID, repositoryName);
            ASSERT_TRUE(mapping);
            EXPECT_EQ(mapping->path, mine.path());
            EXPECT_EQ(chooser.presentations.last().request.message,
                      u"Choose the local checkout for acme/app to launch a Mac preview."_s);
        }
        const QList<QJsonObject> sent = comparableRecords().mid(recordsBefore);
        // Comparing the whole list also rules out a second record for the same launch.
        EXPECT_EQ(sent, (QList<QJsonObject>{record(u"preview"_s, head, u"passed"_s, c.summary, u"macos"_s)}));
        EXPECT_EQ(model->previews().nativePreviewController().state().phase, NativePreviewPhase::running);

        await(model->previews().stopNativePreview(u"task-1"_s));
        EXPECT_EQ(model->previews().nativePreviewController().state(), NativePreviewState::idle());
        // Two cases retain a worktree at the same path, and git refuses to clone into a folder
        // that is not empty, so the first must be cleared for the second.
        if (!worktree.isEmpty())
            QDir(worktree).removeRecursively();
    }
}

TEST_F(AppModelPreviewsTest, AFailedPreviewRecordIsDroppedAndAFailedLaunchRecordsNothing)
{
    signedInModel();
    serve("POST", verificationPath, errorReply(500));

    // The launch returns its session although the server answered the record with 500: recording
    // is a side effect and does not undo a preview that runs.
    const NativePreviewSession session = await(model->previews().launchNativePreview(branchTask(), NativePreviewPlatform::macOS));
    EXPECT_EQ(session.headSha(), head);
    // One request shows that the record was really sent and refused, not left out.
    EXPECT_EQ(records().size(), 1);
    await(model->previews().stopNativePreview(u"task-1"_s));

    // The endpoint accepts again, so the count below cannot be explained by a server error.
    acceptRecords();
    xcode.setAnswer(u"build"_s, FakeToolAnswer{.standardError = "** BUILD FAILED **\n", .status = 65});
    const std::optional<NativePreviewError> failure =
        failureOf<NativePreviewError>(model->previews().launchNativePreview(branchTask(), NativePreviewPlatform::macOS));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), NativePreviewError::Kind::buildFailed);
    // Still the one record from the first launch; the failed build added none.
    EXPECT_EQ(records().size(), 1);
    EXPECT_EQ(model->previews().nativePreviewController().state().phase, NativePreviewPhase::failed);
}

TEST_F(AppModelPreviewsTest, ValidationRecordsItsOutcomeAndOnlyReportableFailures)
{
    // An empty failure stands for success. Otherwise the word selects which error type is expected
    // below: "build", "record" or "refusal".
    struct Case {
        const char *name;
        std::function<TaskDetailDTO()> detail;
        std::optional<FakeToolAnswer> build;
        bool closedReview;
        bool recordsAccepted;
        // The records sent: "passed" first, then "failed" when any.
        QStringList statuses;
        QString failure;
    };
    const QString branchPassed = u"The exact task branch passed native validation on this Mac."_s;
    // The scenario's normal build answer is kept, because an answer set on the tools stays until
    // it is replaced. Without putting it back, the cases after the failing build would fail too.
    const FakeToolAnswer builds = FakeXcodeScenario::macApplication().answers.value(u"build"_s);
    const auto closedReview = [this] {
        ReviewDTO closed = review();
        closed.pullRequest.state = u"closed"_s;
        return closed;
    };
    const Case cases[] = {
        {"the branch builds", [this] { return branchTask(); }, std::nullopt, false, true, {u"passed"_s}, {}},
        {"the pull request head builds", [this] { return pullRequestTask(); }, std::nullopt, false, true,
         {u"passed"_s}, {}},
        {"the build fails", [this] { return branchTask(); },
         FakeToolAnswer{.standardError = "** BUILD FAILED **\n", .status = 65}, false, true, {u"failed"_s},
         u"build"_s},
        // The head built: a refused "passed" record is thrown as it stands,
        // with no "failed" record after it.
        {"the passed record is refused", [this] { return branchTask(); }, std::nullopt, false, false,
         {u"passed"_s}, u"record"_s},
        {"a refusal before the build", [this] { return pullRequestTask(); }, std::nullopt, true, true, {},
         u"refusal"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        signedInModel();
        // Served anew for each case, so a closed pull request does not carry over. Cases on the
        // branch route do not depend on it.
        serveReview(c.closedReview ? closedReview() : review());
        xcode.setAnswer(u"build"_s, c.build.value_or(builds));
        if (c.recordsAccepted)
            acceptRecords();
        else
            serve("POST", verificationPath, errorReply(500));
        const qsizetype before = records().size();

        if (c.failure.isEmpty()) {
            const NativeValidationResult result = await(model->previews().validateTask(c.detail()));
            EXPECT_EQ(result.headSha, head);
            EXPECT_EQ(result.status, u"passed"_s);
            const QList<QJsonObject> sent = comparableRecords().mid(before);
            EXPECT_EQ(sent, (QList<QJsonObject>{record(u"validation"_s, head, u"passed"_s, result.summary)}));
            // The fixed sentence is compared for the branch only; for the pull request it is
            // enough that the result and the record agree.
            if (c.detail().branchOnlyRepository()) {
                EXPECT_EQ(result.summary, branchPassed);
            }
        } else if (c.failure == u"build") {
            const std::optional<NativePreviewError> error = failureOf<NativePreviewError>(model->previews().validateTask(c.detail()));
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), NativePreviewError::Kind::buildFailed);
            const QList<QJsonObject> sent = comparableRecords().mid(before);
            // The record repeats the sentence the caller gets, so the server and the user are told
            // the same reason.
            EXPECT_EQ(sent,
                      (QList<QJsonObject>{record(u"validation"_s, head, u"failed"_s, error->errorDescription())}));
        } else if (c.failure == u"record") {
            const std::optional<APIError> error = failureOf<APIError>(model->previews().validateTask(c.detail()));
            ASSERT_TRUE(error);
            // An HTTP error, not a preview error, shows that the build itself went through and
            // only the report was turned down.
            EXPECT_EQ(error->kind(), APIError::Kind::http);
        } else {
            const std::optional<NativePreviewError> error = failureOf<NativePreviewError>(model->previews().validateTask(c.detail()));
            ASSERT_TRUE(error);
            // A closed pull request is refused before any build. That says nothing about the code,
            // so no "failed" record may be sent for it.
            EXPECT_EQ(error->kind(), NativePreviewError::Kind::unavailable);
            EXPECT_EQ(error->message(), u"Only open pull requests can be validated locally."_s);
        }
        QStringList statuses;
        for (const QJsonObject &body : records().mid(before))
            statuses.append(body.value(u"status"_s).toString());
        EXPECT_EQ(statuses, c.statuses);
        // Only the log of a run stays.
        const QDir validations(supportFolder(u"Validations"_s));
        // Runs lie two levels down, one folder for each repository and one for each run below it.
        // Runs of earlier cases are looked at again, and hidden entries count, so a leftover .git
        // would be noticed.
        for (const QFileInfo &repositoryFolder : validations.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            for (const QFileInfo &run : QDir(repositoryFolder.filePath()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                EXPECT_EQ(QDir(run.filePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                          QStringList{u"validation.log"_s})
                    << run.filePath().toStdString();
            }
        }
    }
}

TEST_F(AppModelPreviewsTest, ACancelledValidationRecordsNothing)
{
    signedInModel();
    // The build sleeps far longer than the test needs, so it can end in time only by being
    // cancelled.
    xcode.setAnswer(u"build"_s, FakeToolAnswer{.sleepSeconds = 30});
    NativeValidationController &controller = model->previews().nativeValidationController();
    QCoro::Task<NativeValidationResult> run = model->previews().validateTask(branchTask());
    // A process ID means that the build has started. Cancelling sooner would test a run that had
    // not reached the tools yet.
    ASSERT_TRUE(eventually([&] { return xcode.processId(u"build"_s).has_value(); }));

    controller.cancelValidation();

    EXPECT_TRUE(failureOf<CancellationError>(std::move(run)));
    EXPECT_TRUE(records().isEmpty());
    // Cancelling returns the controller to idle and not to a failed state, so nothing is left to
    // be shown as an error.
    EXPECT_EQ(controller.state(), NativeValidationState::idle());
}

// ---- a head from a fork

TEST_F(AppModelPreviewsTest, AForksHeadIsBuiltOnlyAfterTheUserAllowedIt)
{
    ReviewDTO fromFork = review();
    // A head repository other than acme/app is what marks the pull request as coming from a fork.
    fromFork.pullRequest.headRepository = u"someone/app-fork"_s;
    serveReview(fromFork);
    signedInModel();
    forks.answer = false;

    EXPECT_TRUE(failureOf<NativePreviewError>(model->previews().launchNativePreview(pullRequestTask(), NativePreviewPlatform::macOS)));
    EXPECT_TRUE(failureOf<NativePreviewError>(model->previews().validateTask(pullRequestTask())));

    // Launch and validation each ask for themselves; the refusal of the first is not taken as the
    // answer for the second.
    ASSERT_EQ(forks.requests.size(), 2);
    EXPECT_EQ(forks.requests[0].headRepository, u"someone/app-fork"_s);
    EXPECT_EQ(forks.requests[0].headSha, head);
    EXPECT_EQ(forks.requests[0].repositoryFullName, repositoryName);
    EXPECT_TRUE(records().isEmpty());
    // No tool was called at all, so the question comes before any of the fork's code reaches
    // Xcode.
    EXPECT_TRUE(xcode.calls().isEmpty());
    EXPECT_EQ(&model->previews().forkBuildConfirmation(), &forks);
}

TEST_F(AppModelPreviewsTest, WithoutAConfirmationDialogEveryForkIsRefused)
{
    serveReadyWorkspace();
    model.reset();
    AppModelEnvironment settings = environment();
    // Only the tools are set and the fork question is left out, as in an application started
    // without a dialog.
    settings.localWork.previewTools = xcode.tools();
    model = std::make_unique<AppModel>(std::move(settings));
    ForkBuildConfirmationRequest request{.headRepository = u"someone/app-fork"_s,
                                         .headSha = head,
                                         .repositoryFullName = repositoryName,
                                         .purpose = u"preview"_s};
    // The accessor still gives an object to ask, and its answer is no. Callers therefore need no
    // case of their own for a missing dialog.
    EXPECT_FALSE(model->previews().forkBuildConfirmation().confirmForkBuild(request));
}

// ---- this machine: no Xcode

TEST_F(AppModelPreviewsTest, WithThisMachinesToolsNothingIsAvailableMadeOrRecorded)
{
    signedInModel(false);
    // With the checkout mapped, a missing mapping cannot be the reason for the refusals below.
    mapCheckout(mine.path());
    const QString missing = nativePreview::xcodeMissing;
    // The expectations hold only on a machine without Xcode; elsewhere the test stops here instead
    // of starting real builds.
    ASSERT_FALSE(model->previews().nativePreviewService().isXcodeAvailable());

    for (const TaskDetailDTO &detail : {branchTask(), pullRequestTask()}) {
        SCOPED_TRACE(detail.pullRequest ? "pull request" : "branch");
        const NativePreviewCapability capability = await(model->previews().nativePreviewCapability(detail));
        // Asking for the capability reports the reason as a value, while the launches and the
        // validation below throw the same sentence.
        EXPECT_EQ(capability.availability, NativePreviewAvailability::unavailable(missing));
        for (const NativePreviewPlatform platform : {NativePreviewPlatform::macOS, NativePreviewPlatform::iOSSimulator}) {
            EXPECT_EQ(failureSentence(model->previews().launchNativePreview(detail, platform)), missing);
            EXPECT_EQ(failureSentence(model->previews().launchNativePreviewFromLocalCheckout(detail, platform)), missing);
        }
        EXPECT_EQ(failureSentence(model->previews().validateTask(detail)), missing);
    }

    EXPECT_TRUE(records().isEmpty());
    EXPECT_TRUE(chooser.presentations.isEmpty());
    // The refusal has to come before any folder is prepared, or each attempt would leave an empty
    // one behind.
    EXPECT_FALSE(QFileInfo::exists(supportFolder(u"Previews"_s)));
    EXPECT_FALSE(QFileInfo::exists(supportFolder(u"Validations"_s)));
    EXPECT_FALSE(model->previews().nativePreviewController().isBusy());
    EXPECT_FALSE(model->previews().nativeValidationController().isBusy());
}

// ---- what is decided before any controller is asked

TEST_F(AppModelPreviewsTest, TheTasksOwnRecordsDecideBeforeAnythingStarts)
{
    // The three sentences belong to the three questions put to each task: the capability for
    // macOS, a launch in the iOS Simulator and a validation. They may differ for the same task.
    struct Case {
        const char *name;
        std::function<TaskDetailDTO()> detail;
        QString capability;
        QString launch;
        QString validation;
        bool fetchesReview;
    };
    const QString noReview = u"This task does not have a canonical review yet."_s;
    const QString branchIncomplete = u"This task branch is missing its branch name or completed commit."_s;
    const auto emptyReviewID = [this] {
        TaskDetailDTO detail = pullRequestTask();
        detail.pullRequest->reviewId = QString();
        return detail;
    };
    // Marked as a local run, but retainWorktree() is not called, so the folder it should have left
    // does not exist.
    const auto worktreeGone = [this] {
        TaskDetailDTO detail = pullRequestTask();
        detail.executionOwner = u"local"_s;
        return detail;
    };
    const auto upperCaseOwner = [this] {
        TaskDetailDTO detail = pullRequestTask();
        detail.executionOwner = u"LOCAL"_s;
        return detail;
    };
    const auto branchWithoutHead = [this] {
        // The blank text stands for a missing commit: spaces and a line break must not pass as a
        // head to build.
        TaskDetailDTO detail = branchTask();
        (*detail.repositories)[0].pullRequest->headSha = u"  \n"_s;
        return detail;
    };
    const Case cases[] = {
        {"an empty review id", emptyReviewID, noReview, noReview, noReview, false},
        {"no pull request at all", [this] { TaskDetailDTO d = pullRequestTask(); d.pullRequest.reset(); return d; },
         noReview, noReview, noReview, false},
        {"a local run whose worktree has gone", worktreeGone,
         u"The completed local Task worktree is no longer available for Mac Preview."_s,
         u"The completed local Task worktree is no longer available for iOS Simulator Preview."_s,
         nativePreview::xcodeMissing, true},
        // Not a local run: the pull request is previewed without a folder.
        {"an owner differing in case", upperCaseOwner, nativePreview::xcodeMissing, nativePreview::xcodeMissing,
         nativePreview::xcodeMissing, true},
        // The launch leaves the branch to the controller (which here finds
        // no Xcode first); validation has no branch to validate and finds
        // no review either.
        {"a branch without its commit", branchWithoutHead, branchIncomplete, nativePreview::xcodeMissing, noReview,
         false},
    };
    // Runs without Xcode on purpose. Where the task itself is in order the sentence is
    // xcodeMissing, which shows how far the operation got before it was refused.
    signedInModel(false);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype reviewsBefore = countOf("GET", reviewPath);
        const NativePreviewCapability capability = await(model->previews().nativePreviewCapability(c.detail()));
        EXPECT_FALSE(capability.availability.isReady());
        EXPECT_EQ(capability.availability.reason, c.capability);
        EXPECT_EQ(capability.platform, NativePreviewPlatform::macOS);
        // The launch uses the other platform than the capability does, which is why the sentence
        // about the vanished worktree names the iOS Simulator here and Mac above.
        EXPECT_EQ(failureSentence(model->previews().launchNativePreview(c.detail(), NativePreviewPlatform::iOSSimulator)),
                  c.launch);
        EXPECT_EQ(failureSentence(model->previews().validateTask(c.detail())), c.validation);
        // Only whether the review was fetched is compared, since three operations ran and more
        // than one may have asked for it.
        EXPECT_EQ(countOf("GET", reviewPath) > reviewsBefore, c.fetchesReview);
    }
    // A branch without its commit falls through to the canonical review.
    TaskDetailDTO both = branchWithoutHead();
    // In the first launch test a complete branch wins without a fetch. Here the blank commit rules
    // the branch out, so the review is fetched exactly once.
    both.pullRequest = pullRequestTask().pullRequest;
    const qsizetype reviewsBefore = countOf("GET", reviewPath);
    EXPECT_EQ(failureSentence(model->previews().validateTask(both)), nativePreview::xcodeMissing);
    EXPECT_EQ(countOf("GET", reviewPath) - reviewsBefore, 1);
    EXPECT_TRUE(records().isEmpty());
}

TEST_F(AppModelPreviewsTest, WithoutTheServicesThePreconditionsAnswerInOrder)
{
    // An empty bundle has no settings to build the services from, so the model comes up without
    // them.
    const InMemoryBundleInfo incomplete{QJsonObject{}};
    model.reset();
    // Hides the fixture's commit of the same name inside this test; pullRequestTask() still reads
    // the member.
    AppModelEnvironment base = environment();
    model = std::make_unique<AppModel>(AppModelEnvironment{.bundle = incomplete,
                                                           .defaults = base.defaults,
                                                           .keychain = base.keychain,
                                                           .urlOpener = base.urlOpener,
                                                           .pushRegistrar = base.pushRegistrar,
                                                           .activation = base.activation,
                                                           .notificationCenter = base.notificationCenter,
                                                           .mainWindowPresenter = base.mainWindowPresenter,
                                                           .localWork = {.previewTools = xcode.tools()}});
    ASSERT_EQ(model->taskService(), nullptr);
    const QString reviewMissing = u"Review service is not configured."_s;

    // Here the capability throws as well: a missing service is an error and not a reason for being
    // unavailable.
    EXPECT_EQ(failureSentence(model->previews().nativePreviewCapability(pullRequestTask())), reviewMissing);
    EXPECT_EQ(failureSentence(model->previews().launchNativePreview(pullRequestTask(), NativePreviewPlatform::macOS)),
              reviewMissing);
    EXPECT_EQ(failureSentence(model->previews().launchNativePreviewFromLocalCheckout(pullRequestTask(), NativePreviewPlatform::macOS)),
              reviewMissing);
    EXPECT_EQ(failureSentence(model->previews().validateTask(pullRequestTask())), reviewMissing);
    // A branch is validated without a review, so the task service is the one found missing.
    EXPECT_EQ(failureSentence(model->previews().validateTask(branchTask())), u"Task service is not configured."_s);
    EXPECT_EQ(failureSentence(model->previews().startWebPreview(pullRequestTask())), reviewMissing);
    EXPECT_TRUE(xcode.calls().isEmpty());
    // Neither a tool nor the server was reached: the preconditions are answered from the model
    // alone.
    EXPECT_TRUE(service.requests().isEmpty());
}

// ---- web previews

TEST_F(AppModelPreviewsTest, AWebPreviewNeedsAVerifiedMappingBeforeAnyCredential)
{
    signedInModel(false);
    // The credential is on offer from the start, so a count of zero further down means that it was
    // not asked for, not that asking failed.
    serve("POST", credentialPath,
          jsonReply(200, QJsonObject{{u"gitToken"_s, u"ghs_issued"_s}, {u"expiresAt"_s, u"2030-01-01T00:00:00Z"_s}}));
    const QString needsMapping = u"Map this repository to a verified local checkout before running Web Preview."_s;

    EXPECT_EQ(failureSentence(model->previews().startWebPreview(pullRequestTask())), needsMapping);
    // A folder that is no checkout of the repository does not verify.
    GitRepository other;
    other.setOrigin(FakeGitHub::url(u"acme/other"_s));
    mapCheckout(other.path());
    EXPECT_EQ(failureSentence(model->previews().startWebPreview(pullRequestTask())), needsMapping);
    EXPECT_EQ(countOf("POST", credentialPath), 0);

    // Verified: the credential is asked for, then the controller judges the
    // change (a Swift file alone is no web project).
    mapCheckout(mine.path());
    EXPECT_EQ(failureSentence(model->previews().startWebPreview(pullRequestTask())),
              u"This pull request is not eligible for a local Web Preview."_s);
    EXPECT_EQ(countOf("POST", credentialPath), 1);
    EXPECT_EQ(await(model->previews().webPreviewAvailability(pullRequestTask())),
              AppPreviews::WebPreviewAvailability::unavailable(u"This pull request does not include web project changes."_s));
    // A start refused as not eligible leaves the controller idle, so no failed preview has to be
    // cleared away.
    EXPECT_EQ(model->previews().localWebPreviewController().state(), LocalWebPreviewState::idle());
    EXPECT_EQ(failureSentence(model->previews().stopWebPreview(u"task-1"_s)), u"The Web Preview is not running."_s);
    // Opening the browser without a running preview throws, while opening the log does nothing;
    // the empty list of addresses confirms both.
    EXPECT_THROW(model->previews().openWebPreviewInBrowser(u"task-1"_s), LocalWebPreviewError);
    model->previews().openWebPreviewLog(u"task-1"_s);
    EXPECT_TRUE(urlOpener.urls.isEmpty());
}

TEST_F(AppModelPreviewsTest, AReviewsWebPreviewServesItsPullRequestHeadUntilTheAppQuits)
{
    // The pull request's head adds a static page.
    const QString webHead = upstream.commitFile(u"index.html"_s, "<h1>hello</h1>\n", u"Add a page"_s);
    // The constructor published the older commit under this ref, so it must be published again
    // before the new head can be fetched.
    github.publish(repositoryName, upstream.path(), taskBranch, u"refs/pull/12/head"_s);
    ReviewDTO served = review();
    // review() fills in the older head. The task passed below still names that one too, so the
    // session's commit shows that the review decides.
    served.pullRequest.headSha = webHead;
    served.files = QList<ReviewFileDTO>{ReviewFileDTO{.path = u"index.html"_s, .patch = std::nullopt}};
    serveReview(served);
    signedInModel(false);
    serve("POST", credentialPath,
          jsonReply(200, QJsonObject{{u"gitToken"_s, u"ghs_issued"_s}, {u"expiresAt"_s, u"2030-01-01T00:00:00Z"_s}}));
    mapCheckout(mine.path());

    await(model->previews().startWebPreview(pullRequestTask()));
    const LocalWebPreviewController &controller = model->previews().localWebPreviewController();
    ASSERT_EQ(controller.state().phase, LocalWebPreviewPhase::ready);
    ASSERT_TRUE(controller.state().session);
    // A copy is needed: the state goes back to idle when the application quits, and the paths are
    // still checked after that.
    const LocalWebPreviewSession session = *controller.state().session;
    EXPECT_EQ(session.taskID, u"task-1"_s);
    EXPECT_EQ(session.pullRequestNumber, 12);
    EXPECT_EQ(session.headSha, webHead);
    EXPECT_EQ(countOf("POST", credentialPath), 1);
    // The page is opened once without being asked for, as soon as the preview is ready.
    EXPECT_EQ(urlOpener.urls, QList<QUrl>{session.url});
    model->previews().openWebPreviewLog(u"task-1"_s);
    EXPECT_EQ(urlOpener.urls.last(), QUrl::fromLocalFile(session.logURL));
    EXPECT_TRUE(QFileInfo::exists(session.checkoutURL + u"/index.html"_s));

    Q_EMIT center.applicationWillTerminate();
    // Checked straight after the signal, with no waiting: an application that is quitting may not
    // get another turn of its event loop, so stopping must be done within the handler.
    EXPECT_EQ(controller.state(), LocalWebPreviewState::idle());
    EXPECT_FALSE(QFileInfo::exists(session.checkoutURL));
}

TEST_F(AppModelPreviewsTest, AWebPreviewWithoutReviewServesTheFirstUnpushedPrimaryEntry)
{
    signedInModel(false);
    mapCheckout(mine.path());
    const QString nothingToPreview = u"This task does not have a previewable change yet."_s;
    // The flag has three states, and an entry qualifies only when it is plainly true; unknown is
    // treated like pushed.
    const auto entry = [](bool primary, std::optional<bool> notPushed) {
        TaskDetailRepositoryDTO repositoryEntry;
        repositoryEntry.repository = repository();
        repositoryEntry.primary = primary;
        TaskDetailRepositoryPullRequestDTO pullRequest;
        pullRequest.state = u"open"_s;
        pullRequest.notPushedToGithub = notPushed;
        pullRequest.patch = u"diff --git a/index.html b/index.html\n"_s;
        repositoryEntry.pullRequest = pullRequest;
        return repositoryEntry;
    };
    struct Case {
        const char *name;
        QList<TaskDetailRepositoryDTO> entries;
        bool qualifies;
    };
    // The last case puts a pushed primary entry in front, which proves that the search goes on
    // past entries that do not fit.
    const Case cases[] = {
        {"no entries", {}, false},
        {"pushed", {entry(true, false)}, false},
        {"unknown whether pushed", {entry(true, std::nullopt)}, false},
        {"not primary", {entry(false, true)}, false},
        {"unpushed primary after a pushed one", {entry(true, false), entry(true, true)}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TaskDetailDTO detail = pullRequestTask();
        detail.pullRequest.reset();
        detail.repositories = c.entries;
        if (c.qualifies) {
            // Its patch is no diff git can apply: the start fails on this
            // machine, with the task's state showing why.
            const std::optional<QString> sentence = failureSentence(model->previews().startWebPreview(detail));
            ASSERT_TRUE(sentence);
            const LocalWebPreviewState &state = model->previews().localWebPreviewController().state();
            EXPECT_EQ(state.phase, LocalWebPreviewPhase::failed);
            EXPECT_EQ(state.taskID, u"task-1"_s);
            // The sentence thrown to the caller and the one kept in the state are the same, so
            // both places explain the failure alike.
            EXPECT_EQ(state.message, sentence);
            // A failed preview can be stopped too, which clears it from the controller.
            await(model->previews().stopWebPreview(u"task-1"_s));
        } else {
            EXPECT_EQ(await(model->previews().webPreviewAvailability(detail)),
                      AppPreviews::WebPreviewAvailability::unavailable(nothingToPreview));
            EXPECT_EQ(failureSentence(model->previews().startWebPreview(detail)), nothingToPreview);
        }
    }
    // Covers the qualifying case as well: a change that was not pushed is previewed from its own
    // patch, so neither a review nor a credential is needed.
    EXPECT_EQ(countOf("GET", reviewPath), 0);
    EXPECT_EQ(countOf("POST", credentialPath), 0);
}
