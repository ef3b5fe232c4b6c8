/*
 * Drives the signed-in main window over a demo service and checks that a workspace switch replaces
 * what each tested screen holds, and the sidebar's task count, with the new workspace's own data.
 * The fixture signs in, waits for the first workspace and builds the window; the tests then start
 * switches without awaiting them and poll the models until they settle. Record ids carry a
 * workspace marker, so one check on the ids tells a left-over record from a new one. Both tests
 * walk a table of cases over one shared model, and each case has to end in Northwind Labs, where
 * the next begins.
 */
#include "ui/kit/KitTesting.h"

#include "DemoService.h"
#include "app/CorvaneApp.h"
#include "app/model/AppModel.h"
#include "app/ui/MainShellView.h"
#include "app/ui/RootView.h"
#include "app/ui/SidebarRow.h"
#include "context/RepositoryContext.h"
#include "context/WorkspaceContext.h"
#include "features/codebase/CodebaseBrowserViewModel.h"
#include "features/ideas/IdeasViewModel.h"
#include "features/projects/GoalsViewModel.h"
#include "features/review/ReviewsViewModel.h"
#include "features/settings/SettingsScreenModel.h"
#include "features/settings/ui/SettingsPlaceholderView.h"
#include "features/tasks/TasksViewModel.h"
#include "records/WorkspaceMemberDTO.h"
#include "platform/AppNotificationCenter.h"
#include "platform/testing/FakePushRegistrar.h"
#include "platform/testing/InMemoryBundleInfo.h"
#include "platform/testing/InMemoryKeychainStore.h"
#include "platform/testing/InMemoryUserDefaults.h"
#include "platform/testing/ManualAppActivation.h"
#include "platform/testing/RecordingMainWindowPresenter.h"
#include "platform/testing/RecordingUrlOpener.h"
#include "support/Await.h"
#include "support/LayoutCheck.h"
#include "support/WidgetTesting.h"

#include <QMainWindow>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace corvane {
namespace {

using namespace Qt::StringLiterals;

// The demo service's workspaces keep their records apart by id: "_nw_" in
// Northwind Labs, "_ha_" in Harbor Analytics.
const QString northwind = u"ws_northwind"_s;
const QString harbor = u"ws_harbor"_s;

// What a screen's model holds, by record id, and whether its last load
// has come back.
struct Held {
    QStringList ids;
    // Kept apart from the ids because an empty list can be a right answer: no ids with loaded true
    // is a workspace without records, no ids with loaded false is a list still on its way.
    bool loaded = false;
};

// The signed-in main window over the demo service, as the program makes it.
class WorkspaceSwitchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::useLook(ColorScheme::light);
        model = std::make_unique<AppModel>(AppModelEnvironment{.bundle = bundle,
                                                               .defaults = defaults,
                                                               .keychain = keychain,
                                                               .urlOpener = urlOpener,
                                                               .pushRegistrar = pushRegistrar,
                                                               .activation = activation,
                                                               .notificationCenter = center,
                                                               .mainWindowPresenter = presenter,
                                                               .network = &network});
        testing::await(model->session().signIn(QString::fromLatin1(demo::demoEmail), QString::fromLatin1(demo::demoPassword)));
        // Signing in does not by itself make the workspace context ready, so that is waited for
        // separately. The tests rely on starting in Northwind Labs.
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->contextLoad().isContextReady(); }, 5000));
        ASSERT_EQ(model->workspaceContext().selectedWorkspaceID(), northwind);
        window = CorvaneApp::makeMainWindow(*model);
        window->show();
        root = qobject_cast<RootView *>(window->centralWidget());
        // The shell can appear some time after the window is shown. The tests use root->shell()
        // without a null check, which holds because a fatal failure here keeps the test body from
        // running.
        ASSERT_TRUE(root && QTest::qWaitFor([&] { return root->shell() != nullptr; }, 5000));
        root->dismissVisibleInvitations();
    }

    // As the workspace picker does: started, not awaited.
    void switchTo(const QString &workspaceID)
    {
        AppModel::startDetached(model->contextLoad().selectWorkspace(workspaceID), u"test.selectWorkspace"_s);
    }

    // The order of these members matters. The bundle is built from the service and the registrar
    // from the center, so those come first. Destruction runs backwards: the window goes before the
    // model it shows, and the model before the network manager and the fakes it was given.
    demo::DemoService service;
    testing::InMemoryBundleInfo bundle{service.bundleInfo()};
    testing::InMemoryUserDefaults defaults;
    std::shared_ptr<testing::InMemoryKeychainStore> keychain = std::make_shared<testing::InMemoryKeychainStore>();
    testing::RecordingUrlOpener urlOpener;
    AppNotificationCenter center;
    testing::FakePushRegistrar pushRegistrar{center};
    testing::ManualAppActivation activation;
    testing::RecordingMainWindowPresenter presenter;
    QNetworkAccessManager network;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<QMainWindow> window;
    // Not owned: it is the window's central widget and goes with the window.
    RootView *root = nullptr;
};

