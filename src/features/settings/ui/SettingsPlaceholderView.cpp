/*
 * Builds the Settings screen: a sidebar of section rows beside a scrolling column that holds the
 * chosen section's title and page. A click on a row only changes the model; the model's signals
 * then drive the view, which swaps the page and opens or closes the upgrade, invite and removal
 * dialogs to match the model's flags. The dialogs write back to the model when they finish, so the
 * flags and the windows stay in step. The view owns the model until it is handed to a successor,
 * and connections to the model and the dialogs are cut before that so that closing them changes no
 * flag.
 */
#include "features/settings/ui/SettingsPlaceholderView.h"

#include "context/WorkspaceContext.h"
#include "core/APIClient.h"
#include "core/APIError.h"
#include "features/settings/SettingsScreenModel.h"
#include "features/settings/ui/InviteTeammateSheet.h"
#include "features/settings/ui/NativeUpgradeSheet.h"
#include "features/settings/ui/PersonalRunnerSettingsView.h"
#include "features/settings/ui/SettingsAccountPage.h"
#include "features/settings/ui/SettingsAIProviderPage.h"
#include "features/settings/ui/SettingsAppearancePage.h"
#include "features/settings/ui/SettingsBillingPage.h"
#include "features/settings/ui/SettingsIntegrationsPage.h"
#include "features/settings/ui/SettingsMembersPage.h"
#include "features/settings/ui/SettingsWorkspacePage.h"
#include "features/settings/ui/private/SettingsSidebarRow.h"
#include "features/settings/ui/private/SettingsText.h"
#include "local/runner/PersonalRunnerService.h"
#include "ui/kit/ConfirmationDialog.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/TextLabel.h"
#include "ui/kit/TransparentScrollArea.h"
#include "ui/widgets/ScreenContext.h"

#include <QAbstractButton>
#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace corvane {

namespace {

// A column painted in one colour role.
class RoleColumn final : public QWidget {
public:
    RoleColumn(ColorRole role, QWidget *parent) : QWidget(parent), m_role(role) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The colour is looked up at paint time and not stored, so a repaint picks up whatever the
        // palette gives by then.
        painter.fillRect(rect(), CorvanePalette::color(m_role, *this));
    }

private:
    ColorRole m_role;
};

// A vertical line one pixel wide at any scale; its height comes from the row layout it sits in.
class Divider final : public QWidget {
public:
    explicit Divider(QWidget *parent) : QWidget(parent) { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), CorvanePalette::color(ColorRole::separator, *this));
    }
};

// A wrapped, secondary-coloured sentence that takes the place of a page when a section has nothing
// else to show.
TextLabel *quietText(const QString &text, double scale, QWidget *parent)
{
    auto *label = new TextLabel(text, TextStyle::body, ColorRole::secondaryText, scale, parent);
    label->setObjectName(QStringLiteral("settingsPlaceholderText"));
    settingsText::wrapAcross(label);
    return label;
}

} // namespace

