/*
 * Keeps up to three window-modal dialogs in step with the pane model. The model's changed signal
 * runs sync(), which compares each pending state with the dialog held in a guarded pointer and
 * opens, updates or closes that dialog. Buttons only pass the choice to the model; the dialog goes
 * when a later sync finds its state cleared. On a rejection the order is reversed: the dialog is
 * forgotten and closed first and the model told last, so a sync set off by that call finds nothing
 * left to close.
 */
#include "features/tasks/ui/TaskDetailDialogs.h"

#include "features/tasks/TaskLifecycleAction.h"
#include "features/tasks/TaskDetailPaneModel.h"
#include "features/tasks/ui/TaskDetailPaneRules.h"
#include "features/tasks/ui/TaskPullRequestPickerView.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/TextLabel.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr double dialogWidth = 420;
constexpr double dialogPadding = 20;
constexpr double dialogSpacing = 12;

// A dialog button in its role: a destructive one reads in red, in the
// scheme of whatever palette it is given.
class RoleButton final : public QPushButton {
public:
    RoleButton(double scale, QWidget *parent) : QPushButton(parent)
    {
        setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, scale));
        setMinimumWidth(CorvaneSpacing::pixels(96, scale));
        setFont(CorvaneType::systemFont(CorvaneType::pointSize(TextStyle::body), QFont::DemiBold, scale));
    }

    void setDestructive(bool destructive)
    {
        // Kept as a property so that updateColor() can read the role again after a palette change;
        // a button that was never given one counts as not destructive.
        setProperty("destructive", destructive);
        updateColor();
    }

protected:
    void changeEvent(QEvent *event) override
    {
        QPushButton::changeEvent(event);
        // A new palette may mean the other colour scheme, and ink chosen for the old button face
        // could be unreadable on the new one.
        if (event->type() == QEvent::PaletteChange)
            updateColor();
    }

private:
    void updateColor()
    {
        // setPalette() below sends a PaletteChange straight back to this button, which calls this
        // method again. The flag ends that inner call at once; without it the two would recurse
        // without end.
        if (m_updating)
            return;
        m_updating = true;
        QPalette colours = palette();
        const ColorRole role = property("destructive").toBool() ? ColorRole::red : ColorRole::primaryText;
        // The title stands on the button's face.
        const ColorScheme scheme = CorvanePalette::schemeOf(colours);
        const QColor ink = CorvanePalette::textColorOn(role, CorvanePalette::buttonFaceColor(scheme), scheme);
        colours.setColor(QPalette::Active, QPalette::ButtonText, ink);
        colours.setColor(QPalette::Inactive, QPalette::ButtonText, ink);
        // A disabled button gets the same dim ink in either role, so a destructive action stops
        // reading red while it is running.
        colours.setColor(QPalette::Disabled, QPalette::ButtonText, CorvanePalette::color(ColorRole::tertiaryText, colours));
        setPalette(colours);
        m_updating = false;
    }

    bool m_updating = false;
};

// A title, the message under it, and Cancel before the action button.
struct Confirmation {
    // Belongs to the host; the three widgets below are its children and die with it.
    QDialog *dialog = nullptr;
    TextLabel *message = nullptr;
    QPushButton *cancel = nullptr;
    RoleButton *action = nullptr;
};

