#pragma once

#include "support/FakeAuthBackend.h"
#include "support/FakeService.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace corvane::testing {
class FakeGitHub;
class FakeModelAPI;
} // namespace corvane::testing

namespace corvane::demo {

// The demo account. A credential of this demo service alone: it opens
// nothing but the sample workspace that the service makes up.
inline constexpr char demoEmail[] = "demo@corvane.test";
inline constexpr char demoPassword[] = "corvane-demo";

// The sample workspace on the loopback fakes, for trying the app without an
// account: the fake authentication backend with the demo account, and the
// REST API on a second fake serving the sample data (DemoData) to every
// endpoint the app's services call. Both listen on free ports of 127.0.0.1.
// Changes (new tasks, status changes, renames, accepted invitations ...) are
// kept in memory until the service ends.
//
// The API answers only requests that carry a token the backend handed out
// and has not signed out. The demo account sees the sample workspaces; an
// account signed up here must confirm its address first (the link of its
// confirmation mail comes through confirmationMailed) and starts with a
// profile without a name and no workspace, so the app's first run names it
// and has its first workspace made. The workspace of a request is its
// x-workspace-id header, else the first one the account belongs to. Lives
// on the thread that made it.
class DemoService final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DemoService)

public:
    // Throws DemoDataError when the built-in data cannot be read.
    explicit DemoService(QObject *parent = nullptr);
    ~DemoService() override;

    bool isListening() const;
    QUrl apiURL() const;
    QUrl authURL() const;
    QString demoUserId() const;

    // The information keys that point the app at this service (APIBaseURL,
    // SupabaseURL, SupabasePublishableKey, APNsEnvironment).
    QJsonObject bundleInfo() const;
    // Writes them as an Info.json file, replacing it whole; throws
    // std::runtime_error naming the path when it cannot.
    void writeBundleInfo(const QString &path) const;

    // Adds `count` tasks to the first workspace, made from its sample tasks
    // under new ids and numbers and each older than the last, for trying a
    // long list.
    void addGeneratedTasks(int count);

    // Prints one line per API request to standard error.
    void setRequestLog(bool enabled) { m_requestLog = enabled; }
    // Requests the function picks get no answer, as from a service that
    // stalls (their connections stay open); without one every request is
    // answered again. Requests already held stay unanswered.
    void holdBack(std::function<bool(const testing::RecordedRequest &)> picks) { m_heldBack = std::move(picks); }

    // Runs on the user's computer (DemoLocalExecution.cpp). The sample
    // repositories are served by a loopback git host, reached through the
    // git program gitToolPath() names (FakeGitHub's wrapper), which the
    // demo's app takes as its git through the bundle information; the
    // pinned Codex talks to a loopback model API that makes one small, real
    // edit. The model API answers only requests with `modelKey`.
    void serveLocalRuns(const QByteArray &modelKey);
    // The agent that resolves the sample release's conflict here works
    // about 45 seconds first: time to cancel the batch while it does. Set
    // before serveLocalRuns.
    void setSlowConflictResolution(bool slow) { m_slowConflictResolution = slow; }
    // The service's environment variable for it: any value but "" or "0".
    static constexpr char slowConflictResolutionVariable[] = "CORVANE_DEMO_SLOW_RESOLUTION";
    bool servesLocalRuns() const { return m_gitHost != nullptr; }
    QString gitToolPath() const;
    // The bare repository the git host serves for a sample repository;
    // empty when it serves none.
    QString servedRepositoryPath(const QString &fullName) const;
    QUrl modelAPIURL() const;
    // A CODEX_HOME for the demo's Codex: signed in (a stand-in ChatGPT
    // authorization that opens nothing) and pointed at the model API, whose
    // key it reads from the variable modelKeyVariable. Throws
    // std::runtime_error naming the folder when it cannot be written.
    void writeCodexHome(const QString &folder) const;
    static constexpr char modelKeyVariable[] = "CORVANE_DEMO_MODEL_KEY";
    // The line the demo's Codex adds to a repository's README.md.
    static constexpr char addedLine[] = "Tried out with Codex on this computer.";
    // What a task's description says to try the failures of a run here:
    // a refused first push, or an agent slow enough to be stopped.
    static constexpr char staleBranchCue[] = "stale branch";
    static constexpr char slowAgentCue[] = "slowly";
    // Where a release batch's pull requests can be combined on the user's
    // computer: the repository served by a loopback git host, for a batch
    // of its tasks (DemoReleaseResolution.cpp).
    struct LocalReleaseSource {
        struct PullRequest {
            QString taskId;
            QString title;
            qint64 number = 0;
            QString headSha;
            QString headBranch;
        };
        QString cloneUrl;
        QString gitToken;
        QString baseSha;
        QList<PullRequest> pullRequests; // in the batch's order
    };
    // Given the repository's full name and the batch's task ids; none: that
    // batch is resolved by the service as before.
    using LocalReleaseSourceProvider =
        std::function<std::optional<LocalReleaseSource>(const QString &repositoryFullName, const QStringList &taskIds)>;
    // With a provider, "Resolve with Corvane" hands a batch that the
    // provider knows to this computer: its answers carry a local-resolution
    // manifest and its resolution follows the app's reports.
    void setLocalReleaseSources(LocalReleaseSourceProvider provider) { m_localReleaseSources = std::move(provider); }
    // With serveLocalRuns the storefront's sample repository is a small
    // static web site whose ready-for-review tasks are real branches: two
    // of them change the same lines, so a batch of both conflicts, and the
    // demo's Codex resolves that conflict when the batch is resolved here
    // (DemoSampleRepositories.cpp). This is the resolved file as Codex
    // writes it.
    static const QByteArray resolvedEstimate;
    static constexpr char sampleWebRepository[] = "northwind-labs/storefront-web";
    // Clones the sample web site into `folder` as the user's own checkout
    // of it, with GitHub's address as its origin; the bundle information
    // then lists it (DemoCheckouts), and the demo's app maps the repository
    // to it. Needs serveLocalRuns; throws std::runtime_error naming the
    // folder when it cannot.
    void writeLocalCheckouts(const QString &folder);
