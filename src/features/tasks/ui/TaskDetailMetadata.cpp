/*
 * Shows one row of a task's facts (repositories, assignee, project, idea) with an error line
 * beneath, and lets the user change the assignee through a popup and the project through a menu.
 * setDetail stores the task and rebuilds the row when a drawn value differs; the builders read
 * that stored detail. Showing the widget or switching workspace starts a load that fills the
 * project menu and then the member picker, and a generation counter keeps a superseded load from
 * writing. A choice sets an in-progress flag, redraws the row with a spinner and runs the caller's
 * action in a detached coroutine, whose finish step clears the flag and redraws. The changed
 * signal goes out after these steps.
 */
#include "features/tasks/ui/TaskDetailMetadata.h"

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "context/RepositoryContext.h"
#include "context/WorkspaceContext.h"
#include "context/WorkspaceMembersService.h"
#include "ui/widgets/ScreenContext.h"
#include "core/NativeActionMessageMapper.h"
#include "features/projects/GoalsViewModel.h"
#include "ui/widgets/TaskAssigneeRow.h"
#include "platform/DetachedTask.h"
#include "platform/Fence.h"
#include "platform/Settle.h"
#include "platform/SystemLog.h"
#include "records/TaskAssigneePresentation.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvaneMenus.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/SeparatorLine.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/FlowLayout.h"
#include "ui/kit/TextLabel.h"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {
namespace {

using namespace Qt::StringLiterals;

// A free coroutine: nothing it needs lives in a closure that may be gone
// when it resumes.
QCoro::Task<QList<GoalDTO>> loadedGoals(QPointer<GoalsViewModel> model, std::optional<QString> repositoryID)
{
    // The model can be gone before the coroutine starts; the caller then gets an empty list
    // instead of a dereferenced null pointer.
    if (!model)
        co_return QList<GoalDTO>();
    co_await model->ensureLoaded(std::move(repositoryID));
    // Checked a second time because the model may have been destroyed while ensureLoaded was
    // awaited. The goals are copied, so the result does not depend on the model's lifetime.
    co_return model ? QList<GoalDTO>(model->goals()) : QList<GoalDTO>();
}

const Logger &metadataLogger()
{
    // Built on the first call and kept for the life of the process, so the reference handed out
    // stays valid for detached work that logs late.
    static const Logger instance(u"com.corvane.Corvane"_s, u"task-detail"_s);
    return instance;
}

// A plain button whose face is a layout of its own; the children take no
// clicks, so the whole face is the button.
class FaceButton final : public QToolButton {
public:
    explicit FaceButton(QWidget *parent) : QToolButton(parent)
    {
        setAutoRaise(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

    // QToolButton's own hint covers its text and icon and knows nothing of a layout put inside it,
    // so the hint comes from that layout. Before a layout is set, the button's usual hint applies.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QToolButton::sizeHint(); }
    // Same as the preferred size, so a surrounding layout does not squeeze the face below what its
    // children ask for.
    QSize minimumSizeHint() const override { return sizeHint(); }
};

// Call this once the face is complete: findChildren reaches nested children too, but only those
// that exist at the time of the call. A child added later would keep its own mouse handling.
void passClicksThrough(QWidget &face)
{
    // Inside a button the labels would paint in the button's text role.
    face.setBackgroundRole(QPalette::Window);
    face.setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QWidget *child : face.findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Gives the owner a vertical layout without margins, aligned to the top left. The spacing is taken
// as it comes, in pixels, so scaling is the caller's business.
QVBoxLayout *stack(QWidget *owner, int spacing)
{
    auto *layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return layout;
}

// A secondary caption with its symbol, in the row's 12-point size.
QWidget *caption(QStringView text, const QString &symbol, const CorvaneLayoutMetrics &metrics, QWidget *parent)
{
    auto *caption = new QWidget(parent);
    caption->setObjectName(u"metadataCaption"_s);
    auto *layout = new QHBoxLayout(caption);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(CorvaneSpacing::pixels(4, metrics.scale));
    const QFont font = CorvaneType::systemFont(metrics.fontSize12());
    // The symbol is as high as a line of the caption's font, so the two grow together with the
    // scale.
    layout->addWidget(new SymbolView(symbol, QFontMetrics(font).height(), ColorRole::secondaryText, caption));
    auto *label = new TextLabel(text.toString(), TextStyle::caption, ColorRole::secondaryText, metrics.scale, caption);
    // Replaces the font that the caption style chose; without it the text would not match the
    // height the symbol was sized for.
    label->setFont(font);
    layout->addWidget(label);
    layout->addStretch(1);
    return caption;
}

// A value of at most two lines within its column's width: as high as its
// text wraps to at the width the row gives it, and a text that needs more
// ends its second line with an ellipsis (the tooltip has it whole).
class MetadataValue final : public QLabel {
public:
    static constexpr int maximumLines = 2;

    MetadataValue(const QString &text, int maximumWidth, double scale, QWidget *parent)
        : QLabel(parent), m_text(text)
    {
        setObjectName(u"metadataValue"_s);
        setTextFormat(Qt::PlainText);
        setTextInteractionFlags(Qt::NoTextInteraction);
        setWordWrap(true);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
        setFont(CorvaneType::font(TextStyle::body, scale));
        setMaximumWidth(maximumWidth);
        setToolTip(plainTextToolTip(text));
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Layouts ask heightForWidth only when the size policy says so; overriding the methods
        // alone would leave a wrapped second line without room.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        updateColor();
        // No layout has given a width yet, so the text is first cut for the widest case;
        // resizeEvent cuts it again for the real width.
        fit(maximumWidth);
    }

    QSize sizeHint() const override
    {
        // The extra pixel keeps a text that just fits from wrapping. With a maximum of 180, an
        // advance of 120 asks for 121 and stays on one line, while an advance of 300 asks for 180
        // and wraps.
        const int width = std::min(maximumWidth(), fontMetrics().horizontalAdvance(m_text) + 1);
        return QSize(width, heightForWidth(width));
    }
    QSize minimumSizeHint() const override
    {
        // The column may shrink to about eight average characters before the row has to break. A
        // text shorter than that keeps its own width as the minimum.
        return QSize(std::min(sizeHint().width(), fontMetrics().averageCharWidth() * 8), fontMetrics().height());
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Counts lines on the full text, not on the shortened one being shown, so the height does
        // not depend on an earlier fit. With a line spacing of 17, one line gives 17, and two or
        // five lines give 34.
        return lineCount(width) * fontMetrics().lineSpacing();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        fit(width());
        // The row lays its columns out by their hints; the height the text
        // needs at the width it got is asked for here.
        setMinimumHeight(heightForWidth(width()));
    }
    void changeEvent(QEvent *event) override
    {
        QLabel::changeEvent(event);
        // The colour is written into the widget's own palette, so it has to be worked out again
        // when the palette changes.
        if (event->type() == QEvent::PaletteChange)
            updateColor();
    }

private:
    // Wraps the full text at the given width and returns all its lines, without the two-line
    // limit. The returned lines are handles into the layout passed in, which is why the caller
    // owns it and must keep it alive while reading them.
    QList<QTextLine> lines(int width, QTextLayout &layout) const
    {
        layout.setText(m_text);
        layout.setFont(font());
        QTextOption option;
        // Breaks between words where possible and inside a word otherwise, so a long name without
        // spaces still wraps instead of running past the column.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        QList<QTextLine> found;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // A line width of at least 1 keeps the layout workable when the widget has been given
            // no width yet.
            line.setLineWidth(std::max(1, width));
            found.append(line);
        }
        layout.endLayout();
        return found;
    }

    int lineCount(int width) const
    {
        QTextLayout layout;
        // The lower bound keeps the height from ever being zero; the upper one is where the
        // two-line limit enters the height.
        return std::clamp(int(lines(width, layout).size()), 1, maximumLines);
    }

    // Chooses the text to show at this width. Up to two lines, the full text goes to the label,
    // which wraps it itself; beyond that, the break is fixed by a newline and the remainder is
    // elided.
    void fit(int width)
    {
        QTextLayout layout;
        const QList<QTextLine> found = lines(width, layout);
        QString shown = m_text;
        if (found.size() > maximumLines) {
            const QTextLine &first = found.at(0);
            // The remainder runs from the start of the second line to the end of the text. If
            // "alpha beta gamma delta" wraps as "alpha beta", "gamma", "delta", the first line
            // stays and "gamma delta" is elided to the width, perhaps as "gamma d…".
            const QString rest = m_text.mid(found.at(1).textStart());
            shown = m_text.mid(first.textStart(), first.textLength()).trimmed() + u'\n'
                + fontMetrics().elidedText(rest, Qt::ElideRight, std::max(1, width));
        }
        // Setting a label's text asks for a new layout, which can resize the widget and lead back
        // here; an unchanged text must not start that round again.
        if (text() != shown)
            setText(shown);
    }

    void updateColor()
    {
        QPalette palette = this->palette();
        const QColor color = CorvanePalette::color(ColorRole::primaryText, palette);
        // setPalette sends a PaletteChange, and changeEvent calls this method again. Stopping when
        // the colour is already right ends that recursion.
        if (palette.color(QPalette::WindowText) == color)
            return;
        palette.setColor(QPalette::WindowText, color);
        setPalette(palette);
    }

    QString m_text;
};

QLabel *value(const QString &text, int maximumWidth, double scale, QWidget *parent)
{
    return new MetadataValue(text, maximumWidth, scale, parent);
}

// The accent capsule beside a primary repository.
class PrimaryBadge final : public QWidget {
public:
    PrimaryBadge(double scale, QWidget *parent) : QWidget(parent)
    {
        setObjectName(u"primaryBadge"_s);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(CorvaneSpacing::pixels(6, scale), CorvaneSpacing::pixels(2, scale),
                                   CorvaneSpacing::pixels(6, scale), CorvaneSpacing::pixels(2, scale));
        auto *label = new TextLabel(TaskDetailMetadata::primaryBadgeText.toString(), TextStyle::caption,
                                    ColorRole::accent, scale, this);
        label->setFont(CorvaneType::systemFont(TaskDetailMetadata::badgeSize, QFont::DemiBold, scale));
        layout->addWidget(label);
        // Keeps the capsule at the size of its text and margins; the repository row gives spare
        // width to its stretch instead.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The colour is looked up on each paint, so a repaint is enough to follow a palette
        // change.
        QColor fill = CorvanePalette::color(ColorRole::accent, *this);
        fill.setAlphaF(0.12);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        const QRectF box = QRectF(rect());
        // A corner radius of half the height turns the rectangle into a capsule: a box 20 high
        // gets a radius of 10.
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    }
};

// The assignee picker: a popup frame that says when it closed, also when a
// click outside closed it.
class Popover final : public QFrame {
public:
    explicit Popover(QWidget *parent) : QFrame(parent, Qt::Popup) {}
    // May stay empty. It runs on every hide, including one made by the owner's own code, so the
    // receiver has to tell the two apart.
    std::function<void()> onHide;

protected:
    void hideEvent(QHideEvent *event) override
    {
        QFrame::hideEvent(event);
        if (onHide)
            onHide();
    }
};

} // namespace

// Builds what lasts as long as the widget: the slot for the row, the error line, the popup frame
// and the empty project menu. The row itself comes with the first setDetail. The context may be
// null, in which case no workspace is followed and no members are loaded.
TaskDetailMetadata::TaskDetailMetadata(const ScreenContext *context, TaskDetailServices services,
                                       CorvaneLayoutMetrics metrics, AssignAction onAssign,
                                       ProjectAction onProjectChange, ProjectsSource projects, QWidget *parent)
    : QWidget(parent),
      m_context(context),
      m_services(std::move(services)),
      m_metrics(metrics),
      m_onAssign(std::move(onAssign)),
      m_onProjectChange(std::move(onProjectChange)),
      m_projectsSource(std::move(projects))
{
    setObjectName(u"taskDetailMetadata"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(CorvaneSpacing::pixels(4, metrics.scale));
    m_rowLayout = new QHBoxLayout;
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_rowLayout);
    m_errorLabel = new TextLabel(QString(), TextStyle::caption, ColorRole::red, metrics.scale, this);
    m_errorLabel->setObjectName(u"metadataError"_s);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->hide();
    layout->addWidget(m_errorLabel);

    m_popover = new Popover(this);
    m_popover->setObjectName(u"assigneePopover"_s);
    m_popover->setFrameShape(QFrame::StyledPanel);
    m_popover->setFixedWidth(popoverWidth);
    // A press on the assignee button while the picker is open only closes it.
    m_popover->setAttribute(Qt::WA_NoMouseReplay);
    m_popover->setAutoFillBackground(true);
    QPalette popoverPalette = m_popover->palette();
    popoverPalette.setColor(QPalette::Window, CorvanePalette::color(ColorRole::card, *this));
    m_popover->setPalette(popoverPalette);
    auto *popoverLayout = new QVBoxLayout(m_popover);
    popoverLayout->setContentsMargins(popoverPadding, popoverPadding, popoverPadding, popoverPadding);
    popoverLayout->setSpacing(popoverSpacing);
    // A click outside closes the popup without a choice.
    static_cast<Popover *>(m_popover)->onHide = [this] {
        // setAssigneePickerPresented clears the flag before it hides the popup, so its own hide
        // ends here. Only a close from elsewhere, such as a click outside, gets past this and
        // reports the change, which keeps it to one signal for each close.
        if (!m_isAssigneePickerPresented)
            return;
        m_isAssigneePickerPresented = false;
        Q_EMIT changed();
    };

    m_projectMenu = new QMenu(this);
    m_projectMenu->setObjectName(u"projectMenu"_s);

    // Without a source of its own the menu lists the projects screen's
    // model, once that has loaded the filter's list.
    if (!m_projectsSource && m_services.goals)
        m_projectsSource = goalsViewModelSource(*m_services.goals);

    if (m_context) {
        connect(&m_context->workspaceContext(), &WorkspaceContext::selectedWorkspaceChanged, this,
                &TaskDetailMetadata::workspaceChanged);
    }
}

TaskDetailMetadata::~TaskDetailMetadata() = default;

TaskDetailMetadata::ProjectsSource TaskDetailMetadata::goalsViewModelSource(GoalsViewModel &viewModel)
{
    // Holds the model weakly, so the source may outlive it and then yields an empty list.
    return [model = QPointer<GoalsViewModel>(&viewModel)](std::optional<QString> repositoryID) {
        return loadedGoals(model, std::move(repositoryID));
    };
}

void TaskDetailMetadata::setProjectsSource(ProjectsSource projects)
{
    // Starts no load: the new source is used from the next one on, and a load already running
    // finishes with the copy it took.
    m_projectsSource = std::move(projects);
}

bool TaskDetailMetadata::canEditProject(const TaskDetailDTO &detail)
{
    // The project is fixed while the task's executor is of type corvane; for all other types the
    // column is a button with the menu.
    return detail.executor.type != ExecutorType::corvane;
}

// Returns the repositories in display order. A filled list wins; an absent or empty one falls back
// to the single repository, entered as primary; with neither, the result is empty and the column
// shows its placeholder.
QList<TaskDetailRepositoryDTO> TaskDetailMetadata::displayRepositories(const TaskDetailDTO &detail)
{
    if (detail.repositories && !detail.repositories->isEmpty()) {
        QList<TaskDetailRepositoryDTO> sorted = *detail.repositories;
        // Brings primary entries to the front and leaves the rest in their given order, which
        // needs a stable sort: a, b (primary), c becomes b, a, c.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const TaskDetailRepositoryDTO &a, const TaskDetailRepositoryDTO &b) {
                             return a.primary && !b.primary;
                         });
        return sorted;
    }
    if (detail.repository)
        return {TaskDetailRepositoryDTO{.repository = *detail.repository, .primary = true}};
    return {};
}

