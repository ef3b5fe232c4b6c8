/*
 * Runs the projects view model against a loopback service and checks what it shows before, between
 * and after the replies. Each test registers its replies first, then starts the model's
 * coroutines. Where an order of events matters, `held` keeps a request back until
 * `session.releaseNext()`, so the state in between can be read. A load fills the rows, a selection
 * fetches the detail and caches it, and an inline edit changes row and detail at once, before the
 * service confirms or refuses it. Time passes through `sleeper` and `clock`, so the waits need no
 * real time.
 */
#include "GoalsTestSupport.h"

#include "features/listdetail/ListDetailViewModelTestSupport.h"

#include "features/projects/GoalService.h"
#include "features/projects/GoalsViewModel.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

// An empty scope asks for the projects of every repository; it is also the default of the helpers
// below, so `listRequests()` counts just those requests.
const std::optional<QString> allRepositories;
const std::optional<QString> repoA = u"repo-a"_s;

// A projects view model on the loopback fake service (ListDetailViewModelTest);
// a project put into `server` also takes one-field edits, applied in the
// order they arrive and answered with its state then, as the real service
// does.
class GoalsViewModelTest : public ListDetailViewModelTest<GoalService, GoalsViewModel> {
protected:
    // Registers the list reply of one scope and a detail reply for each project in it, built from
    // the same row, so that list and detail agree. Serving the same target again changes the
    // answer for later requests, which the tests use to change the list midway.
    void serveGoals(const QList<GoalDTO> &list, const std::optional<QString> &scope = std::nullopt)
    {
        serve("GET", goalListTarget(scope), goalListReply(list));
        for (const GoalDTO &goal : list)
            serve("GET", goalTarget(goal.id), goalDetailReply(goalDetail(goal)));
    }

    // Counts the requests that have reached the service. One that the session still holds back is
    // not counted until it is released.
    qsizetype listRequests(const std::optional<QString> &scope = std::nullopt) const
    {
        return requestsTo("GET", goalListTarget(scope)).size();
    }
    qsizetype detailRequests(const QString &id) const { return requestsTo("GET", goalTarget(id)).size(); }
    // The raw bodies in order of arrival, so that tests can compare the exact JSON, including a
    // key that is left out.
    QList<QByteArray> patchBodies(const QString &id) const { return bodiesOf("PATCH", goalTarget(id)); }

    // The list of every repository loaded, and the project selected with its
    // detail.
    void loadAndSelect(const QList<GoalDTO> &list, const QString &selected)
    {
        // The replies have to be registered before the load and the selection ask for them. A
        // failing ASSERT leaves this helper, not the test that called it.
        serveGoals(list);
        run(model->load(allRepositories));
        ASSERT_EQ(model->loadState(), CollectionLoadState::loaded);
        run(model->select(selected));
        ASSERT_TRUE(model->selectedGoalDetail());
        ASSERT_EQ(model->selectedGoalDetail()->id, selected);
    }

    // Finds the list's copy of a project, which the model keeps beside the detail and which must
    // follow the same edits. Gives null for an id that is not listed; callers read through the
    // pointer at once and do not keep it.
    const GoalDTO *row(const QString &id) const
    {
        for (const GoalDTO &goal : model->goals()) {
            if (goal.id == id)
                return &goal;
        }
        return nullptr;
    }

    // The service's own copy of a project that takes inline edits.
    std::optional<GoalDTO> server;
    QSet<QString> failingFields; // edits of these fields are refused with a 500

private:
    // Answers edits of `server` itself and leaves other requests to the registered replies by
    // returning no value.
    std::optional<FakeReply> answerBeforeRoutes(const RecordedRequest &request) override
    {
        // With `server` unset, a PATCH also goes to the registered replies. Tests that need a
        // refusal, or an answer that differs from the edit, rely on this.
        if (!server || request.method != "PATCH" || request.target != goalTarget(server->id))
            return std::nullopt;
        // A missing "value" key and an empty string are different edits:
        // {"field":"repositoryConnectionId"} gives no value, while {"field":"context","value":""}
        // gives an empty text.
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const QString field = body.value(u"field"_s).toString();
        // Refused before the edit is applied, so `server` keeps its old value and a test can
        // compare the model's rollback with it.
        if (failingFields.contains(field))
            return goalFailureReply(500, "The edit was refused.");
        const std::optional<QString> value =
            body.contains(u"value"_s) ? std::optional(body.value(u"value"_s).toString()) : std::nullopt;
        // The result is the base of the next edit, so edits add up: after a name and then a
        // context, the second reply carries both, while the first one still has the old context.
        server = server->applyingInlineEditValue(*fromWireValue<GoalInlineEditField>(QStringView(field)), value,
                                                 std::nullopt);
        return goalMutationReply(*server);
    }
};