template <typename Record>
QStringList idsOf(const QList<Record> &records)
{
    QStringList ids;
    for (const Record &record : records)
        ids.append(record.id);
    return ids;
}

// What a list-and-detail screen's model holds, once its last load (with the
// selection that load makes) has ended.
template <typename ViewModel, typename Record>
Held listed(const ViewModel &model, const QList<Record> &records)
{
    // Both conditions are needed, as loadState can already read loaded while the load is still
    // making its selection.
    return Held{idsOf(records), model.loadState() == CollectionLoadState::loaded && !model.isLoading()};
}

// Members carry user ids: those of each workspace's team (the demo user,
// in both, left out of neither) marked as the other records are.
QString memberMarker(const QString &userId)
{
    // User ids carry no workspace marker, so one is put in front. A Northwind-only id becomes
    // "member_nw_" plus the id. An id in neither list becomes "member_nw_ha_" plus the id, which
    // contains both "_nw_" and "_ha_" and so passes in either workspace. A member added to just
    // one team therefore needs its id listed here, or the check cannot tell the teams apart.
    static const QStringList northwindOnly{u"b1f4e7a2-3c5d-4e6f-8a9b-0c1d2e3f4a5b"_s,
                                           u"c2a5f8b3-4d6e-4f70-9bac-1d2e3f4a5b6c"_s};
    static const QStringList harborOnly{u"d3b6a9c4-5e7f-4081-8cbd-2e3f4a5b6c7d"_s,
                                        u"e4c7bad5-6f80-4192-9dce-3f4a5b6c7d8e"_s,
                                        u"a7f0edb8-9213-44c5-8af1-6c7d8e9fa0b1"_s};
    if (northwindOnly.contains(userId))
        return u"member_nw_"_s + userId;
    if (harborOnly.contains(userId))
        return u"member_ha_"_s + userId;
    return u"member_nw_ha_"_s + userId;
}

// Null while there is no shell or while another screen is shown, so callers also use it to ask
// whether the settings are open.
SettingsPlaceholderView *settingsScreen(const RootView &root)
{
    return root.shell() ? qobject_cast<SettingsPlaceholderView *>(root.shell()->detailScreen()) : nullptr;
}

