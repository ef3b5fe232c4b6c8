/*
 * Drives the app's own session, API client and feature services over HTTP against a demo service
 * living in the test process. The fixture's setup writes the bundle information, reads it back as
 * the app would and builds session, client and task service from it, in that order. A test then
 * signs in, calls services and reads the state back. Each test gets a fresh service, so ids and
 * counts can be exact, while the steps inside a test build on one another and cannot be freely
 * reordered. The session also carries the selected workspace, and expected refusals are turned
 * into HTTP status numbers by one helper.
 */
#include "DemoService.h"

#include "context/RepositoryContext.h"
#include "context/WorkspaceContext.h"
#include "context/WorkspaceMembersService.h"
#include "core/APIClient.h"
#include "core/APIConfiguration.h"
#include "core/APIError.h"
#include "core/NativeAuth.h"
#include "core/AuthError.h"
#include "core/SessionProvider.h"
#include "core/SupabaseConfiguration.h"
#include "features/codebase/CodebaseAskService.h"
#include "features/codebase/CodebaseBrowserService.h"
#include "features/ideas/IdeaService.h"
#include "features/settings/BillingService.h"
#include "features/integrations/IntegrationService.h"
#include "features/integrations/PersonalRunnerLookup.h"
#include "features/projects/GoalService.h"
#include "features/releases/ReleaseService.h"
#include "features/review/ReviewService.h"
#include "features/tasks/TaskActionAvailability.h"
#include "features/tasks/TaskService.h"
#include "platform/linux/JsonBundleInfo.h"
#include "platform/testing/InMemoryKeychainStore.h"
#include "platform/testing/InMemoryUserDefaults.h"
#include "platform/testing/RecordingUrlOpener.h"
#include "records/NativeGitHubConnectionStatus.h"
#include "records/PersonalRunnerDTO.h"
#include "records/RecordCodec.h"
#include "records/TaskRepositoryReviewOption.h"
#include "records/UserProfileDTO.h"
#include "support/Await.h"
#include "support/Printers.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QTemporaryDir>
#include <QUuid>
#include <QTest>

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::demo;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

namespace {

const QString demoAccount = QString::fromLatin1(demoEmail);
const QString demoSecret = QString::fromLatin1(demoPassword);

// The HTTP status of the APIError a task ends with; 0 when it ends otherwise.
template <typename T>
qint64 refusalStatus(QCoro::Task<T> task)
{
    // Awaiting rethrows what the coroutine threw, so the way the call ended is told by the catch
    // clause reached. The task is moved because a QCoro task cannot be copied.
    try {
        await(std::move(task));
    } catch (const APIError &error) {
        // An APIError that is not an HTTP answer gives -1, which matches no status a caller
        // expects. No failure is recorded here; the caller's comparison reports it.
        return error.kind() == APIError::Kind::http ? error.statusCode() : -1;
    } catch (const std::exception &error) {
        ADD_FAILURE() << "failed otherwise: " << error.what();
        return 0;
    }
    // A call that succeeds is a failure for this helper. It is recorded here, and the 0 makes the
    // caller's comparison fail as well, so the output also shows which status was expected.
    ADD_FAILURE() << "was not refused";
    return 0;
}

QStringList titlesOf(const QList<TaskDTO> &tasks)
{
    QStringList titles;
    for (const TaskDTO &task : tasks)
        titles.append(task.title);
    return titles;
}

// Returns the first task with exactly this title. The tests use titles as keys into the sample, so
// two listed tasks with one title would make the later one unreachable here.
std::optional<TaskDTO> taskNamed(const QList<TaskDTO> &tasks, const QString &title)
{
    for (const TaskDTO &task : tasks) {
        if (task.title == title)
            return task;
    }
    return std::nullopt;
}

// The app's own stack against the demo service: configured from the bundle
// information the service writes, signed in with the demo account.
class DemoServiceTest : public ::testing::Test {
protected:
    // The file has to be written before it is parsed, and the session has to exist before the
    // client that is given its pointer. A failed ASSERT in SetUp keeps GoogleTest from running the
    // test body, so no test meets a null session, client or task service.
    void SetUp() override
    {
        ASSERT_TRUE(demo.isListening());
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(u"Info.json"_s);
        demo.writeBundleInfo(path);
        const JsonBundleInfo bundle(path);
        apiConfiguration = APIConfiguration::fromBundle(bundle);
        session = std::make_unique<SessionProvider>(SupabaseConfiguration::fromBundle(bundle), keychain, defaults,
                                                    browser, &network);
        // The client gets plain pointers to the network manager and the session and owns neither.
        // Replacing the session in a test would leave this client with a dangling pointer.
        client = std::make_unique<APIClient>(*apiConfiguration, &network, session.get());
        tasks = std::make_unique<TaskService>(*client);
    }

    // Not part of SetUp, because some tests first look at what a signed-out client may do or
    // create another account. Every test that expects the sample data has to call it first.
    void signIn() { await(session->signIn(demoAccount, demoSecret)); }

    // The defaults give the unarchived tasks of the selected workspace, whoever made or owns them.
    // With archived set, the answer holds archived tasks instead of adding them to the others.
    QList<TaskDTO> list(TaskOwnershipFilter filter = TaskOwnershipFilter::all, bool archived = false,
                        std::optional<QString> repositoryId = std::nullopt)
    {
        return await(tasks->listTasks(std::move(repositoryId), archived, filter));
    }

    TaskDTO taskTitled(const QString &title)
    {
        // Searches the default list, so an archived task or one of another workspace is not found.
        // A title that is not there records a failure and returns an empty record, which lets the
        // test go on without dereferencing an empty optional.
        const std::optional<TaskDTO> found = taskNamed(list(), title);
        EXPECT_TRUE(found) << title.toStdString();
        return found.value_or(TaskDTO{});
    }

    // The declaration order matters: members are destroyed in reverse, so the task service goes
    // before the client, the client before the session, and these before the network manager, the
    // stores and the service they use.
    DemoService demo;
    QTemporaryDir folder;
    // Keychain and preferences live in memory, so a run neither reads nor changes those of the
    // person running it, and no sign-in carries over from one test to the next.
    std::shared_ptr<InMemoryKeychainStore> keychain = std::make_shared<InMemoryKeychainStore>();
    InMemoryUserDefaults defaults;
    RecordingUrlOpener browser;
    QNetworkAccessManager network;
    // Empty until SetUp has read the bundle file, since the address it holds is known only from
    // the running service.
    std::optional<APIConfiguration> apiConfiguration;
    std::unique_ptr<SessionProvider> session;
    std::unique_ptr<APIClient> client;
    std::unique_ptr<TaskService> tasks;
};

TEST_F(DemoServiceTest, WritesBundleInformationThatPointsTheAppAtItsTwoPorts)
{
    // Parses the file written in SetUp anew and compares it with what the service says about
    // itself. This test does not sign in, because the configuration has to be readable before any
    // session exists.
    const JsonBundleInfo bundle(folder.filePath(u"Info.json"_s));
    EXPECT_EQ(APIConfiguration::fromBundle(bundle).baseURL, demo.apiURL());
    EXPECT_EQ(SupabaseConfiguration::fromBundle(bundle).url, demo.authURL());
    EXPECT_EQ(bundle.value(u"APNsEnvironment"_s), QJsonValue(u"development"_s));
    EXPECT_EQ(demo.apiURL().host(), u"127.0.0.1");
    EXPECT_EQ(demo.authURL().host(), u"127.0.0.1");
    // Both addresses have the same loopback host, so the port alone separates API requests from
    // authentication requests.
    EXPECT_NE(demo.apiURL().port(), demo.authURL().port());
}

TEST_F(DemoServiceTest, SignsInTheDemoAccountOnlyWithItsPasswordAndServesItsProfile)
{
    // A refused sign-in comes from the authentication side as an AuthError, not an APIError, so
    // the status helper cannot be used for it. The request after it shows that the failed attempt
    // left no usable session behind.
    EXPECT_THROW(await(session->signIn(demoAccount, u"not the password"_s)), AuthError);
    EXPECT_EQ(refusalStatus(client->get<UserProfileResponse>(u"/api/account/profile"_s)), 401);

    signIn();
    const UserProfileResponse profile = await(client->get<UserProfileResponse>(u"/api/account/profile"_s));
    EXPECT_EQ(profile.profile.displayName, u"Sam Rivera"_s);
    EXPECT_EQ(profile.profile.email, demoAccount);
    EXPECT_FALSE(profile.profile.needsDisplayName);
    // The profile is the signed-in user's own.
    EXPECT_EQ(await(session->currentUserId()).value_or(QString()).toLower(), profile.profile.userId);

    // A token that was signed out opens nothing any more.
    const QString token = await(session->accessToken(std::nullopt)).value_or(QString());
    await(session->signOut());
    // The token is read before signing out and sent by hand, because the app's client would ask
    // the session for one and the session has none to give any more. This way the 401 shows that
    // the service itself ended the token, not just that the app forgot it.
    QNetworkRequest request(demo.apiURL().resolved(QUrl(u"/api/account/profile"_s)));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply *reply = network.get(request);
    ASSERT_TRUE(QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);
    reply->deleteLater();
}

TEST_F(DemoServiceTest, ANewAccountConfirmsItsAddressByTheMailedLinkAndStartsWithoutANameOrAWorkspace)
{
    // Collects what would be mailed. The service announces each confirmation link by a signal, so
    // the test needs no mail server.
    QList<QUrl> links;
    QObject::connect(&demo, &DemoService::confirmationMailed, &demo,
                     [&](const QString &email, const QUrl &link) {
                         EXPECT_EQ(email, u"new@example.test"_s);
                         links.append(link);
                     });
    // The link has to be announced by the time this call returns, as the list is counted right
    // after it without another wait.
    EXPECT_EQ(await(session->signUp(u"new@example.test"_s, u"a long enough secret"_s)),
              AuthSignUpResult::confirmationRequired);
    ASSERT_EQ(links.size(), 1);
    // The link uses the app's own scheme, so the system hands it to the app instead of a web page.
    // These three parts are what the callback handler gets to see below.
    EXPECT_EQ(links.first().scheme(), u"corvane");
    EXPECT_EQ(links.first().host(), u"auth");
    EXPECT_EQ(links.first().path(), u"/confirmed");
    // Not signed in before the address is confirmed.
    EXPECT_THROW(await(session->signIn(u"new@example.test"_s, u"a long enough secret"_s)), AuthError);

    await(session->handleAuthCallback(links.first()));
    // The callback signs the account in by itself: no password is sent between it and this check.
    // The assertion is fatal because everything after it needs a session.
    ASSERT_TRUE(await(session->hasSession()));
    const UserProfileResponse profile = await(client->get<UserProfileResponse>(u"/api/account/profile"_s));
    EXPECT_TRUE(profile.profile.needsDisplayName);
    EXPECT_EQ(await(session->currentUserId()).value_or(QString()).toLower(), profile.profile.userId);
    const QJsonValue none = await(client->get<QJsonValue>(u"/api/v1/workspaces"_s));
    EXPECT_EQ(none[u"workspaces"_s].toArray().size(), 0);
    EXPECT_EQ(await(client->get<QJsonValue>(u"/api/v1/invitations/pending"_s))[u"invitations"_s].toArray().size(), 0);
    // The account is signed in but has no workspace, so there is nothing to list tasks from. That
    // is a 404, unlike the 401 that a request without a session gets.
    EXPECT_EQ(refusalStatus(client->get<QJsonValue>(u"/api/v1/tasks"_s)), 404);

    // The first run names the account and has its first workspace made.
    await(client->patchJSON<UserProfileResponse>(u"/api/account/profile"_s,
                                                 UserProfileUpdate{.displayName = u"Nova"_s}));
    // The display name has to be set before this call, because the first workspace is named after
    // it, as the name check below shows. The id from this answer is then compared with the one in
    // the workspace list.
    const QString created =
        await(client->post<QJsonValue>(u"/api/onboarding/bootstrap"_s))[u"workspace"_s][u"id"_s].toString();
    const QJsonArray listed = await(client->get<QJsonValue>(u"/api/v1/workspaces"_s))[u"workspaces"_s].toArray();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.first()[u"id"_s].toString(), created);
    EXPECT_EQ(listed.first()[u"name"_s].toString(), u"Nova's Workspace"_s);
    EXPECT_EQ(listed.first()[u"role"_s].toString(), u"owner"_s);
    const QJsonValue setup = await(client->get<QJsonValue>(u"/api/v1/workspaces/"_s + created + u"/setup"_s));
    EXPECT_EQ(setup[u"githubConnected"_s], QJsonValue(false));
    EXPECT_TRUE(list().isEmpty());
    // Its GitHub status reads as the app reads it, before and after the
    // composer's connection.
    EXPECT_FALSE(await(client->get<GithubConnectionStatusResponse>(u"/api/github/status"_s)).connected);
    // This one request is enough for the demo to count GitHub as connected; nothing is opened in a
    // browser. The status is read before and after it, so a value that was true all along would
    // not pass.
    await(client->post<QJsonValue>(u"/api/github/setup"_s));
    EXPECT_TRUE(await(client->get<GithubConnectionStatusResponse>(u"/api/github/status"_s)).connected);
    // A second bootstrap makes no second workspace.
    EXPECT_EQ(await(client->post<QJsonValue>(u"/api/onboarding/bootstrap"_s))[u"workspace"_s][u"id"_s].toString(),
              created);