// The initialisers rely on the order of the members in the header: m_environment is filled first,
// because a new model is made from m_environment.screen and not from the parameter, which has been
// moved from by then. The scale is read once here and stays the same for the life of the view.
SettingsPlaceholderView::SettingsPlaceholderView(ScreenContext &context, SettingsEnvironment environment,
                                                 std::unique_ptr<SettingsScreenModel> carried, QWidget *parent)
    : QWidget(parent), m_context(context), m_environment(std::move(environment)),
      m_scale(context.layoutMetrics().scale),
      m_screen(carried ? std::move(carried) : std::make_unique<SettingsScreenModel>(m_environment.screen))
{
    setObjectName(QStringLiteral("settingsScreen"));
    const double scale = m_scale;

    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *sidebar = new RoleColumn(ColorRole::sidebar, this);
    sidebar->setObjectName(QStringLiteral("settingsSidebar"));
    // The column has no handle to drag, so it keeps its ideal width.
    sidebar->setFixedWidth(CorvaneSpacing::pixels(sidebarIdealWidth, scale));
    auto *column = new QVBoxLayout(sidebar);
    const int inset = CorvaneSpacing::pixels(CorvaneSpacing::s, scale);
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(0);
    buildSidebar(column);
    root->addWidget(sidebar);
    root->addWidget(new Divider(this));

    auto *detailContent = new RoleColumn(ColorRole::window, this);
    auto *outer = new QHBoxLayout(detailContent);
    outer->setContentsMargins(0, 0, 0, 0);
    // The page keeps its width on a wide window and stays at the left; the
    // stretch after it takes the rest. Neither is aligned, so that wrapped
    // text keeps its height for the width it gets.
    auto *stackHolder = new QWidget(detailContent);
    stackHolder->setMaximumWidth(CorvaneSpacing::pixels(detailMaximumWidth, scale));
    stackHolder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_detailStack = new QVBoxLayout(stackHolder);
    const int padding = CorvaneSpacing::pixels(detailPadding, scale);
    m_detailStack->setContentsMargins(padding, padding, padding, padding);
    m_detailStack->setSpacing(CorvaneSpacing::pixels(detailSpacing, scale));
    // This stretch stays the last item of the column. showSection inserts the title and the page
    // in front of it, so a short page sits at the top and is not spread over the height.
    m_detailStack->addStretch(1);
    outer->addWidget(stackHolder, 1);
    outer->addStretch(0);
    m_detail = makeTransparentScrollArea(detailContent, this);
    m_detail->setObjectName(QStringLiteral("settingsDetail"));
    root->addWidget(m_detail, 1);

    // The model's signals carry the later changes; the direct calls below bring the view to the
    // model's present state, which no signal announces.
    connect(m_screen.get(), &SettingsScreenModel::selectedSectionChanged, this, &SettingsPlaceholderView::showSection);
    connect(m_screen.get(), &SettingsScreenModel::showingUpgradeChanged, this,
            &SettingsPlaceholderView::showUpgradeSheet);
    connect(m_screen.get(), &SettingsScreenModel::membersPageChanged, this,
            &SettingsPlaceholderView::presentMembersDialogs);
    // Needs the sidebar rows, m_detailStack and m_detail to exist, since it checks a row, fills
    // the column and resets the scroll bar.
    showSection();
    // A carried screen may be showing one of its sheets.
    showUpgradeSheet();
    presentMembersDialogs();
}

// Leaves m_screen null, so call it once and then delete this view. notifyScreenModel and the
// destructor allow for the null; screenModel() and the slots do not.
std::unique_ptr<SettingsScreenModel> SettingsPlaceholderView::releaseScreenModel()
{
    // Nothing of this view hears the model any more, and its sheets close
    // without telling it: the next view shows them again.
    QObject::disconnect(m_screen.get(), nullptr, nullptr, nullptr);
    for (QDialog *sheet : std::initializer_list<QDialog *>{m_upgradeSheet, m_inviteSheet, m_removalDialog}) {
        if (sheet) {
            // Without this, a sheet that finishes would clear the model's flag, and the next view
            // would find nothing to show again. It also keeps the handlers that use m_screen from
            // running once it is null.
            QObject::disconnect(sheet, nullptr, nullptr, nullptr);
            sheet->hide();
            // WA_DeleteOnClose acts on a close, and hide() is not one, so the deletion is asked
            // for here.
            sheet->deleteLater();
        }
    }
    return std::move(m_screen);
}

// After releaseScreenModel the model is null and its step is skipped. A sheet that has already
// been deleted leaves its QPointer null, and deleting null does nothing. The sheets go in the
// body, while the m_screen member still exists.
SettingsPlaceholderView::~SettingsPlaceholderView()
{
    // The model goes before the pages, which are child widgets: whatever it
    // announces while it winds down reaches none of them.
    if (m_screen)
        QObject::disconnect(m_screen.get(), nullptr, nullptr, nullptr);
    // The sheets are windows of their own: they go with the screen.
    delete m_upgradeSheet;
    delete m_inviteSheet;
    delete m_removalDialog;
}

// Calls the given member function on the model. Once the model has been released, the change is
// dropped here.
void SettingsPlaceholderView::notifyScreenModel(void (SettingsScreenModel::*observer)())
{
    if (m_screen)
        (m_screen.get()->*observer)();
}