// Each case runs the same round: open the screen in Northwind Labs and wait for its records,
// switch to Harbor Analytics and wait until nothing of Northwind is left, render the window, then
// switch back and wait for Northwind's records again. Waits are fatal, since a later step would
// mean nothing from the wrong starting point.
TEST_F(WorkspaceSwitchTest, EveryScreenListsOnlyTheNewWorkspacesRecordsAfterASwitch)
{
    // The fields after harborHasRecords have defaults, so a row can stop there when it needs no
    // repository choice and holds no request back.
    struct Case {
        RootDestination destination;
        // A function and not a value, because the polls call it again and again and a failed wait
        // calls it once more for its message.
        std::function<Held(AppModel &, const RootView &)> held;
        // Harbor Analytics has no projects, ideas or reviews: an empty list,
        // loaded anew, is its answer.
        bool harborHasRecords;
        // The Codebase screen browses a chosen repository only: the one the
        // user then picks in each workspace.
        QString harborRepository{};
        QString northwindRepository{};
        // Set: the screen's refresh of the workspace left is on its way and
        // never answered when the switch starts (the list's path and how
        // the screen asks for it); the new workspace's list must not wait
        // for it.
        QByteArray heldBackList{};
        std::function<QCoro::Task<void>(AppModel &)> refresh{};
    };

    // Named so that the plain row and the held-back row of the same screen read the model in the
    // same way.
    const auto goals = [](AppModel &app, const RootView &) {
        return listed(*app.goalsViewModel(), app.goalsViewModel()->goals());
    };
    const auto ideas = [](AppModel &app, const RootView &) {
        return listed(*app.ideasViewModel(), app.ideasViewModel()->ideas());
    };
    const auto reviews = [](AppModel &app, const RootView &) {
        return listed(*app.reviewsViewModel(), app.reviewsViewModel()->reviews());
    };
    const Case cases[] = {
        {RootDestination::tasks,
         [](AppModel &app, const RootView &) {
             const TasksViewModel &tasks = *app.tasksViewModel();
             return Held{idsOf(tasks.tasks()), tasks.loadState() == CollectionLoadState::loaded};
         },
         true},
        {RootDestination::goals, goals, false},
        {RootDestination::ideas, ideas, false},
        {RootDestination::reviews, reviews, false},
        {RootDestination::codebase,
         [](AppModel &app, const RootView &) {
             // The browser holds one repository, not a list, so that repository's id stands for
             // its records. It counts as loaded once branches have arrived and the browser's
             // workspace is the selected one; without the latter, the branches of the workspace
             // just left would do.
             const CodebaseBrowserViewModel &browser = *app.codebaseBrowserViewModel();
             QStringList ids;
             if (browser.repositoryID())
                 ids.append(*browser.repositoryID());
             return Held{ids, !browser.branches().isEmpty() && !browser.isLoadingBranches()
                                  && browser.workspaceID() == app.workspaceContext().selectedWorkspaceID()};
         },
         true, u"repo_ha_ingest"_s, u"repo_nw_orders"_s},
        {RootDestination::settings,
         [](AppModel &, const RootView &view) {
             const SettingsPlaceholderView *screen = settingsScreen(view);
             if (!screen)
                 return Held{};
             // Members come from the screen's own model, not from AppModel, which is why this row
             // needs the view. Until the settings screen exists the row reports not loaded, and
             // the poll goes on.
             const SettingsScreenModel &settings = screen->screenModel();
             QStringList ids;
             for (const WorkspaceMemberDTO &member : settings.members())
                 ids.append(memberMarker(member.userId));
             return Held{ids, settings.memberLoadState() == CollectionLoadState::loaded};
         },
         true},
        {RootDestination::goals, goals, false, {}, {}, "/api/v1/goals",
         [](AppModel &app) { return app.goalsViewModel()->load(app.repositoryContext().selectedRepositoryID()); }},
        {RootDestination::ideas, ideas, false, {}, {}, "/api/v1/ideas",
         [](AppModel &app) { return app.ideasViewModel()->load(app.repositoryContext().selectedRepositoryID()); }},
        {RootDestination::reviews, reviews, false, {}, {}, "/api/v1/reviews",
         [](AppModel &app) { return app.reviewsViewModel()->load(app.repositoryContext().selectedRepositoryID()); }},
    };

    // True when the load has ended and every id carries the marker: {"repo_nw_orders"} fails for
    // "_ha_". With no ids all_of is true, so an empty list passes unless nonEmpty is set, as it is
    // wherever records are expected.
    const auto holdsOnly = [](const Held &held, const QString &marker, bool nonEmpty) {
        if (!held.loaded || (nonEmpty && held.ids.isEmpty()))
            return false;
        return std::all_of(held.ids.cbegin(), held.ids.cend(), [&](const QString &id) { return id.contains(marker); });
    };

    for (const Case &entry : cases) {
        // Goals, ideas and reviews run twice, and the suffix keeps the screenshots of the second
        // run from overwriting those of the first.
        const std::string name = rootDestination::rawValue(entry.destination).toStdString()
            + (entry.heldBackList.isEmpty() ? "" : "-held-back");
        SCOPED_TRACE(name);
        // A repository chosen on the workspace left, as a user would have.
        model->selectRepository(u"repo_nw_storefront"_s);
        root->shell()->setSelection(entry.destination);
        // Null for the other destinations. The members section has to be chosen here, as the
        // settings row reads the member list.
        if (SettingsPlaceholderView *screen = settingsScreen(*root))
            screen->screenModel().setSelectedSection(SettingsSection::members);
        // Records are required here even on screens that will be empty in Harbor Analytics. Had
        // the list been empty before the switch, an empty list afterwards would prove nothing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return holdsOnly(entry.held(*model, *root), u"_nw_"_s, true); }, 5000))
            << entry.held(*model, *root).ids.join(u' ').toStdString();
        // A QPointer turns null when its widget is deleted, so a screen rebuilt during the switch
        // does not compare equal below, even at the same address.
        const QPointer<SettingsPlaceholderView> settingsBefore = settingsScreen(*root);
        if (!entry.heldBackList.isEmpty()) {
            // Shared and captured by value, because the service goes on calling the predicate
            // after this block has ended.
            const auto held = std::make_shared<bool>(false);
            service.holdBack([held, path = entry.heldBackList](const testing::RecordedRequest &request) {
                // The workspace header is part of the match: Harbor's request for the same path
                // has to be answered while Northwind's stays open.
                const bool picked = request.path == path && request.header("x-workspace-id") == northwind.toUtf8();
                *held = *held || picked;
                return picked;
            });
            AppModel::startDetached(entry.refresh(*model), u"test.refresh"_s);
            // The switch must not start before the refresh has reached the service, or there would
            // be no unanswered request for it to overtake.
            ASSERT_TRUE(QTest::qWaitFor([&] { return *held; }, 5000));
        }

        switchTo(harbor);
        if (!entry.harborRepository.isEmpty()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return model->contextLoad().isContextReady(); }, 5000));
            // Holds because no earlier row chose a repository in Harbor Analytics. The choice is
            // remembered per workspace, so a second row with a harborRepository would find the
            // first one's here.
            EXPECT_EQ(model->repositoryContext().selectedRepositoryID(), std::nullopt);
            model->selectRepository(entry.harborRepository);
        }
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The workspace id is checked along with the list, because the poll may run before
                // the switch has taken effect.
                return model->contextLoad().isContextReady() && model->workspaceContext().selectedWorkspaceID() == harbor
                    && holdsOnly(entry.held(*model, *root), u"_ha_"_s, entry.harborHasRecords);
            },
            5000))
            << entry.held(*model, *root).ids.join(u' ').toStdString();
        // The filter is the new workspace's own (none, or the one chosen
        // there before), never the repository left behind.
        EXPECT_FALSE(model->repositoryContext().selectedRepositoryID().value_or(QString()).contains(u"_nw_"));
        if (entry.destination == RootDestination::settings) {
            // The same screen, still on its section.
            EXPECT_EQ(settingsScreen(*root), settingsBefore.data());
            // Needed beside the comparison above, which would also hold if both pointers were
            // null.
            ASSERT_NE(settingsScreen(*root), nullptr);
            EXPECT_EQ(settingsScreen(*root)->screenModel().selectedSection(), SettingsSection::members);
        }
        QTest::qWait(50);
        const QImage shot = testing::renderWidget(*window, QSize(CorvaneApp::defaultWidth, CorvaneApp::defaultHeight));
        EXPECT_FALSE(
            testing::saveScreenshot(shot, QStringLiteral("app/workspace-switch/%1-harbor.png").arg(QString::fromStdString(name)))
                .isEmpty());
        // Compared with an empty list, not just tested for emptiness, so that a failure prints the
        // faults themselves.
        EXPECT_EQ(testing::screenFaults(*window, shot), QStringList());

        // And back: the first workspace's records, fetched again.
        service.holdBack({});
        // The hold has to be lifted before this switch: its predicate picks Northwind's requests
        // for the list, and those are what the switch back sends.
        switchTo(northwind);
        if (!entry.northwindRepository.isEmpty()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return model->contextLoad().isContextReady(); }, 5000));
            // Not the storefront repository that was selected on leaving, so the browser has to
            // follow a new choice.
            model->selectRepository(entry.northwindRepository);
        }
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return model->contextLoad().isContextReady() && model->workspaceContext().selectedWorkspaceID() == northwind
                    && holdsOnly(entry.held(*model, *root), u"_nw_"_s, true);
            },
            5000))
            << entry.held(*model, *root).ids.join(u' ').toStdString();
    }
}

