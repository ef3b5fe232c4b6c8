/*
 * Builds the fixed parts of the area once and lets refresh() fill them from the model. refresh()
 * turns the task detail and the pane state into an ActionArea through taskDetailRules, sets texts
 * and visibility, and replaces the row's widgets when the list of controls differs. A click goes
 * through run(), which maps the control's kind to a model call or to the URL callback. m_content
 * is the state they share, and clicks read it when they happen. Around a rebuild, parkFocus() has
 * to come before and restoreFocus() after, or the keyboard focus leaves the row with the old
 * button.
 */
#include "features/tasks/ui/TaskDetailActionArea.h"

#include "features/tasks/TaskDetailPaneModel.h"
#include "features/tasks/ui/TaskDetailView.h"
#include "features/tasks/ui/TaskWebPreviewRow.h"
#include "ui/kit/BorderedButton.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/FlowLayout.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

using taskDetailRules::Control;
using taskDetailRules::ControlKind;
using taskDetailRules::ControlStyle;

namespace {

// A sentence with its symbol in front, wrapping under itself.
QWidget *symbolLine(const QString &symbol, ColorRole role, TextLabel *&text, const CorvaneLayoutMetrics &metrics,
                    QWidget *parent)
{
    // The layout has to stay a QHBoxLayout: the constructor casts it back to one to append the
    // dismiss button to the error line.
    auto *line = new QWidget(parent);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(CorvaneSpacing::pixels(6, metrics.scale));
    const int size = CorvaneSpacing::pixels(TaskDetailActionArea::symbolSize, metrics.scale);
    layout->addWidget(new SymbolView(symbol, size, role, line), 0, Qt::AlignTop);
    // Handed back through the reference parameter and still empty; refresh() sets the sentence
    // later.
    text = new TextLabel(QString(), TextStyle::callout, role, metrics.scale, line);
    text->setWordWrap(true);
    // Told how wide it may grow, it reports its height for the width it gets.
    text->setMaximumWidth(CorvaneSpacing::pixels(TaskDetailView::columnMaximumWidth, metrics.scale));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(text, 1);
    return line;
}

QPushButton *borderedButton(const QString &title, bool small, double scale, QWidget *parent)
{
    return makeBorderedButton(title, small ? TextStyle::callout : TextStyle::body, scale, parent);
}

} // namespace