Q_SIGNALS:
    // A sign-up (or a resend) mailed its confirmation: opening the link in
    // the app signs the new account in.
    void confirmationMailed(const QString &email, const QUrl &link);

private:
    struct Workspace {
        QJsonObject summary; // as listed: id, type, name, role
        QJsonObject setup;
        QJsonObject gitHubStatus;
        QJsonArray integrations; // the connection rows GET /api/v1/integrations lists
        QJsonObject members; // workspace, members, invitations
        QJsonArray repositories;
        QJsonArray pullRequests;
        QJsonArray tasks;
        QJsonArray reviews; // whole records, as the detail endpoint sends them
        QJsonArray goals;   // stored fields and the names of their sample tasks
        QJsonArray ideas;   // with the project each is linked to
        QJsonObject plan;   // the billing plan GET /api/account/plan sends
        QString identifierPrefix; // "NW" of "NW-104"
        qint64 nextTaskNumber = 1;
    };

    // One API request, taken apart.
    struct Call {
        const testing::RecordedRequest &request;
        QByteArray method;
        QStringList segments; // decoded, after "api"
        QUrlQuery query;
        QJsonObject body;
    };

    void loadData();
    void followWallClock();

    testing::FakeReply answer(const testing::RecordedRequest &request);
    testing::FakeReply route(const Call &call);
    testing::FakeReply answerPublic(const testing::RecordedRequest &request, const QStringList &segments) const;
    // The valid token's user, whose account the request is answered for.
    std::optional<QUuid> signedInUser(const testing::RecordedRequest &request) const;
    // Makes m_profile, m_joined and m_pendingInvitations that user's.
    void useAccountOf(const QUuid &userId);
    QString signedInUserId() const;

    // Account, onboarding, notifications, integrations.
    testing::FakeReply answerProfile(const Call &call);
    testing::FakeReply answerAvatar(const Call &call);
    testing::FakeReply answerBootstrap(const Call &call);
    testing::FakeReply answerDeviceToken(const Call &call);
    testing::FakeReply answerGitHubStatus(const Call &call);
    testing::FakeReply answerGitHubSetup(const Call &call);
    testing::FakeReply answerCodexApproval(const Call &call);
    // The integration list, AI-provider keys and model lists, the personal
    // runner (DemoIntegrations.cpp).
    testing::FakeReply answerIntegrations(const Call &call);
    testing::FakeReply answerAIProvider(const Call &call);
    testing::FakeReply answerPersonalRunner(const Call &call);

    // Workspaces, members, invitations, repositories.
    testing::FakeReply answerWorkspaces(const Call &call);
    testing::FakeReply answerWorkspace(const Call &call, Workspace &workspace);
    testing::FakeReply answerMembers(const Call &call, Workspace &workspace);
    testing::FakeReply answerInvitations(const Call &call, Workspace &workspace);
    testing::FakeReply answerPendingInvitations(const Call &call);
    testing::FakeReply answerRepositories(const Call &call);

    // Tasks (DemoTasks.cpp).
    testing::FakeReply answerTasks(const Call &call);
    testing::FakeReply listTasks(const Call &call, const Workspace &workspace) const;
    testing::FakeReply createTask(const Call &call, Workspace &workspace);
    testing::FakeReply answerTask(const Call &call, Workspace &workspace, qsizetype index);
    testing::FakeReply answerTaskAction(const Call &call, Workspace &workspace, qsizetype index, const QString &action);
    testing::FakeReply answerPullRequest(const Call &call, Workspace &workspace, qsizetype index);
    testing::FakeReply answerTaskDetailsUpdate(const Call &call);
    // POST .../local-execution: the run's reports move the task along.
    testing::FakeReply answerLocalExecution(const Call &call, Workspace &workspace, qsizetype index);
    // A task created to run here waits for its run's start.
    void queueLocalRun(QJsonObject &task) const;
    // A task whose description mentions staleBranchCue meets, at its first
    // start, a branch of its name left on the git host by an attempt made
    // elsewhere, so its first push is refused; by its next start the branch
    // is gone, and "Retry" pushes the commit the first attempt kept.
    void placeOrClearStaleBranch(const QJsonObject &task, const QString &fullName);
    void publishSampleRepository(const QJsonObject &repository);
    // The storefront's history: a base and one branch per sample pull
    // request, published as its head branch and its pull ref. The sample
    // records then carry the real head commits.
    void publishWebSample(const QString &fullName, const QString &branch);
    std::optional<LocalReleaseSource> sampleReleaseSource(const QString &fullName, const QStringList &taskIds) const;
    void adoptSampleHeads(const QHash<QString, QString> &heads);
    // The conflict's script for the model API and the local release sources.
    void serveSampleReleases();
    QJsonObject localReview(const QJsonObject &task, const QString &branch, const QString &baseSha,
                            const QString &headSha, const QString &summary) const;
    QJsonObject liveState(const QJsonObject &task) const;
    QJsonObject newTask(Workspace &workspace, const QString &title, const QString &description,
                        const QJsonObject &repository, const QJsonObject &executor);
    QJsonObject executorFor(const Workspace &workspace, const QString &type, const QString &userId) const;
    void touch(QJsonObject &task, const QString &type, const QString &message);

    // Projects and the ideas added to them (DemoProjects.cpp).
    testing::FakeReply answerGoals(const Call &call);
    testing::FakeReply answerIdeas(const Call &call);
    QJsonArray goalTasks(const Workspace &workspace, const QJsonObject &goal) const;
    QJsonObject goalRecord(const Workspace &workspace, const QJsonObject &goal, bool detail) const;
    // Ideas: the list, one idea, its changes and its completed work (DemoIdeas.cpp).
    testing::FakeReply answerIdeaRecords(const Call &call);
    QJsonObject ideaRecord(const Workspace &workspace, const QJsonObject &idea) const;

    // Reviews (DemoReviews.cpp).
    testing::FakeReply answerReviews(const Call &call);
    testing::FakeReply answerReviewAction(const Call &call, Workspace &workspace, qsizetype index,
                                          const QString &action);

    // The plan, checkouts and the billing portal; the hosted checkout and
    // portal pages the browser opens (DemoBilling.cpp).
    static QJsonObject initialPlan(const QJsonObject &summary, bool subscribed);
    testing::FakeReply answerBilling(const Call &call);
    testing::FakeReply answerCheckoutPage(const testing::RecordedRequest &request);
    testing::FakeReply answerBillingPortalPage() const;
    testing::FakeReply answerGitHubSetupPage() const;

    // The Ask stream, answered in delayed pieces (DemoAsk.cpp).
    testing::FakeReply answerAsk(const Call &call);
    // The repository browser (DemoCodebase.cpp).
    testing::FakeReply answerCodebaseBrowser(const Call &call);
    // Release batches: creation, reads that move a batch on, ship, resolve
    // and cancel (DemoReleases.cpp).
    struct Release {
        QString workspaceId;
        QJsonObject batch;   // as the service sends it
        int readsToNextStep = 0; // reads left before validation or a resolution moves on
        bool resolvedHere = false; // handed to the app: its reports move the resolution
    };
    testing::FakeReply answerReleases(const Call &call);
    // "resolve" of a batch the local sources know: the manifest, the
    // resolution queued for the app; false when the service resolves it.
    bool handOverResolution(Release &release);
    // POST …/{id}/local-resolution: the app's reports of a resolution.
    testing::FakeReply answerLocalResolution(const Call &call, Release &release);
    QJsonObject releaseTask(const Workspace &workspace, const QString &taskId) const;
    void shipReleaseTasks(Workspace &workspace, const QJsonObject &batch);

    Workspace &currentWorkspace(const Call &call);
    Workspace &joinedWorkspace(const QString &id);
    qsizetype taskIndex(const Workspace &workspace, const QString &taskId) const;
    bool isOwner(const Workspace &workspace) const;
    QJsonObject demoActor() const;
    QString now() const;
    QString newId(const QString &prefix);

    testing::ManualWallClock m_clock;
    QTimer m_clockTimer;
    testing::FakeAuthBackend m_auth;
    testing::FakeService m_api;

    // The account the current request is answered for: the demo account's
    // until another signs in; the others wait in m_accounts.
    struct Account {
        QJsonObject profile;
        QStringList joined;
        QJsonArray pendingInvitations;
    };
    QString m_demoUserId;
    QUuid m_accountUserId;
    QHash<QUuid, Account> m_accounts;
    QJsonObject m_profile;
    QStringList m_joined; // workspace ids in the account's order
    QHash<QString, Workspace> m_workspaces;
    QJsonArray m_pendingInvitations;
    QJsonObject m_aiProviders; // keys and models, by the provider's path name
    QJsonObject m_personalRunner; // the runner reply; {"runner": null} once revoked
    QHash<QString, int> m_taskRevisions;
    QHash<QString, QString> m_checkouts; // transaction id: workspace id
    QHash<QString, Release> m_releases; // by batch id
    LocalReleaseSourceProvider m_localReleaseSources;
    QHash<QString, QPair<QByteArray, QByteArray>> m_avatars; // id: content type, bytes
    int m_counter = 0;
    bool m_requestLog = false;
    bool m_slowConflictResolution = false;
    std::function<bool(const testing::RecordedRequest &)> m_heldBack;

    struct LocalRun {
        QString branch;
        QString baseSha;
    };
    std::unique_ptr<testing::FakeGitHub> m_gitHost;
    std::unique_ptr<testing::FakeModelAPI> m_modelAPI;
    QHash<QString, QString> m_gitTokens; // repository full name: its token
    QHash<QString, LocalRun> m_localRuns; // by task id
    QSet<QString> m_staleBranchTasks; // whose stale branch was placed
    struct SamplePullRequest {
        QString repositoryFullName;
        QString title;
        qint64 number = 0;
        QString headSha;
        QString headBranch;
    };
    QHash<QString, SamplePullRequest> m_samplePullRequests; // by task id
    QHash<QString, QString> m_sampleBases; // repository full name: its default branch's commit
    QJsonArray m_localCheckouts; // the bundle information's DemoCheckouts
};

} // namespace corvane::demo