// The sidebar's count is the workspace's, whatever list the switch was made
// on: Northwind Labs has six tasks waiting on the user, Harbor Analytics
// one (HA-42).
TEST_F(WorkspaceSwitchTest, TheTasksBadgeCountsTheNewWorkspaceAfterASwitchMadeOnAnyScreen)
{
    // Read from the sidebar row on each call, so a poll sees the text as it is at that moment.
    const auto badge = [&] { return root->shell()->row(RootDestination::tasks)->badgeText(); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return badge() == u"6"; }, 5000)) << badge().toStdString();
    // Harbor's filter, chosen on an earlier visit, lists none of its tasks
    // that wait on the user.
    const auto shows = [&](const QString &workspace) {
        // A ready context is not enough: the repository list must also have loaded and be idle,
        // since the steps that follow choose a repository or check which one is chosen.
        const RepositoryContext &repositories = model->repositoryContext();
        return model->contextLoad().isContextReady() && model->workspaceContext().selectedWorkspaceID() == workspace
            && repositories.hasLoaded() && !repositories.isLoading();
    };
    switchTo(harbor);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(harbor); }, 5000));
    // This choice outlives the switch back and is in force on each later visit to Harbor
    // Analytics, as the check in the loop confirms.
    model->selectRepository(u"repo_ha_ingest"_s);
    ASSERT_EQ(model->repositoryContext().selectedRepositoryID(), u"repo_ha_ingest"_s);
    switchTo(northwind);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(northwind); }, 5000));

    struct Case {
        const char *name;
        RootDestination destination;
        // Northwind's filter on the list the switch is made from; none:
        // every repository. Its orders repository has no task waiting.
        std::optional<QString> northwindRepository;
    };
    const Case cases[] = {
        {"my tasks", RootDestination::myTasks, std::nullopt},
        {"a list of one repository", RootDestination::tasks, u"repo_nw_orders"_s},
        {"settings", RootDestination::settings, std::nullopt},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        // Passing nullopt clears the filter that an earlier row left in Northwind Labs.
        model->selectRepository(entry.northwindRepository);
        root->shell()->setSelection(entry.destination);
        // The count has to stay at six under the orders filter too. That list has no waiting task,
        // so a badge counted from it would lose them all.
        ASSERT_TRUE(QTest::qWaitFor([&] { return badge() == u"6"; }, 5000)) << badge().toStdString();

        switchTo(harbor);
        // The badge is polled together with the context, as it may change later than the workspace
        // does. Both wrong sources show: a count left from Northwind reads 6, and one taken from
        // Harbor's filtered list misses HA-42.
        EXPECT_TRUE(QTest::qWaitFor([&] { return shows(harbor) && badge() == u"1"; }, 5000)) << badge().toStdString();
        if (entry.destination == RootDestination::tasks) {
            // Northwind was left with its orders filter, so this shows that Harbor's own filter
            // came back and the other was not carried over.
            EXPECT_EQ(model->repositoryContext().selectedRepositoryID(), u"repo_ha_ingest"_s);
        }

        switchTo(northwind);
        // Not fatal, so the remaining rows still run after a failure and each reports under its
        // own name.
        EXPECT_TRUE(QTest::qWaitFor([&] { return shows(northwind) && badge() == u"6"; }, 5000))
            << badge().toStdString();
        if (entry.destination == RootDestination::tasks) {
            EXPECT_EQ(model->repositoryContext().selectedRepositoryID(), u"repo_nw_orders"_s);
        }
    }
}

} // namespace
} // namespace corvane
