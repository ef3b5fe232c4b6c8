/*
 * Checks the workspace and repository pickers at two levels. The table tests pass hand-built
 * states to the static presentation functions and compare label, tooltip, enabled flag and menu
 * items, with no widget or model involved. The fixture tests script the service's replies, build a
 * model, sign in and construct real pickers on it, then trigger menu actions and read the outcome
 * back from both the model's contexts and the widgets. Replies have to be in place before the
 * request that uses them starts. The last test renders the pickers and their menus in several
 * looks and saves the images.
 */
#include "ui/kit/KitTesting.h"

#include "app/model/AppModelTestSupport.h"
#include "app/ui/RepositoryPicker.h"
#include "app/ui/WorkspacePicker.h"
#include "support/LayoutCheck.h"
#include "support/WidgetTesting.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/TextLabel.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>

namespace corvane {

// Readable presentations in failure messages (found by argument-dependent
// lookup, so beside the types).
static void PrintTo(const PickerMenuItem &item, std::ostream *out)
{
    // A divider prints as dashes alone. Returning here keeps it from being printed as an entry
    // with empty text and no id.
    if (item.isDivider) {
        *out << "----";
        return;
    }
    *out << item.text.toStdString() << " [" << (item.id ? item.id->toStdString() : "none") << ']'
         << (item.checked ? " checked" : "");
}

static void PrintTo(const PickerPresentation &shown, std::ostream *out)
{
    *out << "label \"" << shown.label.toStdString() << "\", tooltip \"" << shown.toolTip.toStdString() << "\", "
         << (shown.enabled ? "enabled" : "disabled") << ", items {";
    for (const PickerMenuItem &item : shown.items) {
        *out << ' ';
        // Calls the overload for a single item, which therefore has to be declared above this
        // function.
        PrintTo(item, out);
        *out << ';';
    }
    *out << " }";
}

namespace {

using testing::await;
using testing::eventually;

// Builds the expected form of a selectable entry. Leaving out the last argument means unmarked, so
// in the tables a trailing true stands out as the one checked item of its row.
PickerMenuItem choice(const QString &text, std::optional<QString> id, bool checked = false)
{
    return PickerMenuItem{.text = text, .id = std::move(id), .checked = checked};
}

// ---- what the workspace picker shows

const WorkspaceDTO acme{.id = QStringLiteral("ws-1"), .name = QStringLiteral("Acme")};
const WorkspaceDTO lab{.id = QStringLiteral("ws-2"), .name = QStringLiteral("Lab")};
// Shares its name with acme but not its id, so a picker that compared names when placing the mark
// would check both entries and fail the row that lists the two together.
const WorkspaceDTO otherAcme{.id = QStringLiteral("ws-3"), .name = QStringLiteral("Acme")};
const QString workspacesFailure = QStringLiteral("Workspaces could not be loaded. Retry to continue.");
const QString chooseAWorkspace = QStringLiteral("Choose a workspace");

// One row of the table: the name goes into the failure trace, the state is the input, and the
// expected value is written as label, tooltip, enabled flag, items.
struct WorkspaceCase {
    const char *name;
    WorkspacePickerState state;
    PickerPresentation expected;
};

// The rows fix an order of precedence. The label is the selected workspace's name, then the cached
// name, and after these a text for the loading, error, listed or empty state. The tooltip is the
// error message whenever one is set, even an empty one, while the label reads "Workspace
// unavailable" just for a non-empty message. The picker is enabled when workspaces are listed and
// nothing is loading, so an error beside a filled list still leaves it usable.
TEST(WorkspacePickerPresentation, FollowsTheWorkspaceContext)
{
    // Fields not named in a row keep their defaults. Designated initializers must follow the order
    // in which the state declares its fields, so moving a field there means reordering the rows
    // too.
    const WorkspaceCase cases[] = {
        {"nothing listed, loaded or cached", {},
         {QStringLiteral("No workspaces"), chooseAWorkspace, false, {}}},
        {"the list loading with nothing listed or cached", {.isLoading = true},
         {QStringLiteral("Loading workspaces\u2026"), chooseAWorkspace, false, {}}},
        {"an error and nothing selected or cached", {.errorMessage = workspacesFailure},
         {QStringLiteral("Workspace unavailable"), workspacesFailure, false, {}}},
        {"an error with workspaces listed but none selected",
         {.workspaces = {acme, lab}, .errorMessage = workspacesFailure},
         {QStringLiteral("Workspace unavailable"), workspacesFailure, true,
          {choice(QStringLiteral("Acme"), acme.id), choice(QStringLiteral("Lab"), lab.id)}}},
        {"an empty error text with workspaces listed", {.workspaces = {acme}, .errorMessage = QString()},
         {QStringLiteral("Choose workspace"), QString(), true, {choice(QStringLiteral("Acme"), acme.id)}}},
        {"an empty error text and no workspaces", {.errorMessage = QString()},
         {QStringLiteral("No workspaces"), QString(), false, {}}},
        {"a selection and an error at once",
         {.workspaces = {acme, lab}, .selectedWorkspace = lab, .selectedWorkspaceID = lab.id,
          .errorMessage = workspacesFailure},
         {QStringLiteral("Lab"), workspacesFailure, true,
          {choice(QStringLiteral("Acme"), acme.id), choice(QStringLiteral("Lab"), lab.id, true)}}},
        {"loading with entries listed",
         {.workspaces = {acme, lab}, .selectedWorkspace = acme, .selectedWorkspaceID = acme.id, .isLoading = true},
         {QStringLiteral("Acme"), chooseAWorkspace, false,
          {choice(QStringLiteral("Acme"), acme.id, true), choice(QStringLiteral("Lab"), lab.id)}}},
        {"a selection missing from the list",
         {.workspaces = {lab}, .selectedWorkspace = acme, .selectedWorkspaceID = acme.id},
         {QStringLiteral("Acme"), chooseAWorkspace, true, {choice(QStringLiteral("Lab"), lab.id)}}},
        {"two workspaces of one name: the mark follows the id",
         {.workspaces = {acme, otherAcme}, .selectedWorkspace = otherAcme, .selectedWorkspaceID = otherAcme.id},
         {QStringLiteral("Acme"), chooseAWorkspace, true,
          {choice(QStringLiteral("Acme"), acme.id), choice(QStringLiteral("Acme"), otherAcme.id, true)}}},
        {"a cached name before the list has come",
         {.isLoading = true, .cachedWorkspaceName = QStringLiteral("Acme")},
         {QStringLiteral("Acme"), chooseAWorkspace, false, {}}},
        {"a cached name comes before an error",
         {.errorMessage = workspacesFailure, .cachedWorkspaceName = QStringLiteral("Acme")},
         {QStringLiteral("Acme"), workspacesFailure, false, {}}},
        {"the selection comes before the cached name",
         {.workspaces = {lab}, .selectedWorkspace = lab, .selectedWorkspaceID = lab.id,
          .cachedWorkspaceName = QStringLiteral("Acme")},
         {QStringLiteral("Lab"), chooseAWorkspace, true, {choice(QStringLiteral("Lab"), lab.id, true)}}},
    };
    for (const WorkspaceCase &c : cases) {
        // All rows share one EXPECT_EQ line, so the trace is what tells which row failed. EXPECT
        // rather than ASSERT lets the remaining rows run after a failure.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WorkspacePicker::presentation(c.state), c.expected);
    }
}

// ---- what the repository picker shows

const RepositoryDTO app{.id = QStringLiteral("repo-1"), .fullName = QStringLiteral("acme/app")};
const RepositoryDTO site{.id = QStringLiteral("repo-2"), .fullName = QStringLiteral("acme/site")};
const QString repositoriesFailure = QStringLiteral("Repositories could not be loaded. Try again.");
const QString filterByRepository = QStringLiteral("Filter by repository");

// The entry that clears the filter. It carries no id, which is how the picker and the helpers
// below tell it from a real repository, and it is checked exactly when no repository id is
// selected.
PickerMenuItem allRepositories(bool checked)
{
    return choice(QStringLiteral("All repositories"), std::nullopt, checked);
}

struct RepositoryCase {
    const char *name;
    RepositoryPickerState state;
    PickerPresentation expected;
};

// Here the picker is enabled when a workspace is selected and nothing is loading, even with an
// empty list, because "All repositories" remains to be chosen. The cached name counts until the
// first load has ended: with hasLoaded false it wins over an error, with hasLoaded true the label
// becomes "Repositories unavailable" or "All repositories". A divider appears just when
// repositories follow it. A selected id absent from the list leaves every entry unmarked, "All
// repositories" included.
TEST(RepositoryPickerPresentation, FollowsTheRepositoryContext)
{
    const RepositoryCase cases[] = {
        {"a workspace without repositories", {.hasLoaded = true, .hasSelectedWorkspace = true},
         {QStringLiteral("No repositories"), filterByRepository, true, {allRepositories(true)}}},
        {"a switch reading the new workspace's list, nothing cached",
         {.isLoading = true, .hasSelectedWorkspace = true},
         {QStringLiteral("Loading repositories\u2026"), filterByRepository, false, {allRepositories(true)}}},
        {"a reload of a list already shown",
         {.repositories = {app}, .isLoading = true, .hasLoaded = true, .hasSelectedWorkspace = true},
         {QStringLiteral("All repositories"), filterByRepository, false,
          {allRepositories(true), PickerMenuItem::divider(), choice(QStringLiteral("acme/app"), app.id)}}},
        {"repositories and none selected",
         {.repositories = {app, site}, .hasLoaded = true, .hasSelectedWorkspace = true},
         {QStringLiteral("All repositories"), filterByRepository, true,
          {allRepositories(true), PickerMenuItem::divider(), choice(QStringLiteral("acme/app"), app.id),
           choice(QStringLiteral("acme/site"), site.id)}}},
        {"a repository selected",
         {.repositories = {app, site}, .selectedRepository = site, .selectedRepositoryID = site.id,
          .hasLoaded = true, .hasSelectedWorkspace = true},
         {QStringLiteral("acme/site"), filterByRepository, true,
          {allRepositories(false), PickerMenuItem::divider(), choice(QStringLiteral("acme/app"), app.id),
           choice(QStringLiteral("acme/site"), site.id, true)}}},
        {"no workspace selected", {.repositories = {app}, .hasLoaded = true},
         {QStringLiteral("All repositories"), filterByRepository, false,
          {allRepositories(true), PickerMenuItem::divider(), choice(QStringLiteral("acme/app"), app.id)}}},
        {"the first load under way with a cached name",
         {.isLoading = true, .cachedRepositoryName = QStringLiteral("acme/site"), .hasSelectedWorkspace = true},
         {QStringLiteral("acme/site"), filterByRepository, false, {allRepositories(true)}}},
        {"a cached name once loaded",
         {.repositories = {app}, .hasLoaded = true, .cachedRepositoryName = QStringLiteral("acme/site"),
          .hasSelectedWorkspace = true},
         {QStringLiteral("All repositories"), filterByRepository, true,
          {allRepositories(true), PickerMenuItem::divider(), choice(QStringLiteral("acme/app"), app.id)}}},
        {"a failure with a cached name before the load has ended",
         {.errorMessage = repositoriesFailure, .cachedRepositoryName = QStringLiteral("acme/site"),
          .hasSelectedWorkspace = true},
         {QStringLiteral("acme/site"), repositoriesFailure, true, {allRepositories(true)}}},
        {"a failure with a cached name once the load has ended",
         {.hasLoaded = true, .errorMessage = repositoriesFailure, .cachedRepositoryName = QStringLiteral("acme/site"),
          .hasSelectedWorkspace = true},
         {QStringLiteral("Repositories unavailable"), repositoriesFailure, true, {allRepositories(true)}}},
        {"an empty error text with repositories",
         {.repositories = {app}, .hasLoaded = true, .errorMessage = QString(), .hasSelectedWorkspace = true},
         {QStringLiteral("All repositories"), QString(), true,
          {allRepositories(true), PickerMenuItem::divider(), choice(QStringLiteral("acme/app"), app.id)}}},
        {"an empty error text without repositories",
         {.hasLoaded = true, .errorMessage = QString(), .hasSelectedWorkspace = true},
         {QStringLiteral("No repositories"), QString(), true, {allRepositories(true)}}},
        {"a selection missing from the list: nothing is marked",
         {.repositories = {app}, .selectedRepository = site, .selectedRepositoryID = site.id, .hasLoaded = true,
          .hasSelectedWorkspace = true},
         {QStringLiteral("acme/site"), filterByRepository, true,
          {allRepositories(false), PickerMenuItem::divider(), choice(QStringLiteral("acme/app"), app.id)}}},
        {"the selection comes before the cached name",
         {.repositories = {app}, .selectedRepository = app, .selectedRepositoryID = app.id,
          .cachedRepositoryName = QStringLiteral("acme/site"), .hasSelectedWorkspace = true},
         {QStringLiteral("acme/app"), filterByRepository, true,
          {allRepositories(false), PickerMenuItem::divider(), choice(QStringLiteral("acme/app"), app.id, true)}}},
    };
    for (const RepositoryCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RepositoryPicker::presentation(c.state), c.expected);
    }
}

// ---- the pickers on the real model

QList<QAction *> choices(const PickerMenuButton &picker)
{
    // The pointers are borrowed from the menu. The tests look an action up again before each
    // trigger instead of keeping one across a change that may refill the menu.
    QList<QAction *> found;
    for (QAction *action : picker.menu()->actions()) {
        if (!action->isSeparator())
            found.append(action);
    }
    return found;
}

// The menu's texts as the menu holds them; a divider reads "--".
QStringList menuTexts(const PickerMenuButton &picker)
{
    // Dividers are kept here, unlike in choices(), so a comparison also covers where the divider
    // stands. A menu with two repositories reads as four texts: "All repositories", "--" and the
    // two names.
    QStringList texts;
    for (const QAction *action : picker.menu()->actions())
        texts.append(action->isSeparator() ? QStringLiteral("--") : action->text());
    return texts;
}

// The ids of the items carrying the checkmark ("all" for the one without id).
QStringList markedChoices(const PickerMenuButton &picker)
{
    // Returns a list rather than a single id, so that two marks at once, or none, show up as a
    // failure instead of being hidden.
    QStringList marked;
    for (const QAction *action : choices(picker)) {
        // The mark is recognised by the name of the action's icon; QAction's own checked state
        // plays no part.
        if (action->icon().name() == PickerMenuButton::checkmarkSymbol)
            marked.append(action->data().isValid() ? action->data().toString() : QStringLiteral("all"));
    }
    return marked;
}

// Finds the entry for an id, or the entry without one when given std::nullopt. The result is null
// if the menu has no such entry, and callers that trigger it directly rely on the scripted lists
// containing it.
QAction *choiceFor(const PickerMenuButton &picker, const std::optional<QString> &id)
{
    for (QAction *action : choices(picker)) {
        // An entry without an id holds an invalid QVariant, so the two kinds of entry cannot be
        // mistaken for each other.
        if (id ? action->data() == QVariant(*id) : !action->data().isValid())
            return action;
    }
    return nullptr;
}

// Common ground for the tests on a real model. The derived tests script replies first, then call
// makeModel() and signIn(), and construct the pickers last, so that these start from a loaded
// context.
class PickerTest : public testing::AppModelTest {
protected:
    // The look outlives a single test: the screenshot test ends in the dark scheme, and without
    // this a test running after it would inherit that.
    void SetUp() override { testing::useLook(ColorScheme::light); }