// Served in this order, A is the project that a load selects when nothing is selected yet.
const GoalDTO projectA = goalRow(u"goal-a"_s, u"Alpha"_s);
const GoalDTO projectB = goalRow(u"goal-b"_s, u"Beta"_s);

// ---- list

TEST_F(GoalsViewModelTest, TwoLoadsOfOneFilterSendOneRequest)
{
    serveGoals({projectA, projectB});
    // The first load is in flight but its request has not arrived, so the second call meets a
    // running load of the same filter.
    auto first = held([&] { return model->load(allRepositories); });
    run(model->load(allRepositories)); // returns at once
    EXPECT_TRUE(model->isLoading());
    session.releaseNext();
    run(std::move(first));

    EXPECT_EQ(listRequests(), 1);
    EXPECT_EQ(model->loadState(), CollectionLoadState::loaded);
    EXPECT_EQ(idsOf(model->goals()), (QList<QString>{projectA.id, projectB.id}));
    // The first project is selected, without a detail request.
    EXPECT_EQ(model->selectedGoalID(), projectA.id);
    EXPECT_FALSE(model->selectedGoalDetail());
    EXPECT_EQ(detailRequests(projectA.id), 0);
    // One finish for two calls: the call that returned early reports none of its own.
    EXPECT_EQ(refreshes.finishes, QStringList{u"goals-list all loaded"_s});
}



TEST_F(GoalsViewModelTest, AListReplyKeepsThePendingNamesOfListedProjectsAndTakesNewOnesAsSent)
{
    loadAndSelect({projectA, projectB}, projectA.id);
    server = projectA;

    // Keeps the name edit pending while a newer list arrives. Just this request is held, so the
    // list request below passes it.
    auto edit = held([&] { return model->updateInline(GoalInlineEditField::name, u"Renamed"_s); });
    EXPECT_EQ(row(projectA.id)->name, u"Renamed"_s);

    GoalDTO serverA = projectA;
    serverA.name = u"Alpha on the service"_s;
    GoalDTO serverB = projectB;
    serverB.name = u"Beta on the service"_s;
    serverB.ideaCount = 4;
    const GoalDTO projectC = goalRow(u"goal-c"_s, u"Gamma"_s);
    serve("GET", goalListTarget(), goalListReply({serverA, serverB, projectC}));
    run(model->load(allRepositories));

    EXPECT_EQ(idsOf(model->goals()), (QList<QString>{projectA.id, projectB.id, projectC.id}));
    EXPECT_EQ(row(projectA.id)->name, u"Renamed"_s);
    // A pending name protects the names of all rows that were already listed, not just the edited
    // one: B keeps "Beta" although the service sent another name. C had no row before, so there is
    // no local name to keep.
    EXPECT_EQ(row(projectB.id)->name, projectB.name);
    EXPECT_EQ(row(projectB.id)->ideaCount, 4) << "only the pending field keeps its local value";
    EXPECT_EQ(row(projectC.id)->name, u"Gamma"_s);

    // The edit is applied to the service's copy only now; its reply confirms the name and ends the
    // pending state.
    session.releaseNext();
    run(std::move(edit));
    EXPECT_EQ(row(projectA.id)->name, u"Renamed"_s);
    EXPECT_TRUE(model->pendingInlineEdits().isEmpty());
}


