/*
 * Builds the header's widgets once and afterwards only refills them. refresh() copies the model's
 * current detail into the status row, identifier, title, text blocks and metadata row, while edits
 * go the other way through callbacks into the model or its inputs. The status has two widgets, a
 * menu button and a plain badge; both are kept current and one is shown, depending on whether the
 * status may be changed. The id of the task last shown is remembered, so a refresh can tell new
 * data for the same task from a switch to another one.
 */
#include "features/tasks/ui/TaskDetailHeader.h"

#include "features/tasks/ui/TaskDetailActionsMenu.h"
#include "features/tasks/ui/TaskDetailMetadata.h"
#include "features/tasks/TaskDetailPaneModel.h"
#include "features/tasks/ui/TaskDetailPaneRules.h"
#include "features/tasks/ui/TaskDetailView.h"
#include "features/tasks/ui/TaskStatusBadge.h"
#include "ui/widgets/MacInlineEditableText.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {
namespace {

// A wrapping label reports its height for the width it gets only when it
// knows how wide it may grow: the column's width.
void wrapWithinColumn(QLabel &label, double scale)
{
    label.setWordWrap(true);
    label.setMaximumWidth(CorvaneSpacing::pixels(TaskDetailView::columnMaximumWidth, scale));
}

// The status menu's face: the badge, and a spinner while a change is
// saved. The children take no clicks, so the whole face is the button.
class StatusMenuButton final : public QToolButton {
public:
    explicit StatusMenuButton(QWidget *parent) : QToolButton(parent)
    {
        // Auto-raise leaves out the button frame at rest, so the badge stands on its own. Strong
        // focus lets a click focus the button as well as Tab.
        setAutoRaise(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

    // A tool button measures its own text and icon, and this one has neither, so the size has to
    // come from the layout that holds the badge. The fallback serves until that layout is
    // installed.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QToolButton::sizeHint(); }
    // Equal to the hint, so a narrow row cannot squeeze the badge.
    QSize minimumSizeHint() const override { return sizeHint(); }
};

QFont captionFont(double scale)
{
    QFont font = CorvaneType::systemFont(TaskDetailHeader::captionSize, QFont::DemiBold, scale);
    // The capitals come from the font alone; the label's text keeps its own case.
    font.setCapitalization(QFont::AllUppercase);
    return font;
}

// A caption over a body, as the details and the original request share.
QWidget *captionedBlock(QStringView caption, QWidget *body, double scale, QWidget *parent)
{
    auto *block = new QWidget(parent);
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(CorvaneSpacing::pixels(TaskDetailHeader::blockSpacing, scale));
    auto *label = new TextLabel(caption.toString(), TextStyle::caption, ColorRole::secondaryText, scale, block);
    label->setFont(captionFont(scale));
    layout->addWidget(label);
    // The callers build the body without a parent, and this gives it an owner. Hiding the block
    // then hides caption and body together, which is how refresh() switches between details and
    // request.
    body->setParent(block);
    layout->addWidget(body);
    return block;
}

// The pane's assignment, as its inputs hold it when the choice is made.
QCoro::Task<void> assignThrough(std::function<QCoro::Task<void>(ExecutorType, std::optional<QString>)> onAssign,
                                ExecutorType type, std::optional<QString> userID)
{
    // Thrown inside the coroutine, so a missing handler reaches whoever awaits the task as a
    // failed assignment. The handler is taken by value and therefore stays alive while the
    // assignment is suspended, even if the model's inputs are replaced meanwhile.
    if (!onAssign)
        throw std::bad_function_call();
    co_await onAssign(type, std::move(userID));
}

} // namespace

// The model is held by reference, here and in the edit callbacks, so it must outlive the header
// and its editors.
TaskDetailHeader::TaskDetailHeader(TaskDetailPaneModel &model, CorvaneLayoutMetrics metrics,
                                   TaskDetailActionArea::OpenURL openURL, const ScreenContext *context,
                                   TaskDetailServices services, QWidget *parent)
    : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("taskDetailHeader"));
    const double scale = metrics.scale;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(CorvaneSpacing::pixels(spacing, scale));

