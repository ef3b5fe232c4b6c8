#pragma once

#include "records/IdeaDTO.h"
#include "records/WorkspaceMemberDTO.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QPushButton;
class QStackedWidget;

namespace corvane {

class ProminentButton;
class ScreenContext;
class SessionProviding;
class TextLabel;
class WorkspaceContext;
class WorkspaceMembersService;

// Where the link sheet finds who may have done the work: the session (who
// is signed in) and the members service. The application model owns both
// and outlives every sheet; either may be missing.
struct CompletedWorkPeople {
    SessionProviding *session = nullptr;
    WorkspaceMembersService *members = nullptr;
};

// "Link completed work": who did the work of the selected idea. On opening
// it loads the members who can be chosen, once: in the personal workspace
// (or with none selected) the only choice is the signed-in user, chosen at
// once and without asking the service; in a team workspace the members as
// the members service lists them, each user once, and nobody chosen. A
// missing account, a missing members service, an empty member list or a
// failed load puts one red sentence in place of the choice. The submit
// button awaits onSubmit with the chosen member's user id; it rests while
// loading, without a choice and while the screen's action runs
// (setSubmitting), then reading "Linking…". The sheet never closes itself.
// Its loading holds the workspace context and the people's objects by
// reference: the application model owns them and outlives every window.
// Main thread only.
class LinkCompletedWorkSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LinkCompletedWorkSheet)

public:
    using SubmitAction = std::function<QCoro::Task<void>(QString executorUserId)>;

    static constexpr QStringView sheetTitle = u"Link completed work";
    static constexpr QStringView linkingTitle = u"Linking…";
    static constexpr QStringView subtitlePrefix = u"Who completed ";
    static constexpr QStringView loadingText = u"Loading workspace members…";
    static constexpr QStringView pickerLabel = u"Completed by";
    static constexpr QStringView placeholderRow = u"Choose a workspace member…";
    static constexpr QStringView cancelTitle = u"Cancel";
    static constexpr QStringView noAccount = u"Your account is unavailable. Try again.";
    static constexpr QStringView noMembersService = u"Workspace members are unavailable. Try again.";
    static constexpr QStringView noMembers = u"No workspace members are available.";
    static constexpr QStringView membersFailed = u"Workspace members could not be loaded. Try again.";
    // The workspace whose only member is the signed-in user.
    static constexpr QStringView personalWorkspaceID = u"personal";

    // Fixed points, not scaled.
    static constexpr int sheetWidth = 440;
    static constexpr int padding = 24;
    static constexpr int spacing = 18;

    // The context must outlive the sheet.
    LinkCompletedWorkSheet(const ScreenContext &context, CompletedWorkPeople people, const IdeaDTO &idea,
                           bool isSubmitting, std::function<void()> onCancel, SubmitAction onSubmit,
                           QWidget *parent = nullptr);
    ~LinkCompletedWorkSheet() override;

    void setSubmitting(bool isSubmitting);
    bool isSubmitting() const { return m_isSubmitting; }

    // ---- view state
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const QList<WorkspaceMemberDTO> &members() const { return m_members; }
    const std::optional<QString> &currentUserID() const { return m_currentUserID; }
    const QString &selectedMemberID() const { return m_selectedMemberID; }
    // Chooses the member with that user id (empty: the placeholder row).
    void setSelectedMemberID(const QString &userID);

    // What the submit button does; nothing while it is disabled.
    void submit();

    // ---- parts, for tests
    QString subtitle() const;
    // The picker's rows as shown, the placeholder first.
    QStringList pickerRows() const;
    QComboBox *memberPicker() const { return m_picker; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *submitButton() const;
    // The red sentence shown; empty while the choice or the spinner shows.
    QString errorText() const;

private:
    static QCoro::Task<void> loadMembers(QPointer<LinkCompletedWorkSheet> self, const WorkspaceContext &workspaces,
                                         CompletedWorkPeople people);
    void finishLoading(QList<WorkspaceMemberDTO> members, std::optional<QString> errorMessage);
    void rebuildPicker();
    void refresh();

    bool m_isSubmitting;
    std::function<void()> m_onCancel;
    SubmitAction m_onSubmit;

    QList<WorkspaceMemberDTO> m_members;
    std::optional<QString> m_currentUserID;
    QString m_selectedMemberID;
    bool m_isLoading = true;
    std::optional<QString> m_errorMessage;

    TextLabel *m_subtitle = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_loading = nullptr;
    TextLabel *m_error = nullptr;
    QWidget *m_choice = nullptr;
    QComboBox *m_picker = nullptr;
    QPushButton *m_cancel = nullptr;
    ProminentButton *m_submit = nullptr;
};

} // namespace corvane