TEST_F(GoalsViewModelTest, EnsureLoadedReturnsAtOnceWhenLoadedAndEndsWithoutARequestWhenCancelled)
{
    serveGoals({projectA});
    run(model->load(allRepositories));
    run(model->ensureLoaded(allRepositories));
    EXPECT_EQ(listRequests(), 1);

    // Another scope has its own target, so its requests are counted apart from those of the first
    // load.
    serveGoals({projectB}, repoA);
    auto running = held([&] { return model->load(repoA); });
    const CancellationToken cancellation = CancellationToken::create();
    // A task runs up to its first suspension when it is called, so the wait is already registered
    // with the sleeper on the next line. It waits for the running load instead of sending a second
    // request.
    auto waiting = model->ensureLoaded(repoA, cancellation);
    EXPECT_EQ(sleeper.waitingCount(), 1);
    cancellation.cancel();
    run(std::move(waiting));
    EXPECT_EQ(listRequests(repoA), 0) << "only the running request, still held back";

    // Not cancelled, it ends once the running request of its filter has
    // loaded the list.
    auto loading = model->ensureLoaded(repoA);
    // The load has to finish before the sleep ends: the waiting call wakes after 25 ms, finds the
    // list of its filter loaded and returns.
    session.releaseNext();
    run(std::move(running));
    sleeper.advance(25ms);
    run(std::move(loading));
    EXPECT_EQ(listRequests(repoA), 1);
    EXPECT_EQ(idsOf(model->goals()), QList<QString>{projectB.id});
}

TEST_F(GoalsViewModelTest, AWorkspaceSwitchDropsTheListReplyOnItsWayAndTheNextLoadSendsItsOwn)
{
    loadAndSelect({projectA, projectB}, projectA.id);
    clock.advance(30s);
    // This request belongs to the state before the reset and stays in flight across it.
    auto old = held([&] { return model->load(allRepositories); });

    model->reset();
    EXPECT_TRUE(model->goals().isEmpty());
    EXPECT_FALSE(model->selectedGoalID());
    EXPECT_FALSE(model->cachedDetail(projectA.id));
    EXPECT_EQ(model->loadState(), CollectionLoadState::idle);

    // Sent at once, while the old workspace's request still hangs.
    const GoalDTO projectC = goalRow(u"goal-c"_s);
    serveGoals({projectC});
    run(model->load(allRepositories));
    // Nothing sleeps, so the new load did not wait for the held one, although both have the same
    // filter.
    EXPECT_EQ(sleeper.waitingCount(), 0);
    // One request from `loadAndSelect` and one from the load after the reset; the held one becomes
    // the third when it is released.
    EXPECT_EQ(listRequests(), 2) << "the old request is still held back";
    EXPECT_EQ(model->loadState(), CollectionLoadState::loaded);
    EXPECT_EQ(idsOf(model->goals()), QList<QString>{projectC.id});

    session.releaseNext();
    run(std::move(old));
    EXPECT_EQ(listRequests(), 3);
    EXPECT_EQ(idsOf(model->goals()), QList<QString>{projectC.id}) << "the old workspace's reply must not come back";
    EXPECT_EQ(model->loadState(), CollectionLoadState::loaded);
    // The end of the old load must not disturb the loading state of the new one either.
    EXPECT_FALSE(model->isLoading());
}

// ---- selection and detail


TEST_F(GoalsViewModelTest, TwoQuickSelectionsShowOnlyTheSecondDetail)
{
    serveGoals({projectA, projectB});
    run(model->load(allRepositories));
    // The load has selected A by itself; clearing that lets both selections below start from
    // nothing selected.
    run(model->select(std::nullopt));

    auto first = held([&] { return model->select(projectA.id); });
    auto second = held([&] { return model->select(projectB.id); });
    // Requests are released in the order they were held, so A's reply comes in while B is already
    // selected.
    session.releaseNext();
    run(std::move(first));
    EXPECT_FALSE(model->selectedGoalDetail()) << "the first reply is dropped";
    EXPECT_TRUE(model->isDetailLoading()) << "the older request does not end the newer one's loading";

    session.releaseNext();
    run(std::move(second));
    EXPECT_EQ(model->selectedGoalDetail(), goalDetail(projectB));
    EXPECT_FALSE(model->isDetailLoading());
    // A dropped reply is not cached either, so a later selection of A cannot show it.
    EXPECT_FALSE(model->cachedDetail(projectA.id));
}

