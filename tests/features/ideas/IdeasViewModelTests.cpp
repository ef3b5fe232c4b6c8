/*
 * Drives the ideas view model against a loopback fake service and checks what it shows while
 * requests are under way, after they succeed and after they fail. Tests register replies by verb
 * and target, or let the fixture's `server` idea answer inline edits, then start model actions as
 * coroutine tasks. The session can hold back a request, which lets a test look at the model
 * between start and answer and choose which answer comes first. Time moves only through the fake
 * clock and sleeper where notices and back-off matter. An edit shows up in three places, the list
 * row, the selected detail and the cached detail, and many tests compare them.
 */
#include "IdeasTestSupport.h"

#include "features/listdetail/ListDetailViewModelTestSupport.h"

#include "features/ideas/IdeaService.h"
#include "features/ideas/IdeasViewModel.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

// Empty means no repository filter, so the list target carries no query.
const std::optional<QString> allRepositories;
const std::optional<QString> repoA = u"repo-a"_s;

// An ideas view model on the loopback fake service (ListDetailViewModelTest);
// the idea put into `server` also takes one-field edits, applied in the
// order they arrive and answered with its state then, as the real service
// does.
class IdeasViewModelTest : public ListDetailViewModelTest<IdeaService, IdeasViewModel> {
protected:
    // Registers the list and the detail of each idea in it, because a load goes on to fetch the
    // detail of the idea it selects. Serving a target again puts the new reply in place of the old
    // one, which tests use to change the service's data midway. The scope touches the list target
    // only; details have none.
    void serveIdeas(const QList<IdeaDTO> &list, const std::optional<QString> &scope = std::nullopt)
    {
        serve("GET", ideaListTarget(scope), ideaListReply(list));
        for (const IdeaDTO &idea : list)
            serve("GET", ideaTarget(idea.id), ideaReply(idea));
    }

    // Counts what reached the fake service. A request the session is still holding is not among
    // them yet.
    qsizetype listRequests(const std::optional<QString> &scope = std::nullopt) const
    {
        return requestsTo("GET", ideaListTarget(scope)).size();
    }
    qsizetype detailRequests(const QString &id) const { return requestsTo("GET", ideaTarget(id)).size(); }
    QList<QByteArray> patchBodies(const QString &id) const { return bodiesOf("PATCH", ideaTarget(id)); }

    // The list of every repository loaded, with the idea selected and its
    // detail shown.
    void loadAndSelect(const QList<IdeaDTO> &list, const QString &selected)
    {
        // The replies have to be in place before the load. The ASSERT lines leave only this
        // helper, not the calling test, which then goes on with the failure recorded.
        serveIdeas(list);
        run(model->load(allRepositories));
        ASSERT_EQ(model->loadState(), CollectionLoadState::loaded);
        run(model->select(selected));
        ASSERT_TRUE(model->selectedIdeaDetail());
        ASSERT_EQ(model->selectedIdeaDetail()->id, selected);
    }

    // Null when the list lacks the id. Use the pointer at once and don't keep it: a load or an
    // edit may change the list it leads into.
    const IdeaDTO *row(const QString &id) const
    {
        for (const IdeaDTO &idea : model->ideas()) {
            if (idea.id == id)
                return &idea;
        }
        return nullptr;
    }

    // The service's own copy of an idea that takes inline edits.
    std::optional<IdeaDTO> server;
    QSet<QString> failingFields; // edits of these fields are refused with a 500

private:
    // Takes only a PATCH for the idea in `server`; nullopt leaves any other request to the
    // registered routes. A test that never fills `server` therefore gets its PATCH answers from
    // the routes alone.
    std::optional<FakeReply> answerBeforeRoutes(const RecordedRequest &request) override
    {
        if (!server || request.method != "PATCH" || request.target != ideaTarget(server->id))
            return std::nullopt;
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const QString field = body.value(u"field"_s).toString();
        // Refused before the edit is applied, so `server` keeps its old value and can serve as the
        // truth after a rollback.
        if (failingFields.contains(field))
            return ideaFailureReply(500, "The edit was refused.");
        // A missing key means the field is cleared, while an empty string counts as a value,
        // matching what the service tests expect on the wire.
        const std::optional<QString> value =
            body.contains(u"value"_s) ? std::optional(body.value(u"value"_s).toString()) : std::nullopt;
        // Made for any edit with a value, whatever its field: "goal-1" gives the name "Project
        // goal-1". No repository summary is supplied.
        std::optional<IdeaRelationshipSummaryDTO> goal;
        if (value)
            goal = IdeaRelationshipSummaryDTO{.id = *value, .name = u"Project "_s + *value};
        server = server->applyingInlineEditValue(*fromWireValue<IdeaInlineEditField>(QStringView(field)), value, goal,
                                                 std::nullopt);
        // Derives the time from the number of PATCH requests received for this idea, refused ones
        // included, so successive answers differ: a count of 3 gives 09:00:03. There is room for
        // one digit, so a test should stay below ten edits of one idea.
        server->updatedAt = u"2026-12-09T09:00:0"_s + QString::number(patchBodies(server->id).size()) + u'Z';
        return ideaReply(*server);
    }
};

