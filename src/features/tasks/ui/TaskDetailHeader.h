#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "features/tasks/ui/TaskDetailActionArea.h"
#include "features/tasks/ui/TaskDetailServices.h"

#include <QString>
#include <QStringView>
#include <QWidget>

#include <optional>

class QLabel;
class QMenu;
class QToolButton;

namespace corvane {

class MacInlineEditableText;
class ScreenContext;
class Spinner;
class TaskDetailActionsMenu;
class TaskDetailMetadata;
class TaskDetailPaneModel;
class TaskStatusBadge;
class TextLabel;

// The top of the detail pane's column: the status (a menu where the user
// may move the task, a badge otherwise), the loading spinner and the
// actions menu; the identifier; the editable title; the editable details of
// a person's task or the agent's original request; the slot of the
// metadata block; and the action area. Edits and status changes go through
// the model. The model outlives the header (both belong to the pane).
class TaskDetailHeader final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskDetailHeader)

public:
    static constexpr QStringView titlePlaceholder = u"Task title";
    static constexpr QStringView detailsCaption = u"Task details";
    static constexpr QStringView originalRequestCaption = u"Original request";
    static constexpr QStringView savingStatusName = u"Saving status";

    // Points, times the scale.
    static constexpr double spacing = 8;
    static constexpr double statusSpacing = 6;
    static constexpr double identifierSize = 12;
    static constexpr double titleSize = 28;
    static constexpr double titleTracking = -0.35;
    static constexpr double blockSpacing = 4;
    static constexpr double blockTextSize = 14;
    // Not rounded to half points.
    static constexpr double captionSize = 10;

    TaskDetailHeader(TaskDetailPaneModel &model, CorvaneLayoutMetrics metrics,
                     TaskDetailActionArea::OpenURL openURL, const ScreenContext *context = nullptr,
                     TaskDetailServices services = {}, QWidget *parent = nullptr);
    ~TaskDetailHeader() override;

    // Follows the model's state; the pane calls it on every change.
    void refresh();

    // ---- parts, for the pane and for tests
    QToolButton *statusMenuButton() const { return m_statusButton; }
    QMenu *statusMenu() const { return m_statusMenu; }
    TaskStatusBadge *statusBadge() const { return m_badge; }
    Spinner *statusSavingIndicator() const { return m_savingSpinner; }
    Spinner *loadingIndicator() const { return m_loadingSpinner; }
    TaskDetailActionsMenu *actionsMenu() const { return m_actionsMenu; }
    TextLabel *identifierLabel() const { return m_identifier; }
    MacInlineEditableText *titleEditor() const { return m_title; }
    // The title as shown at rest.
    QLabel *titleLabel() const;
    QWidget *detailsBlock() const { return m_detailsBlock; }
    MacInlineEditableText *detailsEditor() const { return m_details; }
    QWidget *originalRequestBlock() const { return m_requestBlock; }
    TextLabel *originalRequestLabel() const { return m_request; }
    QWidget *metadataSlot() const { return m_metadataSlot; }
    TaskDetailMetadata *metadata() const { return m_metadata; }
    TaskDetailActionArea *actionArea() const { return m_actionArea; }

private:
    void refreshStatus(const TaskDetailDTO &detail);
    void rebuildStatusMenu(const QList<TaskStatus> &options);

    TaskDetailPaneModel &m_model;
    std::optional<QString> m_shownID;
    QList<TaskStatus> m_statusOptions;

    QToolButton *m_statusButton = nullptr;
    TaskStatusBadge *m_statusButtonBadge = nullptr;
    Spinner *m_savingSpinner = nullptr;
    QMenu *m_statusMenu = nullptr;
    TaskStatusBadge *m_badge = nullptr;
    Spinner *m_loadingSpinner = nullptr;
    TaskDetailActionsMenu *m_actionsMenu = nullptr;
    TextLabel *m_identifier = nullptr;
    MacInlineEditableText *m_title = nullptr;
    QWidget *m_detailsBlock = nullptr;
    MacInlineEditableText *m_details = nullptr;
    QWidget *m_requestBlock = nullptr;
    TextLabel *m_request = nullptr;
    QWidget *m_metadataSlot = nullptr;
    TaskDetailMetadata *m_metadata = nullptr;
    TaskDetailActionArea *m_actionArea = nullptr;
};

} // namespace corvane
