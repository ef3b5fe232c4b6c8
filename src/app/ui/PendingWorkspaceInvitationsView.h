#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "records/PendingWorkspaceInvitationDTO.h"

#include <QList>
#include <QStringView>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QVBoxLayout;

namespace corvane {

class AppModel;
class TextLabel;

// The content of the card that offers the user's pending workspace
// invitations: a header with a close button, one row per invitation with its
// join button, and the error of the last failed join. The host adds the
// card's background and shadow and passes the invitations to list (those it
// has not hidden); it updates them with setInvitations(). Joining is the
// model's: the card starts it and follows acceptingWorkspaceInvitationID and
// workspaceInvitationError as they change, one join at a time. Every size is
// scaled, except the rows' corner radius.
// The model must outlive the card (AppModel lives for the whole run).
class PendingWorkspaceInvitationsView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PendingWorkspaceInvitationsView)

public:
    static constexpr QStringView titleText = u"Workspace invitations";
    static constexpr QStringView titleSymbol = u"envelope.badge";
    static constexpr QStringView subtitleText = u"You have been invited to join a workspace.";
    static constexpr QStringView rowText = u"You've been invited to %1";
    static constexpr QStringView joinTitle = u"Join workspace";
    static constexpr QStringView joiningTitle = u"Joining…";
    static constexpr QStringView joiningSymbol = u"arrow.triangle.2.circlepath";
    static constexpr QStringView closeSymbol = u"xmark";
    static constexpr QStringView closeAccessibleName = u"Dismiss workspace invitations";
    static constexpr QStringView closeToolTip = u"Dismiss";
    static constexpr QStringView errorSymbol = u"exclamationmark.circle.fill";

    // In points before scaling.
    static constexpr double padding = 40;
    static constexpr double maximumCardWidth = 560;
    static constexpr double stackSpacing = 18;
    static constexpr double headerSpacing = 12;
    static constexpr double headerMinimumGap = 16;
    static constexpr double closeButtonSize = 28;
    static constexpr double closeGlyphSize = 13;
    static constexpr double rowPadding = 16;
    static constexpr double rowSpacing = 10;
    // Not scaled.
    static constexpr double rowCornerRadius = 12;

    PendingWorkspaceInvitationsView(AppModel &model, QList<PendingWorkspaceInvitationDTO> invitations, double scale,
                                    std::function<void()> onDismiss, QWidget *parent = nullptr);

    const QList<PendingWorkspaceInvitationDTO> &invitations() const { return m_invitations; }
    // Lists these in place of the earlier ones, in their order.
    void setInvitations(QList<PendingWorkspaceInvitationDTO> invitations);

    // As wide as the card may grow, as high as its content is there.
    QSize sizeHint() const override;

private:
    struct Row {
        QString id;
        QWidget *frame = nullptr;
        QAbstractButton *join = nullptr;
    };

    void rebuildRows();
    void join(const PendingWorkspaceInvitationDTO &invitation);
    void showProgress();
    void showError();

    AppModel &m_model;
    CorvaneLayoutMetrics m_metrics;
    QList<PendingWorkspaceInvitationDTO> m_invitations;
    std::function<void()> m_onDismiss;
    QVBoxLayout *m_rowsLayout = nullptr;
    QList<Row> m_rows;
    QWidget *m_errorLine = nullptr;
    TextLabel *m_error = nullptr;
};

} // namespace corvane