    // ---- status row
    auto *statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(0, 0, 0, 0);
    m_statusButton = new StatusMenuButton(this);
    m_statusButton->setObjectName(QStringLiteral("statusMenu"));
    auto *face = new QHBoxLayout(m_statusButton);
    face->setContentsMargins(0, 0, 0, 0);
    face->setSpacing(CorvaneSpacing::pixels(statusSpacing, scale));
    // The badge needs some status to be built with; refreshStatus() sets the real one once there
    // is a detail.
    m_statusButtonBadge = new TaskStatusBadge(TaskStatus::todo, metrics, m_statusButton);
    m_statusButtonBadge->setAttribute(Qt::WA_TransparentForMouseEvents);
    face->addWidget(m_statusButtonBadge);
    // The menu's indicator: without it the badge reads as a plain label.
    auto *indicator = new SymbolView(QStringLiteral("chevron.down"), CorvaneSpacing::pixels(9, scale),
                                     ColorRole::secondaryText, m_statusButton);
    indicator->setObjectName(QStringLiteral("statusMenuIndicator"));
    indicator->setAttribute(Qt::WA_TransparentForMouseEvents);
    face->addWidget(indicator);
    m_savingSpinner = new Spinner(CorvaneSpacing::pixels(Spinner::smallSize, scale), m_statusButton);
    m_savingSpinner->setAccessibleName(savingStatusName.toString());
    m_savingSpinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    face->addWidget(m_savingSpinner);
    m_statusMenu = new QMenu(this);
    m_statusMenu->setObjectName(QStringLiteral("statusMenuPopup"));
    connect(m_statusButton, &QToolButton::clicked, this, [this] {
        // An empty menu is not opened. Otherwise it drops from the button's lower left corner: for
        // a button 24 pixels high, the point (0, 24) mapped to the screen.
        if (!m_statusMenu->isEmpty())
            m_statusMenu->popup(m_statusButton->mapToGlobal(QPoint(0, m_statusButton->height())));
    });
    statusRow->addWidget(m_statusButton);
    m_badge = new TaskStatusBadge(TaskStatus::todo, metrics, this);
    m_badge->setObjectName(QStringLiteral("statusBadge"));
    statusRow->addWidget(m_badge);
    // Pushes the loading spinner and the actions menu to the right edge.
    statusRow->addStretch(1);
    m_loadingSpinner = new Spinner(CorvaneSpacing::pixels(Spinner::smallSize, scale), this);
    m_loadingSpinner->setObjectName(QStringLiteral("detailLoading"));
    statusRow->addWidget(m_loadingSpinner);
    m_actionsMenu = new TaskDetailActionsMenu(model, metrics, this);
    statusRow->addWidget(m_actionsMenu);
    layout->addLayout(statusRow);

