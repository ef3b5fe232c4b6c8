#pragma once

#include "records/WorkspaceInvitationDTO.h"
#include "records/WorkspaceMemberDTO.h"

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class SettingsMessageCard;
class SettingsScreenModel;
class SettingsTextButton;
class TextLabel;

// The Members page: the header line with "Invite member" for an owner of a
// team workspace, the last failed change's sentence, and then either
// "Loading members…", the failure card with its Retry, or the member rows
// and the open invitations. A row whose change runs shows a spinner with the
// change's caption instead of its actions; an owner's menu on a member's row
// asks for the removal (the screen shows the dialog). Every text and flag
// follows the screen model; the controls only call it. The model must
// outlive the page (the settings screen owns both).
class SettingsMembersPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsMembersPage)

public:
    // Points, fixed, except the menu label's side, which is scaled.
    static constexpr int stackSpacing = 14;
    static constexpr int progressPadding = 12;
    static constexpr int emptyPadding = 16;
    static constexpr int rowMinimumHeight = 58;
    static constexpr int rowSpacing = 12;
    static constexpr int textSpacing = 3;
    static constexpr int busySpacing = 6;
    static constexpr int invitationActionsSpacing = 10;
    static constexpr int invitationsSpacing = 8;
    static constexpr double headingTracking = 0.8;
    static constexpr double menuLabelSide = 24; // scaled
    static constexpr int menuSymbolSize = 16;

    SettingsMembersPage(SettingsScreenModel &screen, double scale, QWidget *parent = nullptr);

    QLabel *headerLabel() const;
    QPushButton *inviteButton() const;
    QLabel *mutationErrorLabel() const;
    QWidget *progress() const { return m_progress; }
    SettingsMessageCard *failureCard() const { return m_failure; }
    // The list and the invitations block below it.
    QWidget *content() const { return m_content; }
    QLabel *emptyLabel() const;
    QWidget *invitationsBlock() const { return m_invitationsBlock; }
    QLabel *invitationsHeading() const;
    // The rows as shown, in order; a row by its member's user id or its
    // invitation's id (null when not shown).
    QList<QWidget *> memberRows() const { return m_memberRows; }
    QList<QWidget *> invitationRows() const { return m_invitationRows; }
    QWidget *memberRow(const QString &userID) const;
    QWidget *invitationRow(const QString &invitationID) const;
    // The menu a row's "More member actions" button opens, and its one item.
    QMenu *memberMenu() const { return m_menu; }

private:
    // What one row shows; the rows are rebuilt only when this changes, so a
    // change elsewhere on the page leaves an open menu's row alone.
    struct RowState {
        QString id;
        bool busy = false;
        bool offersRemoval = false;
        friend bool operator==(const RowState &, const RowState &) = default;
    };

    void refresh();
    void rebuildRows();
    QWidget *makeMemberRow(const WorkspaceMemberDTO &member, const RowState &state);
    QWidget *makeInvitationRow(const WorkspaceInvitationDTO &invitation, const RowState &state);
    QWidget *makeBusy(QWidget *parent);
    void openMenu(QToolButton *button, const QString &userID);

    SettingsScreenModel &m_screen;
    double m_scale;
    TextLabel *m_header = nullptr;
    QPushButton *m_invite = nullptr;
    TextLabel *m_mutationError = nullptr;
    QWidget *m_progress = nullptr;
    SettingsMessageCard *m_failure = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_memberList = nullptr;
    TextLabel *m_empty = nullptr;
    QWidget *m_emptyDivider = nullptr;
    QWidget *m_invitationsBlock = nullptr;
    TextLabel *m_invitationsHeading = nullptr;
    QVBoxLayout *m_invitationList = nullptr;
    QList<QWidget *> m_memberRows;
    QList<QWidget *> m_invitationRows;
    QMenu *m_menu = nullptr;
    QString m_menuUserID;

    bool m_built = false;
    QList<WorkspaceMemberDTO> m_shownMembers;
    QList<WorkspaceInvitationDTO> m_shownInvitations;
    QList<RowState> m_shownStates;
    QString m_shownLabel;
};

} // namespace corvane
