/*
 * Answers the app's HTTP requests from sample data kept in memory. The constructor loads that
 * data, registers the demo user with the sign-in backend and points the API server at answer().
 * From there a request under "api" needs a bearer token: its user's account is swapped into place
 * and route() picks a handler, while the demo pages and the checkout page need no sign-in.
 * Handlers read and change shared members directly: the profile, joined list and pending
 * invitations belong to the account now in place, the workspaces to all accounts together. A
 * handler turns a request down by throwing a Refusal, which answer() converts into the reply.
 */
#include "DemoService.h"

#include "DemoData.h"
#include "FormData.h"
#include "private/DemoReplies.h"
#include "support/FakeGitHub.h"
#include "support/FakeModelAPI.h"

#include <QBuffer>
#include <QHash>
#include <QHostAddress>
#include <QImage>
#include <QJsonDocument>
#include <QLinearGradient>
#include <QPainter>
#include <QSaveFile>
#include <QUuid>

#include <cstdio>
#include <stdexcept>

namespace corvane::demo {

using testing::FakeReply;
using testing::RecordedRequest;

namespace {

// In bytes: 5,242,880. A picture of exactly this size is still accepted, because answerAvatar()
// refuses only what is larger.
constexpr qsizetype largestAvatar = 5 * 1024 * 1024;

// Splits before it decodes, so an encoded slash stays inside its segment: "/api/v1/tasks/a%2Fb"
// gives "api", "v1", "tasks", "a/b". Empty pieces are dropped, so leading, doubled and trailing
// slashes make no difference to the routing.
QStringList decodedSegments(const QByteArray &path)
{
    QStringList segments;
    for (const QByteArray &segment : path.split('/')) {
        if (!segment.isEmpty())
            segments.append(QUrl::fromPercentEncoding(segment));
    }
    return segments;
}

// Fractions of a second are cut off here, so the difference between two of these readings is a
// whole number of seconds and followWallClock() loses nothing when it converts it.
std::chrono::system_clock::time_point wholeSecondsNow()
{
    return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
}

// A made-up portrait for a sample member, drawn when the service starts: a
// head and shoulders on a ground whose colour follows the picture's id.
QByteArray samplePortrait(const QString &id)
{
    // The remainder keeps the hue within 0 to 359, the range fromHsv() takes. The same id gives
    // the same colour, so a member looks alike wherever the picture appears.
    const QColor ground = QColor::fromHsv(int(qHash(id) % 360), 120, 165);
    QImage image(160, 160, QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, image.height());
    fill.setColorAt(0, ground.lighter(125));
    fill.setColorAt(1, ground);
    painter.fillRect(image.rect(), fill);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xF1, 0xD8, 0xC3));
    painter.drawEllipse(QRectF(52, 30, 56, 60));
    // The shoulders reach down to y = 210 on an image 160 high; the lower edge cuts them off,
    // which leaves only the rounded top showing.
    painter.drawEllipse(QRectF(20, 100, 120, 110));
    // The painter lets go of the image before it is encoded below.
    painter.end();
    QByteArray png;
    // The buffer writes straight into png, so the byte array holds the whole picture once save()
    // returns.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// The Codex client's return address may be any https address, or plain http
// to this computer only.
bool isAllowedRedirect(const QUrl &url)
{
    // Scheme and host are compared in lower case, and an address with neither scheme is refused.
    // An https address must also name a host.
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        return !url.host().isEmpty();
    if (scheme != u"http")
        return false;
    const QString host = url.host().toLower();
    return host == u"localhost" || QHostAddress(host).isLoopback();
}

// The sample names each project's and idea's tasks on the project or idea;
// the service's task records carry the reference themselves.
void linkTasksToProjectsAndIdeas(QJsonArray &tasks, const QJsonArray &goals, const QJsonArray &ideas)
{
    // Turns the lists round, from "goal names its tasks" to "task id leads to its goal", so that
    // one pass over the tasks is enough. If two goals name the same task, the later one wins, as
    // insert() replaces the entry.
    QHash<QString, QJsonObject> goalOf;
    for (const QJsonValue &value : goals) {
        const QJsonObject goal = value.toObject();
        for (const QJsonValue &taskId : goal.value(u"taskIds"_s).toArray())
            goalOf.insert(taskId.toString(), QJsonObject{{u"id"_s, goal.value(u"id"_s)}, {u"name"_s, goal.value(u"name"_s)}});
    }
    // The same index for ideas, which carry a title where goals carry a name.
    QHash<QString, QJsonObject> ideaOf;
    for (const QJsonValue &value : ideas) {
        const QJsonObject idea = value.toObject();
        for (const QJsonValue &taskId : idea.value(u"taskIds"_s).toArray())
            ideaOf.insert(taskId.toString(), QJsonObject{{u"id"_s, idea.value(u"id"_s)}, {u"title"_s, idea.value(u"title"_s)}});
    }
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        QJsonObject task = tasks.at(i).toObject();
        const QString id = task.value(u"id"_s).toString();
        // A task that already holds a goal object keeps it, and its goalId is left alone too. The
        // idea below is treated the same way, independently of the goal.
        if (goalOf.contains(id) && !task.contains(u"goal"_s)) {
            task.insert(u"goalId"_s, goalOf.value(id).value(u"id"_s));
            task.insert(u"goal"_s, goalOf.value(id));
        }
        if (ideaOf.contains(id) && !task.contains(u"idea"_s)) {
            task.insert(u"ideaId"_s, ideaOf.value(id).value(u"id"_s));
            task.insert(u"idea"_s, ideaOf.value(id));
        }
        // The object taken from the array is a copy, so it has to be put back for the changes to
        // count.
        tasks[i] = task;
    }
}

} // namespace