// Creates every fixed child before the closing refresh(), which uses the labels, the row and
// m_webPreviewRow without null checks. Only the controls inside m_row are made and replaced later.
TaskDetailActionArea::TaskDetailActionArea(TaskDetailPaneModel &model, CorvaneLayoutMetrics metrics,
                                           OpenURL openURL, QWidget *parent)
    : QWidget(parent), m_model(model), m_metrics(metrics), m_openURL(std::move(openURL))
{
    setObjectName(QStringLiteral("taskActionArea"));
    const double scale = metrics.scale;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(CorvaneSpacing::pixels(spacing, scale));

    m_errorBlock = new QWidget(this);
    auto *errorLayout = new QVBoxLayout(m_errorBlock);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(CorvaneSpacing::pixels(errorSpacing, scale));
    QWidget *errorLine =
        symbolLine(taskDetailRules::errorSymbol.toString(), ColorRole::red, m_errorText, metrics, m_errorBlock);
    errorLayout->addWidget(errorLine);
    m_errorText->setObjectName(QStringLiteral("actionError"));
    // An error stays until it is closed here or replaced.
    auto *dismiss = new QToolButton(errorLine);
    m_dismissError = dismiss;
    dismiss->setObjectName(QStringLiteral("dismissActionError"));
    dismiss->setAutoRaise(true);
    dismiss->setCursor(Qt::PointingHandCursor);
    dismiss->setToolTip(dismissErrorTitle.toString());
    dismiss->setAccessibleName(dismissErrorTitle.toString());
    // The icon takes three quarters of the symbol size in whole pixels. The multiplication comes
    // first: a dismissSize of 14 gives 14 * 3 / 4 = 10, while 3 / 4 on its own would be 0.
    const int dismissSize = CorvaneSpacing::pixels(symbolSize, scale);
    dismiss->setIcon(CorvaneIcons::icon(u"xmark", ColorRole::secondaryText));
    dismiss->setIconSize(QSize(dismissSize * 3 / 4, dismissSize * 3 / 4));
    dismiss->setFixedSize(dismissSize + CorvaneSpacing::pixels(6, scale), dismissSize + CorvaneSpacing::pixels(6, scale));
    static_cast<QHBoxLayout *>(errorLine->layout())->addWidget(dismiss, 0, Qt::AlignTop);
    connect(dismiss, &QToolButton::clicked, this, [this] { m_model.dismissActionError(); });
    m_recoveryButton =
        borderedButton(taskDetailRules::chooseLocalRepositoryTitle.toString(), false, scale, m_errorBlock);
    m_recoveryButton->setObjectName(QStringLiteral("chooseLocalRepository"));
    // The platform is read from m_content at the click, so the button follows later refreshes
    // without being connected again.
    connect(m_recoveryButton, &QPushButton::clicked, this,
            [this] { m_model.choosePreviewRepository(m_content.previewPlatform); });
    errorLayout->addWidget(m_recoveryButton, 0, Qt::AlignLeft);
    layout->addWidget(m_errorBlock);

    m_successLine =
        symbolLine(taskDetailRules::successSymbol.toString(), ColorRole::green, m_successText, metrics, this);
    m_successText->setObjectName(QStringLiteral("actionSuccess"));
    layout->addWidget(m_successLine);

    // Controls that do not fit beside each other go on a further line.
    m_row = new QWidget(this);
    m_row->setObjectName(QStringLiteral("taskActionRow"));
    m_rowLayout = new FlowLayout(m_row);
    m_rowLayout->setSpacings(CorvaneSpacing::pixels(spacing, scale), CorvaneSpacing::pixels(rowLineSpacing, scale));
    layout->addWidget(m_row);

    m_webPreviewRow = new TaskWebPreviewRow(model, metrics, {}, this);
    // Whether the web preview is offered also decides whether the whole area shows, so a change
    // there has to run refresh() again.
    connect(m_webPreviewRow, &TaskWebPreviewRow::offeredChanged, this, &TaskDetailActionArea::refresh);
    layout->addWidget(m_webPreviewRow);

    refresh();
}

TaskDetailActionArea::~TaskDetailActionArea() = default;

// Computes the new content first, compares it with the old one, then updates the widgets. Without
// a task detail the content stays default-constructed. Texts and visibility are set on each call,
// while the row is rebuilt only when its controls differ, so an unrelated change leaves the
// buttons and their focus alone.
void TaskDetailActionArea::refresh()
{
    const std::optional<TaskDetailDTO> &detail = m_model.detail();
    taskDetailRules::ActionArea content;
    if (detail)
        content = taskDetailRules::actionArea(*detail, taskDetailRules::paneState(m_model));
    // Has to be worked out before m_content is overwritten in the next step. m_built makes the
    // first call count as a change, even when both lists are empty.
    const bool rowChanged = !m_built || content.controls != m_content.controls;
    m_content = std::move(content);
    m_built = true;

    // The web preview row is a child of this widget and would be hidden along with it, so being
    // offered is enough to keep the area shown.
    setVisible(m_content.isShown || m_webPreviewRow->isOffered());
    m_errorText->setText(m_content.errorMessage.value_or(QString()));
    m_errorBlock->setVisible(m_content.errorMessage.has_value());
    m_recoveryButton->setVisible(m_content.offersRepositoryRecovery);
    // Shown but disabled while the model is busy, so the repository cannot be chosen from here
    // during another operation.
    m_recoveryButton->setEnabled(!m_model.isBusy());
    m_successText->setText(m_content.successMessage.value_or(QString()));
    m_successLine->setVisible(m_content.successMessage.has_value());
    if (rowChanged) {
        parkFocus();
        rebuildRow();
    }
    m_row->setVisible(!m_content.controls.isEmpty());
    // Runs on each refresh, not just after a rebuild, so focus parked earlier is also dropped once
    // the user has moved it elsewhere.
    restoreFocus();
}