// Listed first in many tests, which makes it the idea that a load selects when nothing is
// selected.
const IdeaDTO ideaA = ideaRow(u"idea-a"_s, u"Alpha"_s);
const IdeaDTO ideaB = ideaRow(u"idea-b"_s, u"Beta"_s);

// ---- list

TEST_F(IdeasViewModelTest, TheFirstLoadEndsOnlyAfterTheFirstIdeasDetailAndSendsOneRequestForTwoCalls)
{
    serve("GET", ideaListTarget(), ideaListReply({ideaA, ideaB}));
    serve("GET", ideaTarget(ideaA.id), ideaReply(ideaA));
    // Keeps the task without waiting for it. QCoro tasks start at once, so the list request is
    // already out when the second call comes. That second call ends without waiting for the first
    // load to finish, or the detail could not be caught by the hold below.
    auto first = model->load(allRepositories);
    run(model->load(allRepositories)); // the request under way serves it
    EXPECT_EQ(refreshes.starts, QStringList{u"ideas-list all"_s});

    // The detail of the first idea is held back: the load is not over.
    session.holdNext();
    ASSERT_TRUE(eventually([&] { return session.heldCount() == 1; }));
    EXPECT_EQ(model->selectedIdeaID(), ideaA.id);
    // The two flags part here: the load state turns to loaded as soon as the list is in, while
    // isLoading and the gate stay up until the detail has arrived too.
    EXPECT_EQ(model->loadState(), CollectionLoadState::loaded);
    EXPECT_TRUE(model->isLoading());
    EXPECT_TRUE(model->listGate().isRequestInFlight());
    EXPECT_TRUE(refreshes.finishes.isEmpty());

    session.releaseNext();
    run(std::move(first));
    EXPECT_EQ(listRequests(), 1);
    EXPECT_EQ(detailRequests(ideaA.id), 1);
    EXPECT_EQ(model->selectedIdeaDetail(), ideaA);
    EXPECT_FALSE(model->isLoading());
    EXPECT_FALSE(model->listGate().isRequestInFlight());
    EXPECT_EQ(refreshes.finishes, QStringList{u"ideas-list all loaded"_s});
}



TEST_F(IdeasViewModelTest, APendingTitleIsKeptByListAndDetailRepliesAndOlderRepliesAreDropped)
{
    loadAndSelect({ideaA, ideaB}, ideaA.id);
    // Idea A now has two sources. `server` answers the edit, starting from the original idea,
    // while the routes answer list and detail with serverA. Its changed description tells an
    // accepted reply from a dropped one.
    server = ideaA;
    IdeaDTO serverA = ideaA;
    serverA.title = u"Alpha on the service"_s;
    serverA.description = u"Changed on the service"_s;
    serve("GET", ideaListTarget(), ideaListReply({serverA, ideaB}));
    serve("GET", ideaTarget(ideaA.id), ideaReply(serverA));

    // Replies requested before the edit began are dropped.
    clock.advance(30s);
    // Three requests are held in the order list, detail, edit. The two releases below let go of
    // the list and the detail, so their replies arrive while the edit is still waiting.
    auto oldList = held([&] { return model->load(allRepositories); });
    auto oldDetail = held([&] { return model->loadDetail(ideaA.id); });
    auto edit = held([&] { return model->updateInline(IdeaInlineEditField::title, u"Renamed"_s); });
    session.releaseNext();
    session.releaseNext();
    run(std::move(oldList));
    run(std::move(oldDetail));
    EXPECT_EQ(row(ideaA.id)->description, ideaA.description);
    EXPECT_EQ(model->selectedIdeaDetail()->description, ideaA.description);
    // The dropped list reply leaves the state at loading though nothing is under way any more; the
    // load that follows settles it.
    EXPECT_EQ(model->loadState(), CollectionLoadState::loading);
    EXPECT_FALSE(model->isLoading());
    EXPECT_FALSE(model->isDetailLoading());

    // Replies requested while it is pending keep the shown title only.
    run(model->load(allRepositories));
    run(model->loadDetail(ideaA.id));
    // Checks all three places where the idea is kept. The new description proves that the replies
    // were taken in, so the title was protected field by field and the reply was not simply
    // ignored.
    for (const IdeaDTO &shown : {*row(ideaA.id), *model->selectedIdeaDetail(), *model->cachedDetail(ideaA.id)}) {
        EXPECT_EQ(shown.title, u"Renamed"_s);
        EXPECT_EQ(shown.description, serverA.description);
    }
    // Only the edit is still held; its answer ends the protection of the title.
    session.releaseNext();
    run(std::move(edit));
    EXPECT_EQ(model->selectedIdeaDetail()->title, u"Renamed"_s);
    EXPECT_TRUE(model->pendingInlineEdits().isEmpty());
}

