#pragma once

#include "features/settings/SettingsSection.h"
#include "features/settings/ui/SettingsEnvironment.h"
#include "ui/kit/ConfirmationDialog.h"

#include <QPointer>
#include <QStringView>
#include <QWidget>

#include <memory>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace corvane {

class InviteTeammateSheet;
class NativeUpgradeSheet;
class ScreenContext;
class SettingsScreenModel;
class TextLabel;

// The Settings destination: a sidebar of sections and the chosen section's
// page beside it, with its title. The screen's state and loads live in its
// SettingsScreenModel, made with the screen from the environment's screen
// part and discarded when another destination is chosen, so the screen opens on
// Workspace. A zoom change rebuilds every screen at the new scale: the shell
// hands the outgoing screen's model to the new one (releaseScreenModel), so
// the section, the drafts and a running payment check stay; a workspace
// switch keeps the screen itself. The Personal Runner page is its own view
// with its own service, made when it is first shown. The upgrade and invite
// sheets and the member removal dialog are presented over the window while
// the model asks for them.
//
// The context and whatever the environment refers to must outlive the
// screen; the shell tells it of the application's changes it follows
// (notifyScreenModel, contentZoomDidChange).
class SettingsPlaceholderView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsPlaceholderView)

public:
    static constexpr QStringView sidebarHeader = u"Settings";
    static constexpr QStringView laterPageMessage = u"This section is not available in this version yet.";
    // Points, scaled.
    static constexpr double sidebarIdealWidth = 195;
    static constexpr double rowMinimumHeight = 26;
    static constexpr double rowHorizontalInset = 10;
    static constexpr double rowVerticalInset = 2;
    static constexpr double headerInset = 5;
    static constexpr double detailPadding = 32;
    static constexpr double detailSpacing = 24;
    static constexpr double detailMaximumWidth = 860;
    // Fixed.
    static constexpr double sidebarOpacity = 0.55;
    static constexpr int pageSpacing = 14;
    static constexpr int integrationsPageSpacing = 12;

    // With the state of an earlier screen (none: a new one).
    SettingsPlaceholderView(ScreenContext &context, SettingsEnvironment environment,
                            std::unique_ptr<SettingsScreenModel> carried = nullptr, QWidget *parent = nullptr);
    ~SettingsPlaceholderView() override;

    // Hands the screen's state over to a screen built in its place; this one
    // is deaf from then on and is to be deleted.
    std::unique_ptr<SettingsScreenModel> releaseScreenModel();

    SettingsScreenModel &screenModel() const { return *m_screen; }
    // The sidebar's row of a section; null when it is not listed.
    QWidget *sidebarRow(SettingsSection section) const;
    // The chosen section's title and page.
    QLabel *pageTitle() const;
    QWidget *page() const { return m_page; }
    NativeUpgradeSheet *upgradeSheet() const;
    // The invite sheet and the member removal dialog while shown.
    InviteTeammateSheet *inviteSheet() const;
    ConfirmationDialog *memberRemovalDialog() const;

    // Hands one of the application's changes to the screen's model, while
    // the screen still holds it.
    void notifyScreenModel(void (SettingsScreenModel::*observer)());
    // The interface scale changed: the Appearance page shows it.
    void contentZoomDidChange();

private:
    void buildSidebar(QVBoxLayout *column);
    void showSection();
    void showUpgradeSheet();
    void presentMembersDialogs();
    QWidget *makePage(SettingsSection section);

    ScreenContext &m_context;
    const SettingsEnvironment m_environment;
    double m_scale;
    std::unique_ptr<SettingsScreenModel> m_screen;
    QList<QPair<SettingsSection, QWidget *>> m_rows;
    QVBoxLayout *m_sidebarRows = nullptr;
    QScrollArea *m_detail = nullptr;
    QVBoxLayout *m_detailStack = nullptr;
    TextLabel *m_title = nullptr;
    QWidget *m_page = nullptr;
    QPointer<NativeUpgradeSheet> m_upgradeSheet;
    QPointer<InviteTeammateSheet> m_inviteSheet;
    QPointer<ConfirmationDialog> m_removalDialog;
};

} // namespace corvane