DemoService::DemoService(QObject *parent) : QObject(parent), m_clock(wholeSecondsNow()), m_auth(m_clock)
{
    // The data comes first because the next lines depend on it: the demo user's id is read from
    // the loaded profile, and the sign-in backend is given that same id, so that signing in with
    // the demo address leads to the sample's account and not to a new one.
    loadData();
    m_demoUserId = signedInUserId();
    // Marks the account whose profile, joined list and invitations loadData() has just put in
    // place. useAccountOf() compares against this to know whether it has to swap.
    m_accountUserId = QUuid::fromString(m_demoUserId);
    m_auth.addUser(QString::fromLatin1(demoEmail), QString::fromLatin1(demoPassword), true, m_accountUserId);
    // A new account waits for its address to be confirmed, as on the real
    // service; the demo hands the mailed link out instead of a mail.
    m_auth.requireConfirmation = true;
    m_auth.onMail = [this](const testing::FakeAuthBackend::Mail &mail) {
        // Only sign-up mails with a code become a link; mail of another type is dropped without a
        // signal.
        if (mail.type != u"signup" || mail.code.isEmpty())
            return;
        QUrl link(mail.redirectTo);
        // setQuery() replaces the whole query, so the link carries the code and nothing else after
        // the question mark.
        link.setQuery(QUrlQuery{{u"code"_s, mail.code}});
        Q_EMIT confirmationMailed(mail.email, link);
    };
    m_api.setHandler([this](const RecordedRequest &request) { return answer(request); });
    // Sessions expire by the backend's clock: keep it on the wall clock.
    m_clockTimer.setInterval(std::chrono::seconds(1));
    connect(&m_clockTimer, &QTimer::timeout, this, &DemoService::followWallClock);
    m_clockTimer.start();
}

DemoService::~DemoService() = default;

bool DemoService::isListening() const
{
    // Both servers have to be up, since the app signs in at one and sends its requests to the
    // other. QUrl reports -1 for an address without a port, which counts as not listening.
    return m_api.isListening() && m_auth.url().port() > 0;
}

QUrl DemoService::apiURL() const
{
    return m_api.baseURL();
}

QUrl DemoService::authURL() const
{
    return m_auth.url();
}

// Stays the sample user's id as the constructor took it, whoever signs in later. signedInUserId()
// follows the account in place instead.
QString DemoService::demoUserId() const
{
    return m_demoUserId;
}

// Read from the profile each time, so it changes as soon as useAccountOf() swaps the profile.
// While a request is being routed, it names the sender.
QString DemoService::signedInUserId() const
{
    return m_profile.value(u"userId"_s).toString();
}

// A missing header is treated like an empty one and gives no user. The prefix must match exactly,
// including case and the space after it; what follows is the token, and the sign-in backend
// decides whose it is.
std::optional<QUuid> DemoService::signedInUser(const RecordedRequest &request) const
{
    const QByteArray authorization = request.header("Authorization").value_or(QByteArray());
    const QByteArray prefix = QByteArrayLiteral("Bearer ");
    if (!authorization.startsWith(prefix))
        return std::nullopt;
    return m_auth.signedInUser(QString::fromUtf8(authorization.mid(prefix.size())));
}

// Puts one account's profile, joined list and invitations into the members that the handlers use,
// so that no handler has to be told whose request it serves. If A sends a request, then B, then A
// again, A's state is stored at the second request and fetched back at the third. Workspaces are
// not swapped: a change made by one member is there for the others.
void DemoService::useAccountOf(const QUuid &userId)
{
    if (userId == m_accountUserId)
        return;
    // Stored before anything is overwritten. For the account in place the entry in m_accounts may
    // be out of date, because changes go to the members and reach the map only here.
    m_accounts.insert(m_accountUserId, Account{.profile = m_profile,
                                               .joined = m_joined,
                                               .pendingInvitations = m_pendingInvitations});
    // A new account: no name yet, no workspace, nobody's invitation.
    const Account next = m_accounts.value(
        userId, Account{.profile = QJsonObject{{u"userId"_s, userId.toString(QUuid::WithoutBraces)},
                                               {u"needsDisplayName"_s, true}},
                        .joined = {},
                        .pendingInvitations = {}});
    m_profile = next.profile;
    m_joined = next.joined;
    m_pendingInvitations = next.pendingInvitations;
    // Set together with the three members above; if it fell out of step, the next swap would store
    // one user's state under another's id.
    m_accountUserId = userId;
}

// Built afresh on each call, so it reflects the servers' addresses and the git settings at that
// moment. The two demo entries are left out, not written empty, when there is nothing to put in
// them.
QJsonObject DemoService::bundleInfo() const
{
    QJsonObject info{
        {u"APIBaseURL"_s, apiURL().toString()},
        {u"SupabaseURL"_s, authURL().toString()},
        {u"SupabasePublishableKey"_s, testing::FakeAuthBackend::publishableKey},
        {u"APNsEnvironment"_s, u"development"_s},
    };
    // The app's git reaches the sample repositories only through this
    // loopback host's wrapper; the app honours it for a loopback service only.
    if (m_gitHost)
        info.insert(u"DemoGitTool"_s, gitToolPath());
    // The user's own checkouts of sample repositories, which the app maps
    // them to, for a loopback service only as well.
    if (!m_localCheckouts.isEmpty())
        info.insert(u"DemoCheckouts"_s, m_localCheckouts);
    return info;
}

void DemoService::writeBundleInfo(const QString &path) const
{
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a reader finds
    // either the old file or the complete new one. A failure to open, write or commit ends in the
    // same exception, with the system's reason in it.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(QJsonDocument(bundleInfo()).toJson(QJsonDocument::Indented)) < 0 || !file.commit())
        throw std::runtime_error("cannot write the bundle information to " + path.toStdString() + ": "
                                 + file.errorString().toStdString());
}

void DemoService::followWallClock()
{
    // The whole gap is made up at once: if the timer was held up for 5 seconds, the clock advances
    // by 5, not by 1. When the wall clock is set back the gap is negative and m_clock simply waits
    // until real time has overtaken it.
    const auto behind = std::chrono::duration_cast<std::chrono::seconds>(wholeSecondsNow() - m_clock.now());
    if (behind.count() > 0)
        m_clock.advance(behind);
}