TEST_F(GoalsViewModelTest, AListWithoutTheSelectedProjectDropsTheSelectionAndTheNextSelectsTheFirst)
{
    loadAndSelect({projectA, projectB}, projectA.id);
    clock.advance(30s);
    // The selected project is missing from this reply. The load that finds this leaves nothing
    // selected; the next one starts without a selection and therefore takes the first row.
    serve("GET", goalListTarget(), goalListReply({projectB}));
    run(model->load(allRepositories));
    EXPECT_FALSE(model->selectedGoalID());
    EXPECT_FALSE(model->selectedGoalDetail());

    clock.advance(30s);
    run(model->load(allRepositories));
    EXPECT_EQ(model->selectedGoalID(), projectB.id);
    EXPECT_FALSE(model->selectedGoalDetail()) << "nothing cached, nothing requested";
    EXPECT_EQ(detailRequests(projectB.id), 0);
}

// ---- actions

TEST_F(GoalsViewModelTest, WithNothingSelectedActionsFailWithTheSelectionSentence)
{
    // An empty list is needed here, as a load of a filled one would select its first project.
    serveGoals({});
    run(model->load(allRepositories));
    const int before = service.requestCount();
    // Functions rather than tasks, because a task starts when it is made; this way each action
    // starts in its own turn of the loop.
    const QList<std::pair<const char *, std::function<QCoro::Task<void>()>>> actions = {
        {"status", [&] { return model->updateStatus(GoalStatus::completed); }},
        {"delete", [&] { return model->deleteGoal(); }},
        {"add idea", [&] { return model->addIdea(GoalIdeaCreateRequest{.title = u"Idea"_s}); }},
        {"inline edit", [&] { return model->updateInline(GoalInlineEditField::name, u"Name"_s); }},
    };
    for (const auto &[name, action] : actions) {
        SCOPED_TRACE(name);
        EXPECT_EQ(configurationMessage(action()), GoalsViewModel::selectProjectBeforeEditing);
        // The refusal comes before the action marks the model busy or sets a notice, so there is
        // nothing to undo.
        EXPECT_FALSE(model->isMutating());
        EXPECT_FALSE(model->noticeMessage());
    }
    // The request count is unchanged: the selection is checked before anything is sent.
    EXPECT_EQ(service.requestCount(), before);
}

TEST_F(GoalsViewModelTest, ASecondEditOfAFieldWhileTheFirstIsPendingFailsAndSendsNothing)
{
    loadAndSelect({projectA}, projectA.id);
    server = projectA;

    // The new name is shown at once and its field counts as pending until the reply. The lock is
    // per field: a second name is refused, while the status edit below may start.
    auto first = held([&] { return model->updateInline(GoalInlineEditField::name, u"One"_s); });
    EXPECT_EQ(configurationMessage(model->updateInline(GoalInlineEditField::name, u"Two"_s)),
              GoalsViewModel::anotherActionInProgress);
    EXPECT_EQ(model->selectedGoalDetail()->name, u"One"_s);

    // "Complete project" while the status menu's change is pending.
    auto menu = held([&] { return model->updateInline(GoalInlineEditField::status, u"paused"_s); });
    // `updateStatus` changes the same field as the menu's inline edit, so it meets that field's
    // lock although it is a different method.
    EXPECT_EQ(configurationMessage(model->updateStatus(GoalStatus::completed)),
              GoalsViewModel::anotherActionInProgress);
    EXPECT_FALSE(model->noticeMessage());
    // Two inline edits are in flight, yet the model is not mutating: that flag belongs to the
    // guarded actions, and inline edits are tracked by field.
    EXPECT_FALSE(model->isMutating());

    session.releaseNext();
    session.releaseNext();
    run(std::move(first));
    run(std::move(menu));
    // Just the two accepted edits arrived, in the order of their release; neither "Two" nor
    // "completed" was sent.
    EXPECT_EQ(patchBodies(projectA.id),
              (QList<QByteArray>{R"({"field":"name","value":"One"})", R"({"field":"status","value":"paused"})"}));
    EXPECT_EQ(model->selectedGoalDetail()->status, GoalStatus::paused);
    EXPECT_FALSE(model->noticeMessage());
}