    // ---- identifier and title
    m_identifier = new TextLabel(QString(), TextStyle::monospace, ColorRole::secondaryText, scale, this);
    m_identifier->setObjectName(QStringLiteral("detailIdentifier"));
    QFont identifierFont = CorvaneType::monospaceFont(metrics.scaled(identifierSize));
    identifierFont.setWeight(QFont::DemiBold);
    m_identifier->setFont(identifierFont);
    m_identifier->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_identifier);

    // The editor calls this to make the label it shows for a value. It keeps the builder beyond
    // this constructor, so metrics is captured by value.
    const MacInlineEditableText::DisplayBuilder titleDisplay = [metrics](const QString &value) -> QWidget * {
        auto *label = new TextLabel(value, TextStyle::screenTitle, ColorRole::primaryText, metrics.scale);
        label->setObjectName(QStringLiteral("detailTitle"));
        QFont font = CorvaneType::systemFont(metrics.fontSize28(), QFont::DemiBold);
        // Absolute letter spacing is in pixels and does not follow the font size, so it is scaled
        // here.
        font.setLetterSpacing(QFont::AbsoluteSpacing, titleTracking * metrics.scale);
        label->setFont(font);
        wrapWithinColumn(*label, metrics.scale);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    };
    // Starts empty; refresh() supplies the value and decides whether it can be edited. A save goes
    // to the model, and what the model returns goes back to the editor.
    m_title = new MacInlineEditableText(
        QString(), titlePlaceholder.toString(), false, false,
        [&model](QString text) { return model.saveTitle(std::move(text)); }, titleDisplay, scale, this);
    m_title->setObjectName(QStringLiteral("titleEditor"));
    layout->addWidget(m_title);

    // ---- details, or the original request
    const MacInlineEditableText::DisplayBuilder detailsDisplay = [metrics](const QString &value) -> QWidget * {
        // Text and colour role are chosen together from the stored value, so the label need not
        // show the value word for word.
        const taskDetailRules::DetailsText shown = taskDetailRules::detailsText(value);
        auto *label = new TextLabel(shown.text, TextStyle::body, shown.role, metrics.scale);
        label->setObjectName(QStringLiteral("detailDescription"));
        label->setFont(CorvaneType::systemFont(metrics.fontSize14()));
        wrapWithinColumn(*label, metrics.scale);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    };
    m_details = new MacInlineEditableText(
        QString(), taskDetailRules::detailsPlaceholder.toString(), true, false,
        [&model](QString text) { return model.saveDescription(std::move(text)); }, detailsDisplay, scale,
        nullptr);
    m_details->setObjectName(QStringLiteral("detailsEditor"));
    m_detailsBlock = captionedBlock(detailsCaption, m_details, scale, this);
    m_detailsBlock->setObjectName(QStringLiteral("detailsBlock"));
    layout->addWidget(m_detailsBlock);

    m_request = new TextLabel(QString(), TextStyle::body, ColorRole::primaryText, scale, nullptr);
    m_request->setObjectName(QStringLiteral("originalRequest"));
    m_request->setFont(CorvaneType::systemFont(metrics.fontSize14()));
    wrapWithinColumn(*m_request, scale);
    m_request->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_request->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_requestBlock = captionedBlock(originalRequestCaption, m_request, scale, this);
    m_requestBlock->setObjectName(QStringLiteral("originalRequestBlock"));
    layout->addWidget(m_requestBlock);

    // ---- the metadata row
    m_metadataSlot = new QWidget(this);
    m_metadataSlot->setObjectName(QStringLiteral("metadataSlot"));
    auto *metadataLayout = new QVBoxLayout(m_metadataSlot);
    metadataLayout->setContentsMargins(0, 0, 0, 0);
    // Both read the pane's inputs when they run, so a change always goes
    // to the task shown then.
    m_metadata = new TaskDetailMetadata(
        context, std::move(services), metrics,
        [&model](ExecutorType type, std::optional<QString> userID) {
            // Copies the handler out of the inputs at the moment of the choice; a copy taken in
            // the constructor would keep serving the inputs of that time.
            return assignThrough(model.inputs().onAssign, type, std::move(userID));
        },
        [&model](std::optional<QString> projectID) { return model.saveProject(std::move(projectID)); }, {},
        m_metadataSlot);
    metadataLayout->addWidget(m_metadata);
    // Stays hidden until refresh() has given the metadata its first detail.
    m_metadataSlot->hide();
    layout->addWidget(m_metadataSlot);

    m_actionArea = new TaskDetailActionArea(model, metrics, std::move(openURL), this);
    layout->addWidget(m_actionArea);

    // Has to come last, since refresh() uses the widgets above without checking for null.
    refresh();
}

TaskDetailHeader::~TaskDetailHeader() = default;

QLabel *TaskDetailHeader::titleLabel() const
{
    // Null whenever the view on show is not a label.
    return qobject_cast<QLabel *>(m_title->displayView());
}