// Builds the dialog but does not show it. The message and the action's title are left empty and
// the action unconnected: the caller fills them in, stores the pointers and then calls open().
Confirmation buildConfirmation(const QString &title, const QString &objectName, CorvaneLayoutMetrics metrics,
                               QWidget *host)
{
    const double scale = metrics.scale;
    Confirmation parts;
    parts.dialog = new QDialog(host);
    parts.dialog->setObjectName(objectName);
    parts.dialog->setWindowTitle(title);
    parts.dialog->setWindowModality(Qt::WindowModal);
    parts.dialog->setFixedWidth(CorvaneSpacing::pixels(dialogWidth, metrics.scale));

    auto *stack = new QVBoxLayout(parts.dialog);
    stack->setContentsMargins(CorvaneSpacing::pixels(dialogPadding, metrics.scale),
                              CorvaneSpacing::pixels(dialogPadding, metrics.scale),
                              CorvaneSpacing::pixels(dialogPadding, metrics.scale),
                              CorvaneSpacing::pixels(dialogPadding, metrics.scale));
    stack->setSpacing(CorvaneSpacing::pixels(dialogSpacing, metrics.scale));
    // The dialog takes its size from the layout, so a longer message or button title resizes it,
    // and the user cannot.
    stack->setSizeConstraint(QLayout::SetFixedSize);
    // The title stays in the dialog itself: a window manager may draw no
    // title bar over a modal sheet.
    auto *heading = new TextLabel(title, TextStyle::sectionTitle, ColorRole::primaryText, scale, parts.dialog);
    heading->setWordWrap(true);
    stack->addWidget(heading);
    parts.message = new TextLabel(QString(), TextStyle::body, ColorRole::secondaryText, scale, parts.dialog);
    parts.message->setWordWrap(true);
    // The full width inside the padding, 420 - 2 * 20 = 380 points before scaling. Since the
    // layout sets the size, a short message would otherwise make the dialog narrower.
    parts.message->setMinimumWidth(CorvaneSpacing::pixels(dialogWidth - 2 * dialogPadding, metrics.scale));
    stack->addWidget(parts.message);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(CorvaneSpacing::pixels(8, metrics.scale));
    buttons->addStretch(1);
    parts.cancel = new RoleButton(scale, parts.dialog);
    parts.cancel->setText(TaskDetailDialogs::cancelTitle.toString());
    parts.cancel->setObjectName(u"cancelButton"_s);
    buttons->addWidget(parts.cancel);
    parts.action = new RoleButton(scale, parts.dialog);
    parts.action->setObjectName(u"actionButton"_s);
    buttons->addWidget(parts.action);
    // Comes on top of the stack's own spacing, so the buttons stand 12 + 4 = 16 points below the
    // message.
    stack->addSpacing(CorvaneSpacing::pixels(4, metrics.scale));
    stack->addLayout(buttons);

    // Cancel takes the same path as Escape, so the presenting method needs one rejected handler
    // for every way out.
    QObject::connect(parts.cancel, &QPushButton::clicked, parts.dialog, &QDialog::reject);
    return parts;
}

} // namespace

TaskDetailDialogs::TaskDetailDialogs(TaskDetailPaneModel &model, CorvaneLayoutMetrics metrics, QWidget *host)
    : m_model(model), m_metrics(metrics), m_host(host)
{
    connect(&m_model, &TaskDetailPaneModel::changed, this, &TaskDetailDialogs::sync);
    // The model may already hold a pending question when the pane is built, and no signal would
    // announce it.
    sync();
}

TaskDetailDialogs::~TaskDetailDialogs()
{
    // Closing here is no dismissal: the pane is going away with its state.
    for (QDialog *dialog : {m_lifecycle.data(), m_commitAndApply.data(), static_cast<QDialog *>(m_picker.data())}) {
        if (dialog) {
            // Cuts the rejected handler first, so that nothing during the deletion can reach the
            // model through this object.
            dialog->disconnect(this);
            delete dialog;
        }
    }
}

// Runs on every change of the model, related to dialogs or not, so each step has to be harmless
// when its state is unchanged.
void TaskDetailDialogs::sync()
{
    syncLifecycle();
    syncCommitAndApply();
    syncPicker();
}

void TaskDetailDialogs::close(QDialog *dialog)
{
    // Null is expected: the sync methods pass on whatever the take methods return, including when
    // no dialog was open.
    if (!dialog)
        return;
    dialog->disconnect();
    dialog->hide();
    // Deferred because the rejected handlers call this while the dialog is still emitting;
    // deleting it here would destroy the sender in the middle of its own signal.
    dialog->deleteLater();
}

QDialog *TaskDetailDialogs::takeLifecycle()
{
    QDialog *dialog = m_lifecycle;
    // Cleared by hand because close() deletes later: until then the guarded pointers would still
    // report a dialog that is already off screen.
    m_lifecycle = nullptr;
    m_lifecycleAction = nullptr;
    m_lifecycleCancel = nullptr;
    return dialog;
}

QDialog *TaskDetailDialogs::takeCommitAndApply()
{
    QDialog *dialog = m_commitAndApply;
    m_commitAndApply = nullptr;
    m_commitAndApplyAction = nullptr;
    return dialog;
}