// Fills the profile, the workspaces, the invitations and the account-wide settings from the sample
// files. One offset serves all of them: if the anchor lies 1000 seconds back, times move by 1000
// seconds in each file, so the order and distance between events in different files is kept.
void DemoService::loadData()
{
    // The sample reads as if written just now.
    const std::chrono::seconds offset(DemoData::anchor().secsTo(QDateTime::currentDateTimeUtc()));
    // The address goes into the data as text, so the API server must already have its final
    // address when this runs.
    const QString ownAddress = apiURL().toString();
    // Each sample file is read through this, so that no object gets into the members with its
    // original times or without this service's address.
    const auto prepared = [&](const QString &file) {
        QJsonValue value = DemoData::readObject(file);
        DemoData::shiftTimestamps(value, offset);
        DemoData::fillInOwnAddress(value, ownAddress);
        return value.toObject();
    };
    // Builds one workspace from its folder and stores it under its id. It does not touch m_joined:
    // whether the user is a member is for the caller to say.
    const auto loadWorkspace = [&](const QString &id, QJsonObject summary) {
        const QString folder = u"workspaces/"_s + id + u'/';
        Workspace workspace{
            .summary = std::move(summary),
            .setup = prepared(folder + u"setup.json"_s),
            .gitHubStatus = prepared(folder + u"github-status.json"_s),
            .integrations = prepared(folder + u"integrations.json"_s).value(u"integrations"_s).toArray(),
            .members = prepared(folder + u"members.json"_s),
            .repositories = prepared(folder + u"repositories.json"_s).value(u"repositories"_s).toArray(),
            .pullRequests = prepared(folder + u"pull-requests.json"_s).value(u"pullRequests"_s).toArray(),
            .tasks = prepared(folder + u"tasks.json"_s).value(u"tasks"_s).toArray(),
            .reviews = prepared(folder + u"reviews.json"_s).value(u"reviews"_s).toArray(),
        };
        // Projects are in the sample of some workspaces only.
        if (DemoData::files().contains(folder + u"goals.json"_s)) {
            const QJsonObject projects = prepared(folder + u"goals.json"_s);
            workspace.goals = projects.value(u"goals"_s).toArray();
            workspace.ideas = projects.value(u"ideas"_s).toArray();
        }
        // Has to wait until goals and ideas are read. Where a workspace has neither, the lists are
        // empty and the tasks stay as they are.
        linkTasksToProjectsAndIdeas(workspace.tasks, workspace.goals, workspace.ideas);
        for (const QJsonValue &task : std::as_const(workspace.tasks)) {
            const QJsonObject object = task.toObject();
            // Ends one above the highest number in use, whatever the order: tasks 3, 9 and 5 lead
            // to 10. A task without a number counts as 0 and so cannot lower the result.
            workspace.nextTaskNumber = qMax(workspace.nextTaskNumber, object.value(u"taskNumber"_s).toInteger() + 1);
            // The first task that has an identifier sets the prefix, the part before the first
            // hyphen: "WEB-12" gives "WEB".
            if (workspace.identifierPrefix.isEmpty())
                workspace.identifierPrefix = object.value(u"identifier"_s).toString().section(u'-', 0, 0);
        }
        // Without such a task the prefix comes from the workspace's id: the first two letters
        // after the last underscore, so "ws_design" gives "DE". An id with no underscore is used
        // from its start.
        if (workspace.identifierPrefix.isEmpty())
            workspace.identifierPrefix = id.section(u'_', -1).left(2).toUpper();
        // The first workspace pays for the cloud; the others do not yet.
        workspace.plan = initialPlan(workspace.summary, m_workspaces.isEmpty());
        m_workspaces.insert(id, std::move(workspace));
    };

    m_profile = prepared(u"profile.json"_s).value(u"profile"_s).toObject();
    // fromString() gives a null id for text that is no UUID. The constructor registers the user
    // under this id and accounts are kept by it, so the service does not start without one.
    if (QUuid::fromString(signedInUserId()).isNull())
        throw DemoDataError("profile.json names no user id");
    // The order of the file is kept in m_joined, and it matters: the first entry is the workspace
    // used for requests that name none.
    for (const QJsonValue &value : prepared(u"workspaces.json"_s).value(u"workspaces"_s).toArray()) {
        const QJsonObject summary = value.toObject();
        const QString id = summary.value(u"id"_s).toString();
        m_joined.append(id);
        loadWorkspace(id, summary);
    }
    m_pendingInvitations = prepared(u"pending-invitations.json"_s).value(u"invitations"_s).toArray();
    m_aiProviders = prepared(u"ai-providers.json"_s);
    m_personalRunner = prepared(u"personal-runner.json"_s);
    // A workspace the user is only invited to is loaded in full but left out of m_joined.
    // Accepting the invitation then needs little more than adding its id. workspaces.json does not
    // list it, so its summary is put together from the invitation.
    for (const QJsonValue &value : std::as_const(m_pendingInvitations)) {
        const QJsonObject invitation = value.toObject();
        const QString id = invitation.value(u"workspaceId"_s).toString();
        if (!m_workspaces.contains(id)) {
            loadWorkspace(id, QJsonObject{{u"id"_s, id},
                                          {u"type"_s, u"workspace"_s},
                                          {u"name"_s, invitation.value(u"workspaceName"_s)},
                                          {u"role"_s, invitation.value(u"role"_s)}});
        }
    }
    if (m_joined.isEmpty())
        throw DemoDataError("workspaces.json lists no workspace");

    // The members' picture addresses on this service get a picture each.
    const QString avatars = ownAddress + u"/demo/avatars/"_s;
    // The id is what follows the prefix: an address ending in "/demo/avatars/mia" gives "mia".
    // Addresses elsewhere are passed over, and somebody who belongs to several workspaces is drawn
    // only once.
    for (const Workspace &workspace : std::as_const(m_workspaces)) {
        for (const QJsonValue &member : workspace.members.value(u"members"_s).toArray()) {
            const QString address = member.toObject().value(u"avatarUrl"_s).toString();
            const QString id = address.mid(avatars.size());
            if (address.startsWith(avatars) && !id.isEmpty() && !m_avatars.contains(id))
                m_avatars.insert(id, {QByteArrayLiteral("image/png"), samplePortrait(id)});
        }
    }
}