TEST_F(GoalsViewModelTest, EditsOfTwoFieldsInFlightEndEqualToTheServiceInEitherReplyOrder)
{
    struct Case {
        const char *name;
        // Chooses which edit is held back, and so which reply is read last. A refusal applies to
        // the name alone.
        bool contextAnswersFirst;
        bool nameFails;
    };
    const QList<Case> cases = {
        {"name answers first", false, false},
        {"context answers first", true, false},
        {"context confirmed, then the name rolled back", true, true},
        {"name rolled back, then the context confirmed", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case, so no selection, cache or pending edit is carried over. The
        // service keeps its record of requests, hence the count taken before the edits.
        makeModel();
        loadAndSelect({projectA}, projectA.id);
        server = projectA;
        failingFields = c.nameFails ? QSet<QString>{u"name"_s} : QSet<QString>{};
        const qsizetype editsBefore = patchBodies(projectA.id).size();

        // Both edits start before either answer is read; the one whose
        // request the session holds back answers last.
        const auto startName = [&] { return model->updateInline(GoalInlineEditField::name, u"Renamed"_s); };
        const auto startContext = [&] { return model->updateInline(GoalInlineEditField::context, u"New why"_s); };
        QCoro::Task<void> name = c.contextAnswersFirst ? held(startName) : startName();
        QCoro::Task<void> context = c.contextAnswersFirst ? startContext() : held(startContext);
        // A refused edit throws from its task. That is accepted only in the cases where the name
        // fails; elsewhere the error fails the test.
        const auto finish = [&](QCoro::Task<void> task) {
            try {
                run(std::move(task));
            } catch (const APIError &error) {
                EXPECT_TRUE(c.nameFails) << error.what();
            }
        };
        // The first reply describes the service before the second edit reached it. With the
        // context first, it says "Alpha" and "New why", but the model must go on showing "Renamed"
        // because the name is still pending. If the name is then refused, it alone goes back to
        // "Alpha" and "New why" stays.
        if (c.contextAnswersFirst) {
            finish(std::move(context));
            EXPECT_EQ(model->selectedGoalDetail()->name, u"Renamed"_s) << "the name's edit is still shown";
            session.releaseNext();
            finish(std::move(name));
        } else {
            finish(std::move(name));
            EXPECT_EQ(model->selectedGoalDetail()->context, u"New why"_s) << "the context's edit is still shown";
            session.releaseNext();
            finish(std::move(context));
        }
        EXPECT_EQ(patchBodies(projectA.id).size(), editsBefore + 2);

        ASSERT_TRUE(server);
        // Whatever the order, the shown detail, the cached detail and the list row must end with
        // the values the service holds; a rollback to a whole old copy would lose the confirmed
        // context.
        const GoalDetailDTO shown = *model->selectedGoalDetail();
        EXPECT_EQ(shown.name, server->name);
        EXPECT_EQ(shown.context, server->context);
        EXPECT_EQ(shown.name, c.nameFails ? projectA.name : u"Renamed"_s);
        EXPECT_EQ(shown.context, u"New why"_s);
        EXPECT_EQ(model->cachedDetail(projectA.id), shown);
        EXPECT_EQ(row(projectA.id)->name, server->name);
        EXPECT_EQ(row(projectA.id)->context, server->context);
        EXPECT_TRUE(model->pendingInlineEdits().isEmpty());
    }
}

TEST_F(GoalsViewModelTest, NormalisesInlineValuesBeforeSendingThem)
{
    loadAndSelect({projectA}, projectA.id);
    server = projectA;
    struct Case {
        GoalInlineEditField field;
        std::optional<QString> value;
        QByteArray body; // empty: refused with `sentence`, nothing sent
        QString sentence;
    };
    // Each field has its own rule. Names and contexts are trimmed, but a blank name is refused
    // while a missing context is sent as an empty text. A status must be a known one. A blank
    // repository clears the choice by leaving "value" out, and any other id is sent untouched,
    // leading space included.
    const QList<Case> cases = {
        {GoalInlineEditField::name, u"  Launch \n"_s, R"({"field":"name","value":"Launch"})", {}},
        {GoalInlineEditField::name, u" \t "_s, {}, GoalsViewModel::emptyTitle},
        {GoalInlineEditField::name, std::nullopt, {}, GoalsViewModel::emptyTitle},
        {GoalInlineEditField::context, std::nullopt, R"({"field":"context","value":""})", {}},
        {GoalInlineEditField::context, u"  Why \n"_s, R"({"field":"context","value":"Why"})", {}},
        {GoalInlineEditField::status, u"archived"_s, {}, GoalsViewModel::invalidStatus},
        {GoalInlineEditField::status, std::nullopt, {}, GoalsViewModel::invalidStatus},
        {GoalInlineEditField::repositoryConnectionId, u"  "_s, R"({"field":"repositoryConnectionId"})", {}},
        {GoalInlineEditField::repositoryConnectionId, u" repo-web"_s,
         R"({"field":"repositoryConnectionId","value":" repo-web"})", {}},
    };
    for (const Case &c : cases) {
        // Names the case in a failure by what it expects: the refusal sentence if nothing is sent,
        // the body otherwise.
        SCOPED_TRACE(c.body.isEmpty() ? c.sentence.toStdString() : c.body.toStdString());
        const qsizetype before = patchBodies(projectA.id).size();
        if (c.body.isEmpty()) {
            EXPECT_EQ(configurationMessage(model->updateInline(c.field, c.value)), c.sentence);
            EXPECT_EQ(patchBodies(projectA.id).size(), before);
        } else {
            run(model->updateInline(c.field, c.value));
            ASSERT_EQ(patchBodies(projectA.id).size(), before + 1);
            EXPECT_EQ(patchBodies(projectA.id).last(), c.body);
        }
    }
    // The cases run on one project and add up: the name from the first case outlives the two
    // refused ones, and "Why" has replaced the empty context before it.
    EXPECT_EQ(model->selectedGoalDetail()->name, u"Launch"_s);
    EXPECT_EQ(model->selectedGoalDetail()->context, u"Why"_s);
}

TEST_F(GoalsViewModelTest, ARepositoryEditShowsTheChoiceThenTheServicesRepositories)
{
    loadAndSelect({projectA}, projectA.id);
    GoalDTO confirmed = projectA;
    confirmed.repositoryConnectionId = u"repo-web"_s;
    confirmed.repositories = {repositorySummary(u"web"_s), repositorySummary(u"docs"_s)};
    // `server` stays unset, so this reply answers the edit. It lists two repositories where one
    // was chosen, which tells the local guess from the service's answer.
    serveOnce("PATCH", goalTarget(projectA.id), goalMutationReply(confirmed));

    const RepositorySummaryDTO web = repositorySummary(u"web"_s);
    // The summary is passed along because the id alone would not give the model a repository to
    // show before the reply.
    auto edit = held([&] { return model->updateInline(GoalInlineEditField::repositoryConnectionId, web.id, web); });
    EXPECT_EQ(model->selectedGoalDetail()->repositories, QList<RepositorySummaryDTO>{web});
    EXPECT_EQ(row(projectA.id)->repositoryConnectionId, web.id);
    session.releaseNext();
    run(std::move(edit));
    // The reply replaces the guess: from the chosen repository to the two that the service sent,
    // in the detail and in the row.
    EXPECT_EQ(model->selectedGoalDetail()->repositories, confirmed.repositories);
    EXPECT_EQ(row(projectA.id)->repositories, confirmed.repositories);
}

TEST_F(GoalsViewModelTest, AFailedEditRestoresTheSelectedProjectOnly)
{
    loadAndSelect({projectA, projectB}, projectA.id);
    // Registered for every request, not once, as both edits below have to be refused.
    serve("PATCH", goalTarget(projectA.id), goalFailureReply(500, "No."));

    EXPECT_TRUE(failureOf<APIError>(model->updateInline(GoalInlineEditField::name, u"Renamed"_s)));
    EXPECT_EQ(model->selectedGoalDetail()->name, projectA.name);
    EXPECT_EQ(model->cachedDetail(projectA.id)->name, projectA.name);
    EXPECT_EQ(row(projectA.id)->name, projectA.name);

    // Another project selected before the failure arrives: nothing restored.
    auto edit = held([&] { return model->updateInline(GoalInlineEditField::name, u"Renamed"_s); });
    // The held edit still belongs to A, but B is selected when its failure arrives. The restore
    // depends on the edited project still being selected, so A's row keeps the edited name.
    run(model->select(projectB.id));
    session.releaseNext();
    EXPECT_TRUE(failureOf<APIError>(std::move(edit)));
    EXPECT_EQ(row(projectA.id)->name, u"Renamed"_s);
}

TEST_F(GoalsViewModelTest, StatusChangesShowTheNoticeOfTheRequestedStatusForFourSeconds)
{
    loadAndSelect({projectA}, projectA.id);
    server = projectA;
    // The notice follows the requested status; "active" reads as resumed because it is the way
    // back from the two before it.
    const QList<std::pair<GoalStatus, QString>> cases = {
        {GoalStatus::paused, u"Project paused."_s},
        {GoalStatus::completed, u"Project completed."_s},
        {GoalStatus::active, u"Project resumed."_s},
    };
    for (const auto &[status, notice] : cases) {
        SCOPED_TRACE(notice.toStdString());
        run(model->updateStatus(status));
        EXPECT_EQ(patchBodies(projectA.id).last(),
                  R"({"field":"status","value":")" + wireValue(status).toUtf8() + "\"}");
        EXPECT_EQ(model->selectedGoalDetail()->status, status);
        EXPECT_EQ(model->noticeMessage(), notice);
        EXPECT_FALSE(model->isMutating());
    }
    // The sleeper has not moved since the first change, so the last notice has its full time: 3900
    // ms leave it in place and 100 ms more complete the four seconds.
    sleeper.advance(3900ms);
    // Lets the event loop run once, so that a notice cleared too early would be seen.
    QTest::qWait(0);
    EXPECT_EQ(model->noticeMessage(), u"Project resumed."_s);
    sleeper.advance(100ms);
    ASSERT_TRUE(eventually([&] { return !model->noticeMessage(); }));
}