std::optional<QString> TaskDetailMetadata::currentUserID() const
{
    // The callback is optional, and without it labels are made as for an unknown user.
    return m_services.currentUserID ? m_services.currentUserID() : std::nullopt;
}

std::optional<QString> TaskDetailMetadata::selectedWorkspaceID() const
{
    return m_context ? m_context->workspaceContext().selectedWorkspaceID() : std::nullopt;
}

QList<WorkspaceMemberDTO> TaskDetailMetadata::pickerMembers() const
{
    return WorkspaceMemberDTO::deduplicated(m_members);
}

// Takes a new state of the task. A change to a field the row does not draw updates the stored
// detail but keeps the row, so its buttons are not replaced for nothing. The click handlers read
// the stored detail when they run, so a kept row acts on the current task.
void TaskDetailMetadata::setDetail(const TaskDetailDTO &detail)
{
    const bool otherTask = !m_detail || m_detail->id != detail.id;
    // Both comparisons must come before m_detail is overwritten below. A field newly drawn in the
    // row has to be added here, or a change to it would not show.
    const bool same = m_detail && m_detail->goal == detail.goal && m_detail->idea == detail.idea &&
                      m_detail->repository == detail.repository && m_detail->repositories == detail.repositories &&
                      m_detail->executor == detail.executor;
    m_detail = detail;
    if (otherTask) {
        setAssigneePickerPresented(false);
        // The sentences of another task's changes do not belong under this one.
        if (m_assignmentError || m_projectError) {
            m_assignmentError.reset();
            m_projectError.reset();
            refreshError();
        }
    }
    if (!same)
        rebuild();
}