FakeReply DemoService::answer(const RecordedRequest &request)
{
    // Asked before anything else happens, so a request that is held back swaps no account and
    // changes no data.
    if (m_heldBack && m_heldBack(request)) {
        if (m_requestLog) {
            std::fprintf(stderr, "%s %s held back\n", request.method.constData(), request.path.constData());
            std::fflush(stderr);
        }
        return FakeReply{.stall = true};
    }
    FakeReply reply;
    try {
        const QStringList segments = decodedSegments(request.path);
        // value(0) gives an empty string when the path has no segments, so a request for "/" ends
        // as not found.
        if (segments.value(0) == u"demo") {
            reply = answerPublic(request, segments);
        } else if (segments == QStringList{u"billing"_s, u"checkout"_s}) {
            // Comes before the token is looked at, so the page opens without a sign-in. The path
            // has to match exactly; other paths outside "api" are not found, with or without a
            // token.
            reply = answerCheckoutPage(request);
        } else if (segments.value(0) != u"api") {
            refuseNotFound();
        } else if (const std::optional<QUuid> user = signedInUser(request); !user) {
            refuse(401, u"not_signed_in"_s, u"Sign in to the demo service first."_s);
        } else {
            // Must happen before route(): the handlers take the profile, joined list and
            // invitations from the members without asking whose they are.
            useAccountOf(*user);
            QJsonObject body;
            // A body that is not a JSON object, an uploaded form for example, becomes an empty
            // object here. Handlers then see missing fields, and answerAvatar() reads the raw
            // bytes from the request instead.
            if (!request.body.isEmpty())
                body = QJsonDocument::fromJson(request.body).object();
            // The leading "api" is dropped, so handlers count from what follows: in
            // "/api/v1/tasks/x", "v1" is segment 0 and "x" is segment 2.
            const Call call{.request = request,
                            .method = request.method,
                            .segments = segments.mid(1),
                            .query = QUrlQuery(QString::fromUtf8(request.query.value_or(QByteArray()))),
                            .body = body};
            reply = route(call);
        }
    } catch (const Refusal &refusal) {
        // Nothing is rolled back: whatever a handler changed before it refused stays changed.
        // Checks therefore belong before the first change.
        reply = refusal.reply;
    }
    if (m_requestLog) {
        std::fprintf(stderr, "%s %s -> %d\n", request.method.constData(), request.path.constData(), reply.status);
        std::fflush(stderr);
    }
    return reply;
}

// Chooses a handler from the path; the handlers check the method themselves. Full paths are tested
// ahead of the broader groups, and what matches nothing is answered as not found.
FakeReply DemoService::route(const Call &call)
{
    const QStringList &s = call.segments;
    if (segmentsAre(s, {u"account", u"profile"}))
        return answerProfile(call);
    if (segmentsAre(s, {u"account", u"profile", u"avatar"}))
        return answerAvatar(call);
    if (segmentsAre(s, {u"onboarding", u"bootstrap"}))
        return answerBootstrap(call);
    if (segmentsAre(s, {u"notifications", u"device-token"}))
        return answerDeviceToken(call);
    if (segmentsAre(s, {u"github", u"status"}))
        return answerGitHubStatus(call);
    if (segmentsAre(s, {u"github", u"setup"}))
        return answerGitHubSetup(call);
    if (segmentsAre(s, {u"mcp", u"oauth", u"approve"}))
        return answerCodexApproval(call);
    if (s.value(0) == u"ai-provider")
        return answerAIProvider(call);
    if (s.value(0) == u"billing" || segmentsAre(s, {u"account", u"plan"}))
        return answerBilling(call);
    if (segmentsAre(s, {u"v1", u"personal-runner"}))
        return answerPersonalRunner(call);
    if (segmentsAre(s, {u"v1", u"ask", u"stream"}))
        return answerAsk(call);
    if (segmentsAre(s, {u"v1", u"codebase", u"browser"}))
        return answerCodebaseBrowser(call);
    // Applies to "tasks/x" directly under "api". The path "v1/tasks/x" starts with another segment
    // and reaches answerTasks() further down.
    if (s.size() == 2 && s.at(0) == u"tasks")
        return answerTaskDetailsUpdate(call);
    if (s.value(0) == u"v1") {
        const QString area = s.value(1);
        if (area == u"workspaces")
            return answerWorkspaces(call);
        if (area == u"invitations")
            return answerPendingInvitations(call);
        if (area == u"repositories")
            return answerRepositories(call);
        if (area == u"integrations")
            return answerIntegrations(call);
        if (area == u"tasks")
            return answerTasks(call);
        if (area == u"reviews")
            return answerReviews(call);
        if (area == u"goals")
            return answerGoals(call);
        if (area == u"releases")
            return answerReleases(call);
        // Only a POST to "v1/ideas" itself goes to answerIdeas(). Reading the same path, and
        // anything below it, goes to answerIdeaRecords().
        if (area == u"ideas")
            return s.size() == 2 && call.method == "POST" ? answerIdeas(call) : answerIdeaRecords(call);
    }
    // An unknown area under "v1" falls out of the block above and arrives here as well.
    refuseNotFound();
}

// Runs without an account being swapped in, so it must not depend on the profile or the joined
// list. The segments still include "demo" at index 0, unlike those in a Call.
FakeReply DemoService::answerPublic(const RecordedRequest &request, const QStringList &segments) const
{
    requireMethod(request.method, {"GET"});
    // Pictures and previews are fetched without credentials, as from any host.
    if (segments.size() == 3 && segments.at(1) == u"avatars") {
        const auto avatar = m_avatars.constFind(segments.at(2));
        if (avatar == m_avatars.constEnd())
            refuseNotFound();
        // Sends the type stored with the picture: PNG for the drawn portraits, the type named in
        // the form for uploaded ones.
        return FakeReply{.headers = {{QByteArrayLiteral("Content-Type"), avatar->first}}, .body = avatar->second};
    }
    if (segments.size() == 2 && segments.at(1) == u"billing-portal")
        return answerBillingPortalPage();
    if (segments.size() == 2 && segments.at(1) == u"github-setup")
        return answerGitHubSetupPage();
    if (segments.size() == 3 && segments.at(1) == u"previews") {
        // The address holds only a task id, so each workspace is searched until one has it. A
        // negative index means the task is not in that workspace.
        for (const Workspace &workspace : m_workspaces) {
            const qsizetype index = taskIndex(workspace, segments.at(2));
            if (index < 0)
                continue;
            // Escaped because the title goes into the page twice as markup: "A < B" has to arrive
            // as "A &lt; B".
            const QString title = workspace.tasks.at(index).toObject().value(u"title"_s).toString().toHtmlEscaped();
            const QString page = u"<!doctype html><html><head><meta charset=\"utf-8\"><title>"_s + title
                + u"</title></head><body style=\"font-family: sans-serif; margin: 3em\"><h1>"_s + title
                + u"</h1><p>A preview deployment of this task, served by the Corvane demo service.</p></body></html>"_s;
            return FakeReply::text(200, page.toUtf8(), QByteArrayLiteral("text/html; charset=utf-8"));
        }
    }
    // An id that belongs to no task ends here too, after the search above has run out of
    // workspaces.
    refuseNotFound();
}