void SettingsPlaceholderView::contentZoomDidChange()
{
    // The cast gives null for the other pages, which need no update; Appearance, when opened
    // later, is built anew.
    if (auto *appearance = qobject_cast<SettingsAppearancePage *>(m_page))
        appearance->showZoom();
}

QLabel *SettingsPlaceholderView::pageTitle() const
{
    // Defined here because turning a TextLabel pointer into a QLabel pointer needs the full class,
    // which the header only declares.
    return m_title;
}

NativeUpgradeSheet *SettingsPlaceholderView::upgradeSheet() const
{
    // Null once the sheet has been deleted, as the QPointer clears itself. A sheet that has just
    // closed may still be returned until its deferred deletion runs.
    return m_upgradeSheet;
}

InviteTeammateSheet *SettingsPlaceholderView::inviteSheet() const
{
    return m_inviteSheet;
}

ConfirmationDialog *SettingsPlaceholderView::memberRemovalDialog() const
{
    return m_removalDialog;
}

// Searches the rows made at construction, so a section that was not visible then gives null.
QWidget *SettingsPlaceholderView::sidebarRow(SettingsSection section) const
{
    for (const auto &[listed, row] : m_rows) {
        if (listed == section)
            return row;
    }
    return nullptr;
}

// Runs once, from the constructor. The rows come from the sections visible at that moment and are
// not rebuilt by this view later.
void SettingsPlaceholderView::buildSidebar(QVBoxLayout *column)
{
    // The local name hides the class constant of the same name, hence the qualified name on the
    // right.
    const int headerInset = CorvaneSpacing::pixels(SettingsPlaceholderView::headerInset, m_scale);
    auto *header = new TextLabel(sidebarHeader.toString(), TextStyle::caption, ColorRole::secondaryText, m_scale,
                                 column->parentWidget());
    header->setObjectName(QStringLiteral("settingsSidebarHeader"));
    QFont headerFont = header->font();
    headerFont.setWeight(QFont::DemiBold);
    header->setFont(headerFont);
    header->setContentsMargins(CorvaneSpacing::pixels(rowHorizontalInset, m_scale), headerInset, 0, headerInset);
    column->addWidget(header);
    for (const SettingsSection section : m_screen->visibleSections()) {
        auto *row = new SettingsSidebarRow(section, m_scale, column->parentWidget());
        // The click does not touch the page or the highlight; both follow from
        // selectedSectionChanged through showSection.
        connect(row, &QAbstractButton::clicked, this, [this, section] { m_screen->setSelectedSection(section); });
        column->addWidget(row);
        column->addSpacing(CorvaneSpacing::pixels(rowVerticalInset, m_scale));
        m_rows.append({section, row});
    }
    column->addStretch(1);
}

// Replaces the title and the page with new ones for the model's section. The old page's widgets
// are discarded, so anything that must survive a change of section has to live outside the page.
void SettingsPlaceholderView::showSection()
{
    const SettingsSection section = m_screen->selectedSection();
    // setChecked does not emit clicked, so marking the row does not select the section again. The
    // cast holds because buildSidebar puts nothing but SettingsSidebarRow objects into m_rows.
    for (const auto &[listed, row] : m_rows)
        static_cast<SettingsSidebarRow *>(row)->setChecked(listed == section);

    // The old page may be the sender of the change (a zoom from Appearance
    // is not, but a button on a page could be): it goes once the event ends.
    for (QWidget *old : {static_cast<QWidget *>(m_title), m_page}) {
        // Both are null on the first call, from the constructor.
        if (old) {
            // Taken out of the layout at once, as the widget itself lives on until the event loop
            // deletes it and would otherwise still hold its place in the column.
            m_detailStack->removeWidget(old);
            old->hide();
            old->deleteLater();
        }
    }
    // Made without a parent; inserting it into m_detailStack gives it one, and the same goes for
    // the page.
    m_title = new TextLabel(SettingsSections::title(section), TextStyle::screenTitle, ColorRole::primaryText, m_scale);
    m_title->setObjectName(QStringLiteral("settingsPageTitle"));
    m_title->setFont(settingsText::pageTitle(m_scale));
    m_page = makePage(section);
    // Before the stretch that keeps them at the top.
    m_detailStack->insertWidget(0, m_title);
    // With the old pair removed the column holds just the stretch. The title goes in at 0, giving
    // title, stretch; the page at 1 then gives title, page, stretch.
    m_detailStack->insertWidget(1, m_page);
    // Shown now rather than when the layout gets to it, so that what the
    // section's load starts with is on screen from the first frame.
    m_title->show();
    m_page->show();
    // The scroll area is shared by the sections, so the position left by the previous page is
    // reset.
    m_detail->verticalScrollBar()->setValue(0);
}