// ---- loading

void TaskDetailMetadata::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Shown anew, the row reads its lists again; a window coming back
    // from the task bar is no new showing.
    if (!event->spontaneous())
        loadPickerData();
}

void TaskDetailMetadata::workspaceChanged()
{
    // Nothing to do when a load for this workspace has already been started, finished or not.
    if (m_loadedWorkspace && *m_loadedWorkspace == selectedWorkspaceID())
        return;
    // A load for the previous workspace writes nothing from now on.
    m_loadGeneration.advance();
    m_loadedWorkspace.reset();
    // A hidden row waits, since showEvent starts a load anyway when it is shown again.
    if (isVisible())
        loadPickerData();
}

void TaskDetailMetadata::loadPickerData()
{
    // Makes any running load stale before the new one takes its fence. With two showings in quick
    // succession, the first load stops at its next check and the second one fills the lists.
    m_loadGeneration.advance();
    // Recorded at the start and not on completion, so a repeated signal for the same workspace
    // does not restart a load under way.
    m_loadedWorkspace = selectedWorkspaceID();
    startDetached(runLoad(), u"TaskDetailMetadata.loadPickerData"_s, metadataLogger());
}

// Loads the projects first and then the members, and publishes each as it arrives, so the menu
// does not wait for the members. After each await the fence must be asked before any member is
// touched: the widget may be gone or a newer load begun.
QCoro::Task<void> TaskDetailMetadata::runLoad()
{
    const Fence fence(this, m_loadGeneration);
    // A local copy keeps the callable alive across the await, even if setProjectsSource replaces
    // the member meanwhile.
    if (ProjectsSource source = m_projectsSource) {
        const std::optional<QString> repositoryID =
            m_context ? m_context->repositoryContext().selectedRepositoryID() : std::nullopt;
        QList<GoalDTO> goals = co_await source(repositoryID);
        if (!fence.holds())
            co_return;
        m_projects = std::move(goals);
        rebuildProjectMenu();
        Q_EMIT changed();
    }

    // Read after the projects have come in, not before, so the request names the workspace
    // selected now.
    const std::optional<QString> workspaceID = selectedWorkspaceID();
    WorkspaceMembersService *service = m_services.members;
    // Without a workspace or a members service the load ends here; the projects are already in
    // place.
    if (!workspaceID || !service)
        co_return;
    // The outcome, failure included, comes back as a value, so an error from the service turns
    // into a message below instead of leaving the coroutine as an exception.
    Settled<WorkspaceMembersResponse> response = co_await settle(service->load(*workspaceID));
    if (!fence.holds())
        co_return;
    if (response.ok())
        m_members = response.take().members;
    else
        m_assignmentError = NativeActionMessageMapper::message(response.failure(), membersLoadFallback.toString());
    // The picker may be open while the members arrive, so its entries are replaced on the spot.
    rebuildPopover();
    refreshError();
    Q_EMIT changed();
}