TEST_F(IdeasViewModelTest, AWorkspaceSwitchDropsTheListAndDetailRepliesOnTheirWay)
{
    loadAndSelect({ideaA, ideaB}, ideaA.id);
    clock.advance(30s);
    // Both replies belong to the workspace being left and are still held when the reset comes.
    auto oldDetail = held([&] { return model->loadDetail(ideaA.id); });
    auto oldList = held([&] { return model->load(allRepositories); });

    // Clears the selection and both loading flags at once, without waiting for the held requests
    // to end.
    model->reset();
    EXPECT_FALSE(model->selectedIdeaID());
    EXPECT_FALSE(model->isLoading());
    EXPECT_FALSE(model->isDetailLoading());
    session.releaseNext();
    session.releaseNext();
    run(std::move(oldDetail));
    run(std::move(oldList));
    EXPECT_TRUE(model->ideas().isEmpty()) << "the old workspace's list must not come back";
    EXPECT_FALSE(model->selectedIdeaDetail()) << "nor its detail";
    EXPECT_EQ(model->loadState(), CollectionLoadState::idle);

    // The dropped requests must not get in the way of the next workspace: a load right after the
    // reset, with no step of the clock, is sent and selects its first idea.
    const IdeaDTO ideaC = ideaRow(u"idea-c"_s);
    serveIdeas({ideaC});
    run(model->load(allRepositories));
    EXPECT_EQ(idsOf(model->ideas()), QList<QString>{ideaC.id});
    EXPECT_EQ(model->selectedIdeaDetail(), ideaC);
}

// ---- selection and detail



TEST_F(IdeasViewModelTest, AReplyClearsTheSelectionOnlyWhenTheSelectedIdeaWasListedBefore)
{
    loadAndSelect({ideaA, ideaB}, ideaA.id);

    // Opened from another screen, outside the filter: it stays.
    const IdeaDTO elsewhere = ideaRow(u"idea-x"_s, u"Elsewhere"_s);
    // Only the detail is served; the list replies go on without this idea. Selecting an id that is
    // not listed is allowed and fetches its detail.
    serve("GET", ideaTarget(elsewhere.id), ideaReply(elsewhere));
    run(model->select(elsewhere.id));
    clock.advance(30s);
    run(model->load(allRepositories));
    // The reply lacks idea-x, but so did the list before it, so its absence is no sign that it was
    // deleted.
    EXPECT_EQ(model->selectedIdeaID(), elsewhere.id);
    EXPECT_EQ(model->selectedIdeaDetail(), elsewhere);

    // A listed selection that leaves the list is cleared; the next reply
    // selects the first idea.
    run(model->select(ideaA.id));
    clock.advance(30s);
    // Idea A was listed and is now missing, which is what clears the selection. Idea B is there to
    // be picked, yet this reply only clears; picking is left to the next load.
    serve("GET", ideaListTarget(), ideaListReply({ideaB}));
    run(model->load(allRepositories));
    EXPECT_FALSE(model->selectedIdeaID());
    EXPECT_FALSE(model->selectedIdeaDetail());
    clock.advance(30s);
    run(model->load(allRepositories));
    EXPECT_EQ(model->selectedIdeaID(), ideaB.id);
    EXPECT_EQ(model->selectedIdeaDetail(), ideaB);
}