// Returns a new widget without a parent, which the caller must put into a layout or delete. The
// switch has no default, so a compiler can warn about an unhandled section; such a section reaches
// the message at the end.
QWidget *SettingsPlaceholderView::makePage(SettingsSection section)
{
    switch (section) {
    case SettingsSection::billing: {
        auto *page = new SettingsBillingPage(*m_screen, m_scale);
        page->setObjectName(QStringLiteral("billingPage"));
        return page;
    }
    case SettingsSection::appearance: {
        // This page works on the environment's appearance part and does not take the screen model.
        auto *page = new SettingsAppearancePage(m_environment.appearance, m_scale);
        page->setObjectName(QStringLiteral("appearancePage"));
        return page;
    }
    case SettingsSection::personalRunner: {
        APIClient *client = m_environment.screen.apiClient();
        // Both are checked when the page is made. A sign-in while this sentence is shown does not
        // replace it from here; the section has to be shown again.
        if (!m_screen->hasAPIClient() || !client)
            return quietText(SettingsScreenModel::personalRunnerNeedsSignIn, m_scale, nullptr);
        // The client and the workspace context outlive the screen.
        WorkspaceContext &workspaces = m_context.workspaceContext();
        // The page gets a factory and not a finished service. The factory keeps its own copy of
        // the environment function, and calls it each time a service is made.
        auto makeService = [client, &workspaces, environment = m_environment.personalRunnerEnvironment] {
            // Asks for the selected workspace at each call instead of capturing its id, so a
            // service that outlasts a workspace switch gets the new one.
            std::function<std::optional<QString>()> workspaceID = [&workspaces] {
                return workspaces.selectedWorkspaceID();
            };
            return std::make_unique<PersonalRunnerService>(*client, std::move(workspaceID), environment());
        };
        auto *page = new PersonalRunnerSettingsView(std::move(makeService), m_scale);
        page->setObjectName(QStringLiteral("personalRunnerPage"));
        return page;
    }
    case SettingsSection::integrations: {
        // The service's own pages live on the host of its API address; the
        // public web host stands in while there is no client.
        const APIClient *client = m_environment.screen.apiClient();
        const QUrl serviceURL = client ? client->baseURL() : m_environment.webHost;
        auto *page = new SettingsIntegrationsPage(*m_screen, m_context.urlOpener(), serviceURL, m_scale);
        page->setObjectName(QStringLiteral("integrationsPage"));
        return page;
    }
    case SettingsSection::aiProvider: {
        auto *page = new SettingsAIProviderPage(*m_screen, m_scale);
        page->setObjectName(QStringLiteral("aiProviderPage"));
        return page;
    }
    case SettingsSection::workspace: {
        auto *page = new SettingsWorkspacePage(*m_screen, m_scale);
        page->setObjectName(QStringLiteral("workspacePage"));
        return page;
    }
    case SettingsSection::members: {
        auto *page = new SettingsMembersPage(*m_screen, m_scale);
        page->setObjectName(QStringLiteral("membersPage"));
        return page;
    }
    case SettingsSection::account: {
        auto *page = new SettingsAccountPage(*m_screen, m_scale);
        page->setObjectName(QStringLiteral("accountPage"));
        return page;
    }
    }
    return quietText(laterPageMessage.toString(), m_scale, nullptr);
}

