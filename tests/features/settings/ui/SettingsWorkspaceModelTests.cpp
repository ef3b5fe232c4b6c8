#include "SettingsScreenTestSupport.h"

#include "context/RepositoryContext.h"
#include "context/WorkspaceContext.h"

#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

using namespace Qt::StringLiterals;

constexpr const char *renamePath = "/api/v1/workspaces/ws-1";

class SettingsWorkspaceModelTest : public SettingsScreenTest {
protected:
    SettingsScreenModel &page() { return screen->screenModel(); }

    static FakeReply renamed(const QString &name)
    {
        return jsonReply(200, QJsonObject{{u"workspace"_s, QJsonObject{{u"id"_s, u"ws-1"_s}, {u"name"_s, name}}}});
    }

    bool renameEnded()
    {
        return eventually([&] { return !page().isSavingWorkspaceName(); });
    }
};

struct RoleCase {
    const char *label;
    std::optional<QString> role; // none: signed out, no workspace selected
    QString name;
    QString roleText;
    bool canEdit;
    QString repositories;
};

TEST_F(SettingsWorkspaceModelTest, ShowsNameRoleAndEditByTheUsersRole)
{
    const QList<RoleCase> cases{
        {"owner", u"owner"_s, u"Acme"_s, u"Owner"_s, true, u"1"_s},
        {"member", u"member"_s, u"Acme"_s, u"Member"_s, false, u"1"_s},
        {"no role", u""_s, u"Acme"_s, u"\u2014"_s, false, u"1"_s},
        {"no workspace", std::nullopt, u"Not selected"_s, u"\u2014"_s, false, u"0"_s},
    };
    for (const RoleCase &row : cases) {
        SCOPED_TRACE(row.label);
        screen.reset();
        if (row.role) {
            serveWorkspaces({FakeWorkspace{.id = u"ws-1"_s, .name = u"Acme"_s, .role = *row.role}});
            start();
        } else {
            makeModel();
        }
        makeScreen();
        EXPECT_EQ(page().workspaceNameText(), row.name);
        EXPECT_EQ(page().workspaceRoleText(), row.roleText);
        EXPECT_EQ(page().canEditWorkspaceName(), row.canEdit);
        EXPECT_EQ(page().repositoryCountText(), row.repositories);
        EXPECT_FALSE(page().isEditingWorkspaceName());
    }
}

TEST_F(SettingsWorkspaceModelTest, SendsTheNormalisedNameAndShowsTheSavedOne)
{
    serve("PATCH", renamePath, renamed(u"a b"_s));
    start();
    makeScreen();
    QSignalSpy pageChanges(&page(), &SettingsScreenModel::workspacePageChanged);

    page().beginWorkspaceNameEdit();
    EXPECT_EQ(page().workspaceNameDraft(), u"Acme"_s);
    page().setWorkspaceNameDraft(u"  a \t b "_s);
    EXPECT_TRUE(page().isWorkspaceNameSaveEnabled());
    page().submitWorkspaceName();
    // While it is sent: Cancel and a second submit do nothing.
    EXPECT_TRUE(page().isSavingWorkspaceName());
    EXPECT_FALSE(page().isWorkspaceNameSaveEnabled());
    page().cancelWorkspaceNameEdit();
    page().submitWorkspaceName();
    EXPECT_TRUE(page().isEditingWorkspaceName());
    ASSERT_TRUE(renameEnded());

    const QList<RecordedRequest> sent = requestsTo("PATCH", renamePath);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(sent.constFirst().body).object(), (QJsonObject{{u"name"_s, u"a b"_s}}));
    EXPECT_FALSE(page().isEditingWorkspaceName());
    EXPECT_EQ(page().workspaceNameText(), u"a b"_s);
    EXPECT_EQ(page().workspaceNameDraft(), u"a b"_s);
    EXPECT_FALSE(page().workspaceNameWarning());
    EXPECT_GT(pageChanges.size(), 0);
}