// ---- changes

void TaskDetailMetadata::assign(ExecutorType type, std::optional<QString> userID)
{
    // One assignment at a time: a further choice is dropped, not queued.
    if (m_assignmentInProgress)
        return;
    m_assignmentInProgress = true;
    m_assignmentError.reset();
    // The redraw disables the button and adds the spinner. The old assignee stays visible, since
    // the stored detail changes only when setDetail brings a new one.
    rebuild();
    Q_EMIT changed();
    // The task's id is fixed now, because another task may be on display when the action ends. The
    // action is copied along, so the coroutine does not need this widget to finish.
    startDetached(runAssignment(QPointer(this), m_onAssign, m_detail ? m_detail->id : QString(), type, std::move(userID)),
                  u"TaskDetailMetadata.assign"_s, metadataLogger());
}

QCoro::Task<void> TaskDetailMetadata::runAssignment(QPointer<TaskDetailMetadata> self, AssignAction action,
                                                    QString taskID, ExecutorType type, std::optional<QString> userID)
{
    // From here on, work only with the parameters and never with members: the widget can be
    // destroyed during the await. The action still runs to its end then, and only the finishing
    // step is skipped. An empty action counts as success.
    std::exception_ptr failure;
    if (action)
        failure = (co_await settle(action(type, std::move(userID)))).failure();
    if (self)
        self->finishAssignment(failure, taskID);
}