    // The demo account still sees its own.
    await(session->signOut());
    // The same session and client now serve another account. The client takes its token from the
    // session, so nothing has to be rebuilt for the switch.
    signIn();
    const UserProfileResponse demoProfile = await(client->get<UserProfileResponse>(u"/api/account/profile"_s));
    EXPECT_EQ(demoProfile.profile.displayName, u"Sam Rivera"_s);
    const QJsonArray demoWorkspaces = await(client->get<QJsonValue>(u"/api/v1/workspaces"_s))[u"workspaces"_s].toArray();
    EXPECT_EQ(demoWorkspaces.first()[u"id"_s].toString(), u"ws_northwind"_s);
    // The new account saw an empty task list above and the demo account still has its tasks, so
    // the two accounts do not share data.
    EXPECT_FALSE(list().isEmpty());
}

TEST_F(DemoServiceTest, ServesTheSampleWorkspacesRepositoriesMembersAndInvitationsToTheContexts)
{
    signIn();
    const std::optional<QString> user = await(session->currentUserId());
    // The context is built on the fixture's in-memory preferences, which are empty here, so no
    // earlier choice of workspace can influence what it selects.
    WorkspaceContext workspaces(defaults);
    ASSERT_TRUE(await(workspaces.load(*client, user, std::nullopt)));
    ASSERT_EQ(workspaces.workspaces().size(), 2);
    EXPECT_EQ(workspaces.workspaces().at(0).name, u"Northwind Labs");
    EXPECT_EQ(workspaces.workspaces().at(0).role, WorkspaceRole::owner);
    EXPECT_EQ(workspaces.workspaces().at(1).role, WorkspaceRole::member);
    // No workspace was asked for, so this is the context's own choice. The counts that follow
    // belong to the first workspace and hold only if that is the one selected.
    const QString northwind = workspaces.selectedWorkspaceID().value_or(QString());
    EXPECT_EQ(await(workspaces.loadSetup(*client, northwind)).setupState, WorkspaceSetupState::ready);

    RepositoryContext repositories(defaults);
    await(repositories.load(*client, northwind, user));
    EXPECT_EQ(repositories.repositories().size(), 3);
    EXPECT_EQ(repositories.errorMessage(), std::nullopt);
    // Refreshing has to leave the same three repositories in place. Six would mean that the
    // fetched ones were added to those already held.
    await(repositories.refresh(*client, northwind, user));
    EXPECT_EQ(repositories.repositories().size(), 3);
    const QString harbor = workspaces.workspaces().at(1).id;
    // The same context object is loaded for the other workspace. Its two repositories replace the
    // three before them; a context that kept the old ones would show five.
    await(repositories.load(*client, harbor, user));
    EXPECT_EQ(repositories.repositories().size(), 2);

    WorkspaceMembersService members(*client);
    EXPECT_EQ(await(members.load(northwind)).members.size(), 3);
    // The invited person is not a member yet, so the three steps on this invitation leave the
    // member count alone. Resending keeps the id, which is why the same id can be revoked
    // afterwards.
    const WorkspaceInvitationDTO invited = await(members.inviteMember(northwind, u"ada@northwind.test"_s));
    EXPECT_EQ(invited.status, WorkspaceInvitationStatus::pending);
    EXPECT_EQ(await(members.resendInvitation(northwind, invited.id)).id, invited.id);
    EXPECT_EQ(await(members.revokeInvitation(northwind, invited.id)).status, WorkspaceInvitationStatus::revoked);
    // Removes one of the three members by user id, so two remain. The count is read from a new
    // load, not from the answer to the removal.
    await(members.removeMember(northwind, u"c2a5f8b3-4d6e-4f70-9bac-1d2e3f4a5b6c"_s));
    EXPECT_EQ(await(members.load(northwind)).members.size(), 2);
    // A member of Harbor may not change who else is in it.
    EXPECT_EQ(refusalStatus(members.inviteMember(harbor, u"ada@northwind.test"_s)), 403);

    // These are invitations addressed to the signed-in account, in contrast to those above, which
    // its workspace sent to others.
    const QList<PendingWorkspaceInvitationDTO> pending = await(members.loadPendingInvitations());
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending.at(0).workspaceName, u"Lighthouse Studio");
    // Accepting answers with the workspace that was joined, and the invitation leaves the pending
    // list. The workspace context knows nothing of this yet and has to be loaded again to show the
    // third workspace.
    EXPECT_EQ(await(members.acceptInvitation(pending.at(0).id)).workspace.id, pending.at(0).workspaceId);
    EXPECT_TRUE(await(members.loadPendingInvitations()).isEmpty());
    // Passing the joined workspace's id asks the context to select it, which the last check
    // confirms. Earlier the argument was empty and the context chose for itself.
    ASSERT_TRUE(await(workspaces.load(*client, user, pending.at(0).workspaceId)));
    EXPECT_EQ(workspaces.workspaces().size(), 3);
    EXPECT_EQ(workspaces.selectedWorkspaceID(), pending.at(0).workspaceId);
}

// The steps depend on their order. Resending first turns the expired invitation into an open one,
// and only because of that is the later invitation to the same address refused as a duplicate.
// That address is written with a leading space and capitals, so the service has to trim it and
// ignore case to notice.
TEST_F(DemoServiceTest, ListsInvitationsInEveryStatusAndChangesOnlyOpenOnes)
{
    signIn();
    WorkspaceMembersService members(*client);
    const QString northwind = u"ws_northwind"_s;
    // Loads the list again on each call, so it shows what the service has stored and not what a
    // change answered. An id that is no longer listed gives an empty optional, which equals no
    // status. Both returns spell out the optional type so that the lambda has a single return
    // type.
    const auto statusOf = [&](const QString &id) {
        for (const WorkspaceInvitationDTO &invitation : await(members.load(northwind)).invitations) {
            if (invitation.id == id)
                return std::optional<WorkspaceInvitationStatus>(invitation.status);
        }
        return std::optional<WorkspaceInvitationStatus>();
    };
    // A set ignores order and repeats: the check is that each status occurs at least once and that
    // no other one does.
    QSet<WorkspaceInvitationStatus> statuses;
    for (const WorkspaceInvitationDTO &invitation : await(members.load(northwind)).invitations)
        statuses.insert(invitation.status);
    EXPECT_EQ(statuses, (QSet<WorkspaceInvitationStatus>{WorkspaceInvitationStatus::pending,
                                                         WorkspaceInvitationStatus::expired,
                                                         WorkspaceInvitationStatus::accepted,
                                                         WorkspaceInvitationStatus::revoked}));

    // Resending an expired invitation opens it again; a revoked one stays
    // listed as revoked and can be changed no more.
    EXPECT_EQ(await(members.resendInvitation(northwind, u"inv_northwind_lena"_s)).status,
              WorkspaceInvitationStatus::pending);
    EXPECT_EQ(statusOf(u"inv_northwind_lena"_s), WorkspaceInvitationStatus::pending);
    await(members.revokeInvitation(northwind, u"inv_northwind_jordan"_s));
    EXPECT_EQ(statusOf(u"inv_northwind_jordan"_s), WorkspaceInvitationStatus::revoked);
    // A 409 says that the request is understood but the invitation's present state does not allow
    // it. It is neither a 404, as the invitation is still listed, nor a 403, as this account may
    // change invitations here.
    EXPECT_EQ(refusalStatus(members.resendInvitation(northwind, u"inv_northwind_jordan"_s)), 409);
    EXPECT_EQ(refusalStatus(members.revokeInvitation(northwind, u"inv_northwind_priya"_s)), 409);
    // An open invitation is resent, not sent twice.
    EXPECT_EQ(refusalStatus(members.inviteMember(northwind, u" LENA@northwind.test"_s)), 409);

    // Harbor, where the demo account is a member: a teammate known only by
    // e-mail, and an invitation its buttons may not change.
    const WorkspaceMembersResponse harbor = await(members.load(u"ws_harbor"_s));
    EXPECT_TRUE(std::any_of(harbor.members.begin(), harbor.members.end(),
                            [](const WorkspaceMemberDTO &member) { return !member.displayName && member.email; }));
    // Fatal, because the next line takes the first invitation. The 403 there comes from the
    // account's role in this workspace, not from the invitation's state.
    ASSERT_EQ(harbor.invitations.size(), 1);
    EXPECT_EQ(refusalStatus(members.resendInvitation(u"ws_harbor"_s, harbor.invitations.at(0).id)), 403);
}