// ---- actions

TEST_F(IdeasViewModelTest, WithNothingSelectedActionsFailWithTheSelectionSentence)
{
    // An empty list leaves the load with nothing to select.
    serveIdeas({});
    run(model->load(allRepositories));
    const int before = service.requestCount();
    // Held as functions, not tasks, because a QCoro task starts when it is made: a table of tasks
    // would set off all the actions together.
    const QList<std::pair<const char *, std::function<QCoro::Task<void>()>>> actions = {
        {"update", [&] { return model->updateIdea(u"T"_s, u"D"_s, std::nullopt); }},
        {"delete", [&] { return model->deleteIdea(); }},
        {"link completed work", [&] { return model->linkCompletedWork(u"user-7"_s); }},
        {"inline edit", [&] { return model->updateInline(IdeaInlineEditField::title, u"T"_s); }},
    };
    for (const auto &[name, action] : actions) {
        SCOPED_TRACE(name);
        EXPECT_EQ(configurationMessage(action()), IdeasViewModel::selectIdeaBeforeEditing);
        EXPECT_FALSE(model->isMutating());
    }
    // The refusal comes before anything is sent, so the count has not moved.
    EXPECT_EQ(service.requestCount(), before);
}

TEST_F(IdeasViewModelTest, OneGuardedActionRunsAtATime)
{
    loadAndSelect({ideaA}, ideaA.id);
    serve("POST", ideaTarget(ideaA.id) + "/completed-work",
          FakeReply::json(200, "{\"task\":" + json::encode(ideaTask(u"t"_s, TaskStatus::done)) + "}"));
    // Held so that the guard stays taken while the other actions are tried.
    auto link = held([&] { return model->linkCompletedWork(u"user-7"_s); });
    EXPECT_TRUE(model->isMutating());
    // Creation needs no selection but shares the guard with the rest, so it is refused as well.
    const QList<std::pair<const char *, std::function<QCoro::Task<void>()>>> others = {
        {"create", [&] { return model->createIdea(IdeaCreateRequest{.title = u"New"_s}); }},
        {"update", [&] { return model->updateIdea(u"T"_s, u"D"_s, std::nullopt); }},
        {"delete", [&] { return model->deleteIdea(); }},
        {"link", [&] { return model->linkCompletedWork(u"user-7"_s); }},
    };
    for (const auto &[name, action] : others) {
        SCOPED_TRACE(name);
        EXPECT_EQ(configurationMessage(action()), IdeasViewModel::anotherActionInProgress);
    }
    session.releaseNext();
    run(std::move(link));
    EXPECT_FALSE(model->isMutating());
    // Loading and selecting cost two requests, not three, since the load has already fetched the
    // detail of the idea selected. The link adds one and its refreshes two, which makes five and
    // leaves none for the refused actions.
    EXPECT_EQ(service.requestCount(), 5) << "list, detail, the link and its two refreshes, nothing else";
}

TEST_F(IdeasViewModelTest, ASecondEditOfAFieldWhileTheFirstIsPendingFailsAndSendsNothing)
{
    loadAndSelect({ideaA}, ideaA.id);
    server = ideaA;

    // The title is shown at once, before the service has seen it. The refused second edit must
    // leave this value standing.
    auto first = held([&] { return model->updateInline(IdeaInlineEditField::title, u"One"_s); });
    EXPECT_EQ(configurationMessage(model->updateInline(IdeaInlineEditField::title, u"Two"_s)),
              IdeasViewModel::anotherActionInProgress);
    EXPECT_EQ(model->selectedIdeaDetail()->title, u"One"_s);
    // Another field is not held up by it.
    run(model->updateInline(IdeaInlineEditField::description, u"Other"_s));

    session.releaseNext();
    run(std::move(first));
    // Listed in order of arrival: the title was started first but held, so the description got
    // there before it.
    EXPECT_EQ(patchBodies(ideaA.id), (QList<QByteArray>{R"({"field":"description","value":"Other"})",
                                                         R"({"field":"title","value":"One"})"}));
    EXPECT_EQ(model->selectedIdeaDetail()->title, u"One"_s);
    EXPECT_EQ(model->selectedIdeaDetail()->description, u"Other"_s);
}