void TaskDetailMetadata::finishAssignment(const std::exception_ptr &failure, const QString &taskID)
{
    // A failure is shown only under the task it belongs to. If the change was made on task A and B
    // is on display by now, the sentence is dropped, but the flag is still cleared so the button
    // works again.
    if (failure && m_detail && m_detail->id == taskID)
        m_assignmentError = NativeActionMessageMapper::message(failure, assignmentFallback.toString());
    // Has to precede rebuild, which reads the flag to decide on the spinner and the enabled state.
    m_assignmentInProgress = false;
    rebuild();
    Q_EMIT changed();
}

// Takes the id of the new project, or no value to remove the task from its project. As with the
// assignee, a choice made while another is being saved is dropped.
void TaskDetailMetadata::changeProject(std::optional<QString> projectID)
{
    if (m_projectInProgress || !m_detail)
        return;
    const std::optional<QString> current =
        m_detail->goal ? std::optional<QString>(m_detail->goal->id) : std::nullopt;
    // Choosing the entry that already applies sends nothing. This covers "no project" as well,
    // because two empty values compare equal.
    if (projectID == current)
        return;
    m_projectInProgress = true;
    m_projectError.reset();
    rebuild();
    Q_EMIT changed();
    startDetached(runProjectChange(QPointer(this), m_onProjectChange, m_detail->id, std::move(projectID)),
                  u"TaskDetailMetadata.changeProject"_s, metadataLogger());
}

QCoro::Task<void> TaskDetailMetadata::runProjectChange(QPointer<TaskDetailMetadata> self, ProjectAction action,
                                                       QString taskID, std::optional<QString> projectID)
{
    // The same pattern as runAssignment: the weak pointer is asked after the await, before
    // anything of the widget is used.
    std::exception_ptr failure;
    if (action)
        failure = (co_await settle(action(std::move(projectID)))).failure();
    if (self)
        self->finishProjectChange(failure, taskID);
}

void TaskDetailMetadata::finishProjectChange(const std::exception_ptr &failure, const QString &taskID)
{
    if (failure && m_detail && m_detail->id == taskID)
        m_projectError = NativeActionMessageMapper::message(failure, projectFallback.toString());
    // Cleared for any task and before the redraw, so that the new project button comes up enabled.
    m_projectInProgress = false;
    rebuild();
    Q_EMIT changed();
}

void TaskDetailMetadata::setAssigneePickerPresented(bool presented)
{
    // The popup hangs from the assignee button. A row without one, as for an executor of type
    // corvane, cannot open the picker, so the request is treated as a close.
    if (presented && !m_assigneeButton)
        presented = false;
    if (m_isAssigneePickerPresented == presented) {
        // The flag already says closed; a popup still on screen is brought into line without
        // another signal.
        if (!presented && m_popover->isVisible())
            m_popover->hide();
        return;
    }
    // Written before the popup is hidden, because the hide callback reads it to recognise a close
    // made here.
    m_isAssigneePickerPresented = presented;
    if (presented) {
        // Filled anew at each opening, so the checkmark follows the current assignee. The size is
        // settled before the popup is placed.
        rebuildPopover();
        m_popover->adjustSize();
        // A popup is a window of its own and is placed in screen coordinates; the point is the
        // button's lower left corner.
        m_popover->move(m_assigneeButton->mapToGlobal(QPoint(0, m_assigneeButton->height())));
        m_popover->show();
    } else {
        m_popover->hide();
    }
    Q_EMIT changed();
}

// ---- drawing

void TaskDetailMetadata::refreshError()
{
    // One line serves both errors, and the assignment's goes first. The project's sentence appears
    // only when there is no assignment error.
    const std::optional<QString> &shown = m_assignmentError ? m_assignmentError : m_projectError;
    m_errorLabel->setText(shown.value_or(QString()));
    m_errorLabel->setVisible(shown.has_value());
}