TEST_F(GoalsViewModelTest, ANoticeStaysWhenAListReplyDroppedTheSelection)
{
    loadAndSelect({projectA, projectB}, projectA.id);
    server = projectA;
    run(model->updateStatus(GoalStatus::paused));
    clock.advance(30s);
    serve("GET", goalListTarget(), goalListReply({projectB}));
    run(model->load(allRepositories));
    ASSERT_FALSE(model->selectedGoalID());
    // The notice's time is over, but with no project selected any more its end does not clear it.
    // The two turns of the event loop give a clearing the chance to show.
    sleeper.advance(4s);
    QTest::qWait(0);
    QTest::qWait(0);
    EXPECT_EQ(model->noticeMessage(), u"Project paused."_s);
}

TEST_F(GoalsViewModelTest, OneGuardedActionRunsAtATime)
{
    loadAndSelect({projectA}, projectA.id);
    serve("DELETE", goalTarget(projectA.id), FakeReply::json(200, R"({"ok":true})"));
    // While this request is held the deletion counts as the running guarded action; the others are
    // refused at once, not queued behind it.
    auto deletion = held([&] { return model->deleteGoal(); });
    EXPECT_TRUE(model->isMutating());
    const QList<std::pair<const char *, std::function<QCoro::Task<void>()>>> others = {
        {"create", [&] { return model->createGoal(GoalCreateRequest{.name = u"New"_s}); }},
        {"status", [&] { return model->updateStatus(GoalStatus::paused); }},
        {"delete", [&] { return model->deleteGoal(); }},
        {"add idea", [&] { return model->addIdea(GoalIdeaCreateRequest{.title = u"Idea"_s}); }},
    };
    for (const auto &[name, action] : others) {
        SCOPED_TRACE(name);
        EXPECT_EQ(configurationMessage(action()), GoalsViewModel::anotherActionInProgress);
    }
    session.releaseNext();
    run(std::move(deletion));
    EXPECT_FALSE(model->isMutating());
    EXPECT_EQ(requestsTo("DELETE", goalTarget(projectA.id)).size(), 1);
    // Only the confirmed deletion removes the row, the selection and the cached detail together.
    EXPECT_TRUE(model->goals().isEmpty());
    EXPECT_FALSE(model->selectedGoalID());
    EXPECT_FALSE(model->cachedDetail(projectA.id));
}