void TaskDetailDialogs::syncLifecycle()
{
    const std::optional<TaskLifecycleAction> pending = m_model.pendingLifecycleAction();
    if (!pending) {
        close(takeLifecycle());
        return;
    }
    const std::optional<TaskDetailDTO> &detail = m_model.detail();
    const bool offered = detail && taskDetailRules::offersLifecycleAction(*detail, *pending);
    if (!m_lifecycle) {
        // Noted only when the question is asked, because only the step from offered to not offered
        // withdraws it. An action that was not offered at the start keeps its dialog open.
        m_lifecycleWasOffered = offered;
        presentLifecycle();
    } else if (m_lifecycleWasOffered && !offered) {
        // The task moved on while the question was open (the run ended, it
        // was resumed elsewhere): confirming now would only be refused.
        m_model.dismissLifecycleAction();
        // Nothing below may run: if the dismissal emitted changed at once, a nested sync has
        // already cleared m_lifecycle.
        return;
    }
    const bool busy = m_model.isBusy();
    // Found by the name presentLifecycle() gives it; the two must match, or this is null.
    auto *message = m_lifecycle->findChild<TextLabel *>(u"message"_s);
    message->setText(taskLifecycleAction::confirmationMessage(*pending));
    auto *action = static_cast<RoleButton *>(m_lifecycleAction.data());
    action->setText(busy ? taskLifecycleAction::progressLabel(*pending) : taskLifecycleAction::confirmLabel(*pending));
    // Blocks a second confirmation while the first one runs. Cancel stays enabled.
    action->setEnabled(!busy);
    const bool destructive = taskLifecycleAction::isDestructive(*pending);
    action->setDestructive(destructive);
    // Return never deletes: the safe choice is the default of a destructive
    // action.
    action->setDefault(!destructive);
    m_lifecycleCancel->setDefault(destructive);
}

void TaskDetailDialogs::presentLifecycle()
{
    const Confirmation parts =
        buildConfirmation(lifecycleTitle.toString(), u"taskActionDialog"_s, m_metrics, m_host);
    parts.message->setObjectName(u"message"_s);
    m_lifecycle = parts.dialog;
    m_lifecycleAction = parts.action;
    m_lifecycleCancel = parts.cancel;
    // The click does not accept the dialog, so it stays up with its progress label until the model
    // drops the pending action.
    connect(parts.action, &QPushButton::clicked, this, [this] { m_model.confirmLifecycleAction(); });
    // Cancel, Escape and the window's close all end here.
    connect(parts.dialog, &QDialog::rejected, this, [this, dialog = parts.dialog] {
        // A dialog that was already taken or replaced must not dismiss the question now on show.
        if (m_lifecycle != dialog)
            return;
        close(takeLifecycle());
        m_model.dismissLifecycleAction();
    });
    parts.dialog->open();
}

void TaskDetailDialogs::syncCommitAndApply()
{
    if (!m_model.showCommitAndApplyConfirmation()) {
        close(takeCommitAndApply());
        return;
    }
    // The texts are fixed, so a dialog that is already open needs no update.
    if (!m_commitAndApply)
        presentCommitAndApply();
}

void TaskDetailDialogs::presentCommitAndApply()
{
    const Confirmation parts =
        buildConfirmation(commitAndApplyTitle.toString(), u"localChangesDialog"_s, m_metrics, m_host);
    parts.message->setText(commitAndApplyMessage.toString());
    parts.action->setText(commitAndApplyConfirmTitle.toString());
    parts.action->setDestructive(false);
    parts.action->setDefault(true);
    m_commitAndApply = parts.dialog;
    m_commitAndApplyAction = parts.action;
    connect(parts.action, &QPushButton::clicked, this, [this] { m_model.confirmCommitAndApply(); });
    connect(parts.dialog, &QDialog::rejected, this, [this, dialog = parts.dialog] {
        if (m_commitAndApply != dialog)
            return;
        close(takeCommitAndApply());
        m_model.dismissCommitAndApply();
    });
    parts.dialog->open();
}

void TaskDetailDialogs::syncPicker()
{
    const std::optional<TaskPullRequestPickerMode> mode = m_model.pullRequestPickerMode();
    if (!mode) {
        if (m_picker) {
            QDialog *dialog = m_picker;
            m_picker = nullptr;
            close(dialog);
        }
        return;
    }
    TaskPullRequestPickerInputs inputs{.mode = *mode,
                                       .pullRequests = m_model.linkablePullRequests(),
                                       .isLoading = m_model.pullRequestPickerLoading(),
                                       .errorMessage = m_model.pullRequestPickerError()};
    // An open picker takes the new inputs in place, so a list or an error that arrives after
    // loading appears in the same window.
    if (m_picker) {
        m_picker->setInputs(std::move(inputs));
        return;
    }
    // Each presentation starts with an empty search and no selection.
    m_picker = new TaskPullRequestPickerView(
        m_metrics, std::move(inputs),
        [model = QPointer(&m_model)](const TaskPullRequestSummary &summary) {
            // A closed picker lives on until the event loop deletes it and holds this callback
            // until then, hence the guarded pointer to the model.
            if (model)
                model->confirmPullRequestSelection(summary);
        },
        m_host);
    TaskPullRequestPickerView *picker = m_picker;
    connect(picker, &QDialog::rejected, this, [this, picker] {
        if (m_picker != picker)
            return;
        m_picker = nullptr;
        close(picker);
        m_model.dismissPullRequestPicker();
    });
    picker->open();
}

} // namespace corvane