// Replaces the whole row instead of updating it, so the builders need to handle only fresh
// widgets. Set the flags and errors first, since they are read here. Without a detail the row
// stays empty.
void TaskDetailMetadata::rebuild()
{
    refreshError();
    // The old row may hold the button whose click brought us here.
    if (m_row) {
        // Hidden at once, because deletion waits for the event loop and the old row would
        // otherwise stand beside the new one until then.
        m_row->hide();
        m_row->deleteLater();
    }
    // These pointers must not outlast the row. A null assignee button is also what tells
    // setAssigneePickerPresented that there is nothing to open from.
    m_row = nullptr;
    m_repositoryColumn = nullptr;
    m_assigneeButton = nullptr;
    m_assigneeBlock = nullptr;
    m_projectButton = nullptr;
    m_projectColumn = nullptr;
    m_ideaColumn = nullptr;
    if (!m_detail)
        return;

    m_row = new QWidget(this);
    m_row->setObjectName(u"metadataRow"_s);
    // The columns take a second line where the pane is too narrow for all
    // of them, so the pane never needs more width than its widest column.
    auto *row = new FlowLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacings(CorvaneSpacing::pixels(columnSpacing, m_metrics.scale),
                     CorvaneSpacing::pixels(lineSpacing, m_metrics.scale));
    const auto add = [row](QWidget *column) {
        row->addWidget(column);
        row->setAlignment(column, Qt::AlignTop);
    };
    m_repositoryColumn = buildRepositoryColumn(m_row);
    add(m_repositoryColumn);
    add(buildAssigneeColumn(m_row));
    // A task whose project cannot be edited still shows the one it has. Only when it has none and
    // may not be given one is the column left out.
    if (m_detail->goal || canEditProject(*m_detail)) {
        m_projectColumn = buildProjectColumn(m_row);
        add(m_projectColumn);
    }
    if (m_detail->idea) {
        m_ideaColumn = buildIdeaColumn(m_row);
        add(m_ideaColumn);
    }
    m_rowLayout->addWidget(m_row);
    // The menu outlives the row, so its checkmark has to be brought up to the stored detail
    // separately.
    rebuildProjectMenu();
}

QWidget *TaskDetailMetadata::buildRepositoryColumn(QWidget *parent) const
{
    const double scale = m_metrics.scale;
    const QList<TaskDetailRepositoryDTO> entries = displayRepositories(*m_detail);
    auto *column = new QWidget(parent);
    column->setObjectName(u"repositoryColumn"_s);
    // No repository or a single one gives a plain value under the singular caption, without a
    // badge even though the entry counts as primary. From two on, the column is a wider list in
    // which the badge tells the entries apart.
    if (entries.size() < 2) {
        const int width = CorvaneSpacing::pixels(columnMaximumWidth, scale);
        column->setMaximumWidth(width);
        QVBoxLayout *layout = stack(column, int(plainStackSpacing));
        layout->addWidget(caption(repositoryCaption, u"folder"_s, m_metrics, column));
        const QString name = entries.isEmpty() ? noRepositoryText.toString() : entries.first().repository.fullName;
        layout->addWidget(value(name, width, scale, column));
        return column;
    }
    const int width = CorvaneSpacing::pixels(listMaximumWidth, scale);
    column->setMaximumWidth(width);
    QVBoxLayout *layout = stack(column, CorvaneSpacing::pixels(plainStackSpacing, scale));
    layout->addWidget(caption(repositoriesCaption, u"folder"_s, m_metrics, column));
    auto *list = new QWidget(column);
    list->setObjectName(u"repositoryList"_s);
    QVBoxLayout *listLayout = stack(list, CorvaneSpacing::pixels(listSpacing, scale));
    for (const TaskDetailRepositoryDTO &entry : entries) {
        auto *entryRow = new QWidget(list);
        entryRow->setObjectName(u"repositoryRow"_s);
        auto *rowLayout = new QHBoxLayout(entryRow);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(CorvaneSpacing::pixels(faceSpacing, scale));
        // A name wider than the column gives way in its middle, keeping the
        // owner's start and the repository's end; the tooltip has it whole.
        auto *name = new ElidedLabel(entry.repository.fullName, Qt::ElideMiddle, TextStyle::body,
                                     ColorRole::primaryText, scale, entryRow);
        name->setObjectName(u"metadataValue"_s);
        name->setToolTip(plainTextToolTip(entry.repository.fullName));
        rowLayout->addWidget(name, 0, Qt::AlignVCenter);
        if (entry.primary)
            rowLayout->addWidget(new PrimaryBadge(scale, entryRow), 0, Qt::AlignVCenter);
        rowLayout->addStretch(1);
        listLayout->addWidget(entryRow);
    }
    layout->addWidget(list);
    return column;
}

QWidget *TaskDetailMetadata::buildAssigneeBlock(QWidget *parent) const
{
    const double scale = m_metrics.scale;
    auto *block = new QWidget(parent);
    block->setObjectName(u"assigneeBlock"_s);
    const int width = CorvaneSpacing::pixels(columnMaximumWidth, scale);
    block->setMaximumWidth(width);
    QVBoxLayout *layout = stack(block, CorvaneSpacing::pixels(plainStackSpacing, scale));
    layout->addWidget(caption(assigneeCaption, u"person"_s, m_metrics, block));
    const TaskExecutorDTO &executor = m_detail->executor;
    // The current user's id goes into the label, so the wording can depend on whether the task is
    // theirs.
    const QString label = TaskAssigneePresentation::label(executor, currentUserID());
    // With nobody assigned there is no one to draw a person's row for, so plain text stands in.
    if (executor.type == ExecutorType::unassigned) {
        layout->addWidget(value(label, width, scale, block));
    } else {
        auto *row = new TaskAssigneeRow(executor, label, scale, block);
        row->setObjectName(u"currentAssignee"_s);
        // The name reads like the other columns' values at every zoom, not in
        // whatever font the widgets around it happen to carry.
        row->setFont(CorvaneType::font(TextStyle::body, scale));
        layout->addWidget(row);
    }
    return block;
}