// Account and profile.

FakeReply DemoService::answerProfile(const Call &call)
{
    requireMethod(call.method, {"GET", "PATCH"});
    if (call.method == "PATCH") {
        // The name is required for every PATCH, even one that is meant to change only the picture,
        // and it is checked before the profile is touched.
        const QString displayName = trimmedText(call.body, u"displayName"_s);
        if (displayName.isEmpty())
            refuse(422, u"validation_failed"_s, u"Enter your name."_s);
        m_profile.insert(u"displayName"_s, displayName);
        // Ends the state in which useAccountOf() starts a new account.
        m_profile.insert(u"needsDisplayName"_s, false);
        // Optional: a missing or null address leaves the present picture as it is. Removing one is
        // done by a DELETE in answerAvatar().
        if (call.body.value(u"avatarUrl"_s).isString())
            m_profile.insert(u"avatarUrl"_s, call.body.value(u"avatarUrl"_s));
        // The account's name also shows in every member list it is on.
        for (Workspace &workspace : m_workspaces) {
            // A copy, as JSON arrays are values: each changed member goes back into the array, and
            // the array back into the workspace below. Entries are matched by user id, since names
            // may repeat.
            QJsonArray members = workspace.members.value(u"members"_s).toArray();
            for (qsizetype i = 0; i < members.size(); ++i) {
                QJsonObject member = members.at(i).toObject();
                if (member.value(u"userId"_s).toString() == signedInUserId()) {
                    member.insert(u"displayName"_s, displayName);
                    members[i] = member;
                }
            }
            workspace.members.insert(u"members"_s, members);
        }
    }
    return jsonReply(QJsonObject{{u"profile"_s, m_profile}});
}

// Removes the profile's picture or takes an uploaded one, and answers with the whole profile
// either way.
FakeReply DemoService::answerAvatar(const Call &call)
{
    requireMethod(call.method, {"POST", "DELETE"});
    if (call.method == "DELETE") {
        // Only the reference goes; the picture stays in m_avatars and its address keeps answering.
        // A second DELETE gives the same reply as the first.
        m_profile.remove(u"avatarUrl"_s);
        return jsonReply(QJsonObject{{u"profile"_s, m_profile}});
    }
    const std::optional<QList<FormPart>> parts =
        parseFormData(call.request.header("Content-Type").value_or(QByteArray()), call.request.body);
    if (!parts)
        refuse(400, u"invalid_form"_s, u"Send the picture as form data."_s);
    for (const FormPart &part : *parts) {
        // Form fields without a file name are skipped. The first part that has one settles the
        // request, by success or by refusal, and later parts are not looked at.
        if (!part.filename)
            continue;
        if (!part.contentType.startsWith("image/") || part.data.isEmpty() || part.data.size() > largestAvatar)
            refuse(422, u"invalid_avatar"_s, u"Choose a picture of at most 5 MB."_s);
        // Each upload gets an id of its own and so a new address; a copy cached under the earlier
        // address cannot be mistaken for the new picture.
        const QString id = newId(u"avatar"_s);
        m_avatars.insert(id, {part.contentType, part.data});
        m_profile.insert(u"avatarUrl"_s, apiURL().toString() + u"/demo/avatars/"_s + id);
        return jsonReply(QJsonObject{{u"profile"_s, m_profile}});
    }
    // Reached when the form is well-formed but contains no file at all.
    refuse(422, u"invalid_avatar"_s, u"Choose a picture of at most 5 MB."_s);
}

// Gives the app a workspace to start in. It can be called repeatedly: the first call of a new
// account creates a workspace, and later calls find m_joined filled and create no second one.
FakeReply DemoService::answerBootstrap(const Call &call)
{
    requireMethod(call.method, {"POST"});
    if (m_joined.isEmpty()) {
        // A new account's first workspace: empty, its owner alone in it,
        // GitHub not connected yet.
        const QString id = newId(u"ws"_s);
        // A profile named "Mia" leads to "Mia's Workspace". The plain name covers an account that
        // has not entered a name yet.
        const QString name = m_profile.value(u"displayName"_s).toString().isEmpty()
            ? u"My Workspace"_s
            : m_profile.value(u"displayName"_s).toString() + u"'s Workspace"_s;
        const QJsonObject summary{{u"id"_s, id}, {u"type"_s, u"workspace"_s}, {u"name"_s, name}, {u"role"_s, u"owner"_s}};
        QJsonObject owner{{u"userId"_s, signedInUserId()}, {u"role"_s, u"owner"_s}, {u"status"_s, u"active"_s}};
        // A new account's profile starts with neither key, so the owner's entry leaves them out
        // instead of holding empty values. answerProfile() adds the name to it later.
        for (const QString &key : {u"email"_s, u"displayName"_s}) {
            if (m_profile.contains(key))
                owner.insert(key, m_profile.value(key));
        }
        // Repositories, pull requests, tasks and the other lists not named here start empty.
        Workspace workspace{
            .summary = summary,
            .setup = QJsonObject{{u"workspaceId"_s, id},
                                 {u"setupState"_s, u"needs_github"_s},
                                 {u"githubConnected"_s, false},
                                 {u"repositoryCount"_s, 0}},
            .gitHubStatus = QJsonObject{{u"provider"_s, u"github"_s},
                                        {u"workspaceId"_s, id},
                                        {u"scope"_s, u"workspace"_s},
                                        {u"connected"_s, false},
                                        {u"repositoryLookup"_s, u"ok"_s}},
            .members = QJsonObject{{u"workspace"_s, QJsonObject{{u"id"_s, id}, {u"name"_s, name}}},
                                   {u"members"_s, QJsonArray{owner}},
                                   {u"invitations"_s, QJsonArray{}}},
        };
        // Given directly, because there is no task yet from which loadData() could have taken it.
        workspace.identifierPrefix = u"MY"_s;
        workspace.plan = initialPlan(summary, false);
        m_workspaces.insert(id, std::move(workspace));
        m_joined.append(id);
        return jsonReply(QJsonObject{{u"workspace"_s, QJsonObject{{u"id"_s, id}}}});
    }
    // The first joined workspace is the fallback; the first one the user owns is preferred. With A
    // as member, B and C as owner, joined in that order, the answer is B.
    QString chosen = m_joined.constFirst();
    for (const QString &id : std::as_const(m_joined)) {
        if (isOwner(m_workspaces[id])) {
            chosen = id;
            break;
        }
    }
    return jsonReply(QJsonObject{{u"workspace"_s, QJsonObject{{u"id"_s, chosen}}}});
}