TEST_F(IdeasViewModelTest, EditsOfTwoFieldsInFlightEndEqualToTheServiceInEitherReplyOrder)
{
    // The two flags give four combinations: which edit is answered first, and whether the title is
    // refused. The description is never refused.
    struct Case {
        const char *name;
        bool descriptionAnswersFirst;
        bool titleFails;
    };
    const QList<Case> cases = {
        {"title answers first", false, false},
        {"description answers first", true, false},
        {"description confirmed, then the title rolled back", true, true},
        {"title rolled back, then the description confirmed", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh model for each case, with `server` and the refused fields set anew, so nothing
        // carries over from the case before.
        makeModel();
        loadAndSelect({ideaA, ideaB}, ideaA.id);
        server = ideaA;
        failingFields = c.titleFails ? QSet<QString>{u"title"_s} : QSet<QString>{};

        // Both edits start before either answer is read; the one whose
        // request the session holds back answers last.
        const auto startTitle = [&] { return model->updateInline(IdeaInlineEditField::title, u"Renamed"_s); };
        const auto startDescription = [&] {
            return model->updateInline(IdeaInlineEditField::description, u"New notes"_s);
        };
        // The title starts first in both branches, and one of the two edits is held. The order of
        // these two lines matters, since the second edit must start while the first is unanswered.
        QCoro::Task<void> title = c.descriptionAnswersFirst ? held(startTitle) : startTitle();
        QCoro::Task<void> description = c.descriptionAnswersFirst ? startDescription() : held(startDescription);
        // Accepts an APIError only in the cases where the title is refused. Whether the rollback
        // took place is left to the title comparisons at the end.
        const auto finish = [&](QCoro::Task<void> task) {
            try {
                run(std::move(task));
            } catch (const APIError &error) {
                EXPECT_TRUE(c.titleFails) << error.what();
            }
        };
        // The title has not reached the service yet, so the description's reply still says
        // "Alpha". Taking that reply whole would undo the title on screen; only the confirmed
        // field may be taken from it.
        if (c.descriptionAnswersFirst) {
            finish(std::move(description));
            EXPECT_EQ(model->selectedIdeaDetail()->title, u"Renamed"_s) << "the title's edit is still shown";
            EXPECT_EQ(row(ideaA.id)->title, u"Renamed"_s);
            session.releaseNext();
            finish(std::move(title));
        } else {
            // The mirror case: the title's reply carries the old description, or, where the title
            // is refused, the rollback may put back the title alone. The pending description has
            // to survive both.
            finish(std::move(title));
            EXPECT_EQ(model->selectedIdeaDetail()->description, u"New notes"_s)
                << "the description's edit is still shown";
            EXPECT_EQ(row(ideaA.id)->description, u"New notes"_s);
            session.releaseNext();
            finish(std::move(description));
        }

        ASSERT_TRUE(server);
        const IdeaDTO shown = *model->selectedIdeaDetail();
        // Checked against the expected text and against the service, so a model and a fake that
        // were wrong in the same way would still be noticed.
        EXPECT_EQ(shown.title, c.titleFails ? ideaA.title : u"Renamed"_s);
        EXPECT_EQ(shown.title, server->title);
        EXPECT_EQ(shown.description, server->description);
        EXPECT_EQ(model->cachedDetail(ideaA.id), shown);
        EXPECT_EQ(row(ideaA.id)->title, server->title);
        EXPECT_EQ(row(ideaA.id)->description, server->description);
        // What neither edit touched must be as before, the other idea's row included.
        EXPECT_EQ(row(ideaA.id)->repository, ideaA.repository);
        EXPECT_EQ(*row(ideaB.id), ideaB);
        EXPECT_TRUE(model->pendingInlineEdits().isEmpty());
    }
}

TEST_F(IdeasViewModelTest, NormalisesInlineValuesBeforeSendingThem)
{
    loadAndSelect({ideaA}, ideaA.id);
    server = ideaA;
    struct Case {
        IdeaInlineEditField field;
        std::optional<QString> value;
        QByteArray body; // empty: refused with `sentence`, nothing sent
        QString sentence;
    };
    // Titles and descriptions are trimmed, and a title with nothing left is refused. A missing
    // description becomes "". The two id fields follow another rule: a blank one such as " \n"
    // drops the value, but any other is sent untouched, so " goal-1" keeps its space.
    const QList<Case> cases = {
        {IdeaInlineEditField::title, u"  Dark mode \n"_s, R"({"field":"title","value":"Dark mode"})", {}},
        {IdeaInlineEditField::title, u" \n\t "_s, {}, IdeasViewModel::emptyTitle},
        {IdeaInlineEditField::title, std::nullopt, {}, IdeasViewModel::emptyTitle},
        {IdeaInlineEditField::description, std::nullopt, R"({"field":"description","value":""})", {}},
        {IdeaInlineEditField::description, u"  Notes \n"_s, R"({"field":"description","value":"Notes"})", {}},
        {IdeaInlineEditField::goalId, u" \n"_s, R"({"field":"goalId"})", {}},
        {IdeaInlineEditField::goalId, u" goal-1"_s, R"({"field":"goalId","value":" goal-1"})", {}},
        {IdeaInlineEditField::repositoryConnectionId, u""_s, R"({"field":"repositoryConnectionId"})", {}},
        {IdeaInlineEditField::repositoryConnectionId, u"repo-web "_s,
         R"({"field":"repositoryConnectionId","value":"repo-web "})", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.isEmpty() ? c.sentence.toStdString() : c.body.toStdString());
        // The cases share one model and one service, so the bodies pile up and each case counts
        // from where the last one stopped.
        const qsizetype before = patchBodies(ideaA.id).size();
        if (c.body.isEmpty()) {
            EXPECT_EQ(configurationMessage(model->updateInline(c.field, c.value)), c.sentence);
            EXPECT_EQ(patchBodies(ideaA.id).size(), before);
        } else {
            run(model->updateInline(c.field, c.value));
            ASSERT_EQ(patchBodies(ideaA.id).size(), before + 1);
            EXPECT_EQ(patchBodies(ideaA.id).last(), c.body);
        }
    }
    // The last accepted values; the refused titles have not replaced "Dark mode".
    EXPECT_EQ(model->selectedIdeaDetail()->title, u"Dark mode"_s);
    EXPECT_EQ(model->selectedIdeaDetail()->description, u"Notes"_s);
}

TEST_F(IdeasViewModelTest, ProjectAndRepositoryEditsShowTheirSummariesAtOnce)
{
    loadAndSelect({ideaA}, ideaA.id);
    const IdeaRelationshipSummaryDTO launch{.id = u"goal-1"_s, .name = u"Launch"_s};
    const RepositorySummaryDTO web = repositorySummary(u"web"_s);
    // Changed between the two registrations: the first reply carries the project only, the second
    // the project and the repository. They are used up in that order, so the edits must reach the
    // service project first.
    IdeaDTO confirmed = ideaA;
    confirmed.goalId = launch.id;
    confirmed.goal = launch;
    serveOnce("PATCH", ideaTarget(ideaA.id), ideaReply(confirmed));
    confirmed.repository = web;
    serveOnce("PATCH", ideaTarget(ideaA.id), ideaReply(confirmed));

    // Both summaries are handed in with each edit, and the one that belongs to the edited field is
    // used. The summary gives the model a name to show before the service answers.
    auto project = held([&] { return model->updateInline(IdeaInlineEditField::goalId, launch.id, launch, web); });
    EXPECT_EQ(model->selectedIdeaDetail()->goal, launch);
    EXPECT_EQ(model->selectedIdeaDetail()->goalId, launch.id);
    EXPECT_EQ(model->selectedIdeaDetail()->repository, ideaA.repository) << "a project edit moves no repository";
    auto repository =
        held([&] { return model->updateInline(IdeaInlineEditField::repositoryConnectionId, web.id, launch, web); });
    EXPECT_EQ(row(ideaA.id)->repository, web);
    EXPECT_EQ(row(ideaA.id)->goal, launch);
    // Lets the project edit go first, in line with the order of the registered replies.
    session.releaseNext();
    session.releaseNext();
    run(std::move(project));
    run(std::move(repository));
    EXPECT_EQ(model->selectedIdeaDetail()->goal, launch);
    EXPECT_EQ(model->selectedIdeaDetail()->repository, web);
}

TEST_F(IdeasViewModelTest, AFailedEditRestoresItsFieldOnlyWhileTheIdeaIsSelected)
{
    loadAndSelect({ideaA, ideaB}, ideaA.id);
    serve("PATCH", ideaTarget(ideaA.id), ideaFailureReply(500, "No."));

    EXPECT_TRUE(failureOf<APIError>(model->updateInline(IdeaInlineEditField::title, u"Renamed"_s)));
    // All three copies must be back to the original idea, not just the one on screen.
    EXPECT_EQ(model->selectedIdeaDetail(), ideaA);
    EXPECT_EQ(model->cachedDetail(ideaA.id), ideaA);
    EXPECT_EQ(*row(ideaA.id), ideaA);
    EXPECT_TRUE(model->pendingInlineEdits().isEmpty());

    // Another idea selected before the failure arrives: nothing restored.
    auto edit = held([&] { return model->updateInline(IdeaInlineEditField::title, u"Renamed"_s); });
    // The hold covers the edit's request alone, so this selection completes while the edit waits.
    run(model->select(ideaB.id));
    session.releaseNext();
    EXPECT_TRUE(failureOf<APIError>(std::move(edit)));
    // With idea B selected the failure leaves the row as the edit had painted it, but the pending
    // entry goes all the same.
    EXPECT_EQ(row(ideaA.id)->title, u"Renamed"_s);
    EXPECT_TRUE(model->pendingInlineEdits().isEmpty());
}

TEST_F(IdeasViewModelTest, CreationSelectsTheNewIdeaWithoutAFetchAndReloadsBehindIt)
{
    loadAndSelect({ideaA}, ideaA.id);
    const IdeaDTO created = ideaRow(u"idea-new"_s, u"Fresh"_s);
    serveOnce("POST", "/api/v1/ideas", ideaReply(created));
    // Serves the new idea's detail too, so the count of zero detail requests below comes from the
    // model not asking, not from a missing route.
    serveIdeas({ideaA, created});

    auto creation = held([&] {
        return model->createIdea(IdeaCreateRequest{.repositoryConnectionId = u"repo-app"_s, .title = u"Fresh"_s});
    });
    // Release first, then hold again: the creation's request goes through and the next one, the
    // reload, is caught.
    session.releaseNext();
    session.holdNext(); // the reload behind it
    run(std::move(creation));
    // The creation is over although the reload is still held. Until that answers, the model puts
    // the new idea at the top by itself.
    EXPECT_EQ(idsOf(model->ideas()), (QList<QString>{created.id, ideaA.id}));
    EXPECT_EQ(model->selectedIdeaID(), created.id);
    EXPECT_EQ(model->selectedIdeaDetail(), created);
    EXPECT_EQ(model->cachedDetail(created.id), created);
    EXPECT_EQ(model->noticeMessage(), IdeasViewModel::savedNotice);
    EXPECT_FALSE(model->isMutating());

    ASSERT_TRUE(eventually([&] { return session.heldCount() == 1; })) << "the list is reloaded";
    session.releaseNext();
    ASSERT_TRUE(eventually([&] { return !model->isLoading(); }));
    EXPECT_EQ(idsOf(model->ideas()), (QList<QString>{ideaA.id, created.id})) << "the service's order";
    EXPECT_EQ(model->selectedIdeaID(), created.id);
    // The creation's own reply filled the detail and the cache, so neither the selection nor the
    // reload had to fetch it.
    EXPECT_EQ(detailRequests(created.id), 0);
    EXPECT_EQ(model->noticeMessage(), IdeasViewModel::savedNotice);
    // The notice goes by the fake sleeper, not by real time. It is cleared once the waiting task
    // resumes, hence the wait.
    sleeper.advance(4s);
    ASSERT_TRUE(eventually([&] { return !model->noticeMessage(); }));
}

TEST_F(IdeasViewModelTest, LinkingCompletedWorkFetchesTheDetailThenTheListThenShowsTheNotice)
{
    loadAndSelect({ideaA}, ideaA.id);
    IdeaDTO completed = ideaA;
    completed.tasks = QList<IdeaTaskSummaryDTO>{ideaTask(u"task-1"_s, TaskStatus::done)};
    // Replaces the earlier replies, so the refreshes after the link bring back the idea with its
    // finished task.
    serveIdeas({completed});
    serve("POST", ideaTarget(ideaA.id) + "/completed-work",
          FakeReply::json(200, "{\"task\":" + json::encode(ideaTask(u"task-1"_s, TaskStatus::done)) + "}"));
    struct Seen {
        QByteArray request;
        bool mutating;
        bool notice;
    };
    QList<Seen> seen;
    // Samples the model at the moment each request arrives, which the end state could not show.
    // Connected only after loading and selecting, so just the action's own requests are recorded.
    QObject::connect(&service, &FakeService::requestReceived, [&](const RecordedRequest &request) {
        seen.append({request.method + ' ' + request.target, model->isMutating(), model->noticeMessage().has_value()});
    });

    run(model->linkCompletedWork(u"user-7"_s));
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[0].request, "POST " + ideaTarget(ideaA.id) + "/completed-work");
    EXPECT_EQ(requestsTo("POST", ideaTarget(ideaA.id) + "/completed-work").first().body,
              R"({"executorUserId":"user-7"})");
    EXPECT_EQ(seen[1].request, "GET " + ideaTarget(ideaA.id));
    EXPECT_EQ(seen[2].request, "GET " + ideaListTarget());
    // The guard must hold through both refreshes, and the notice must wait for them, so that it
    // never appears over stale data.
    for (const Seen &step : seen) {
        EXPECT_TRUE(step.mutating);
        EXPECT_FALSE(step.notice);
    }
    EXPECT_EQ(model->noticeMessage(), IdeasViewModel::completedWorkLinkedNotice);
    EXPECT_TRUE(model->selectedIdeaDetail()->isCompleted());
    EXPECT_TRUE(row(ideaA.id)->isCompleted());
    EXPECT_FALSE(model->isMutating());
}