QWidget *TaskDetailMetadata::buildAssigneeColumn(QWidget *parent)
{
    // For this executor type the block goes in bare, and m_assigneeButton stays null as rebuild
    // left it.
    if (m_detail->executor.type == ExecutorType::corvane) {
        m_assigneeBlock = buildAssigneeBlock(parent);
        return m_assigneeBlock;
    }
    auto *button = new FaceButton(parent);
    button->setObjectName(u"assigneeButton"_s);
    auto *face = new QHBoxLayout(button);
    face->setContentsMargins(0, 0, 0, 0);
    face->setSpacing(CorvaneSpacing::pixels(faceSpacing, m_metrics.scale));
    m_assigneeBlock = buildAssigneeBlock(button);
    face->addWidget(m_assigneeBlock, 0, Qt::AlignBottom);
    if (m_assignmentInProgress) {
        auto *spinner = new Spinner(CorvaneSpacing::pixels(Spinner::smallSize, m_metrics.scale), button);
        spinner->setObjectName(u"assigneeSaving"_s);
        spinner->setAccessibleName(savingAssigneeName.toString());
        face->addWidget(spinner, 0, Qt::AlignBottom);
    }
    // Comes after the block is filled, so that its caption and name are covered too.
    passClicksThrough(*m_assigneeBlock);
    button->setEnabled(!m_assignmentInProgress);
    button->setAccessibleName(assigneeCaption.toString());
    connect(button, &QToolButton::clicked, this, [this] {
        if (!m_assignmentInProgress)
            setAssigneePickerPresented(!m_isAssigneePickerPresented);
    });
    m_assigneeButton = button;
    return button;
}

QWidget *TaskDetailMetadata::buildProjectColumn(QWidget *parent)
{
    const double scale = m_metrics.scale;
    const int width = CorvaneSpacing::pixels(columnMaximumWidth, scale);
    const QString name = m_detail->goal ? m_detail->goal->name : noProjectText.toString();
    // The caption and value are the same for both forms; only the owner differs, being the row
    // itself or the button around them.
    auto makeStack = [&](QWidget *owner) {
        auto *block = new QWidget(owner);
        block->setObjectName(u"projectBlock"_s);
        block->setMaximumWidth(width);
        QVBoxLayout *layout = stack(block, int(plainStackSpacing));
        layout->addWidget(caption(projectCaption, u"scope"_s, m_metrics, block));
        layout->addWidget(value(name, width, scale, block));
        return block;
    };
    if (!canEditProject(*m_detail)) {
        QWidget *block = makeStack(parent);
        // Replaces the name given in makeStack, so the outermost widget of the column is called
        // projectColumn whether or not it is a button.
        block->setObjectName(u"projectColumn"_s);
        return block;
    }
    auto *button = new FaceButton(parent);
    button->setObjectName(u"projectColumn"_s);
    auto *face = new QHBoxLayout(button);
    face->setContentsMargins(0, 0, 0, 0);
    face->setSpacing(CorvaneSpacing::pixels(faceSpacing, scale));
    QWidget *block = makeStack(button);
    face->addWidget(block, 0, Qt::AlignBottom);
    if (m_projectInProgress) {
        auto *spinner = new Spinner(CorvaneSpacing::pixels(Spinner::smallSize, scale), button);
        spinner->setObjectName(u"projectSaving"_s);
        spinner->setAccessibleName(savingProjectName.toString());
        face->addWidget(spinner, 0, Qt::AlignBottom);
    }
    passClicksThrough(*block);
    button->setEnabled(!m_projectInProgress);
    button->setAccessibleName(projectCaption.toString());
    // The captured button is also the sender, so the connection ends with it and the pointer is
    // valid whenever this runs.
    connect(button, &QToolButton::clicked, this, [this, button] {
        if (!m_projectMenu->isEmpty())
            m_projectMenu->popup(button->mapToGlobal(QPoint(0, button->height())));
    });
    m_projectButton = button;
    return button;
}

QWidget *TaskDetailMetadata::buildIdeaColumn(QWidget *parent) const
{
    const int width = CorvaneSpacing::pixels(columnMaximumWidth, m_metrics.scale);
    auto *column = new QWidget(parent);
    column->setObjectName(u"ideaColumn"_s);
    column->setMaximumWidth(width);
    QVBoxLayout *layout = stack(column, int(plainStackSpacing));
    layout->addWidget(caption(ideaCaption, u"lightbulb"_s, m_metrics, column));
    layout->addWidget(value(m_detail->idea->title, width, m_metrics.scale, column));
    return column;
}