// A control going away (or disabled) with the keyboard focus hands it to
// the next one in the window, which the pane's scroll area brings into
// view: pressing "Retry" would scroll the pane to whatever follows. The row
// itself takes the focus meanwhile, where it is.
void TaskDetailActionArea::parkFocus()
{
    const QWidget *focused = QApplication::focusWidget();
    // isAncestorOf() is false for the row itself. When the row already holds parked focus and is
    // rebuilt again, this returns early and keeps the kind remembered the first time.
    if (!focused || !m_row->isAncestorOf(focused))
        return;
    for (const auto &[kind, widget] : std::as_const(m_controls)) {
        // A control can be a container, such as the progress line, so focus on one of its children
        // counts as focus on the control.
        if (widget == focused || widget->isAncestorOf(focused))
            m_parkedFocus = kind;
    }
    // Needed before rebuildRow() hides the old controls, because hiding a focused widget makes Qt
    // pass the focus on.
    m_row->setFocus(Qt::OtherFocusReason);
}

// Gives the focus back once a button of the remembered kind exists and is enabled. If retryPreview
// was focused and the row now shows only previewBuilding, button() returns null, so the row keeps
// the focus and the kind stays parked. A later refresh that brings an enabled retryPreview button
// focuses it and clears the kind.
void TaskDetailActionArea::restoreFocus()
{
    if (!m_parkedFocus)
        return;
    if (!m_row->hasFocus()) {
        // The user moved on.
        m_parkedFocus.reset();
        return;
    }
    QAbstractButton *control = button(*m_parkedFocus);
    if (control && control->isEnabled()) {
        m_parkedFocus.reset();
        control->setFocus(Qt::OtherFocusReason);
    }
}

// Replaces the row's widgets with new ones in the order of m_content.controls, so refresh() has to
// store the new content first.
void TaskDetailActionArea::rebuildRow()
{
    // A button's own click can lead here: the old controls are let go
    // later, not deleted while one of them is still emitting.
    for (const auto &[kind, widget] : std::as_const(m_controls)) {
        Q_UNUSED(kind);
        // Deferred deletion leaves the widget alive until control returns to the event loop, so it
        // is hidden and taken out of the layout now. Otherwise it could show beside its
        // replacement.
        widget->hide();
        m_rowLayout->removeWidget(widget);
        widget->deleteLater();
    }
    // From here button() finds only new widgets, not ones waiting for deletion.
    m_controls.clear();
    for (const Control &control : std::as_const(m_content.controls)) {
        QWidget *widget = makeControl(control);
        m_rowLayout->addWidget(widget);
        m_controls.append({control.kind, widget});
    }
}