TEST_F(IdeasViewModelTest, TheWholeUpdateNamesTheProjectChangeInItsNotice)
{
    loadAndSelect({ideaA}, ideaA.id);
    // Both cases get the same answer, an idea with no project, and yet expect different notices:
    // the wording follows the project passed in, not the reply.
    serve("PATCH", ideaTarget(ideaA.id), ideaReply(ideaA));
    const QList<std::tuple<std::optional<QString>, QByteArray, QString>> cases = {
        {u"goal-1"_s, R"({"title":"T","description":"D","goalId":"goal-1"})", IdeasViewModel::projectLinkedNotice},
        {std::nullopt, R"({"title":"T","description":"D","goalId":null})", IdeasViewModel::projectRemovedNotice},
    };
    for (const auto &[goalId, body, notice] : cases) {
        SCOPED_TRACE(notice.toStdString());
        run(model->updateIdea(u"T"_s, u"D"_s, goalId));
        EXPECT_EQ(patchBodies(ideaA.id).last(), body);
        EXPECT_EQ(model->noticeMessage(), notice);
        EXPECT_FALSE(model->isMutating());
    }
}

TEST_F(IdeasViewModelTest, ADeletedIdeaGoesAtOnceEvenWhileTheBackOffHoldsTheReload)
{
    loadAndSelect({ideaA, ideaB}, ideaA.id);
    clock.advance(30s);
    // The failed load does not throw; it leaves a retry time on the gate, and that is the back-off
    // under test.
    serve("GET", ideaListTarget(), ideaFailureReply());
    run(model->load(allRepositories));
    ASSERT_TRUE(model->listGate().retryAt());
    serve("DELETE", ideaTarget(ideaA.id), FakeReply::json(200, R"({"ok":true})"));
    const qsizetype listsBefore = listRequests();

    run(model->deleteIdea());
    EXPECT_EQ(listRequests(), listsBefore) << "the back-off holds the reload";
    // With no reload to lean on, the model itself has to take the idea out of the list, the
    // selection and the cache. Idea B is not selected in its place.
    EXPECT_EQ(idsOf(model->ideas()), QList<QString>{ideaB.id});
    EXPECT_FALSE(model->selectedIdeaID());
    EXPECT_FALSE(model->selectedIdeaDetail());
    EXPECT_FALSE(model->cachedDetail(ideaA.id));
    EXPECT_FALSE(model->isMutating());
    // Nothing is left to act on.
    EXPECT_EQ(configurationMessage(model->deleteIdea()), IdeasViewModel::selectIdeaBeforeEditing);

    // A refused deletion keeps the idea.
    run(model->select(ideaB.id));
    // The HTTP status is a success, but "ok":false still counts as a refusal and surfaces as the
    // service's own error type. The idea may be removed only after a confirmed deletion.
    serve("DELETE", ideaTarget(ideaB.id), FakeReply::json(200, R"({"ok":false})"));
    EXPECT_TRUE(failureOf<IdeaServiceError>(model->deleteIdea()));
    EXPECT_EQ(idsOf(model->ideas()), QList<QString>{ideaB.id});
    EXPECT_EQ(model->selectedIdeaID(), ideaB.id);
    EXPECT_FALSE(model->isMutating());
}


} // namespace
} // namespace corvane::testing