// Checks that a token was sent and confirms it, for registering and for removing alike. Nothing is
// stored, so removing an unknown token succeeds as well.
FakeReply DemoService::answerDeviceToken(const Call &call)
{
    requireMethod(call.method, {"POST", "DELETE"});
    if (trimmedText(call.body, u"deviceToken"_s).isEmpty())
        refuse(422, u"validation_failed"_s, u"The device token is missing."_s);
    return jsonReply(QJsonObject{{u"ok"_s, true}});
}

FakeReply DemoService::answerGitHubStatus(const Call &call)
{
    requireMethod(call.method, {"GET"});
    const Workspace &workspace = currentWorkspace(call);
    QJsonObject status = workspace.gitHubStatus;
    // Counted from the list itself, so the number agrees with what answerRepositories() returns,
    // whatever the sample's status file says.
    status.insert(u"repositoryCount"_s, workspace.repositories.size());
    return jsonReply(status);
}

FakeReply DemoService::answerCodexApproval(const Call &call)
{
    requireMethod(call.method, {"POST"});
    // Strict parsing rejects a malformed address, where the default mode would try to repair it.
    QUrl redirect(call.body.value(u"redirect_uri"_s).toString(), QUrl::StrictMode);
    if (!redirect.isValid() || !isAllowedRedirect(redirect))
        refuse(422, u"invalid_redirect_uri"_s, u"Codex asked to return to an address that is not allowed."_s);
    // Only the S256 method is accepted. Text made up of spaces counts as a missing challenge,
    // because it is trimmed first.
    if (trimmedText(call.body, u"code_challenge"_s).isEmpty()
        || call.body.value(u"code_challenge_method"_s).toString() != u"S256")
        refuse(422, u"invalid_code_challenge"_s, u"The Codex connection request is incomplete."_s);
    // The workspace is named in the body here, not in the header that currentWorkspace() reads.
    if (!m_joined.contains(call.body.value(u"workspace_id"_s).toString()))
        refuse(403, u"workspace_forbidden"_s, u"You are not a member of this workspace."_s);
    // Starts from the query the return address already has, so the client's own parameters survive
    // and the code is added after them.
    QUrlQuery query(redirect);
    query.addQueryItem(u"code"_s, u"demo-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces));
    // addQueryItem() expects encoded text. Encoding first turns "a&b" into "a%26b", so the
    // ampersand does not begin a new parameter. A state that is missing or no string is not sent
    // back.
    if (const QJsonValue state = call.body.value(u"state"_s); state.isString())
        query.addQueryItem(u"state"_s, QString::fromLatin1(QUrl::toPercentEncoding(state.toString())));
    redirect.setQuery(query);
    return jsonReply(QJsonObject{{u"redirect_to"_s, redirect.toString(QUrl::FullyEncoded)}});
}

// Workspaces, members and invitations.

FakeReply DemoService::answerWorkspaces(const Call &call)
{
    // The number of segments tells the cases apart: two for the list, three for one workspace,
    // four or five for a part of it.
    const QStringList &s = call.segments;
    if (s.size() == 2) {
        requireMethod(call.method, {"GET"});
        QJsonArray workspaces;
        // Only joined workspaces are listed, in the order of joining. Ones that the user is merely
        // invited to are in m_workspaces too but do not show up.
        for (const QString &id : std::as_const(m_joined))
            workspaces.append(m_workspaces[id].summary);
        return jsonReply(QJsonObject{{u"workspaces"_s, workspaces}});
    }
    // One membership check for every path below. A workspace that exists but was not joined gets
    // the same 404 as an unknown one.
    Workspace &workspace = joinedWorkspace(s.at(2));
    if (s.size() == 3)
        return answerWorkspace(call, workspace);
    if (s.size() == 4 && s.at(3) == u"setup") {
        requireMethod(call.method, {"GET"});
        QJsonObject setup = workspace.setup;
        // Replaces the stored count with the present one, as answerGitHubStatus() does.
        setup.insert(u"repositoryCount"_s, workspace.repositories.size());
        return jsonReply(setup);
    }
    if (s.size() == 4 && s.at(3) == u"members")
        return answerMembers(call, workspace);
    if ((s.size() == 4 || s.size() == 5) && s.at(3) == u"invitations")
        return answerInvitations(call, workspace);
    refuseNotFound();
}

// Renames the workspace. Both checks, for the owner and for a name that is not blank, come before
// the first change.
FakeReply DemoService::answerWorkspace(const Call &call, Workspace &workspace)
{
    requireMethod(call.method, {"PATCH"});
    if (!isOwner(workspace))
        refuse(403, u"owner_only"_s, u"Only the workspace owner can rename it."_s);
    const QString name = trimmedText(call.body, u"name"_s);
    if (name.isEmpty())
        refuse(422, u"validation_failed"_s, u"Enter a name for the workspace."_s);
    // The name is kept in two places, the summary for the workspace list and the members record
    // for the member list. Both have to change, or the app would show two names.
    workspace.summary.insert(u"name"_s, name);
    QJsonObject membersWorkspace = workspace.members.value(u"workspace"_s).toObject();
    membersWorkspace.insert(u"name"_s, name);
    workspace.members.insert(u"workspace"_s, membersWorkspace);
    return jsonReply(QJsonObject{
        {u"workspace"_s, QJsonObject{{u"id"_s, workspace.summary.value(u"id"_s)}, {u"name"_s, name}}}});
}

// Any member may read the list; removing someone is left to the owner. The person to remove is
// named in the body, not in the path.
FakeReply DemoService::answerMembers(const Call &call, Workspace &workspace)
{
    requireMethod(call.method, {"GET", "DELETE"});
    if (call.method == "GET")
        return jsonReply(workspace.members);
    if (!isOwner(workspace))
        refuse(403, u"owner_only"_s, u"Only the workspace owner can remove members."_s);
    const QString userId = call.body.value(u"userId"_s).toString();
    QJsonArray members = workspace.members.value(u"members"_s).toArray();
    for (qsizetype i = 0; i < members.size(); ++i) {
        const QJsonObject member = members.at(i).toObject();
        if (member.value(u"userId"_s).toString() != userId)
            continue;
        // The owner stays: the service declines rather than fails.
        if (member.value(u"role"_s).toString() == u"owner")
            return jsonReply(QJsonObject{{u"success"_s, false}});
        // Works on the copied array, which is then stored. The loop returns at once, so the
        // shifted indexes are not used again.
        members.removeAt(i);
        workspace.members.insert(u"members"_s, members);
        return jsonReply(QJsonObject{{u"success"_s, true}});
    }
    refuse(404, u"member_not_found"_s, u"That person is not a member of this workspace."_s);
}

// The invitation list keeps every status, as the service's does: accepted
// and revoked ones stay listed for the app to leave out.
FakeReply DemoService::answerInvitations(const Call &call, Workspace &workspace)
{
    // Stands before the split into cases, so creating, resending and revoking are all kept to the
    // owner.
    if (!isOwner(workspace))
        refuse(403, u"owner_only"_s, u"Only the workspace owner can manage invitations."_s);
    QJsonArray invitations = workspace.members.value(u"invitations"_s).toArray();
    // An expired invitation still counts as open: it can be resent or revoked, it blocks a second
    // one to the same address, and it takes up a seat.
    const auto isOpen = [](const QJsonObject &invitation) {
        const QString status = invitation.value(u"status"_s).toString();
        return status == u"pending" || status == u"expired";
    };
    if (call.segments.size() == 4) {
        requireMethod(call.method, {"POST"});
        const QString email = trimmedText(call.body, u"email"_s).toLower();
        // A rough check only: "a@b" passes, while "ab", "@b" and "a@" are refused.
        if (!email.contains(u'@') || email.startsWith(u'@') || email.endsWith(u'@'))
            refuse(422, u"validation_failed"_s, u"Enter an e-mail address."_s);
        const QJsonArray members = workspace.members.value(u"members"_s).toArray();
        for (const QJsonValue &member : members) {
            if (member.toObject().value(u"email"_s).toString().compare(email, Qt::CaseInsensitive) == 0)
                refuse(409, u"already_member"_s, u"That person is already a member of this workspace."_s);
        }
        // Counts seats while looking for a duplicate, so a repeated address gets 409 even where
        // the limit below would refuse it as well. On a free plan the owner alone already makes 1
        // + 0 >= 1, so the first invitation is refused.
        qsizetype open = 0;
        for (const QJsonValue &value : std::as_const(invitations)) {
            const QJsonObject invitation = value.toObject();
            if (!isOpen(invitation))
                continue;
            ++open;
            if (invitation.value(u"email"_s).toString().compare(email, Qt::CaseInsensitive) == 0)
                refuse(409, u"already_invited"_s, u"That person already has an open invitation. Resend it instead."_s);
        }
        // Without a subscription a workspace holds its owner alone; open
        // invitations count as seats.
        if (workspace.plan.value(u"plan"_s).toString() != u"team" && members.size() + open >= 1)
            refuse(403, u"member_limit"_s, u"Free workspaces support up to 1 member."_s);
        // Read once for both times, so they lie exactly seven days apart.
        const QDateTime created = QDateTime::currentDateTimeUtc();
        const QJsonObject invitation{
            {u"id"_s, newId(u"inv"_s)},
            {u"email"_s, email},
            {u"role"_s, u"member"_s},
            {u"status"_s, u"pending"_s},
            {u"expiresAt"_s, created.addDays(7).toString(Qt::ISODate)},
            {u"createdAt"_s, created.toString(Qt::ISODate)},
        };
        invitations.append(invitation);
        workspace.members.insert(u"invitations"_s, invitations);
        return jsonReply(QJsonObject{{u"invitation"_s, invitation}});
    }
    requireMethod(call.method, {"POST", "DELETE"});
    const QString invitationId = call.segments.at(4);
    for (qsizetype i = 0; i < invitations.size(); ++i) {
        QJsonObject invitation = invitations.at(i).toObject();
        if (invitation.value(u"id"_s).toString() != invitationId)
            continue;
        // Accepted and revoked are final: neither can be resent or revoked again.
        if (!isOpen(invitation))
            refuse(409, u"invitation_closed"_s, u"That invitation is no longer open."_s);
        if (call.method == "DELETE") {
            invitation.insert(u"status"_s, u"revoked"_s);
        } else {
            // Resending an expired invitation opens it again for a week.
            invitation.insert(u"status"_s, u"pending"_s);
            invitation.insert(u"expiresAt"_s, QDateTime::currentDateTimeUtc().addDays(7).toString(Qt::ISODate));
        }
        // Puts the changed copy back at the same index, which keeps the list in its order.
        invitations[i] = invitation;
        workspace.members.insert(u"invitations"_s, invitations);
        return jsonReply(QJsonObject{{u"invitation"_s, invitation}});
    }
    refuse(404, u"invitation_not_found"_s, u"That invitation does not exist any more."_s);
}

// Lists the signed-in account's invitations or accepts one. The id is looked up in that account's
// own list only, so an invitation made out to somebody else is not found.
FakeReply DemoService::answerPendingInvitations(const Call &call)
{
    if (segmentsAre(call.segments, {u"v1", u"invitations", u"pending"})) {
        requireMethod(call.method, {"GET"});
        return jsonReply(QJsonObject{{u"invitations"_s, m_pendingInvitations}});
    }
    if (!segmentsAre(call.segments, {u"v1", u"invitations", u"accept"}))
        refuseNotFound();
    requireMethod(call.method, {"POST"});
    const QString invitationId = call.body.value(u"invitationId"_s).toString();
    for (qsizetype i = 0; i < m_pendingInvitations.size(); ++i) {
        // A copy, so it remains usable after the entry is removed from the list below.
        const QJsonObject pending = m_pendingInvitations.at(i).toObject();
        if (pending.value(u"id"_s).toString() != invitationId)
            continue;
        const QString workspaceId = pending.value(u"workspaceId"_s).toString();
        // loadData() has loaded each workspace named in an invitation, so the look-up finds an
        // existing one.
        Workspace &workspace = m_workspaces[workspaceId];
        // Added at the end, so the workspace used for requests that name none stays the same,
        // unless this is the first one joined.
        m_joined.append(workspaceId);
        m_pendingInvitations.removeAt(i);

        QJsonArray members = workspace.members.value(u"members"_s).toArray();
        // Name and address are copied from the profile as they are now. A later change of name
        // reaches this entry through answerProfile(), by the user id.
        members.append(QJsonObject{{u"userId"_s, signedInUserId()},
                                   {u"email"_s, m_profile.value(u"email"_s)},
                                   {u"displayName"_s, m_profile.value(u"displayName"_s)},
                                   {u"role"_s, pending.value(u"role"_s)},
                                   {u"status"_s, u"active"_s}});
        workspace.members.insert(u"members"_s, members);
        QJsonArray sent;
        for (const QJsonValue &invitation : workspace.members.value(u"invitations"_s).toArray()) {
            if (invitation.toObject().value(u"id"_s).toString() != invitationId)
                sent.append(invitation);
        }
        workspace.members.insert(u"invitations"_s, sent);

        // The reply describes the workspace in an object of its own, so the two workspace fields
        // are taken out of the invitation.
        QJsonObject invitation = pending;
        invitation.remove(u"workspaceId"_s);
        invitation.remove(u"workspaceName"_s);
        invitation.insert(u"status"_s, u"accepted"_s);
        return jsonReply(QJsonObject{
            {u"workspace"_s, QJsonObject{{u"id"_s, workspaceId}, {u"name"_s, workspace.summary.value(u"name"_s)}}},
            {u"membership"_s, QJsonObject{{u"userId"_s, signedInUserId()}, {u"role"_s, pending.value(u"role"_s)}}},
            {u"invitation"_s, invitation},
        });
    }
    refuse(404, u"invitation_not_found"_s, u"That invitation does not exist any more."_s);
}

// Reading and refreshing give the same list; a refresh fetches nothing new. The two paths differ
// only in the method they require.
FakeReply DemoService::answerRepositories(const Call &call)
{
    if (segmentsAre(call.segments, {u"v1", u"repositories"}))
        requireMethod(call.method, {"GET"});
    else if (segmentsAre(call.segments, {u"v1", u"repositories", u"refresh"}))
        requireMethod(call.method, {"POST"});
    else
        refuseNotFound();
    return jsonReply(QJsonObject{{u"repositories"_s, currentWorkspace(call).repositories}});
}

// Shared look-ups.

DemoService::Workspace &DemoService::currentWorkspace(const Call &call)
{
    // The workspace comes from a header, which may be missing or empty; then the first joined one
    // is used. A workspace that was named but not joined is refused with 403, whereas
    // joinedWorkspace() answers 404. The result is a reference into m_workspaces, so a handler's
    // changes go straight into the stored data.
    const std::optional<QByteArray> header = call.request.header("x-workspace-id");
    if ((!header || header->isEmpty()) && m_joined.isEmpty())
        refuse(404, u"workspace_not_found"_s, u"Create a workspace first."_s);
    if (!header || header->isEmpty())
        return m_workspaces[m_joined.constFirst()];
    const QString id = QString::fromUtf8(*header);
    if (!m_joined.contains(id))
        refuse(403, u"workspace_forbidden"_s, u"You are not a member of this workspace."_s);
    return m_workspaces[id];
}

// For workspaces named in the path. The check also protects the map: operator[] would create an
// empty workspace for an unknown id, while each id in m_joined has an entry.
DemoService::Workspace &DemoService::joinedWorkspace(const QString &id)
{
    if (!m_joined.contains(id))
        refuse(404, u"workspace_not_found"_s, u"That workspace does not exist or you are not a member of it."_s);
    return m_workspaces[id];
}

bool DemoService::isOwner(const Workspace &workspace) const
{
    return workspace.summary.value(u"role"_s).toString() == u"owner";
}

// Describes whoever is signed in at the moment, which after a swap need not be the demo user.
QJsonObject DemoService::demoActor() const
{
    return QJsonObject{{u"type"_s, u"user"_s},
                       {u"userId"_s, signedInUserId()},
                       {u"displayName"_s, m_profile.value(u"displayName"_s).toString()},
                       {u"email"_s, m_profile.value(u"email"_s)}};
}

// UTC in whole seconds, such as "2030-01-02T03:04:05Z". It is taken from the wall clock, not from
// m_clock.
QString DemoService::now() const
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

// One counter serves all prefixes, so a number is not used twice in a run even across kinds: after
// "avatar_demo_7" the next invitation is "inv_demo_8".
QString DemoService::newId(const QString &prefix)
{
    return prefix + u"_demo_"_s + QString::number(++m_counter);
}

} // namespace corvane::demo