// Fills the menu from the last loaded projects and the stored detail. It is called from both
// sides, after a load and after a redraw, since either can change the entries or the mark. Before
// the first load it offers just the "no project" entry.
void TaskDetailMetadata::rebuildProjectMenu()
{
    // A choice in the menu may bring us here: its item goes later.
    for (QAction *item : m_projectMenu->actions()) {
        m_projectMenu->removeAction(item);
        item->deleteLater();
    }
    if (!m_detail)
        return;
    const std::optional<QString> current =
        m_detail->goal ? std::optional<QString>(m_detail->goal->id) : std::nullopt;
    const QIcon checkmark = CorvaneIcons::icon(u"checkmark", ColorRole::accent);
    QAction *none = m_projectMenu->addAction(noProjectText.toString());
    none->setObjectName(u"noProject"_s);
    if (!current)
        none->setIcon(checkmark);
    connect(none, &QAction::triggered, this, [this] { changeProject(std::nullopt); });
    for (const GoalDTO &project : std::as_const(m_projects)) {
        QAction *item = CorvaneMenus::addTextEntry(*m_projectMenu, project.name);
        item->setData(project.id);
        // With project g2 set and g1 and g2 listed, g2 gets the mark. If the task's project is not
        // among those loaded, no entry is marked.
        if (current == project.id)
            item->setIcon(checkmark);
        // The id is copied into the handler, because a later load may replace m_projects.
        connect(item, &QAction::triggered, this, [this, id = project.id] { changeProject(id); });
    }
}

void TaskDetailMetadata::rebuildPopover()
{
    auto *layout = static_cast<QVBoxLayout *>(m_popover->layout());
    // takeAt hands over the layout item, which must be deleted here; the widget it refers to is
    // separate. That one goes later, so an entry is not destroyed within its own click.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    if (!m_detail)
        return;
    const double scale = m_metrics.scale;
    const TaskExecutorDTO &executor = m_detail->executor;
    const std::optional<QString> currentUser = currentUserID();

    auto addEntry = [&](QWidget *content, bool marked, const QString &tooltip, const QString &name,
                        std::function<void()> choose) {
        auto *entry = new FaceButton(m_popover);
        entry->setObjectName(name);
        entry->setToolTip(plainTextToolTip(tooltip));
        entry->setMinimumHeight(CorvaneSpacing::pixels(pickerRowHeight, scale));
        entry->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto *face = new QHBoxLayout(entry);
        face->setContentsMargins(CorvaneSpacing::pixels(pickerRowPadding, scale), 0,
                                 CorvaneSpacing::pixels(pickerRowPadding, scale), 0);
        face->setSpacing(CorvaneSpacing::pixels(pickerRowSpacing, scale));
        // The contents are created without a parent; from here the entry owns them and they go
        // when it goes.
        content->setParent(entry);
        face->addWidget(content, 0, Qt::AlignVCenter);
        // The stretch pushes the checkmark to the right edge, and the fixed gap after it keeps at
        // least 8 pixels between a long name and the mark.
        face->addStretch(1);
        face->addSpacing(8);
        if (marked) {
            auto *check =
                new SymbolView(u"checkmark"_s, CorvaneSpacing::pixels(checkmarkSize, scale), ColorRole::accent, entry);
            check->setObjectName(u"checkmark"_s);
            face->addWidget(check, 0, Qt::AlignVCenter);
        }
        passClicksThrough(*content);
        entry->setProperty("marked", marked);
        // The choice is made before the picker closes. Closing works with the new assignee button
        // that the redraw in assign has just created.
        connect(entry, &QToolButton::clicked, this, [this, choose = std::move(choose)] {
            choose();
            setAssigneePickerPresented(false);
        });
        layout->addWidget(entry);
    };

    addEntry(new TextLabel(TaskAssigneePresentation::unassignedText.toString(), TextStyle::body,
                           ColorRole::primaryText, scale),
             executor.type == ExecutorType::unassigned, TaskAssigneePresentation::unassignedText.toString(),
             u"assignUnassigned"_s, [this] { assign(ExecutorType::unassigned, std::nullopt); });
    addEntry(new TaskAssigneeRow(TaskAssigneePresentation::agentText.toString(), std::nullopt, true, std::nullopt,
                                 scale),
             executor.type == ExecutorType::corvane, TaskAssigneePresentation::agentText.toString(),
             u"assignAgent"_s, [this] { assign(ExecutorType::corvane, std::nullopt); });

    // A hairline in the separator colour, 2 points clear above and below.
    auto *divider = new QWidget(m_popover);
    divider->setObjectName(u"pickerDivider"_s);
    // Room for 2 above, a line of 1 and 2 below: 2 + 1 + 2 = 5.
    divider->setFixedHeight(5);
    auto *dividerLayout = new QVBoxLayout(divider);
    dividerLayout->setContentsMargins(0, 2, 0, 2);
    dividerLayout->addWidget(new SeparatorLine(divider));
    layout->addWidget(divider);

    const QList<WorkspaceMemberDTO> members = pickerMembers();
    for (const WorkspaceMemberDTO &member : members) {
        // Needs an executor of type human with an id equal to the member's. A human executor
        // without an id marks nobody.
        const bool marked = executor.type == ExecutorType::human && executor.userId && *executor.userId == member.userId;
        addEntry(new TaskAssigneeRow(member, currentUser,
                                     TaskAssigneePresentation::disambiguatingEmail(member, members, currentUser),
                                     scale),
                 marked, member.userId, u"assignMember"_s,
                 [this, id = member.userId] { assign(ExecutorType::human, id); });
        // addEntry returns nothing, but it appends exactly one widget, so the last item of the
        // layout is the entry just made. Anything added to the layout after the entry would break
        // this.
        layout->itemAt(layout->count() - 1)->widget()->setProperty("userId", member.userId);
    }
    // The number of entries may have changed while the popup is open, so its height is fitted
    // again here as well as on opening.
    m_popover->adjustSize();
}

} // namespace corvane