    void serveTwoWorkspaces()
    {
        serveReadyWorkspace();
        // The second name contains '&' on purpose, to show that the menu escapes it while the
        // button's label does not.
        serveWorkspaces({testing::FakeWorkspace{.id = QStringLiteral("ws-1"), .name = QStringLiteral("Acme")},
                         testing::FakeWorkspace{.id = QStringLiteral("ws-2"), .name = QStringLiteral("R&D Lab")}});
        serveSetup(QStringLiteral("ws-2"));
        // Ids follow the position in this list: the second name, "acme/site", is the one the tests
        // reach as "repo-2".
        serveRepositories({QStringLiteral("acme/app"), QStringLiteral("acme/site")});
    }
    void serveNextRepositories(const QStringList &fullNames)
    {
        // Call this before triggering a switch, so that the request the switch sends finds the new
        // list instead of the earlier one.
        serveOnce("GET", "/api/v1/repositories", jsonReply(200, repositoriesJSON(fullNames)));
    }
};

// What the repository picker showed each time the context's loading flag
// moved (recorded after the picker had refreshed).
struct Moment {
    bool loading = false;
    bool enabled = false;
    QStringList menu;

    // QList::contains needs this to find an expected moment among the recorded ones.
    friend bool operator==(const Moment &, const Moment &) = default;
};

// Follows a switch from the menu action to the reloaded repository list, then repeats it for the
// workspace already selected. Both pickers live on the same model, so a choice made in one has to
// show up in the other.
TEST_F(PickerTest, SwitchesToTheChosenWorkspaceWhileTheRepositoryPickerReloads)
{
    serveTwoWorkspaces();
    makeModel();
    signIn();
    WorkspacePicker workspaces(*model);
    RepositoryPicker repositories(*model);

    EXPECT_EQ(workspaces.objectName(), QStringLiteral("workspacePicker"));
    EXPECT_EQ(workspaces.label(), QStringLiteral("Acme"));
    EXPECT_TRUE(workspaces.isEnabled());
    // The presentation holds the bare text, whereas the widget's tooltip has been through
    // plainTextToolTip, so the expected value takes the same route.
    EXPECT_EQ(workspaces.toolTip(), plainTextToolTip(QStringLiteral("Choose a workspace")));
    // A name's '&' stays a character, not a keyboard mnemonic.
    EXPECT_EQ(menuTexts(workspaces), QStringList({QStringLiteral("Acme"), QStringLiteral("R&&D Lab")}));
    EXPECT_EQ(markedChoices(workspaces), QStringList{QStringLiteral("ws-1")});
    EXPECT_EQ(repositories.label(), QStringLiteral("All repositories"));

    QList<Moment> moments;
    // Qt runs slots in the order they were connected. Connecting after the picker's construction
    // lets the picker's own slots go first; recording earlier could capture its old menu. Passing
    // the picker as context ends the connection along with it.
    QObject::connect(&model->repositoryContext(), &RepositoryContext::isLoadingChanged, &repositories, [&] {
        moments.append(Moment{model->repositoryContext().isLoading(), repositories.isEnabled(), menuTexts(repositories)});
    });
    // The moment to look for in the middle of a switch: loading, disabled, and the old workspace's
    // repositories already gone. With no repositories left there is no divider either, so the menu
    // has a single text.
    const Moment emptiedAndLoading{true, false, {QStringLiteral("All repositories")}};
    const QStringList labMenu{QStringLiteral("All repositories"), QStringLiteral("--"), QStringLiteral("lab/engine"),
                              QStringLiteral("lab/docs")};

    serveNextRepositories({QStringLiteral("lab/engine"), QStringLiteral("lab/docs")});
    // Checked with ASSERT because the next line dereferences the result.
    ASSERT_NE(choiceFor(workspaces, QStringLiteral("ws-2")), nullptr);
    choiceFor(workspaces, QStringLiteral("ws-2"))->trigger();
    // Shows that the switch is still under way when trigger() returns. Without this, the wait that
    // follows could be satisfied by the ready state left over from signing in.
    EXPECT_FALSE(model->contextLoad().isContextReady());
    ASSERT_TRUE(eventually([&] { return model->contextLoad().isContextReady(); }));

    EXPECT_EQ(model->workspaceContext().selectedWorkspaceID(), QStringLiteral("ws-2"));
    EXPECT_EQ(workspaces.label(), QStringLiteral("R&D Lab"));
    EXPECT_EQ(markedChoices(workspaces), QStringList{QStringLiteral("ws-2")});
    // Searches for the moment instead of comparing the whole list, so the test does not depend on
    // how often the loading flag moves. The number of recordings is printed on failure.
    EXPECT_TRUE(moments.contains(emptiedAndLoading)) << moments.size();
    EXPECT_EQ(menuTexts(repositories), labMenu);
    EXPECT_TRUE(repositories.isEnabled());

    // Choosing the workspace already selected runs the whole switch again.
    moments.clear();
    // Taken before the second choice so that the comparison with loads + 1 proves exactly one new
    // request, not merely an unchanged menu.
    const qsizetype loads = countOf("GET", "/api/v1/repositories");
    serveNextRepositories({QStringLiteral("lab/engine"), QStringLiteral("lab/docs")});
    choiceFor(workspaces, QStringLiteral("ws-2"))->trigger();
    ASSERT_TRUE(eventually([&] { return model->contextLoad().isContextReady(); }));
    EXPECT_EQ(countOf("GET", "/api/v1/repositories"), loads + 1);
    EXPECT_TRUE(moments.contains(emptiedAndLoading)) << moments.size();
    EXPECT_EQ(menuTexts(repositories), labMenu);
    EXPECT_EQ(workspaces.label(), QStringLiteral("R&D Lab"));
}

// Goes there and back: choosing a repository sets the filter, and choosing the entry without an id
// clears it again. After each step the context, the label and the mark have to agree.
TEST_F(PickerTest, RepositoryChoicesSetTheRepositoryFilter)
{
    serveReadyWorkspace();
    serveRepositories({QStringLiteral("acme/app"), QStringLiteral("acme/site")});
    makeModel();
    signIn();
    RepositoryPicker picker(*model);
    // A reference, so the later expectations read the live selection after each trigger.
    const RepositoryContext &context = model->repositoryContext();
    ASSERT_EQ(picker.objectName(), QStringLiteral("repositoryPicker"));
    ASSERT_EQ(context.selectedRepositoryID(), std::nullopt);
    EXPECT_EQ(markedChoices(picker), QStringList{QStringLiteral("all")});
    EXPECT_EQ(picker.toolTip(), plainTextToolTip(QStringLiteral("Filter by repository")));

    choiceFor(picker, QStringLiteral("repo-2"))->trigger();
    EXPECT_EQ(context.selectedRepositoryID(), QStringLiteral("repo-2"));
    EXPECT_EQ(picker.label(), QStringLiteral("acme/site"));
    EXPECT_EQ(markedChoices(picker), QStringList{QStringLiteral("repo-2")});

    choiceFor(picker, std::nullopt)->trigger();
    EXPECT_EQ(context.selectedRepositoryID(), std::nullopt);
    EXPECT_EQ(picker.label(), QStringLiteral("All repositories"));
    EXPECT_EQ(markedChoices(picker), QStringList{QStringLiteral("all")});
}

TEST_F(PickerTest, AFailedRepositoryLoadShowsRepositoriesUnavailableWithTheFailureAsTooltip)
{
    serveReadyWorkspace();
    // Takes the place of a repository list, so signing in ends with a loaded workspace and a
    // failed repository request.
    serve("GET", "/api/v1/repositories", errorReply(500));
    makeModel();
    signIn();
    WorkspacePicker workspaces(*model);
    RepositoryPicker repositories(*model);

    const std::optional<QString> failure = model->repositoryContext().errorMessage();
    ASSERT_TRUE(failure.has_value());
    // An empty message would produce the label "No repositories" instead, as the table above
    // shows, so the label check below depends on this one.
    ASSERT_FALSE(failure->isEmpty());
    EXPECT_EQ(repositories.label(), QStringLiteral("Repositories unavailable"));
    EXPECT_EQ(repositories.toolTip(), plainTextToolTip(*failure));
    // A failure does not disable the picker; its menu shrinks to the one entry without an id.
    EXPECT_TRUE(repositories.isEnabled());
    EXPECT_EQ(menuTexts(repositories), QStringList{QStringLiteral("All repositories")});
    // The workspace itself is fine: its picker does not report the failure.
    EXPECT_EQ(workspaces.label(), QStringLiteral("Acme"));
    EXPECT_EQ(workspaces.toolTip(), plainTextToolTip(QStringLiteral("Choose a workspace")));
}

// Destroys the picker between the start and the end of the switch it started. The switch belongs
// to the model and has to finish without the widget.
TEST_F(PickerTest, AWorkspacePickerClosedDuringTheSwitchIsLeftAlone)
{
    serveTwoWorkspaces();
    makeModel();
    signIn();
    // Held on the heap so that it can be destroyed partway through the test rather than at the end
    // of the scope.
    auto picker = std::make_unique<WorkspacePicker>(*model);
    serveNextRepositories({QStringLiteral("lab/engine")});
    choiceFor(*picker, QStringLiteral("ws-2"))->trigger();
    // The switch waits on the service while the picker goes.
    ASSERT_FALSE(model->contextLoad().isContextReady());
    picker.reset();

    // Waiting until the context is ready runs the rest of the switch after the picker is gone,
    // which is where a leftover use of it would surface.
    ASSERT_TRUE(eventually([&] { return model->contextLoad().isContextReady(); }));
    EXPECT_EQ(model->workspaceContext().selectedWorkspaceID(), QStringLiteral("ws-2"));
    // The list served for this switch has a single repository, and that one ends up selected. With
    // two, as in the filter test, signing in leaves none selected.
    EXPECT_EQ(model->repositoryContext().selectedRepositoryID(), QStringLiteral("repo-1"));
}

TEST_F(PickerTest, ScreenshotsOfBothPickersInTheSidebarWithALongRepositoryElided)
{
    const QString longName = QStringLiteral("acme/an-extremely-long-repository-name-that-cannot-fit");
    serveReadyWorkspace();
    serveWorkspaces({testing::FakeWorkspace{.id = QStringLiteral("ws-1"), .name = QStringLiteral("Acme Platform")},
                     testing::FakeWorkspace{.id = QStringLiteral("ws-2"), .name = QStringLiteral("Research")}});
    serveRepositories({QStringLiteral("acme/app"), longName});
    makeModel();
    signIn();
    // Selects the second repository, the long name, so that it becomes the label that has to be
    // elided.
    model->selectRepository(QStringLiteral("repo-2"));

    // The sidebar's header column at its ideal width.
    QWidget panel;
    // Makes the panel paint its palette's Window colour, which the loop sets to the sidebar colour
    // of each scheme.
    panel.setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(&panel);
    // At the 250 pixel width used below, the side margins leave 250 - 8 - 8 = 234 pixels for each
    // picker.
    layout->setContentsMargins(8, 12, 8, 12);
    layout->setSpacing(4);
    // The panel is the parent and deletes both pickers when it goes out of scope, while the
    // fixture's model still exists.
    auto *workspaces = new WorkspacePicker(*model, &panel);
    auto *repositories = new RepositoryPicker(*model, &panel);
    layout->addWidget(workspaces);
    layout->addWidget(repositories);
    layout->addStretch();

    // The loop changes the font of the whole application, so the current one is kept and put back
    // at the end. The loop uses EXPECT throughout, so a failed check does not skip the restore.
    const QFont applicationFont = QApplication::font();
    const struct {
        ColorScheme scheme;
        double scale;
    } looks[] = {{ColorScheme::light, 1.0}, {ColorScheme::dark, 1.0}, {ColorScheme::dark, 1.25}};
    for (const auto &look : looks) {
        // The suffix keeps the two dark looks apart; without it the scaled images would be saved
        // under the same names as the unscaled ones.
        const QString name = testing::schemeName(look.scheme) + (look.scale == 1.0 ? QString() : QStringLiteral("-125"));
        SCOPED_TRACE(name.toStdString());
        testing::useLook(look.scheme);
        CorvaneType::applyApplicationFont(look.scale);
        QPalette sidebar = panel.palette();
        sidebar.setColor(QPalette::Window, CorvanePalette::color(ColorRole::sidebar, look.scheme));
        panel.setPalette(sidebar);

        const QImage shot = testing::renderWidget(panel, QSize(250, 96));
        // Pixel (1, 1) lies inside the 8 and 12 pixel margins and so shows plain background. More
        // than one percent of the image has to differ from it: for 250 by 96 pixels that is over
        // 240, which an empty panel would not reach.
        EXPECT_GT(testing::shareOfPixelsUnlike(shot, shot.pixelColor(1, 1)), 0.01);
        EXPECT_FALSE(testing::saveScreenshot(shot, QStringLiteral("app/pickers/sidebar-%1.png").arg(name)).isEmpty());
        EXPECT_EQ(testing::screenFaults(panel, shot), QStringList());

        // Too long for the column: elided at the end, the tooltip still the picker's own.
        EXPECT_EQ(repositories->label(), longName);
        EXPECT_TRUE(repositories->displayedLabel().endsWith(QChar(0x2026))) << repositories->displayedLabel().toStdString();
        EXPECT_TRUE(longName.startsWith(repositories->displayedLabel().chopped(1)));
        EXPECT_EQ(repositories->toolTip(), plainTextToolTip(QStringLiteral("Filter by repository")));
        EXPECT_EQ(workspaces->displayedLabel(), QStringLiteral("Acme Platform"));
        EXPECT_GE(repositories->height(), 28);
        // QRect::bottom() is the last row inside the rectangle, so this holds when the workspace
        // picker lies above the other without overlapping it.
        EXPECT_LE(workspaces->geometry().bottom(), repositories->geometry().top());

        // The casts give both elements one type, since a braced list of two different pointer
        // types cannot be deduced.
        for (PickerMenuButton *picker : {static_cast<PickerMenuButton *>(workspaces),
                                         static_cast<PickerMenuButton *>(repositories)}) {
            QMenu *menu = picker->menu();
            // The menu is never opened here, so polishing and sizing, which normally happen on
            // showing it, are done by hand before the grab.
            menu->ensurePolished();
            menu->resize(menu->sizeHint());
            const QImage items = menu->grab().toImage();
            // Takes the background from the middle of the top edge, then asks for over one percent
            // of other pixels, so a menu without visible entries fails.
            EXPECT_GT(testing::shareOfPixelsUnlike(items, items.pixelColor(items.width() / 2, 1)), 0.01);
            // The picker's object name goes into the file name, so the two menus of one look do
            // not overwrite each other.
            EXPECT_FALSE(testing::saveScreenshot(items, QStringLiteral("app/pickers/%1-menu-%2.png")
                                                            .arg(picker->objectName(), name))
                             .isEmpty());
        }
    }
    QApplication::setFont(applicationFont);
}

} // namespace
} // namespace corvane