TEST_F(GoalsViewModelTest, ARefusedDeletionKeepsTheProject)
{
    loadAndSelect({projectA}, projectA.id);
    // The request itself succeeds with status 200; the refusal is in the body, so it surfaces as
    // the service's own error and not as an `APIError`.
    serve("DELETE", goalTarget(projectA.id), FakeReply::json(200, R"({"ok":false})"));
    EXPECT_TRUE(failureOf<GoalServiceError>(model->deleteGoal()));
    EXPECT_EQ(idsOf(model->goals()), QList<QString>{projectA.id});
    EXPECT_EQ(model->selectedGoalID(), projectA.id);
    EXPECT_TRUE(model->selectedGoalDetail());
    EXPECT_FALSE(model->isMutating());
}

TEST_F(GoalsViewModelTest, CreationSelectsTheNewProjectAndReloadsBehindIt)
{
    const GoalDTO created = goalRow(u"goal-new"_s, u"Fresh"_s);
    serveOnce("POST", "/api/v1/goals", goalMutationReply(created));
    serveGoals({created, projectA});

    auto reload = held([&] { return model->createGoal(GoalCreateRequest{.name = u"Fresh"_s}); });
    session.releaseNext();
    // Hold the follow-up list request, to see the state right after.
    session.holdNext();
    run(std::move(reload));
    EXPECT_EQ(model->loadState(), CollectionLoadState::loaded);
    // No list was loaded before, so this row comes from the creation's reply alone; `projectA`
    // appears only after the reload.
    EXPECT_EQ(idsOf(model->goals()), QList<QString>{created.id});
    EXPECT_EQ(model->selectedGoalID(), created.id);
    EXPECT_FALSE(model->selectedGoalDetail());
    EXPECT_EQ(model->noticeMessage(), u"Project created."_s);
    EXPECT_FALSE(model->isMutating());

    ASSERT_TRUE(eventually([&] { return session.heldCount() == 1; })) << "the list is reloaded";
    EXPECT_EQ(model->loadState(), CollectionLoadState::loading);
    session.releaseNext();
    // The reload also fetches the detail of the selected project, which the creation left empty.
    ASSERT_TRUE(eventually([&] { return model->selectedGoalDetail().has_value(); }));
    EXPECT_EQ(idsOf(model->goals()), (QList<QString>{created.id, projectA.id}));
    EXPECT_EQ(detailRequests(created.id), 1);

    // Created again with the same id: its row is replaced in place.
    GoalDTO renamed = created;
    renamed.name = u"Fresher"_s;
    model->upsertGoal(renamed);
    EXPECT_EQ(idsOf(model->goals()), (QList<QString>{created.id, projectA.id}));
    EXPECT_EQ(model->goals().first().name, u"Fresher"_s);
}