// Picks the widget for the control's style, then applies what the styles share: the enabled state,
// the title property and, for buttons, the click. The result is parented to m_row, but the caller
// adds it to the layout and to m_controls.
QWidget *TaskDetailActionArea::makeControl(const Control &control)
{
    const double scale = m_metrics.scale;
    QWidget *widget = nullptr;
    switch (control.style) {
    case ControlStyle::borderedProminent: {
        auto *button = new ProminentButton(control.title, scale, m_row);
        button->setAutoDefault(false);
        // Its own padding and whole title: never squeezed into "…".
        button->setMinimumWidth(button->sizeHint().width());
        widget = button;
        break;
    }
    case ControlStyle::bordered:
    case ControlStyle::borderedSmall:
        widget = borderedButton(control.title, control.style == ControlStyle::borderedSmall, scale, m_row);
        break;
    case ControlStyle::progress: {
        widget = new QWidget(m_row);
        auto *layout = new QHBoxLayout(widget);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(CorvaneSpacing::pixels(6, scale));
        layout->addWidget(new Spinner(CorvaneSpacing::pixels(Spinner::smallSize, scale), widget));
        layout->addWidget(new TextLabel(control.title, TextStyle::callout, ColorRole::secondaryText, scale, widget));
        break;
    }
    case ControlStyle::note: {
        // Beside the buttons when it fits, else under them, wrapping within the pane.
        auto *note = new TextLabel(control.title, TextStyle::callout, ColorRole::secondaryText, scale, m_row);
        note->setWordWrap(true);
        note->setMaximumWidth(CorvaneSpacing::pixels(TaskDetailView::columnMaximumWidth, scale));
        note->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        widget = note;
        break;
    }
    case ControlStyle::spinner:
        widget = new Spinner(CorvaneSpacing::pixels(Spinner::smallSize, scale), m_row);
        break;
    }
    widget->setEnabled(control.enabled);
    // Makes the title readable from the widget itself, also for a progress line, whose text sits
    // in a child label.
    widget->setProperty("controlTitle", control.title);
    if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        // The kind is copied into the handler because the control reference points into m_content,
        // which the next refresh replaces. Progress lines, notes and spinners are not buttons and
        // get no handler.
        const ControlKind kind = control.kind;
        connect(button, &QAbstractButton::clicked, this, [this, kind] { run(kind); });
    }
    return widget;
}

// Carries out the click of one control. The platform is copied before the model is called, since
// that call may lead back to refresh() and replace m_content.
void TaskDetailActionArea::run(ControlKind kind)
{
    const NativePreviewPlatform platform = m_content.previewPlatform;
    switch (kind) {
    case ControlKind::applyChanges:
        m_model.applyChanges();
        break;
    case ControlKind::reviewChanges:
        m_model.openReviewWindow();
        break;
    case ControlKind::createPullRequest:
        m_model.createPullRequest();
        break;
    case ControlKind::launchPreview:
        m_model.launchPreview(platform);
        break;
    case ControlKind::bringPreviewToFront:
        m_model.bringPreviewToFront();
        break;
    case ControlKind::stopPreview:
        m_model.stopPreview();
        break;
    case ControlKind::retryPreview:
        m_model.retryPreview(platform);
        break;
    case ControlKind::viewBuildLog:
        m_model.openPreviewBuildLog();
        break;
    case ControlKind::retryTask:
        m_model.retryTask();
        break;
    // Does nothing unless there is both an address and a callback: calling an empty std::function
    // would throw.
    case ControlKind::openPreview:
        if (m_content.previewURL && m_openURL)
            m_openURL(*m_content.previewURL);
        break;
    // These kinds report a state and start nothing. Without a default label, a compiler that warns
    // about unhandled enum values can point out a newly added kind.
    case ControlKind::previewPreparing:
    case ControlKind::previewBuilding:
    case ControlKind::previewDeploying:
    case ControlKind::noPreviewDetected:
    case ControlKind::spinner:
        break;
    }
}

// Also returns null when the kind is in the row but shown as a progress line, note or spinner,
// because the cast to a button fails. restoreFocus() relies on this to keep waiting.
QAbstractButton *TaskDetailActionArea::button(ControlKind kind) const
{
    for (const auto &[controlKind, widget] : m_controls) {
        if (controlKind == kind)
            return qobject_cast<QAbstractButton *>(widget);
    }
    return nullptr;
}

// Reads the stored content rather than the widgets; the two agree after refresh(), which rebuilds
// the row whenever the list differs.
QStringList TaskDetailActionArea::controlTitles() const
{
    QStringList titles;
    for (const Control &control : m_content.controls) {
        if (!control.title.isEmpty())
            titles.append(control.title);
    }
    return titles;
}

} // namespace corvane