void TaskDetailHeader::refresh()
{
    // These two are refreshed before the check below, so they also follow the model when it has no
    // detail. The rest of the header then keeps what it last showed.
    m_actionsMenu->refresh();
    m_actionArea->refresh();
    const std::optional<TaskDetailDTO> &detail = m_model.detail();
    if (!detail)
        return;

    // A draft belongs to the task it was begun on: another task ends it
    // unsaved, so it can never be saved into the task shown next.
    if (m_shownID != detail->id) {
        // Going from task A to task B ends both drafts here, while a later refresh of B finds the
        // ids equal and leaves an open draft alone. This has to precede the setValue() calls
        // below, which then meet editors that are no longer editing the old task.
        m_shownID = detail->id;
        m_title->cancelEditing();
        m_details->cancelEditing();
    }

    refreshStatus(*detail);
    m_loadingSpinner->setVisible(m_model.inputs().isLoading);

    // A missing identifier and an empty one are treated alike: the label is hidden and takes no
    // space.
    const QString identifier = detail->identifier.value_or(QString());
    m_identifier->setText(identifier);
    m_identifier->setVisible(!identifier.isEmpty());

    const bool editable = taskDetailRules::canEditTask(detail);
    m_title->setValue(detail->title);
    m_title->setEditable(editable);

    // The same answer picks the text block. An editable task shows its details, even when they are
    // empty; any other shows the original request if it has one, and neither block if it has none.
    // The two are never visible together.
    const bool personOrNobody = editable;
    m_details->setValue(detail->description.value_or(QString()));
    m_details->setEditable(editable);
    m_detailsBlock->setVisible(personOrNobody);
    const QString request = detail->originalRequest.value_or(QString());
    m_request->setText(request);
    m_requestBlock->setVisible(!personOrNobody && !request.isEmpty());

    // Filled before the slot is shown, so the row does not first appear empty.
    m_metadata->setDetail(*detail);
    m_metadataSlot->show();
}

void TaskDetailHeader::refreshStatus(const TaskDetailDTO &detail)
{
    const bool menu = taskDetailRules::canChangeStatus(detail);
    // A change may be under way in the model itself or be reported by the pane's inputs; either
    // one counts.
    const bool saving = m_model.statusInProgress() || m_model.inputs().isStatusMutating;
    m_statusButton->setVisible(menu);
    m_badge->setVisible(!menu);
    m_badge->setStatus(detail.status);
    m_statusButtonBadge->setStatus(detail.status);
    m_savingSpinner->setVisible(saving);
    // No second change can be started from the menu while one is being saved.
    m_statusButton->setEnabled(!saving);
    // The button has no text of its own, so the status is given to assistive tools as its name.
    m_statusButton->setAccessibleName(taskDetailRules::statusTitle(detail.status));
    // The size hint follows the inner layout, which changes with the badge's title and the
    // spinner. The status row has to be told to ask for it again.
    m_statusButton->updateGeometry();
    const QList<TaskStatus> options = menu ? taskDetailRules::statusOptions(detail) : QList<TaskStatus>();
    // Unchanged options keep their items, so an ordinary refresh does not pull the entries out of
    // a menu the user has open.
    if (options != m_statusOptions || m_statusMenu->isEmpty())
        rebuildStatusMenu(options);
}

void TaskDetailHeader::rebuildStatusMenu(const QList<TaskStatus> &options)
{
    m_statusOptions = options;
    // actions() returns a list of its own, so removing items from the menu does not disturb the
    // loop.
    for (QAction *item : m_statusMenu->actions()) {
        m_statusMenu->removeAction(item);
        // Deleted later because choosing an item can lead back here through the model's change,
        // while that item is still emitting triggered.
        item->deleteLater();
    }
    for (const TaskStatus status : options) {
        QAction *item = m_statusMenu->addAction(taskDetailRules::statusTitle(status));
        // The status is captured by value, one for each item. The change goes through the model,
        // so the menu itself holds no task.
        connect(item, &QAction::triggered, this, [this, status] { m_model.changeStatus(status); });
    }
}

} // namespace corvane