TEST_F(DemoServiceTest, ServesAPictureAtEverySampleMembersPictureAddress)
{
    signIn();
    WorkspaceMembersService members(*client);
    // Counts the pictures that were fetched. Without it the test would also pass if no sample
    // member had a picture address and the loop body never ran.
    int pictured = 0;
    for (const QString &workspace : {u"ws_northwind"_s, u"ws_harbor"_s}) {
        for (const WorkspaceMemberDTO &member : await(members.load(workspace)).members) {
            // Members without a picture are part of the sample too, so an absent address is
            // skipped and not a failure.
            if (!member.avatarUrl)
                continue;
            SCOPED_TRACE(member.avatarUrl->toStdString());
            ++pictured;
            // Fetched as an avatar is, without the session's token.
            QNetworkReply *picture = network.get(QNetworkRequest(QUrl(*member.avatarUrl)));
            ASSERT_TRUE(QTest::qWaitFor([picture] { return picture->isFinished(); }, 10000));
            EXPECT_EQ(picture->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
            EXPECT_EQ(picture->header(QNetworkRequest::ContentTypeHeader).toString(), u"image/png");
            // Status and content type are only what the service claims; decoding shows that the
            // bytes really are an image.
            EXPECT_FALSE(QImage::fromData(picture->readAll()).isNull());
            picture->deleteLater();
        }
    }
    EXPECT_EQ(pictured, 2);
}

TEST_F(DemoServiceTest, ServesEveryTaskReadOfTheSampleInTheSelectedWorkspace)
{
    signIn();
    // This one listing is the reference for the rest of the test: each task in it is read again in
    // two other ways further down.
    const QList<TaskDTO> active = list();
    QSet<TaskStatus> statuses;
    for (const TaskDTO &task : active)
        statuses.insert(task.status);
    // Equality with the whole set works in both directions: each of the seven statuses has a
    // sample task, and no listed task has a status outside them.
    EXPECT_EQ(statuses, (QSet<TaskStatus>{TaskStatus::todo, TaskStatus::working, TaskStatus::needsYou,
                                           TaskStatus::readyForReview, TaskStatus::done, TaskStatus::failed,
                                           TaskStatus::stopped}));
    EXPECT_THAT(titlesOf(list(TaskOwnershipFilter::all, true)), ElementsAre(u"Remove the unused coupon service"));
    for (const TaskDTO &task : list(TaskOwnershipFilter::all, false, u"repo_nw_docs"_s))
        EXPECT_EQ(task.repository->id, u"repo_nw_docs");
    // This task was created by somebody else, so the filter has to drop it, while the unfiltered
    // list has it.
    EXPECT_THAT(titlesOf(list(TaskOwnershipFilter::createdByMe)), Not(Contains(u"Prototype a dark theme for the admin console"_s)));
    EXPECT_TRUE(list(TaskOwnershipFilter::assignedToMe).isEmpty());

    for (const TaskDTO &task : active) {
        SCOPED_TRACE(task.title.toStdString());
        // The list, the detail and the live state are separate reads of one task and have to agree
        // on its status. A change to the sample that touches only one of them fails here, and the
        // trace names the task.
        const TaskDetailDTO detail = await(tasks->loadTask(task.id));
        EXPECT_EQ(detail.status, task.status);
        const TaskLiveStateDTO live = await(tasks->loadLiveState(task.id));
        EXPECT_EQ(live.status, task.status);
        // The two answers say the same thing in different forms: a flag in the live state, and a
        // value that is present or absent in the detail.
        EXPECT_EQ(live.actionNeeded.required, detail.needsUser.has_value());
    }

    // The one preview is served by the demo service itself.
    const std::optional<TaskPreviewDTO> preview = await(tasks->loadTaskPreview(taskTitled(u"Fix timezone drift in delivery estimates"_s).id));
    ASSERT_TRUE(preview);
    // The address comes from the app's own choice of what may be opened, so it is empty if the app
    // would not open the preview.
    const std::optional<QUrl> address = preview->openableURL();
    ASSERT_TRUE(address);
    // The page shares the API's port, so the preview needs no further server and no outside
    // network. It is fetched without the session's token.
    EXPECT_EQ(address->port(), demo.apiURL().port());
    QNetworkReply *page = network.get(QNetworkRequest(*address));
    ASSERT_TRUE(QTest::qWaitFor([page] { return page->isFinished(); }, 10000));
    EXPECT_TRUE(page->readAll().contains("Fix timezone drift in delivery estimates"));
    page->deleteLater();

    // Harbor, where the demo account is a member, has tasks of its own.
    await(session->setWorkspaceId(u"ws_harbor"_s));
    // The task service from SetUp is used unchanged; only the session's workspace was switched.
    // The same filter gave an empty list in the first workspace and gives exactly one task here.
    EXPECT_THAT(titlesOf(list(TaskOwnershipFilter::assignedToMe)),
                ElementsAre(u"Alert when ingestion lag exceeds 15 minutes"));
}

TEST_F(DemoServiceTest, CarriesOutTaskChangesAsTheServiceWould)
{
    signIn();
    const TaskDTO created = await(tasks->createTask(TaskCreateRequest{
        .title = u"Add a health check to the orders API"_s,
        .description = u"Return 200 from /healthz when the database answers."_s,
        .repositoryConnectionId = u"repo_nw_orders"_s,
        .executorType = ExecutorType::corvane,
    }));
    // A task given to the app's own executor starts by itself and is working at once. The task
    // made for a person further down stays to do instead.
    EXPECT_EQ(created.status, TaskStatus::working);
    // A fixed identifier can be expected because the service is fresh for each test and this is
    // the first task created in it.
    EXPECT_EQ(created.identifier, u"NW-110"_s);
    // The list puts the newest task first. Reading by constFirst keeps the temporary list from
    // being copied.
    EXPECT_EQ(list().constFirst().id, created.id);
    // The version is an opaque text that is only compared for being different. It is kept so that
    // the status change below can be seen to alter it.
    const QString versionBefore = await(tasks->loadLiveState(created.id)).version;

    // A picture goes as a form, with its fields.
    const TaskDTO withPicture = await(tasks->createTask(
        TaskCreateRequest{.title = u"Match the new logo on the login page"_s,
                          .repositoryConnectionId = u"repo_nw_storefront"_s,
                          .executorType = ExecutorType::human,
                          .executorUserId = u"b1f4e7a2-3c5d-4e6f-8a9b-0c1d2e3f4a5b"_s},
        {TaskAttachmentUpload{.filename = u"logo.png"_s, .mimeType = u"image/png"_s, .data = QByteArray("\x89PNG\r\n", 6)}}));
    // The request named the person by user id alone, so the display name in the answer was looked
    // up by the service.
    EXPECT_EQ(withPicture.executor.displayName, u"Priya Natarajan"_s);
    EXPECT_EQ(withPicture.status, TaskStatus::todo);
    // A repository that is not connected to the workspace makes the request invalid, answered with
    // 422 and not with 404.
    EXPECT_EQ(refusalStatus(tasks->createTask(TaskCreateRequest{.title = u"x"_s, .repositoryConnectionId = u"repo_elsewhere"_s})),
              422);

    EXPECT_EQ(await(tasks->updateStatus(created.id, TaskStatus::readyForReview)).status, TaskStatus::readyForReview);
    EXPECT_NE(await(tasks->loadLiveState(created.id)).version, versionBefore);
    // An inline edit sends one field, while the call after it replaces title and description
    // together. The title from that second call is the one the assignment check looks for later.
    EXPECT_EQ(await(tasks->updateInlineField(created.id, TaskInlineEditField::title, u"Add a health check"_s)).title,
              u"Add a health check"_s);
    await(tasks->updateTaskDetails(created.id, u"Add health checks"_s, u"Both /healthz and /readyz."_s));
    EXPECT_EQ(await(tasks->loadTask(created.id)).description, u"Both /healthz and /readyz."_s);
    // Assigns the task to the demo account itself, which has no assigned tasks in this workspace
    // to begin with. The list check after it finds the task by its latest title.
    EXPECT_EQ(await(tasks->assignTask(created.id, ExecutorType::human, demo.demoUserId())).executor.userId,
              demo.demoUserId());
    EXPECT_THAT(titlesOf(list(TaskOwnershipFilter::assignedToMe)), Contains(u"Add health checks"_s));

    const TaskDTO running = taskTitled(u"Cache product search results in Redis"_s);
    // A working task cannot be retried, so it has to be stopped first. The retry then sets it
    // going again, and the feedback and the handoff act on that run.
    EXPECT_EQ(refusalStatus(tasks->retryTask(running.id)), 409);
    await(tasks->stopTask(running.id));
    await(tasks->retryTask(running.id));
    await(tasks->sendFeedback(running.id, u"Use a 2 minute expiry instead."_s));
    const TaskActionResponse handoff = await(tasks->handoffTask(running.id, TaskHandoffAction::takeOver));
    // The handoff part of the answer is optional, and the next line reads it, hence the fatal
    // check. Taking over a task has to yield a pull request to continue on.
    ASSERT_TRUE(handoff.handoff);
    EXPECT_GT(handoff.handoff->pullRequestNumber, 0);

    const TaskDTO review = taskTitled(u"Fix timezone drift in delivery estimates"_s);
    // Merging comes first because the revert after it undoes merged work. The state is read from
    // the task's detail, so the merge has to show on the task too.
    await(tasks->mergeTask(review.id));
    EXPECT_EQ(await(tasks->loadTask(review.id)).pullRequest->state, u"merged");
    const TaskActionResponse reverted = await(tasks->revertTask(review.id));
    // Reverting does not change the merged task; it makes a new one and answers with its id. The
    // new task points back to the one it reverts, which is checked through its source.
    ASSERT_TRUE(reverted.revertedTaskId);
    const TaskDetailDTO revert = await(tasks->loadTask(*reverted.revertedTaskId));
    ASSERT_TRUE(revert.revertSource);
    EXPECT_EQ(revert.revertSource->task->id, review.id);

    // An archived task moves to the archived listing. Restoring brings back the status it had
    // before, which is done after the merge, and not the one it had in the sample.
    await(tasks->archiveTask(review.id));
    EXPECT_THAT(titlesOf(list(TaskOwnershipFilter::all, true)), Contains(review.title));
    await(tasks->restoreTask(review.id));
    EXPECT_EQ(await(tasks->loadTask(review.id)).status, TaskStatus::done);

    const TaskDTO todo = taskTitled(u"Add pagination to the order history page"_s);
    const QList<TaskPullRequestSummary> open = await(tasks->listPullRequests(todo.id));
    // Fatal, since the first entry is used for linking. Which pull request it is does not matter:
    // the linked number is compared with that same entry.
    ASSERT_FALSE(open.isEmpty());
    await(tasks->linkPullRequest(todo.id, open.at(0).repositoryConnectionId, open.at(0).number));
    EXPECT_EQ(await(tasks->loadTask(todo.id)).pullRequest->number, open.at(0).number);
    await(tasks->unlinkPullRequest(todo.id));
    // The unlinking before this has to come first: it leaves the task without a pull request, so
    // the one found afterwards can only be the one created here.
    await(tasks->createPullRequest(todo.id));
    EXPECT_TRUE(await(tasks->loadTask(todo.id)).pullRequest);
    await(tasks->recordAppliedChanges(todo.id, u"abc123"_s, {u"abc123"_s}, u"main"_s));
    EXPECT_TRUE(await(tasks->recordNativeValidation(todo.id, u"abc123"_s, u"passed"_s, std::nullopt)).ok);
    await(tasks->completeTask(todo.id));

    await(tasks->deleteTask(withPicture.id));
    // The task could be loaded until this point, so the 404 is the effect of the deletion and not
    // of a wrong id.
    EXPECT_EQ(refusalStatus(tasks->loadTask(withPicture.id)), 404);
}

// What the task pane offers on a sample task, the demo carries out: Retry
// wherever the pane shows it (a failed task, one waiting for its pull
// request to be finished), and "Create PR" for the pushed branch of a
// task's second repository, after which the pane offers it no more.
TEST_F(DemoServiceTest, CarriesOutTheRetryAndTheCreatePRThePaneOffers)
{
    signIn();
    // Records the identifiers of the tasks that were retried, so that the end of the loop can show
    // that the cases of interest were among them.
    QStringList retried;
    for (const TaskDTO &task : list()) {
        const TaskDetailDTO detail = await(tasks->loadTask(task.id));
        // The app's own rule decides what is retried, so the test follows what the pane offers and
        // not a fixed list. The loop runs over a list fetched before the first retry and is not
        // affected by the status changes it causes.
        if (!TaskActionAvailability::fromDetail(detail).canRetry)
            continue;
        SCOPED_TRACE(task.title.toStdString());
        await(tasks->retryTask(task.id));
        EXPECT_EQ(await(tasks->loadTask(task.id)).status, TaskStatus::working);
        retried.append(detail.identifier.value_or(QString()));
    }
    // Guards against a loop that retried too little: if the rule stopped offering one of these
    // tasks, the loop alone would still pass.
    EXPECT_THAT(retried, Contains(u"NW-103"_s)) << "waits for its pull request to be finished";
    EXPECT_THAT(retried, Contains(u"NW-106"_s)) << "failed";

    const TaskDTO twoRepositories = taskTitled(u"Upgrade the build to Node 22"_s);
    // Gives the repository of the task that has a pushed branch but no pull request. It is copied
    // out here because the task is loaded again after the change and compared with it.
    const std::optional<TaskDetailRepositoryDTO> branch = await(tasks->loadTask(twoRepositories.id)).branchOnlyRepository();
    ASSERT_TRUE(branch);
    await(tasks->createPullRequest(twoRepositories.id));
    const TaskDetailDTO created = await(tasks->loadTask(twoRepositories.id));
    EXPECT_FALSE(created.branchOnlyRepository()) << "the pane would offer Create PR again";
    ASSERT_TRUE(created.repositories);
    // The entry is looked up by id, so the check does not depend on where the repository stands in
    // the list.
    const auto docs = std::find_if(created.repositories->cbegin(), created.repositories->cend(),
                                   [&](const TaskDetailRepositoryDTO &entry) { return entry.id() == branch->id(); });
    ASSERT_NE(docs, created.repositories->cend());
    ASSERT_TRUE(docs->pullRequest);
    EXPECT_GT(docs->pullRequest->number, 0);
    // The number is assigned by the service, so the expected address is built from it instead of
    // being written down. An address and a number from two different pull requests would not
    // match.
    EXPECT_EQ(docs->pullRequest->url,
              u"https://github.com/northwind-labs/developer-docs/pull/"_s + QString::number(docs->pullRequest->number));
    // The pull request is opened from the branch that was already pushed, so the name from before
    // the call has to come back.
    EXPECT_EQ(docs->pullRequest->headBranch, branch->pullRequest->headBranch);
    // No branch without a pull request is left on the task, so a second request is refused instead
    // of opening a duplicate.
    EXPECT_EQ(refusalStatus(tasks->createPullRequest(twoRepositories.id)), 409);
}

TEST_F(DemoServiceTest, OffersTheOpenPullRequestsOfEveryConnectedRepositoryToLinkAndUnlink)
{
    signIn();
    // A person's task on the orders API: the picker lists the storefront's
    // pull requests too, in the order the workspace keeps them.
    const TaskDTO ownTask = taskTitled(u"Write load tests for the orders endpoint"_s);
    const QList<TaskPullRequestSummary> open = await(tasks->listPullRequests(ownTask.id));
    QStringList ids;
    for (const TaskPullRequestSummary &pullRequest : open)
        ids.append(pullRequest.id());
    // An id joins the repository connection and the number, as in "repo_nw_orders:215", since
    // numbers are unique only within one repository. ElementsAre also checks the order.
    EXPECT_THAT(ids, ElementsAre(u"repo_nw_storefront:478"_s, u"repo_nw_storefront:481"_s, u"repo_nw_orders:215"_s));

    // The second entry is number 481 of the storefront, while the task itself belongs to the
    // orders API. Linking across repositories is the case under test.
    const TaskPullRequestSummary other = open.at(1);
    await(tasks->linkPullRequest(ownTask.id, other.repositoryConnectionId, other.number));
    const TaskDetailDTO linked = await(tasks->loadTask(ownTask.id));
    ASSERT_TRUE(linked.pullRequest);
    EXPECT_EQ(linked.pullRequest->number, 481);
    EXPECT_EQ(linked.pullRequest->url, u"https://github.com/northwind-labs/storefront-web/pull/481"_s);
    // An unknown number is refused with 404 and must leave the present link alone, because the
    // unlinking that follows still needs one to remove.
    EXPECT_EQ(refusalStatus(tasks->linkPullRequest(ownTask.id, other.repositoryConnectionId, 9999)), 404);

    await(tasks->unlinkPullRequest(ownTask.id));
    EXPECT_FALSE(await(tasks->loadTask(ownTask.id)).pullRequest);
    // Nothing is linked any more, so a second unlinking is a conflict with the task's state and
    // not a success without effect.
    EXPECT_EQ(refusalStatus(tasks->unlinkPullRequest(ownTask.id)), 409);
}

TEST_F(DemoServiceTest, ServesTheReviewsOfTheSelectedWorkspaceAsTheReviewServiceReadsThem)
{
    signIn();
    ReviewService reviews(*client);
    const QList<ReviewDTO> listed = await(reviews.listReviews(std::nullopt));
    // Every bucket named below needs at least one sample review, and no review may fall into
    // another one.
    QSet<ReviewBucket> buckets;
    for (const ReviewDTO &review : listed)
        buckets.insert(review.status);
    EXPECT_EQ(buckets, (QSet<ReviewBucket>{ReviewBucket::needsReview, ReviewBucket::blocked, ReviewBucket::waiting}));

    // The list is the light projection: the list record's keys and no more.
    const QJsonObject raw = await(client->get<QJsonObject>(ReviewService::listPath(std::nullopt)));
    const QJsonArray items = raw.value(u"reviews"_s).toArray();
    // Fatal, so that an empty or shortened raw answer cannot pass the loop below by giving it less
    // to check.
    ASSERT_EQ(items.size(), listed.size());
    const QSet<QString> required{u"id"_s,     u"repository"_s, u"pullRequest"_s,  u"status"_s,  u"statusReason"_s,
                                 u"checks"_s, u"review"_s,     u"mergeability"_s, u"canMerge"_s};
    // These keys may be present or not. They are taken out of an item's keys before the
    // comparison, so an item with "task" and one without it both reduce to the required set, and
    // any key in neither set fails.
    const QSet<QString> optional{u"mergeBlocker"_s, u"task"_s};
    const QSet<QString> pullRequestKeys{u"number"_s,    u"title"_s,        u"state"_s,     u"draft"_s,    u"author"_s,
                                        u"updatedAt"_s, u"changedFiles"_s, u"additions"_s, u"deletions"_s};
    const QSet<QString> checksKeys{u"state"_s, u"total"_s, u"passed"_s, u"failed"_s, u"pending"_s};
    const auto keysOf = [](const QJsonObject &object) {
        const QStringList keys = object.keys();
        return QSet<QString>(keys.cbegin(), keys.cend());
    };
    for (const QJsonValue &value : items) {
        const QJsonObject item = value.toObject();
        SCOPED_TRACE(item.value(u"id"_s).toString().toStdString());
        EXPECT_EQ(keysOf(item) - optional, required);
        EXPECT_EQ(keysOf(item.value(u"pullRequest"_s).toObject()), pullRequestKeys);
        EXPECT_EQ(keysOf(item.value(u"checks"_s).toObject()), checksKeys);
    }

    // Each listed review has its whole record, files and all.
    for (const ReviewDTO &item : listed) {
        SCOPED_TRACE(item.id.toStdString());
        const ReviewDTO detail = await(reviews.fetchReview(item.id));
        EXPECT_EQ(detail.status, item.status);
        EXPECT_EQ(detail.pullRequest.title, item.pullRequest.title);
        // The source branch is not among the keys the list may send, so a value here shows that
        // the detail holds more than the list item. The files are checked for the same reason.
        EXPECT_FALSE(detail.pullRequest.sourceBranch.isEmpty());
        ASSERT_TRUE(detail.files);
        EXPECT_FALSE(detail.files->isEmpty());
    }
    // The id is made up, so this tells an unknown review apart from one that exists.
    EXPECT_EQ(refusalStatus(reviews.fetchReview(u"rev_elsewhere"_s)), 404);

    const QList<ReviewDTO> orders = await(reviews.listReviews(u"repo_nw_orders"_s));
    EXPECT_FALSE(orders.isEmpty());
    // Fewer than all shows that the filter left something out, and the check above that it did not
    // leave out everything.
    EXPECT_LT(orders.size(), listed.size());
    for (const ReviewDTO &review : orders)
        EXPECT_EQ(review.repository.id, u"repo_nw_orders");
}

TEST_F(DemoServiceTest, ServesProjectsInEveryStateAndCarriesOutTheirChanges)
{
    signIn();
    GoalService goals(*client);
    const QList<GoalDTO> listed = await(goals.listGoals(std::nullopt));
    QSet<GoalStatus> statuses;
    // Records whether some project has no tasks, so that the empty progress display has a sample
    // of its own.
    bool withoutWork = false;
    for (const GoalDTO &goal : listed) {
        statuses.insert(goal.status);
        withoutWork = withoutWork || goal.progress.totalTasks == 0;
    }
    EXPECT_EQ(statuses, (QSet<GoalStatus>{GoalStatus::active, GoalStatus::paused, GoalStatus::completed}));
    EXPECT_TRUE(withoutWork);

    // The busy project: its sample tasks in many states and four ideas; the
    // counts are those of its tasks.
    const GoalDetailDTO checkout = await(goals.fetchGoal(u"goal_nw_checkout"_s));
    // Gathers the different statuses, since it is their variety and not the number of tasks that
    // is asked for. Each summary must also open as a full task, which keeps the project's list in
    // step with the tasks themselves.
    QSet<TaskStatus> taskStatuses;
    for (const GoalTaskSummaryDTO &task : checkout.tasks) {
        taskStatuses.insert(task.status);
        EXPECT_NO_THROW(await(tasks->loadTask(task.id))) << task.id.toStdString();
    }
    EXPECT_GE(taskStatuses.size(), 7);
    EXPECT_EQ(checkout.ideas.size(), 4);
    EXPECT_EQ(checkout.progress.totalTasks, checkout.tasks.size() - 1); // the archived one is not counted
    EXPECT_GE(checkout.repositories.size(), 2);
    // No sample project belongs to this repository, so the filter gives an empty list and not an
    // error.
    EXPECT_EQ(await(goals.listGoals(u"repo_nw_docs"_s)).size(), 0);

    // Creation, a change of one field, a new idea, deletion.
    const GoalDTO created = await(goals.createGoal(GoalCreateRequest{
        .name = u"  Launch  "_s, .context = QString(), .targetDate = u"2027-03-09"_s,
        .repositoryConnectionId = u"repo_nw_docs"_s}));
    // The name was sent with spaces around it, and the service stores it trimmed.
    EXPECT_EQ(created.name, u"Launch"_s);
    // Taking the entry by value gives an empty record when the list is empty, so the comparison
    // fails without an out-of-range access.
    EXPECT_EQ(created.repositories.value(0).id, u"repo_nw_docs"_s);
    // The new status travels as its text form and comes back as the typed value.
    EXPECT_EQ(await(goals.updateGoalInline(created.id, GoalInlineEditField::status, u"paused"_s)).status,
              GoalStatus::paused);
    // An absent value clears the field. The project was created with a single repository, so none
    // is left.
    EXPECT_TRUE(await(goals.updateGoalInline(created.id, GoalInlineEditField::repositoryConnectionId, std::nullopt))
                    .repositories.isEmpty());
    await(goals.addIdea(GoalIdeaCreateRequest{.repositoryConnectionId = u"repo_nw_docs"_s,
                                              .title = u"A tutorial"_s, .description = QString(),
                                              .goalId = created.id}));
    // The idea was added by a separate call that named the project only by id; the project's own
    // detail has to count it.
    EXPECT_EQ(await(goals.fetchGoal(created.id)).ideas.size(), 1);
    await(goals.deleteGoal(created.id));
    // Back to the number from the start, so the deletion removed the created project and none of
    // the samples.
    EXPECT_EQ(await(goals.listGoals(std::nullopt)).size(), listed.size());
}

TEST_F(DemoServiceTest, ServesTheSampleRevertTaskWithItsSourceAndTheTimelineWithDiagnostics)
{
    signIn();
    const TaskDTO revert = taskTitled(u"Revert: Remove the unused coupon service"_s);
    const TaskDetailDTO detail = await(tasks->loadTask(revert.id));
    // Checks the source and both of its parts at once, because the lines below read all of them.
    ASSERT_TRUE(detail.revertSource && detail.revertSource->task && detail.revertSource->pullRequest);
    // The source is the archived coupon task, so it is not in the default list, but it can still
    // be loaded by id. Title and pull request number are compared with it, so the copy kept in the
    // revert task cannot drift from the original.
    const TaskDetailDTO source = await(tasks->loadTask(detail.revertSource->task->id));
    EXPECT_EQ(detail.revertSource->task->title, source.title);
    ASSERT_TRUE(source.pullRequest);
    EXPECT_EQ(detail.revertSource->pullRequest->number, source.pullRequest->number);

    const TaskDetailDTO ready = await(tasks->loadTask(u"task_nw_104"_s));
    // Most of the chain is optional: an event may have no details, and details may have no raw
    // output. The first event that has both is taken, wherever it stands in the timeline.
    const auto withOutput = std::find_if(ready.activity.cbegin(), ready.activity.cend(), [](const TaskActivityDTO &event) {
        return event.details && event.details->rawOutput;
    });
    ASSERT_NE(withOutput, ready.activity.cend());
    // Timestamps move with the service's start, the diagnostics stay as written.
    EXPECT_TRUE(withOutput->details->rawOutput->startsWith(u"PASS src/delivery/estimate.test.ts"_s));
}

TEST_F(DemoServiceTest, ServesTheReviewOfEachRepositoryOfATwoRepositoryTask)
{
    signIn();
    ReviewService reviews(*client);
    // This task is addressed by id because the test depends on this very sample, the one with pull
    // requests in two repositories.
    const TaskDetailDTO detail = await(tasks->loadTask(u"task_nw_104"_s));
    const QList<TaskRepositoryReviewOption> options = detail.repositoryReviewOptions();
    ASSERT_EQ(options.size(), 2);
    ASSERT_TRUE(detail.pullRequest && detail.pullRequest->reviewId);
    // The task's main pull request is the first of the options, so both ways into the review lead
    // to the same record.
    EXPECT_EQ(detail.pullRequest->reviewId, options.at(0).pullRequest.reviewId);
    // Gathers the repository ids of the reviews. Both options could match their own review and
    // still be the same one twice; two different ids at the end rule that out.
    QSet<QString> repositories;
    for (const TaskRepositoryReviewOption &option : options) {
        SCOPED_TRACE(option.repositoryName.toStdString());
        ASSERT_TRUE(option.pullRequest.reviewId);
        const ReviewDTO review = await(reviews.fetchReview(*option.pullRequest.reviewId));
        // The option carries the repository's full name with its owner, so it is compared with
        // fullName and not with a short name.
        EXPECT_EQ(review.repository.fullName, option.repositoryName);
        EXPECT_EQ(review.pullRequest.number, option.pullRequest.number);
        ASSERT_TRUE(review.task);
        // Each review points back to the one task, so the link holds from either side for both
        // repositories.
        EXPECT_EQ(review.task->id, detail.id);
        repositories.insert(review.repository.id);
    }
    EXPECT_EQ(repositories.size(), 2);
}

TEST_F(DemoServiceTest, CarriesOutReviewActionsAsTheServiceWould)
{
    signIn();
    ReviewService reviews(*client);
    // Text of only spaces counts as empty, as does the empty text on the next line. Both are
    // refused before anything changes, and the same two reviews accept a real message right after.
    EXPECT_EQ(refusalStatus(reviews.sendFeedback(u"rev_nw_215"_s, u"  "_s)), 422);
    EXPECT_EQ(refusalStatus(reviews.requestConflictRepair(u"rev_nw_481"_s, QString())), 422);
    await(reviews.sendFeedback(u"rev_nw_215"_s, u"Accept orders without the key for one release."_s));
    // After feedback the review waits for the work to be done, whatever bucket it was in. The
    // conflict repair below has the same effect.
    EXPECT_EQ(await(reviews.fetchReview(u"rev_nw_215"_s)).status, ReviewBucket::waiting);
    await(reviews.requestConflictRepair(u"rev_nw_481"_s, u"Keep the price layout of main."_s));
    EXPECT_EQ(await(reviews.fetchReview(u"rev_nw_481"_s)).status, ReviewBucket::waiting);

    // A review with feedback on its way puts its task back to work.
    await(reviews.sendFeedback(u"rev_nw_484"_s, u"Use a 2 minute expiry."_s));
    EXPECT_EQ(await(tasks->loadTask(u"task_nw_102"_s)).status, TaskStatus::working);

    // Merging one repository's pull request of a two-repository task leaves
    // the task for review until the other is merged too.
    EXPECT_EQ(refusalStatus(reviews.mergePullRequest(u"rev_nw_217"_s)), 409);
    // The merge before this one was refused with 409, and the checks below still find the second
    // pull request open. This one belongs to the same task as its first repository's pull request.
    await(reviews.mergePullRequest(u"rev_nw_482"_s));
    // A merged review is gone both from the direct read and from the list, which the loop after
    // this checks.
    EXPECT_EQ(refusalStatus(reviews.fetchReview(u"rev_nw_482"_s)), 404);
    for (const ReviewDTO &review : await(reviews.listReviews(std::nullopt)))
        EXPECT_NE(review.id, u"rev_nw_482");
    const TaskDetailDTO task = await(tasks->loadTask(u"task_nw_104"_s));
    // Fatal for all parts at once, as the lines below take both entries by position and read the
    // pull request inside each.
    ASSERT_TRUE(task.pullRequest && task.repositories && task.repositories->size() == 2);
    EXPECT_EQ(task.pullRequest->state, u"merged");
    EXPECT_EQ(task.repositories->at(0).pullRequest->state, u"merged");
    EXPECT_EQ(task.repositories->at(1).pullRequest->state, u"open");
    // One of two pull requests is merged, so the task is not done yet. Marking it done at the
    // first merge would hide the one still open.
    EXPECT_EQ(task.status, TaskStatus::readyForReview);

    const WebPreviewGitCredential credential = await(reviews.issueWebPreviewCredential(u"rev_nw_478"_s));
    EXPECT_FALSE(credential.gitToken.isEmpty());
    // The expiry arrives as ISO text. It is parsed and compared with the present time in UTC, so
    // the credential has to be usable at the moment it is issued.
    EXPECT_GT(QDateTime::fromString(credential.expiresAt, Qt::ISODate), QDateTime::currentDateTimeUtc());
}

TEST_F(DemoServiceTest, ServesTheAccountOnboardingNotificationAndIntegrationEndpoints)
{
    signIn();
    // This account has workspaces already, so the call answers with the existing one and creates
    // nothing.
    const QJsonValue bootstrap = await(client->post<QJsonValue>(u"/api/onboarding/bootstrap"_s));
    EXPECT_EQ(bootstrap[u"workspace"_s][u"id"_s], QJsonValue(u"ws_northwind"_s));

    // The same body is used to register and to withdraw the device, so both requests name the same
    // token.
    const QJsonObject token{{u"deviceToken"_s, u"0a1b2c"_s}, {u"environment"_s, u"development"_s},
                            {u"bundleId"_s, u"com.corvane.Corvane"_s}};
    EXPECT_EQ(await(client->postJSON<QJsonValue>(u"/api/notifications/device-token"_s, QJsonValue(token)))[u"ok"_s],
              QJsonValue(true));
    EXPECT_EQ(await(client->deleteJSON<QJsonValue>(u"/api/notifications/device-token"_s, QJsonValue(token)))[u"ok"_s],
              QJsonValue(true));

    const GithubConnectionStatusResponse github =
        await(client->get<GithubConnectionStatusResponse>(u"/api/github/status"_s));
    EXPECT_TRUE(github.connected);
    // Three is also the number of repositories the first workspace lists, so the two answers have
    // to be changed together.
    EXPECT_EQ(github.repositoryCount, 3);

    const UserProfileResponse renamed = await(client->patchJSON<UserProfileResponse>(
        u"/api/account/profile"_s, UserProfileUpdate{.displayName = u"Sam R."_s}));
    EXPECT_EQ(renamed.profile.displayName, u"Sam R."_s);
    // The empty braces are the plain form fields, of which there are none; the picture is the
    // single file part. Its length is given as 12: one byte for the escape, three for "PNG", one
    // space and seven for "picture".
    const UserProfileResponse pictured = await(client->uploadMultipart<UserProfileResponse>(
        u"/api/account/profile/avatar"_s, {},
        {APIClient::MultipartFile{.fieldName = u"avatar"_s, .filename = u"me.png"_s, .mimeType = u"image/png"_s,
                                  .data = QByteArray("\x89PNG picture", 12)}}));
    ASSERT_TRUE(pictured.profile.avatarUrl);
    QNetworkReply *picture = network.get(QNetworkRequest(QUrl(*pictured.profile.avatarUrl)));
    ASSERT_TRUE(QTest::qWaitFor([picture] { return picture->isFinished(); }, 10000));
    // The bytes are no real picture, so getting them back unchanged shows that the service stores
    // the upload as it came, without decoding it.
    EXPECT_EQ(picture->readAll(), QByteArray("\x89PNG picture", 12));
    picture->deleteLater();
    // The answer to the deletion is the whole profile, now without a picture address.
    EXPECT_EQ(await(client->delete_<UserProfileResponse>(u"/api/account/profile/avatar"_s)).profile.avatarUrl,
              std::nullopt);

    // The account owns this workspace and may rename it. It is only a member of the other one,
    // where the same request is refused with 403.
    const WorkspaceNameUpdateResponse workspace = await(client->patchJSON<WorkspaceNameUpdateResponse>(
        u"/api/v1/workspaces/ws_northwind"_s, WorkspaceNameUpdateRequest{.name = u"Northwind"_s}));
    EXPECT_EQ(workspace.workspace.name, u"Northwind"_s);
    EXPECT_EQ(refusalStatus(client->patchJSON<WorkspaceNameUpdateResponse>(
                  u"/api/v1/workspaces/ws_harbor"_s, WorkspaceNameUpdateRequest{.name = u"Mine now"_s})),
              403);

    const QJsonValue approval = await(client->postJSON<QJsonValue>(
        u"/api/mcp/oauth/approve"_s,
        QJsonValue(QJsonObject{{u"client_id"_s, u"codex"_s},
                               {u"redirect_uri"_s, u"http://127.0.0.1:1455/callback"_s},
                               {u"code_challenge"_s, u"abc"_s},
                               {u"code_challenge_method"_s, u"S256"_s},
                               {u"state"_s, u"s 1&2"_s},
                               {u"workspace_id"_s, u"ws_northwind"_s},
                               {u"approval_source"_s, u"corvane_macos"_s}})));
    const QUrl redirect(approval[u"redirect_to"_s].toString());
    EXPECT_EQ(redirect.host(), u"127.0.0.1");
    // The state was chosen to hold a space and an ampersand. If the service put it into the
    // address unescaped, the ampersand would end the value and only "s 1" would be read back. It
    // has to return exactly as sent, since the client compares it with its own.
    EXPECT_EQ(QUrlQuery(redirect).queryItemValue(u"state"_s, QUrl::FullyDecoded), u"s 1&2");
    EXPECT_TRUE(QUrlQuery(redirect).queryItemValue(u"code"_s).startsWith(u"demo-"));
    // This redirect points to another machine and not back to this computer, and such an address
    // gets no code but a 422.
    EXPECT_EQ(refusalStatus(client->postJSON<QJsonValue>(
                  u"/api/mcp/oauth/approve"_s,
                  QJsonValue(QJsonObject{{u"redirect_uri"_s, u"http://192.168.0.2/callback"_s},
                                         {u"code_challenge"_s, u"abc"_s},
                                         {u"code_challenge_method"_s, u"S256"_s},
                                         {u"workspace_id"_s, u"ws_northwind"_s}}))),
              422);
}

TEST_F(DemoServiceTest, ServesTheComposersProviderKeysModelListsAndAnOfflineRunner)
{
    signIn();
    IntegrationService integrations(*client);
    // A provider of each state the composer shows: usable, and without a key.
    EXPECT_TRUE(await(integrations.loadOpenAIConnection()).connected);
    EXPECT_TRUE(await(integrations.loadOpenRouterConnection()).connected);
    EXPECT_TRUE(await(integrations.loadOllamaConnection()).connected);
    // The other three providers are without a key, so the composer has both kinds to show from the
    // first start.
    EXPECT_FALSE(await(integrations.loadGeminiConnection()).connected);
    EXPECT_FALSE(await(integrations.loadOpenCodeConnection()).connected);
    EXPECT_FALSE(await(integrations.loadAnthropicConnection()).connected);

    // Lists with supported and experimental models, so both marks show.
    const QList<NativeOpenRouterModel> openRouter = await(integrations.loadOpenRouterModels());
    const QList<NativeTaskModel> ollama = await(integrations.loadOllamaModels());
    // Two entries are the fewest that can hold a supported and an unsupported model. The check is
    // fatal because the first entry is read below.
    ASSERT_GE(openRouter.size(), 2);
    ASSERT_GE(ollama.size(), 2);
    EXPECT_TRUE(openRouter.first().isSupported());
    EXPECT_TRUE(std::any_of(openRouter.cbegin(), openRouter.cend(), [](const auto &m) { return !m.isSupported(); }));
    EXPECT_TRUE(std::any_of(ollama.cbegin(), ollama.cend(), [](const auto &m) { return !m.isSupported(); }));
    EXPECT_FALSE(await(integrations.loadOpenCodeModels()).isEmpty());

    // Enabled but offline, so the option carries its suffix and the waiting note.
    const std::optional<PersonalRunnerDTO> runner = await(PersonalRunnerLookup(*client).loadPersonalRunner());
    ASSERT_TRUE(runner.has_value());
    // The runner exists but is offline, which is a different answer from having no runner at all.
    EXPECT_FALSE(runner->online);
    EXPECT_FALSE(runner->displayName.isEmpty());

    // This provider is unknown to the service. The next line asks for a provider that does have a
    // connection but no model list of its own, and gets the same status.
    EXPECT_EQ(refusalStatus(client->get<NativeOpenAIConnection>(u"/api/ai-provider/mistral"_s)), 404);
    EXPECT_EQ(refusalStatus(client->get<NativeTaskModelsResponse>(u"/api/ai-provider/gemini/models"_s)), 404);
}

TEST_F(DemoServiceTest, RegistersThisComputerAsTheRunnerAndRevokesIt)
{
    signIn();
    // One path serves everything: reading gives the current runner, and posting does what the
    // "action" in the body says.
    const QString path = u"/api/v1/personal-runner"_s;
    // The sample runner first, as the composer shows it.
    const PersonalRunnerResponse sample = await(client->get<PersonalRunnerResponse>(path));
    ASSERT_TRUE(sample.runner.has_value());

    const PersonalRunnerRegistrationResponse registered = await(client->postJSON<PersonalRunnerRegistrationResponse>(
        path, PersonalRunnerMutation{.action = u"register"_s, .displayName = u"Ada's laptop"_s}));
    EXPECT_EQ(registered.runner.displayName, u"Ada's laptop"_s);
    // Being enabled and being online are separate: registering turns the runner on but does not
    // bring it online.
    EXPECT_TRUE(registered.runner.enabled);
    EXPECT_FALSE(registered.runner.online);
    EXPECT_FALSE(registered.runner.busy);
    // Registering makes a new runner with its own id and does not rename the sample one. The read
    // after this returns the new one, so it has taken the sample's place.
    EXPECT_NE(registered.runner.id, sample.runner->id);
    EXPECT_EQ(registered.credential, u"demo-runner-credential"_s);
    EXPECT_EQ(await(client->get<PersonalRunnerResponse>(path)).runner, registered.runner);

    const PersonalRunnerRevocationResponse revoked = await(client->postJSON<PersonalRunnerRevocationResponse>(
        path, PersonalRunnerMutation{.action = u"revoke"_s}));
    EXPECT_TRUE(revoked.revoked);
    const QJsonValue afterRevoke = await(client->get<QJsonValue>(path));
    // The plain JSON is looked at too: isNull is true for an explicit null but false for a key
    // that is absent, so the service has to send the key.
    EXPECT_TRUE(afterRevoke[u"runner"_s].isNull());
    EXPECT_EQ(await(client->get<PersonalRunnerResponse>(path)).runner, std::nullopt);

    // An action the service does not know is a bad request. So is the registration on the next
    // line, which has no display name.
    EXPECT_EQ(refusalStatus(client->postJSON<QJsonValue>(path, QJsonValue(QJsonObject{{u"action"_s, u"pause"_s}}))),
              400);
    EXPECT_EQ(refusalStatus(client->postJSON<QJsonValue>(path, QJsonValue(QJsonObject{{u"action"_s, u"register"_s}}))),
              400);
}

TEST_F(DemoServiceTest, ServesTheIntegrationsAndProviderKeysTheSettingsShowAndKeepsTheirChanges)
{
    signIn();
    IntegrationService integrations(*client);
    // A connected GitHub row; the sample's Supabase row is left out.
    const IntegrationLoadResult loaded = await(integrations.loadIntegrations());
    // Comparing whole records also checks that nothing else is set and that there is no second
    // row.
    EXPECT_EQ(loaded.integrations,
              (QList<NativeIntegrationStatusDTO>{{.kind = IntegrationKind::github,
                                                  .state = IntegrationConnectionState::connected,
                                                  .accountName = u"northwind-labs"_s}}));
    const QJsonValue rows = await(client->get<QJsonValue>(u"/api/v1/integrations"_s));
    // The demo sends more rows than the service returns, so the leaving out happens in the app and
    // not in the sample.
    EXPECT_GT(rows[u"integrations"_s].toArray().size(), loaded.integrations.size());

    // Connected providers with a hint of their key, and some without a key.
    EXPECT_TRUE(await(integrations.loadOpenAIConnection()).keyHint.has_value());
    // A default record means not connected and without a hint, so a provider without a key carries
    // no leftover details.
    EXPECT_EQ(await(integrations.loadGeminiConnection()), NativeOpenAIConnection{});

    // The key is sent with spaces before it and a line break after it, as pasted text often has.
    // The hint is built from the last four characters, "ey42", so it can only match if the line
    // break was trimmed first.
    const NativeOpenAIConnection saved = await(integrations.saveGeminiKey(u"  AIzaDemoKey42\n"_s));
    EXPECT_TRUE(saved.connected);
    EXPECT_EQ(saved.keyHint, u"...ey42"_s);
    EXPECT_EQ(await(integrations.loadGeminiConnection()), saved);
    // Saving one provider's key and removing another's are checked side by side; each is read back
    // by its own request.
    EXPECT_FALSE(await(integrations.removeOpenAIKey()).connected);
    EXPECT_FALSE(await(integrations.loadOpenAIConnection()).connected);

    // Disconnected, the row stays for the page to offer Connect; Connect
    // opens the demo's own page in place of GitHub's and connects again.
    await(integrations.disconnect(IntegrationKind::github));
    // The row has lost its account name along with the connection. A row that kept the name would
    // fail this comparison, because the expected record leaves it unset.
    EXPECT_EQ(await(integrations.loadIntegrations()).integrations,
              (QList<NativeIntegrationStatusDTO>{{.kind = IntegrationKind::github,
                                                  .state = IntegrationConnectionState::notConnected}}));
    // The composer's GitHub status and the settings list are two views of one connection, so both
    // have to change with the disconnect.
    EXPECT_FALSE(await(client->get<GithubConnectionStatusResponse>(u"/api/github/status"_s)).connected);
    const std::optional<QUrl> setup = await(integrations.authorizationURL(IntegrationKind::github, u"ws_northwind"_s));
    ASSERT_TRUE(setup.has_value());
    // The test plays the browser here: merely loading the page makes the connection. The request
    // therefore has a side effect, and the checks below depend on it having finished.
    QNetworkReply *page = network.get(QNetworkRequest(*setup));
    ASSERT_TRUE(QTest::qWaitFor([page] { return page->isFinished(); }, 10000));
    EXPECT_EQ(page->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    // The page leads back into the app through the app's own scheme.
    EXPECT_TRUE(page->readAll().contains("corvane://integration?provider=github"));
    page->deleteLater();
    // The list equals the one from the start, account name included, so the round trip leaves
    // nothing behind.
    EXPECT_EQ(await(integrations.loadIntegrations()).integrations, loaded.integrations);
    EXPECT_TRUE(await(client->get<GithubConnectionStatusResponse>(u"/api/github/status"_s)).connected);
}

TEST_F(DemoServiceTest, ServesIdeasInEveryStateTheIdeasScreenShowsAndCarriesOutTheirChanges)
{
    signIn();
    IdeaService ideas(*client);
    const QList<IdeaDTO> listed = await(ideas.listIdeas(std::nullopt));
    // Searches the list fetched above and does not ask the service again, so it shows the sample
    // as it was before the changes below. An unknown id records a failure and gives an empty idea,
    // which lets the other checks run.
    const auto find = [&](const QString &id) {
        const auto found = std::find_if(listed.begin(), listed.end(), [&](const IdeaDTO &idea) { return idea.id == id; });
        EXPECT_NE(found, listed.end()) << id.toStdString();
        return found != listed.end() ? *found : IdeaDTO{};
    };
    // Done, under way with a project, and loose.
    EXPECT_TRUE(find(u"idea_nw_6"_s).isCompleted());
    const IdeaDTO underWay = find(u"idea_nw_5"_s);
    EXPECT_FALSE(underWay.isCompleted());
    // The defaults in these two lines turn an absent project or task list into an empty one, so a
    // gap in the sample fails the comparison instead of being dereferenced.
    EXPECT_EQ(underWay.goal.value_or(IdeaRelationshipSummaryDTO{}).name, u"Orders API under load"_s);
    EXPECT_EQ(underWay.tasks.value_or(QList<IdeaTaskSummaryDTO>{}).size(), 2);
    EXPECT_FALSE(find(u"idea_nw_7"_s).goal.has_value());
    // The list already carries whole ideas, so the detail has to equal the listed record in each
    // compared field.
    EXPECT_EQ(await(ideas.fetchIdea(u"idea_nw_5"_s)), underWay);
    for (const IdeaDTO &idea : await(ideas.listIdeas(u"repo_nw_docs"_s)))
        EXPECT_EQ(idea.repository.value_or(RepositorySummaryDTO{}).id, u"repo_nw_docs"_s);

    // Creation, one-field changes, completed work, deletion.
    const IdeaDTO created = await(ideas.createIdea(IdeaCreateRequest{.repositoryConnectionId = u"repo_nw_storefront"_s,
                                                                     .title = u"Gift cards"_s,
                                                                     .description = QString(),
                                                                     .goalId = std::nullopt}));
    // Only the project's id is sent; the service adds its name to the answer.
    EXPECT_EQ(await(ideas.updateIdeaInline(created.id, IdeaInlineEditField::goalId, u"goal_nw_checkout"_s)).goal,
              (IdeaRelationshipSummaryDTO{.id = u"goal_nw_checkout"_s, .name = u"Faster, safer checkout"_s}));
    // An empty text is a value and is stored as such. It must not come back as an absent
    // description, which is what leaving the value out would mean.
    EXPECT_EQ(await(ideas.updateIdeaInline(created.id, IdeaInlineEditField::description, u""_s)).description,
              std::optional<QString>(u""_s));
    // Records finished work as a task that is done from the start. It is the only task of this
    // idea, so the idea counts as completed right after.
    const IdeaTaskSummaryDTO work = await(ideas.linkCompletedWork(created.id, demo.demoUserId()));
    EXPECT_EQ(work.status, TaskStatus::done);
    EXPECT_TRUE(await(ideas.fetchIdea(created.id)).isCompleted());
    // Leaving the value out clears the repository. This comes after the work was linked, as it is
    // the last change before the idea is deleted.
    EXPECT_FALSE(await(ideas.updateIdeaInline(created.id, IdeaInlineEditField::repositoryConnectionId, std::nullopt))
                     .repository.has_value());
    await(ideas.deleteIdea(created.id));
    EXPECT_EQ(await(ideas.listIdeas(std::nullopt)).size(), listed.size());
}

// The Billing page's states: a paying workspace with its renewal and hours,
// one without a subscription, and a checkout whose page completes the
// payment as the service's would.
TEST_F(DemoServiceTest, ServesPlansInBothStatesAndCompletesACheckoutOnItsPage)
{
    signIn();
    // Billing belongs to the workspace, so both states are reached with one service object by
    // switching the session's workspace in between.
    BillingService billing(*client);
    await(session->setWorkspaceId(u"ws_northwind"_s));
    const NativeBillingPlanDTO paying = await(billing.loadPlan());
    EXPECT_TRUE(paying.subscriptionActive);
    // Checks both optional parts before the next line reads the hours.
    ASSERT_TRUE(paying.renewalDate && paying.cloudHours);
    EXPECT_GT(paying.cloudHours->remainingSeconds, 0);
    const QUrl portal(await(billing.createPortalSession()).url);
    // The app refuses to open addresses that do not pass this check, so the demo's own page has to
    // pass it like a real one.
    EXPECT_TRUE(BillingService::isOpenablePageURL(portal));

    await(session->setWorkspaceId(u"ws_harbor"_s));
    EXPECT_FALSE(await(billing.loadPlan()).subscriptionActive);
    // Notes the addresses it is asked to open instead of starting a browser, so the test can fetch
    // the checkout page itself.
    RecordingUrlOpener opener;
    await(billing.openSubscriptionCheckout(opener));
    ASSERT_EQ(opener.urls.size(), 1);
    // Loading the page completes the payment in the demo. The plan is inactive before this request
    // and active in the read after it.
    QNetworkReply *page = network.get(QNetworkRequest(opener.urls.first()));
    ASSERT_TRUE(QTest::qWaitFor([page] { return page->isFinished(); }, 10000));
    EXPECT_EQ(page->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    // The link in the page is the app's success address, by which the app learns that the checkout
    // is over.
    EXPECT_TRUE(page->readAll().contains("corvane://billing/success"));
    page->deleteLater();
    const NativeBillingPlanDTO paid = await(billing.loadPlan());
    EXPECT_TRUE(paid.subscriptionActive);
    // The hours come with the subscription, so they have to be present once it is active.
    EXPECT_TRUE(paid.cloudHours.has_value());
}

TEST_F(DemoServiceTest, ServesARepositoryTreeWithEveryKindOfFileTheCodebaseScreenShows)
{
    signIn();
    // This local name hides the fixture's URL opener of the same name for the rest of the test.
    CodebaseBrowserService browser(*client);
    const QString repository = u"repo_nw_orders"_s;
    const CodebaseBrowserBranchList branches = await(browser.branches(repository, std::nullopt));
    EXPECT_EQ(branches.defaultBranch, u"main"_s);
    EXPECT_GE(branches.branches.size(), 2);

    // An empty path asks for the top of the repository. The check after it relies on folders being
    // listed before files.
    QList<CodebaseBrowserTreeEntry> root = await(browser.tree(repository, u"main"_s, QString(), std::nullopt));
    ASSERT_FALSE(root.isEmpty());
    EXPECT_TRUE(root.first().isDirectory());
    // Every file of the tree opens; the kinds the file pane tells apart are
    // all there, and so are the languages the source view colours.
    QSet<QString> kinds;
    QSet<QString> languages;
    // The entries still to visit. Folders put their own entries at the end while the next one is
    // taken from the front, so the tree is walked level by level. The loop ends because each
    // folder is listed once, under its parent.
    QList<CodebaseBrowserTreeEntry> pending = root;
    while (!pending.isEmpty()) {
        const CodebaseBrowserTreeEntry entry = pending.takeFirst();
        if (entry.isDirectory()) {
            pending.append(await(browser.tree(repository, u"main"_s, entry.path, std::nullopt)));
            continue;
        }
        const CodebaseBrowserFile file = await(browser.file(repository, u"main"_s, entry.path, std::nullopt));
        // The answer has to name the path that was asked for, so a mix-up between files would show
        // here.
        EXPECT_EQ(file.path, entry.path);
        kinds.insert(file.kind);
        if (file.isText()) {
            EXPECT_FALSE(file.content.value_or(QString()).isEmpty()) << entry.path.toStdString();
            languages.insert(file.language.value_or(QString()));
        } else {
            // Binary and oversized files carry no content at all, so the file pane has to go by
            // the kind and not by an empty text.
            EXPECT_FALSE(file.content.has_value()) << entry.path.toStdString();
        }
    }
    // The kinds must match exactly, so a fourth kind would fail. The languages below only have to
    // be included and may be joined by others.
    EXPECT_EQ(kinds, (QSet<QString>{u"text"_s, u"binary"_s, u"too_large"_s}));
    for (const QString &language : {u"swift"_s, u"cpp"_s, u"python"_s, u"json"_s, u"markdown"_s})
        EXPECT_TRUE(languages.contains(language)) << language.toStdString();

    const QList<CodebaseBrowserSearchResult> found =
        await(browser.search(repository, u"main"_s, u"order"_s, std::nullopt));
    EXPECT_FALSE(found.isEmpty());
    // The search ignores case, so a path with "Order" counts as a hit for "order".
    for (const CodebaseBrowserSearchResult &result : found)
        EXPECT_TRUE(result.path.contains(u"order"_s, Qt::CaseInsensitive)) << result.path.toStdString();
    // A search without hits is an empty list and not an error, unlike the unknown repository on
    // the next line.
    EXPECT_TRUE(await(browser.search(repository, u"main"_s, u"no such file"_s, std::nullopt)).isEmpty());
    EXPECT_EQ(refusalStatus(browser.tree(u"repo_elsewhere"_s, u"main"_s, QString(), std::nullopt)), 404);
}

TEST_F(DemoServiceTest, StreamsAnAskAnswerInPiecesKeepsTheConversationAndCanBreakOff)
{
    signIn();
    CodebaseAskService ask(*client);
    // Asks one question and returns the finished answer. Notices go to the caller's list, which
    // the calls below share, so they add up over the whole test.
    const auto askAbout = [&](const QString &repositoryId, const QString &question,
                              std::optional<QString> conversationId,
                              std::optional<CodebaseAskReviewContext> review, QStringList &notices) {
        int updates = 0;
        // Each question gets a fresh request id, while the conversation id is passed on only for a
        // follow-up.
        const CodebaseAskRequest request = CodebaseAskRequest::make(repositoryId, question, std::move(conversationId),
                                                                    std::move(review), QUuid::createUuid().toString());
        // The callback runs while the answer is being awaited, so the counter and the notices are
        // complete when this statement ends.
        CodebaseAnswerDTO answer = await(ask.streamAnswer(request, [&](const CodebaseAskUpdate &update) {
            ++updates;
            if (update.notice)
                notices.append(*update.notice);
        }));
        EXPECT_GT(updates, 5) << "the answer came in pieces";
        return answer;
    };

    QStringList notices;
    const CodebaseAnswerDTO first = askAbout(u"repo_nw_storefront"_s, u"Where do requests go?"_s, std::nullopt,
                                             std::nullopt, notices);
    // The first question is sent without a conversation, so the id comes from the service. The
    // follow-up sends it back and has to stay in that conversation.
    EXPECT_FALSE(first.conversationId.isEmpty());
    EXPECT_TRUE(first.answer.value_or(QString()).contains(u"northwind-labs/storefront-web"_s));
    // The tags arrive as they were written, neither escaped nor removed.
    EXPECT_TRUE(first.answer.value_or(QString()).contains(u"<b>bold</b>"_s));
    const CodebaseAnswerDTO followUp =
        askAbout(u"repo_nw_storefront"_s, u"And the tests?"_s, first.conversationId, std::nullopt, notices);
    EXPECT_EQ(followUp.conversationId, first.conversationId);
    // Two plain questions gave no notice. This also makes the later check exact: a single entry in
    // the list can only come from the question with a review.
    EXPECT_TRUE(notices.isEmpty());

    const CodebaseAskReviewContext review{
        .pullRequest = {.number = 7, .title = u"Cache the list"_s, .targetBranch = u"main"_s, .headSha = u"abc"_s},
        .files = {{.path = u"src/list.ts"_s, .patch = QString()}}};
    // The answer has to mention the file named in the review context, which shows that the context
    // reached the service and was used.
    const CodebaseAnswerDTO reviewed =
        askAbout(u"repo_nw_storefront"_s, u"Is it safe?"_s, std::nullopt, review, notices);
    EXPECT_TRUE(reviewed.answer.value_or(QString()).contains(u"src/list.ts"_s));
    EXPECT_EQ(notices, QStringList{CodebaseAskService::contextRefreshedNotice});

    // One refusal: what is asked, where, and the message the app has to show. The first case
    // breaks off because of its question, the second because of its repository.
    struct Refused {
        QString repositoryId;
        QString question;
        QString message;
    };
    for (const Refused &refused :
         {Refused{u"repo_nw_storefront"_s, u"Why was there an outage?"_s,
                  u"The repository session ended unexpectedly. Try again."_s},
          Refused{u"repo_elsewhere"_s, u"Where?"_s, u"That repository is not connected to this workspace."_s}}) {
        SCOPED_TRACE(refused.question.toStdString());
        const CodebaseAskRequest request = CodebaseAskRequest::make(refused.repositoryId, refused.question,
                                                                    std::nullopt, std::nullopt, u"req"_s);
        // The status helper would not do here: these errors are of the configuration kind, for
        // which it gives -1, and the message would be lost.
        try {
            await(ask.streamAnswer(request, [](const CodebaseAskUpdate &) {}));
            ADD_FAILURE() << "was not refused";
        } catch (const APIError &error) {
            EXPECT_EQ(error.kind(), APIError::Kind::configuration);
            EXPECT_EQ(error.message(), refused.message);
        }
    }
}

// The release batch the demo walks through: the three storefront tasks
// conflict over one file; the service's resolution is queued, runs, and
// succeeds; validation finishes on the next read; shipping marks the tasks
// done. A task removed from the conflict leaves a batch without one.
TEST_F(DemoServiceTest, CarriesAReleaseBatchFromConflictThroughResolutionToShipped)
{
    signIn();
    ReleaseService releases(*client);
    const QList<QString> ids = {u"task_nw_104"_s, u"task_nw_99"_s, u"task_nw_98"_s};
    // The batch and its tasks are kept by the service, so the later steps go by the batch's id.
    // The variable is overwritten with the newest answer each time.
    ReleaseBatchDTO batch = await(releases.createRelease(ids));
    EXPECT_EQ(batch.status, ReleaseBatchStatus::conflict);
    ASSERT_EQ(batch.issues.size(), 1);
    // Only two of the three tasks are named, so the third one is in the batch but not part of the
    // conflict.
    EXPECT_EQ(batch.issues.first().taskIDs, (QList<QString>{u"task_nw_104"_s, u"task_nw_99"_s}));
    EXPECT_EQ(batch.issues.first().files, QList<QString>{u"src/delivery/estimate.ts"_s});
    EXPECT_EQ(batch.tasks.size(), 3);
    EXPECT_FALSE(batch.canShip);

    // Leaving out task_nw_99 takes away one side of the conflict, so this batch goes straight to
    // validation. It is a second batch beside the first and is cancelled so that only the first is
    // carried on.
    const ReleaseBatchDTO narrowed = await(releases.createRelease({u"task_nw_104"_s, u"task_nw_98"_s}));
    EXPECT_EQ(narrowed.status, ReleaseBatchStatus::validating);
    EXPECT_TRUE(narrowed.issues.isEmpty());
    EXPECT_EQ(await(releases.cancelRelease(narrowed.id)).status, ReleaseBatchStatus::cancelled);

    EXPECT_EQ(refusalStatus(releases.shipRelease(batch.id)), 409) << "not ready";
    batch = await(releases.resolveRelease(batch.id));
    // Starts with the answer to the resolve call, without a batch status. The first read adds
    // "running/conflict", so the resolution has moved on by then; a read still in the queue would
    // add "queued/conflict" and fail the comparison.
    QStringList seen{batch.resolution->status};
    // Reading is what moves the demo forward, so no timer is needed. The limit of ten ends the
    // loop if the batch gets stuck, and equal steps in a row are recorded once.
    for (int read = 0; read < 10 && batch.status != ReleaseBatchStatus::ready; ++read) {
        batch = await(releases.fetchRelease(batch.id));
        const QString step = batch.resolution->status + u'/' + wireValue(batch.status);
        if (seen.last() != step)
            seen.append(step);
    }
    EXPECT_EQ(seen, (QStringList{u"queued"_s, u"running/conflict"_s, u"succeeded/validating"_s, u"succeeded/ready"_s}));
    EXPECT_TRUE(batch.canShip);
    // The checks are compared with true directly, so a result that is still open does not count as
    // passed.
    EXPECT_EQ(batch.combinedChecks.passed, true);
    EXPECT_EQ(batch.resolution->files, QList<QString>{u"src/delivery/estimate.ts"_s});
    EXPECT_TRUE(batch.previewURL.has_value());

    // The same call was refused with 409 before the resolution, so it is the ready state that now
    // allows it.
    batch = await(releases.shipRelease(batch.id));
    EXPECT_EQ(batch.status, ReleaseBatchStatus::succeeded);
    EXPECT_TRUE(batch.productionPullRequestURL.has_value());
    for (const QString &id : ids)
        EXPECT_EQ(await(tasks->loadTask(id)).status, TaskStatus::done) << id.toStdString();
    // A shipped batch is finished and can no longer be cancelled, unlike the one that was still
    // validating above.
    EXPECT_EQ(refusalStatus(releases.cancelRelease(batch.id)), 409);
    EXPECT_EQ(refusalStatus(releases.fetchRelease(u"rel_unknown"_s)), 404);
}

// The batch's repository served by a loopback git host: "Resolve with
// Corvane" hands it to this computer with a manifest, and the app's reports
// move its resolution; a failure offers the retry, which is a new execution.
struct LocalReport {
    // The body of a report from this computer: what happened, and to which execution. The
    // execution id lets the service tell a late report about an old attempt from one about the
    // present attempt.
    QString action;
    QString executionId;
    // Ties the JSON names to the members for the record codec that postJSON uses. A new member is
    // not sent until it is listed here.
    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("action", &LocalReport::action),
                          json::required("executionId", &LocalReport::executionId)};
    }
};
// The content of the answer is not looked at. A refused report shows as an exception from the
// request, so this type is only needed to decode the reply.
struct LocalReportAnswer {
    std::optional<bool> ok;
    static constexpr auto jsonFields() { return std::tuple{json::optional("ok", &LocalReportAnswer::ok)}; }
};

TEST_F(DemoServiceTest, HandsAConflictToThisComputerWhenItsRepositoryIsServedHere)
{
    // Collects the repositories the service asks a source for, so the test can check that it asked
    // for the right one and only once.
    QStringList asked;
    // This function stands in for the git host and has to be set before the conflict is resolved,
    // as it decides that the work goes to this computer. No clone is made in the test, so the
    // address and the commits need only look right.
    demo.setLocalReleaseSources([&](const QString &fullName, const QStringList &taskIds)
                                    -> std::optional<DemoService::LocalReleaseSource> {
        asked.append(fullName);
        return DemoService::LocalReleaseSource{
            .cloneUrl = u"http://127.0.0.1:9/northwind-labs/storefront-web.git"_s,
            .gitToken = u"demo-git-token"_s,
            .baseSha = QString(40, u'a'),
            .pullRequests = {{.taskId = taskIds.value(0), .title = u"First"_s, .number = 482,
                              .headSha = QString(40, u'b'), .headBranch = u"corvane/a"_s},
                             {.taskId = taskIds.value(1), .title = u"Second"_s, .number = 479,
                              .headSha = QString(40, u'c'), .headBranch = u"corvane/b"_s}}};
    });
    signIn();
    ReleaseService releases(*client);
    ReleaseBatchDTO batch = await(releases.createRelease({u"task_nw_104"_s, u"task_nw_99"_s}));
    ASSERT_EQ(batch.status, ReleaseBatchStatus::conflict);
    // Creating the batch finds the conflict but hands nothing over. The manifest comes only with
    // the resolve call.
    EXPECT_FALSE(batch.localResolution);
    // Takes the batch by reference, so it reports to whichever batch the variable holds at that
    // moment. A refusal throws and ends the test.
    const auto report = [&](const QString &action, const QString &execution) {
        const LocalReport body{.action = action, .executionId = execution};
        await(client->postJSON<LocalReportAnswer>(u"/api/v1/releases/"_s + batch.id + u"/local-resolution"_s, body));
    };

    batch = await(releases.resolveRelease(batch.id));
    ASSERT_TRUE(batch.localResolution);
    // Copied out, because the variable is overwritten by later answers while the first execution
    // id is still needed to compare with the second.
    const LocalReleaseResolutionManifest first = *batch.localResolution;
    // Creating and resolving together asked exactly once, by the repository's full name.
    EXPECT_EQ(asked, QStringList{u"northwind-labs/storefront-web"_s});
    EXPECT_EQ(first.releaseID, batch.id);
    EXPECT_EQ(first.provider, LocalExecutionProviderKind::codex);
    EXPECT_EQ(first.sourcePullRequests.size(), 2);
    // Reads wait for the app: the resolution stays queued until it starts.
    EXPECT_EQ(await(releases.fetchRelease(batch.id)).resolution->status, u"queued"_s);
    report(u"start"_s, first.executionID);
    // The start report moved the resolution, where the read before it had left it queued. In the
    // flow without a local source, reading alone does this.
    EXPECT_EQ(await(releases.fetchRelease(batch.id)).resolution->status, u"running"_s);
    report(u"failed"_s, first.executionID);
    batch = await(releases.fetchRelease(batch.id));
    EXPECT_EQ(batch.resolution->status, u"failed"_s);
    // The ended execution's manifest is withdrawn, so the app cannot start the same attempt again
    // from a later read.
    EXPECT_FALSE(batch.localResolution);

    batch = await(releases.resolveRelease(batch.id));
    ASSERT_TRUE(batch.localResolution);
    // Only the id is needed from the second manifest. It has to differ, so that reports on the
    // failed attempt cannot move this one.
    const QString second = batch.localResolution->executionID;
    EXPECT_NE(second, first.executionID);
    EXPECT_EQ(refusalStatus(client->postJSON<LocalReportAnswer>(
                  u"/api/v1/releases/"_s + batch.id + u"/local-resolution"_s,
                  LocalReport{.action = u"start"_s, .executionId = first.executionID})),
              409)
        << "an ended execution";
    // The refused report for the old execution left the new one untouched, as it can still be
    // started and completed in the normal order.
    report(u"start"_s, second);
    report(u"completed"_s, second);
    batch = await(releases.fetchRelease(batch.id));
    EXPECT_EQ(batch.resolution->status, u"succeeded"_s);
    // The report named no files, so the service fills them in from the conflict.
    EXPECT_EQ(batch.resolution->files, QList<QString>{u"src/delivery/estimate.ts"_s});
    EXPECT_FALSE(batch.localResolution);
    // Validation still follows after the resolution, as in the flow without this computer. The
    // reads move it on, and the limit of five keeps a stuck batch from looping forever.
    for (int read = 0; read < 5 && batch.status != ReleaseBatchStatus::ready; ++read)
        batch = await(releases.fetchRelease(batch.id));
    EXPECT_EQ(batch.status, ReleaseBatchStatus::ready);
}

} // namespace