// Brings the sheet in line with the model's flag in either direction, and does nothing when they
// already agree.
void SettingsPlaceholderView::showUpgradeSheet()
{
    if (!m_screen->showingUpgrade()) {
        // A sheet that is finishing is hidden before finished is emitted. Its handler clears the
        // flag and leads back here, and the visibility test keeps it from being rejected a second
        // time. A sheet that is opening the checkout is left alone.
        if (m_upgradeSheet && m_upgradeSheet->isVisible() && !m_upgradeSheet->isOpeningCheckout())
            m_upgradeSheet->reject();
        return;
    }
    if (m_upgradeSheet)
        return;
    // A sheet shown again starts idle and without an error.
    auto *sheet = new NativeUpgradeSheet(m_context, m_environment.screen.apiClient, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_upgradeSheet = sheet;
    // finished comes for accept and reject alike, so the flag is cleared however the sheet ends.
    connect(sheet, &QDialog::finished, this, [this] { m_screen->setShowingUpgrade(false); });
    // open() returns at once without an event loop of its own; the result arrives through
    // finished.
    sheet->open();
}

// membersPageChanged does not say what changed, so each dialog's flag is compared with whether
// that dialog exists. Repeated calls therefore open no second copy.
void SettingsPlaceholderView::presentMembersDialogs()
{
    if (m_screen->showingInviteTeammate() && !m_inviteSheet) {
        // A sheet shown again starts with an empty field, idle.
        QPointer<SettingsScreenModel> screen(m_screen.get());
        auto *sheet = new InviteTeammateSheet(
            [screen](QString email) -> QCoro::Task<void> {
                // Thrown inside the coroutine, so the error reaches whoever awaits the task, just
                // as an error from the invitation itself would.
                if (!screen)
                    throw APIError::configuration(SettingsScreenModel::membersInviteUnavailable);
                // The address is taken by value because the coroutine can be suspended after the
                // caller's own string has gone.
                co_await screen->inviteTeammate(std::move(email));
            },
            [screen] {
                if (screen)
                    screen->inviteUpgrade();
            },
            m_scale, this);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        m_inviteSheet = sheet;
        // This handler uses m_screen directly, which is why releaseScreenModel disconnects the
        // sheet before giving the model away.
        connect(sheet, &QDialog::finished, this, [this] { m_screen->setShowingInviteTeammate(false); });
        sheet->open();
    } else if (!m_screen->showingInviteTeammate() && m_inviteSheet && m_inviteSheet->isVisible()) {
        // The visibility test above serves the same purpose as for the upgrade sheet: clearing the
        // flag from finished must not reject the sheet again.
        m_inviteSheet->reject();
    }

    if (m_screen->showingMemberRemovalConfirmation() && !m_removalDialog) {
        // Read once, when the dialog is made, so the message keeps naming this member while it is
        // open. Without a target the message is built from an empty member.
        const std::optional<WorkspaceMemberDTO> target = m_screen->memberRemovalTarget();
        auto *dialog = new ConfirmationDialog(
            SettingsScreenModel::memberRemovalTitle,
            SettingsScreenModel::memberRemovalMessage(target.value_or(WorkspaceMemberDTO{})),
            SettingsScreenModel::removeFromWorkspaceTitle, m_scale, this);
        dialog->setObjectName(QStringLiteral("memberRemovalDialog"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->actionButton()->setObjectName(QStringLiteral("confirmMemberRemoval"));
        dialog->cancelButton()->setObjectName(QStringLiteral("cancelMemberRemoval"));
        m_removalDialog = dialog;
        QPointer<SettingsScreenModel> screen(m_screen.get());
        // The dialog only reports the choice; the model carries out the removal for the target it
        // holds.
        connect(dialog, &ConfirmationDialog::confirmed, this, [screen] {
            if (screen)
                screen->confirmMemberRemoval();
        });
        // finished follows every way of closing, so the model's flag is checked first: a
        // confirmation that is no longer pending is not cancelled.
        connect(dialog, &QDialog::finished, this, [screen] {
            // Closed without a button (the window's close box): as Cancel.
            if (screen && screen->showingMemberRemovalConfirmation())
                screen->cancelMemberRemoval();
        });
        dialog->open();
    }
}

} // namespace corvane