TEST_F(GoalsViewModelTest, AddingAnIdeaStaysBusyThroughBothReloads)
{
    loadAndSelect({projectA}, projectA.id);
    serve("POST", "/api/v1/ideas", ideaCreatedReply(u"idea-1"_s, projectA.id));
    struct Seen {
        QByteArray target;
        bool mutating;
        std::optional<QString> notice;
    };
    QList<Seen> seen;
    // Records the model's state as each request arrives; after `run` the busy flag is already
    // cleared and would prove nothing.
    QObject::connect(&service, &FakeService::requestReceived, [&](const RecordedRequest &request) {
        seen.append({request.target, model->isMutating(), model->noticeMessage()});
    });

    run(model->addIdea(GoalIdeaCreateRequest{.repositoryConnectionId = u"repo-app"_s,
                                             .title = u"Idea"_s,
                                             .goalId = projectA.id}));
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[0].target, "/api/v1/ideas");
    EXPECT_EQ(seen[1].target, goalListTarget());
    EXPECT_EQ(seen[2].target, goalTarget(projectA.id));
    // Starts at the second request: the first one creates the idea, and the notice is expected
    // only once that has succeeded.
    for (qsizetype i = 1; i < seen.size(); ++i) {
        EXPECT_TRUE(seen[i].mutating);
        EXPECT_EQ(seen[i].notice, u"Idea linked to this Project."_s);
    }
    EXPECT_FALSE(model->isMutating());
}

} // namespace
} // namespace corvane::testing