TEST_F(SettingsWorkspaceModelTest, ReturnOnABlankDraftWarnsAndSendsNothing)
{
    start();
    makeScreen();
    page().beginWorkspaceNameEdit();
    page().setWorkspaceNameDraft(u" \t \n "_s);
    EXPECT_FALSE(page().isWorkspaceNameSaveEnabled());

    page().submitWorkspaceName();
    EXPECT_EQ(page().workspaceNameWarning(), SettingsScreenModel::enterWorkspaceName);
    EXPECT_TRUE(page().isEditingWorkspaceName());
    EXPECT_EQ(page().workspaceNameDraft(), u" \t \n "_s);
    QTest::qWait(0);
    EXPECT_EQ(countOf("PATCH", renamePath), 0);

    // Cancel clears the warning and shows the stored name again.
    page().cancelWorkspaceNameEdit();
    EXPECT_FALSE(page().workspaceNameWarning());
    EXPECT_FALSE(page().isEditingWorkspaceName());
    EXPECT_EQ(page().workspaceNameText(), u"Acme"_s);
}

TEST_F(SettingsWorkspaceModelTest, AFailedRenameKeepsTheEditorAndTheText)
{
    serve("PATCH", renamePath, errorReplyWithText(409, u"That name is taken."_s, u"name_taken"_s));
    start();
    makeScreen();
    page().beginWorkspaceNameEdit();
    page().setWorkspaceNameDraft(u"Beta"_s);
    page().submitWorkspaceName();
    ASSERT_TRUE(renameEnded());

    ASSERT_TRUE(page().workspaceNameWarning());
    EXPECT_NE(page().workspaceNameWarning(), SettingsScreenModel::enterWorkspaceName);
    EXPECT_TRUE(page().isEditingWorkspaceName());
    EXPECT_EQ(page().workspaceNameDraft(), u"Beta"_s);
    EXPECT_EQ(page().workspaceNameText(), u"Acme"_s);

    // A second attempt clears the warning as it starts, and can succeed.
    serve("PATCH", renamePath, renamed(u"Beta"_s));
    page().submitWorkspaceName();
    EXPECT_FALSE(page().workspaceNameWarning());
    ASSERT_TRUE(renameEnded());
    EXPECT_FALSE(page().isEditingWorkspaceName());
    EXPECT_EQ(page().workspaceNameText(), u"Beta"_s);
}

TEST_F(SettingsWorkspaceModelTest, TheErrorLineShowsSetUpThenWorkspaceThenRepositoryError)
{
    serve("GET", "/api/v1/repositories", errorReplyWithText(500, u"Repositories are down."_s, {}));
    start();
    makeScreen();
    const std::optional<QString> repositoryError = model->repositoryContext().errorMessage();
    ASSERT_TRUE(repositoryError);
    EXPECT_FALSE(model->contextLoad().workspaceSetupError());
    EXPECT_EQ(page().workspaceErrorLine(), repositoryError);

    // A failed workspace list read: the context's error comes first.
    QSignalSpy pageChanges(&page(), &SettingsScreenModel::workspacePageChanged);
    serve("GET", "/api/v1/workspaces", errorReplyWithText(500, u"Workspaces are down."_s, {}));
    EXPECT_FALSE(await(model->workspaceContext().load(*model->apiClient(), userID())));
    const std::optional<QString> workspaceError = model->workspaceContext().errorMessage();
    ASSERT_TRUE(workspaceError);
    ASSERT_NE(workspaceError, repositoryError);
    EXPECT_EQ(page().workspaceErrorLine(), workspaceError);
    EXPECT_GT(pageChanges.size(), 0);

    // The app model's set-up error comes before both: a whole context load
    // that fails sets it (to the context's sentence of that time), and a
    // later read changes only the context's.
    await(model->contextLoad().loadWorkspaceContext(false));
    const std::optional<QString> setupError = model->contextLoad().workspaceSetupError();
    ASSERT_TRUE(setupError);
    serve("GET", "/api/v1/workspaces", errorReply(403));
    EXPECT_FALSE(await(model->workspaceContext().load(*model->apiClient(), userID())));
    ASSERT_NE(model->workspaceContext().errorMessage(), setupError);
    EXPECT_EQ(page().workspaceErrorLine(), setupError);
}

} // namespace
} // namespace corvane::testing
