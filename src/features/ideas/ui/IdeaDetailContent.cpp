/*
 * Shows one idea as a column: badges and an actions menu, editable title and notes, repository,
 * saved time, project, linked tasks and two action buttons. The constructor lays the widgets out
 * once in build(), then refresh() writes m_inputs into them and rebuildTasks() makes the task
 * rows. setInputs() swaps m_inputs and repeats the last two steps, the task rows only if the list
 * differs. Nothing is saved here: user actions leave through the callbacks in m_inputs. Title and
 * notes await onInlineUpdate themselves, while the project and repository menus go through
 * startChange() to m_changes, which holds their saving state and error and is given refresh() as
 * its callback.
 */
#include "features/ideas/ui/IdeaDetailContent.h"

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "core/NativeActionMessageMapper.h"
#include "features/ideas/ui/private/IdeaViewParts.h"
#include "ui/widgets/MacInlineEditableText.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvaneMenus.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/SeparatorLine.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"
#include "ui/widgets/MenuChanges.h"
#include "ui/widgets/RepositoryMenu.h"
#include "ui/widgets/RowButton.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Points, times the scale.
constexpr double badgeSpacing = 8;
constexpr double badgeSymbolSpacing = 4;
constexpr double actionsSize = 24;
constexpr double titleTopPadding = 9;
constexpr double titlePoints = 26;
constexpr double titleLetterSpacing = -0.6;
constexpr double notesTopPadding = 8;
constexpr double metadataTopPadding = 14;
constexpr double metadataSpacing = 8;
constexpr double repositorySpacing = 5;
constexpr double projectSpacing = 6;
constexpr double dividerPadding = 18;
constexpr double sectionSpacing = 10;
constexpr double errorTopPadding = 8;
constexpr double taskRowPadding = 11;
constexpr double taskLineSpacing = 3;
constexpr double taskRowSpacing = 10;
constexpr double actionRowSpacing = 10;
constexpr double actionRowTopPadding = 22;
constexpr double askSymbolSize = 13;
constexpr double askSymbolGap = 6;
// The style's own pixels between a push button's icon and title, unscaled.
constexpr int styleIconGap = 4;
constexpr double smallSpinner = 12;
// Not scaled.
constexpr double taskRowRadius = 8;
// Shared by the row's fill and the tint behind its status text, so changing it alters both.
constexpr double taskRowOpacity = 0.07;
// Limits a linked task's title in its row; the idea's own title wraps freely.
constexpr int titleLines = 2;

// The horizontal Maximum policy caps the badge at its size hint, so spare header width goes to the
// stretch and not into the badge. The caller keeps the returned holder when it needs to hide
// symbol and text together.
QWidget *badge(const QString &symbol, const QString &text, double scale, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(CorvaneSpacing::pixels(badgeSymbolSpacing, scale));
    row->addWidget(new SymbolView(symbol, CorvaneSpacing::pixels(11, scale), ColorRole::secondaryText, holder));
    auto *label = new TextLabel(text, TextStyle::caption, ColorRole::secondaryText, scale, holder);
    label->setFont(ideaView::captionFont(scale, QFont::DemiBold));
    row->addWidget(label);
    holder->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return holder;
}

// A divider with `padding` above and below it.
void addDivider(QVBoxLayout *stack, double padding, double scale, QWidget *parent)
{
    stack->addSpacing(CorvaneSpacing::pixels(padding, scale));
    stack->addWidget(new SeparatorLine(parent));
    stack->addSpacing(CorvaneSpacing::pixels(padding, scale));
}

} // namespace

// There is no default case, so a compiler that checks enum switches can point out a status added
// later. A value outside the enumerators falls through to an empty string.
QString IdeaDetailContent::statusLabel(TaskStatus status)
{
    switch (status) {
    case TaskStatus::todo:
        return QStringLiteral("To do");
    case TaskStatus::working:
        return QStringLiteral("In progress");
    case TaskStatus::needsYou:
        return QStringLiteral("Needs input");
    case TaskStatus::readyForReview:
        return QStringLiteral("Ready for review");
    case TaskStatus::done:
        return QStringLiteral("Done");
    case TaskStatus::failed:
        return QStringLiteral("Failed");
    case TaskStatus::stopped:
        return QStringLiteral("Stopped");
    case TaskStatus::archived:
        return QStringLiteral("Archived");
    }
    return {};
}

// The order matters: refresh() asks m_changes which fields are saving and writes into widgets
// without null checks, so both m_changes and build() must come first. build() itself already reads
// m_inputs for the editors' first values.
IdeaDetailContent::IdeaDetailContent(CorvaneLayoutMetrics layout, IdeaDetailInputs inputs, QWidget *parent)
    : QWidget(parent), m_layout(layout), m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("ideaDetail"));
    setMaximumWidth(CorvaneSpacing::pixels(maximumWidth, layout.scale));
    m_changes = new MenuChanges([this] { refresh(); }, *this);
    build();
    refresh();
    rebuildTasks();
}

IdeaDetailContent::~IdeaDetailContent() = default;

// Uses the clock from the inputs when one is set, otherwise the system clock. refresh() reads it
// for the "saved" text, so that text moves on with a refresh and not by a timer of its own.
CorvaneDateFormatting::Instant IdeaDetailContent::now() const
{
    return m_inputs.now ? m_inputs.now() : CorvaneDateFormatting::Instant(std::chrono::system_clock::now());
}

// Must run once only, as it installs the widget's layout and overwrites the member pointers.
// Widgets whose content depends on the idea's state are made empty or hidden here and get their
// real content from refresh().
void IdeaDetailContent::build()
{
    const double scale = m_layout.scale;
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // Header: badges, then the actions menu.
    auto *header = new QHBoxLayout;
    header->setSpacing(CorvaneSpacing::pixels(badgeSpacing, scale));
    header->addWidget(badge(QStringLiteral("lightbulb.fill"), ideaBadge.toString(), scale, this));
    m_completedBadge = badge(QStringLiteral("checkmark.circle.fill"), completedBadge.toString(), scale, this);
    header->addWidget(m_completedBadge);
    header->addStretch(1);
    m_actionsButton = new ideaView::MenuLabelButton(scale, this);
    m_actionsButton->setObjectName(QStringLiteral("ideaActionsMenu"));
    m_actionsButton->setShowsChevron(false);
    m_actionsButton->setLabel(QStringLiteral("ellipsis"), QString(), ColorRole::secondaryText);
    // The button shows nothing but a symbol, so its name has to be given separately for screen
    // readers and as a tool tip.
    m_actionsButton->setAccessibleName(moreActionsTitle.toString());
    m_actionsButton->setToolTip(moreActionsTitle.toString());
    m_actionsButton->setFixedSize(CorvaneSpacing::pixels(actionsSize, scale),
                                  CorvaneSpacing::pixels(actionsSize, scale));
    // The three menus live as long as their buttons; refreshMenus() empties and refills them
    // instead of replacing them.
    m_actionsMenu = new QMenu(m_actionsButton);
    m_actionsMenu->setObjectName(QStringLiteral("ideaActionsItems"));
    m_actionsButton->setMenu(m_actionsMenu);
    header->addWidget(m_actionsButton);
    stack->addLayout(header);

    // Title and notes.
    stack->addSpacing(CorvaneSpacing::pixels(titleTopPadding, scale));
    // The editor uses this to make the view it shows at rest. Completion is read from m_inputs
    // when a label is made, so a label that already exists keeps its colour until setInputs()
    // changes it. The scale is captured by value because build() has returned by the time of later
    // calls.
    const auto titleDisplay = [this, scale](const QString &value) -> QWidget * {
        auto *label = new TextLabel(value, TextStyle::body,
                                    m_inputs.idea.isCompleted() ? ColorRole::secondaryText : ColorRole::primaryText,
                                    scale);
        QFont font = CorvaneType::systemFont(titlePoints, QFont::Bold, scale);
        // Absolute spacing is in pixels and does not follow the font size, so it is scaled by
        // hand: at scale 1.5, -0.6 becomes -0.9.
        font.setLetterSpacing(QFont::AbsoluteSpacing, titleLetterSpacing * scale);
        label->setFont(font);
        label->setWordWrap(true);
        return label;
    };
    m_titleEditor = new MacInlineEditableText(
        m_inputs.idea.title, titlePlaceholder.toString(), false, !m_inputs.isMutating,
        [this](QString text) -> QCoro::Task<void> {
            // The copy lives in the coroutine's frame. setInputs() may replace m_inputs while the
            // save is suspended, and calling through the member would then leave the running
            // update without its function object. With no callback set, the task finishes without
            // saving.
            const auto update = m_inputs.onInlineUpdate;
            if (update)
                co_await update(IdeaInlineEditField::title, std::move(text), std::nullopt, std::nullopt);
        },
        titleDisplay, scale, this);
    m_titleEditor->setObjectName(QStringLiteral("ideaTitleEditor"));
    stack->addWidget(m_titleEditor);

    stack->addSpacing(CorvaneSpacing::pixels(notesTopPadding, scale));
    // Empty notes are drawn as the placeholder in the secondary colour; the placeholder is for
    // display and never becomes the value.
    const auto notesDisplay = [scale](const QString &value) -> QWidget * {
        const bool empty = value.isEmpty();
        auto *label = new TextLabel(empty ? notesPlaceholder.toString() : value, TextStyle::body,
                                    empty ? ColorRole::secondaryText : ColorRole::primaryText, scale);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    };
    m_notesEditor = new MacInlineEditableText(
        m_inputs.idea.description.value_or(QString()), notesPlaceholder.toString(), true, !m_inputs.isMutating,
        [this](QString text) -> QCoro::Task<void> {
            // Copied for the same reason as in the title's editor. Missing notes are shown as an
            // empty string, but text coming back is passed on as it is, so emptied notes go out as
            // an empty string and not as nullopt.
            const auto update = m_inputs.onInlineUpdate;
            if (update)
                co_await update(IdeaInlineEditField::description, std::move(text), std::nullopt, std::nullopt);
        },
        notesDisplay, scale, this);
    m_notesEditor->setObjectName(QStringLiteral("ideaNotesEditor"));
    stack->addWidget(m_notesEditor);

    // Metadata: the repository menu, then when the idea was saved.
    stack->addSpacing(CorvaneSpacing::pixels(metadataTopPadding, scale));
    auto *metadata = new QHBoxLayout;
    metadata->setSpacing(CorvaneSpacing::pixels(metadataSpacing, scale));
    // A widget around the row, because a layout cannot be hidden: refresh() hides the button and
    // its spinner with one call.
    m_repositoryHolder = new QWidget(this);
    auto *repositoryRow = new QHBoxLayout(m_repositoryHolder);
    repositoryRow->setContentsMargins(0, 0, 0, 0);
    repositoryRow->setSpacing(CorvaneSpacing::pixels(repositorySpacing, scale));
    m_repositoryButton = new ideaView::MenuLabelButton(scale, m_repositoryHolder);
    m_repositoryButton->setObjectName(QStringLiteral("ideaRepositoryMenu"));
    m_repositoryButton->setFont(ideaView::captionFont(scale));
    m_repositoryMenu = new QMenu(m_repositoryButton);
    m_repositoryMenu->setObjectName(QStringLiteral("ideaRepositoryItems"));
    m_repositoryButton->setMenu(m_repositoryMenu);
    repositoryRow->addWidget(m_repositoryButton);
    m_repositorySpinner = new Spinner(CorvaneSpacing::pixels(smallSpinner, scale), m_repositoryHolder);
    m_repositorySpinner->setAccessibleName(savingRepositoryName.toString());
    m_repositorySpinner->hide();
    repositoryRow->addWidget(m_repositorySpinner);
    metadata->addWidget(m_repositoryHolder);
    auto *saved = new QHBoxLayout;
    saved->setSpacing(CorvaneSpacing::pixels(badgeSymbolSpacing, scale));
    saved->addWidget(new SymbolView(QStringLiteral("clock"), CorvaneSpacing::pixels(11, scale),
                                    ColorRole::secondaryText, this));
    m_savedLabel = new TextLabel(QString(), TextStyle::caption, ColorRole::secondaryText, scale, this);
    m_savedLabel->setObjectName(QStringLiteral("ideaSaved"));
    saved->addWidget(m_savedLabel);
    metadata->addLayout(saved);
    metadata->addStretch(1);
    stack->addLayout(metadata);

    addDivider(stack, dividerPadding, scale, this);

    // Project.
    auto *project = new QVBoxLayout;
    project->setSpacing(CorvaneSpacing::pixels(sectionSpacing, scale));
    auto *caption = new TextLabel(projectCaption.toString(), TextStyle::caption, ColorRole::secondaryText, scale, this);
    caption->setFont(ideaView::captionFont(scale, QFont::DemiBold));
    project->addWidget(caption);
    auto *projectRow = new QHBoxLayout;
    projectRow->setSpacing(CorvaneSpacing::pixels(projectSpacing, scale));
    m_projectButton = new ideaView::MenuLabelButton(scale, this);
    m_projectButton->setObjectName(QStringLiteral("ideaProjectMenu"));
    m_projectMenu = new QMenu(m_projectButton);
    m_projectMenu->setObjectName(QStringLiteral("ideaProjectItems"));
    m_projectButton->setMenu(m_projectMenu);
    projectRow->addWidget(m_projectButton);
    m_projectSpinner = new Spinner(CorvaneSpacing::pixels(smallSpinner, scale), this);
    m_projectSpinner->setAccessibleName(savingProjectName.toString());
    m_projectSpinner->hide();
    projectRow->addWidget(m_projectSpinner);
    projectRow->addStretch(1);
    project->addLayout(projectRow);
    stack->addLayout(project);

    m_errorLabel = new TextLabel(QString(), TextStyle::caption, ColorRole::red, scale, this);
    m_errorLabel->setObjectName(QStringLiteral("ideaAssociationError"));
    m_errorLabel->setWordWrap(true);
    // The gap above the message is the label's own margin, not spacing in the stack, so it
    // disappears with the label while there is no error.
    m_errorLabel->setContentsMargins(0, CorvaneSpacing::pixels(errorTopPadding, scale), 0, 0);
    m_errorLabel->hide();
    stack->addWidget(m_errorLabel);

    // Linked tasks, rebuilt with the idea's task list.
    m_tasksHolder = new QVBoxLayout;
    m_tasksHolder->setContentsMargins(0, 0, 0, 0);
    m_tasksHolder->setSpacing(0);
    stack->addLayout(m_tasksHolder);

    // Actions of an idea not yet done.
    m_actionRow = new QWidget(this);
    auto *actions = new QHBoxLayout(m_actionRow);
    // As with the error label, the top gap belongs to the row, so a completed idea leaves no empty
    // band where the buttons were.
    actions->setContentsMargins(0, CorvaneSpacing::pixels(actionRowTopPadding, scale), 0, 0);
    actions->setSpacing(CorvaneSpacing::pixels(actionRowSpacing, scale));
    // The magnifier stands six points off the title, as a prominent button's
    // symbol does; the style itself leaves four pixels.
    const int askSymbol = CorvaneSpacing::pixels(askSymbolSize, scale);
    // At scale 1 the wanted gap is 6 and the style gives 4, so 2 pixels are added to the icon. At
    // scale 0.5 the gap is 3, less than the style's own, and max() keeps the extra room at 0
    // instead of -1.
    const int askSymbolRoom = std::max(0, CorvaneSpacing::pixels(askSymbolGap, scale) - styleIconGap);
    m_askButton = new QPushButton(ideaView::symbolWithRoomAfter(u"magnifyingglass", askSymbolRoom),
                                  askTitle.toString(), m_actionRow);
    m_askButton->setObjectName(QStringLiteral("askAboutIdea"));
    // In a QDialog, push buttons are auto-default unless told otherwise, and Return could then
    // press this one.
    m_askButton->setAutoDefault(false);
    m_askButton->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, scale));
    // The icon is wider than the glyph by the added room: 15 by 13 at scale 1. It has to be set
    // before the minimum width below, because the button's size hint includes the icon.
    m_askButton->setIconSize(QSize(askSymbol + askSymbolRoom, askSymbol));
    m_askButton->setCursor(Qt::PointingHandCursor);
    // The style's bordered button hugs its label; give it the prominent
    // button's breathing room.
    m_askButton->setMinimumWidth(m_askButton->sizeHint().width() + CorvaneSpacing::pixels(16, scale));
    // The callback is looked up in m_inputs at the time of the click, so one replaced by
    // setInputs() takes effect without connecting again. An unset one makes the click do nothing.
    connect(m_askButton, &QPushButton::clicked, this, [this] {
        if (m_inputs.onAskCodebase)
            m_inputs.onAskCodebase();
    });
    actions->addWidget(m_askButton);
    m_createTaskButton = new ProminentButton(createTaskTitle.toString(), scale, m_actionRow);
    m_createTaskButton->setObjectName(QStringLiteral("createTaskFromIdea"));
    m_createTaskButton->setSymbol(QStringLiteral("plus"));
    m_createTaskButton->setDefault(false);
    m_createTaskButton->setAutoDefault(false);
    connect(m_createTaskButton, &QPushButton::clicked, this, [this] {
        if (m_inputs.onCreateTask)
            m_inputs.onCreateTask();
    });
    actions->addWidget(m_createTaskButton);
    actions->addStretch(1);
    stack->addWidget(m_actionRow);
    // Takes up spare height at the bottom, so the content stays together at the top.
    stack->addStretch(1);
}

// Both comparisons need the old inputs, so they come before the move; afterwards the parameter's
// content is gone and m_inputs holds the new state.
void IdeaDetailContent::setInputs(IdeaDetailInputs inputs)
{
    // Compares optional lists, so a missing list and an empty one count as different. That costs
    // one rebuild, which ends with no section either way.
    const bool sameTasks = inputs.idea.tasks == m_inputs.idea.tasks;
    const bool completionChanged = inputs.idea.isCompleted() != m_inputs.idea.isCompleted();
    m_inputs = std::move(inputs);
    // titleDisplay picks the colour when it makes a label, so a label already on screen has to be
    // recoloured here. The cast yields null when the editor's current view is not a TextLabel, and
    // the step is then skipped.
    if (completionChanged) {
        // The title at rest is drawn dimmed once the idea is done.
        if (auto *title = qobject_cast<TextLabel *>(m_titleEditor->displayView()))
            title->setColorRole(m_inputs.idea.isCompleted() ? ColorRole::secondaryText : ColorRole::primaryText);
    }
    refresh();
    if (!sameTasks)
        rebuildTasks();
}

// Writes the whole of m_inputs and the saving state into the existing widgets, so it can be
// repeated at any time after build(). It leaves the task rows alone; a changed task list needs
// rebuildTasks() as well.
void IdeaDetailContent::refresh()
{
    const IdeaDTO &idea = m_inputs.idea;
    const bool mutating = m_inputs.isMutating;
    const bool completed = idea.isCompleted();

    m_completedBadge->setVisible(completed);
    m_actionsButton->setEnabled(!mutating);

    m_titleEditor->setValue(idea.title);
    m_titleEditor->setEditable(!mutating);
    m_notesEditor->setValue(idea.description.value_or(QString()));
    m_notesEditor->setEditable(!mutating);

    m_repositoryHolder->setVisible(m_inputs.showRepositoryMetadata);
    m_repositoryButton->setLabel(QStringLiteral("folder"),
                                 idea.repository ? idea.repository->fullName : noRepositoryText.toString(),
                                 ColorRole::secondaryText);
    // Qt tool tips treat text that looks like markup as rich text, so the repository's name goes
    // through plainTextToolTip() first.
    m_repositoryButton->setToolTip(idea.repository ? plainTextToolTip(idea.repository->fullName) : QString());
    // Two separate locks: isMutating disables the editors and all three menus, while a running
    // save disables just the menu it belongs to. A project save therefore leaves the repository
    // menu usable.
    m_repositoryButton->setEnabled(!mutating && !isRepositorySaving());
    m_repositorySpinner->setVisible(isRepositorySaving());
    m_savedLabel->setText(savedPrefix.toString() + CorvaneDateFormatting::relativeText(idea.createdAt, now()));

    // The label comes from the goal summary, but the check mark in the menu comes from goalId. The
    // two must change together, which is why updateProject() sends the id and the summary.
    m_projectButton->setLabel(QString(), idea.goal ? idea.goal->name : noProjectText.toString(),
                              idea.goal ? ColorRole::primaryText : ColorRole::secondaryText);
    m_projectButton->setEnabled(!mutating && !isProjectSaving());
    m_projectSpinner->setVisible(isProjectSaving());

    // One label serves both menus, since both changes run through m_changes.
    m_errorLabel->setText(associationError().value_or(QString()));
    m_errorLabel->setVisible(associationError().has_value());

    m_actionRow->setVisible(!completed);
    refreshMenus();
}

void IdeaDetailContent::refreshMenus()
{
    const IdeaDTO &idea = m_inputs.idea;
    const QIcon check = CorvaneIcons::icon(u"checkmark");

    // clear() deletes the actions the menu owns, and their connections go with them, so repeated
    // refreshes do not pile up entries or handlers.
    m_actionsMenu->clear();
    // A completed idea gets neither this entry nor the separator, which leaves delete as the sole
    // item.
    if (!idea.isCompleted()) {
        QAction *link = m_actionsMenu->addAction(CorvaneIcons::icon(u"checkmark"), linkCompletedWorkTitle.toString());
        link->setObjectName(QStringLiteral("linkCompletedWork"));
        connect(link, &QAction::triggered, this, [this] {
            if (m_inputs.onLinkCompletedWork)
                m_inputs.onLinkCompletedWork();
        });
        m_actionsMenu->addSeparator();
    }
    QAction *remove = CorvaneMenus::addDestructiveEntry(*m_actionsMenu, u"trash", deleteTitle.toString());
    remove->setObjectName(QStringLiteral("deleteIdea"));
    connect(remove, &QAction::triggered, this, [this] {
        if (m_inputs.onDelete)
            m_inputs.onDelete();
    });

    m_projectMenu->clear();
    QAction *noProject = m_projectMenu->addAction(noProjectText.toString());
    noProject->setObjectName(QStringLiteral("noProject"));
    // The current choice is marked with an icon, not a checkable action, so a click cannot move
    // the mark by itself; it moves when a refresh sees a new goalId.
    if (!idea.goalId)
        noProject->setIcon(check);
    connect(noProject, &QAction::triggered, this, [this] { updateProject(std::nullopt); });
    for (const GoalDTO &goal : m_inputs.goals) {
        QAction *item = CorvaneMenus::addTextEntry(*m_projectMenu, goal.name);
        item->setObjectName(QStringLiteral("project-") + goal.id);
        if (idea.goalId == goal.id)
            item->setIcon(check);
        // The goal is captured by value, because the loop variable refers into m_inputs.goals,
        // which setInputs() can replace while the action still exists.
        connect(item, &QAction::triggered, this, [this, goal] { updateProject(goal); });
    }

    // An idea has at most one repository, so the list of current ids holds one entry or none.
    RepositoryMenu::fill(*m_repositoryMenu, noRepositoryText.toString(), m_inputs.repositories,
                         idea.repository ? QList<QString>{idea.repository->id} : QList<QString>{},
                         [this](const std::optional<RepositoryDTO> &repository) { updateRepository(repository); });
}

// Replaces the whole section instead of patching rows. The label pointers are reset before the
// early return because they point into the old section; the getters below read null as "no tasks".
void IdeaDetailContent::rebuildTasks()
{
    if (m_tasksSection) {
        // Later: a row's click may be what led here.
        m_tasksHolder->removeWidget(m_tasksSection);
        // deleteLater() acts once control is back in the event loop, so the old section is hidden
        // now to keep it from being drawn beside the new one.
        m_tasksSection->hide();
        m_tasksSection->deleteLater();
        m_tasksSection = nullptr;
    }
    m_taskRows.clear();
    m_tasksTitle = nullptr;
    m_tasksCount = nullptr;
    // A missing list and an empty one are treated alike: no section is made and m_tasksSection
    // stays null.
    const QList<IdeaTaskSummaryDTO> tasks = m_inputs.idea.tasks.value_or(QList<IdeaTaskSummaryDTO>());
    if (tasks.isEmpty())
        return;

    const double scale = m_layout.scale;
    auto *section = new QWidget(this);
    section->setObjectName(QStringLiteral("linkedTasks"));
    auto *stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // The divider is part of the section, so an idea without tasks shows no stray line.
    addDivider(stack, dividerPadding, scale, section);

    auto *list = new QVBoxLayout;
    list->setSpacing(CorvaneSpacing::pixels(sectionSpacing, scale));
    auto *header = new QHBoxLayout;
    m_tasksTitle = new TextLabel(linkedTasksCaption.toString().toUpper(), TextStyle::caption, ColorRole::secondaryText,
                                 scale, section);
    m_tasksTitle->setFont(ideaView::captionFont(scale, QFont::DemiBold));
    header->addWidget(m_tasksTitle);
    header->addStretch(1);
    m_tasksCount = new TextLabel(QString::number(tasks.size()), TextStyle::caption, ColorRole::secondaryText, scale,
                                 section);
    // The desktop fonts' digits are of one width already; Qt 6.4 has no
    // switch for it.
    m_tasksCount->setFont(ideaView::captionFont(scale));
    header->addWidget(m_tasksCount);
    list->addLayout(header);

    for (const IdeaTaskSummaryDTO &task : tasks) {
        auto *row = new RowButton(section);
        row->setFill(RowButton::Fill::always, ColorRole::secondaryText, taskRowOpacity, taskRowRadius);
        // taskRow() finds the row by this name, so the prefix must match there.
        row->setObjectName(QStringLiteral("task-") + task.id);
        row->setAccessibleName(task.title);
        auto *line = new QHBoxLayout(row);
        const int padding = CorvaneSpacing::pixels(taskRowPadding, scale);
        line->setContentsMargins(padding, padding, padding, padding);
        line->setSpacing(CorvaneSpacing::pixels(taskRowSpacing, scale));
        line->addWidget(new SymbolView(QStringLiteral("checklist"), CorvaneSpacing::pixels(14, scale),
                                       ColorRole::accent, row), 0,
                        Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(CorvaneSpacing::pixels(taskLineSpacing, scale));
        // Collects the row's texts in the order they are drawn. A working task "Fix login" with
        // identifier "T-1" gives "T-1", "Fix login", "In progress"; without an identifier, or with
        // an empty one, the list has two entries.
        QStringList shown;
        if (task.identifier && !task.identifier->isEmpty()) {
            auto *identifier = new TextLabel(*task.identifier, TextStyle::caption, ColorRole::secondaryText, scale, row);
            identifier->setFont(CorvaneType::monospaceFont(CorvaneType::pointSize(TextStyle::caption), scale));
            texts->addWidget(identifier);
            shown.append(*task.identifier);
        }
        auto *title = new ideaView::LineLimitedLabel(task.title, titleLines, ColorRole::primaryText, row);
        title->setFont(CorvaneType::font(TextStyle::body, scale));
        texts->addWidget(title);
        shown.append(task.title);
        // The texts take the spare width through their stretch of 1, which pushes the status and
        // the chevron to the right edge.
        line->addLayout(texts, 1);
        auto *status = new TextLabel(statusLabel(task.status), TextStyle::caption, ColorRole::secondaryText, scale, row);
        status->setTint(ColorRole::secondaryText, taskRowOpacity);
        line->addWidget(status, 0, Qt::AlignVCenter);
        shown.append(status->text());
        line->addWidget(new SymbolView(QStringLiteral("chevron.right"), CorvaneSpacing::pixels(10, scale),
                                       ColorRole::tertiaryText, row), 0,
                        Qt::AlignVCenter);
        // Called once the row's labels and symbols are all in place, so that a press on one of
        // them reaches the row's button.
        row->passPointerThroughChildren();
        // The id is copied because task refers into the local list, which is gone when this
        // function returns.
        connect(row, &QAbstractButton::clicked, this, [this, id = task.id] {
            if (m_inputs.onOpenTask)
                m_inputs.onOpenTask(id);
        });
        list->addWidget(row);
        m_taskRows.append(shown);
    }
    stack->addLayout(list);
    m_tasksSection = section;
    m_tasksHolder->addWidget(section);
}

// ---- the menus' changes

void IdeaDetailContent::updateProject(const std::optional<GoalDTO> &goal)
{
    // A second choice made while the first is still being saved is dropped, not queued.
    if (isProjectSaving())
        return;
    const std::optional<QString> &current = m_inputs.idea.goalId;
    // Choosing what is already set starts no save. With goalId "g1", picking g1 again returns
    // here, while "no project" passes and goes on with an empty id and summary. With no goalId,
    // "no project" returns too.
    if ((!goal && !current) || (goal && current && goal->id == *current))
        return;
    std::optional<QString> id;
    std::optional<IdeaRelationshipSummaryDTO> summary;
    if (goal) {
        id = goal->id;
        summary = IdeaRelationshipSummaryDTO{.id = goal->id, .name = goal->name};
    }
    startChange(IdeaInlineEditField::goalId, std::move(id), std::move(summary), std::nullopt,
                QStringLiteral("IdeaDetailContent.updateProject"));
}

void IdeaDetailContent::updateRepository(const std::optional<RepositoryDTO> &repository)
{
    if (isRepositorySaving())
        return;
    const std::optional<RepositorySummaryDTO> &current = m_inputs.idea.repository;
    std::optional<RepositoryMenu::Change> change =
        RepositoryMenu::change(repository, current ? std::optional<QString>(current->id) : std::nullopt);
    // An empty result means there is nothing to change, so no save begins.
    if (!change)
        return;
    startChange(IdeaInlineEditField::repositoryConnectionId, std::move(change->id), std::nullopt,
                std::move(change->summary), QStringLiteral("IdeaDetailContent.updateRepository"));
}

// Common path of both menus. It wraps the update in a closure and leaves running it to m_changes.
// The field's integer value is the key under which isProjectSaving() and isRepositorySaving() ask
// later, so start and query must use the same one.
void IdeaDetailContent::startChange(IdeaInlineEditField field, std::optional<QString> value,
                                    std::optional<IdeaRelationshipSummaryDTO> goal,
                                    std::optional<RepositorySummaryDTO> repository, QString operation)
{
    const bool isProject = field == IdeaInlineEditField::goalId;
    MenuChanges::Change change;
    // The closure owns copies of the callback and its arguments, so it does not depend on
    // m_inputs, which may be replaced before it runs. With no callback set, an empty Change is
    // handed to start().
    if (const auto update = m_inputs.onInlineUpdate)
        change = [update, field, value, goal, repository] { return update(field, value, goal, repository); };
    m_changes->start(int(field), std::move(change), (isProject ? projectFallback : repositoryFallback).toString(),
                     std::move(operation));
}

bool IdeaDetailContent::isProjectSaving() const
{
    return m_changes->isSaving(int(IdeaInlineEditField::goalId));
}

bool IdeaDetailContent::isRepositorySaving() const
{
    return m_changes->isSaving(int(IdeaInlineEditField::repositoryConnectionId));
}

// Returns a reference into m_changes, so a caller that wants to keep the message past later
// changes should copy it.
const std::optional<QString> &IdeaDetailContent::associationError() const
{
    return m_changes->error();
}

// ---- inspection

QToolButton *IdeaDetailContent::actionsButton() const
{
    // Turning a MenuLabelButton pointer into a QToolButton pointer needs the full class, so this
    // getter and the next two cannot move to a header that merely forward-declares it.
    return m_actionsButton;
}

QToolButton *IdeaDetailContent::projectButton() const
{
    return m_projectButton;
}

QToolButton *IdeaDetailContent::repositoryButton() const
{
    return m_repositoryButton;
}

bool IdeaDetailContent::showsRepositoryMenu() const
{
    // isHidden() reports what refresh() set. isVisible() would also be false whenever the window
    // itself is not on screen.
    return !m_repositoryHolder->isHidden();
}

bool IdeaDetailContent::showsCompletedBadge() const
{
    return !m_completedBadge->isHidden();
}

QString IdeaDetailContent::savedText() const
{
    return m_savedLabel->text();
}

QString IdeaDetailContent::errorText() const
{
    return m_errorLabel->isHidden() ? QString() : m_errorLabel->text();
}

QString IdeaDetailContent::linkedTasksTitle() const
{
    return m_tasksTitle ? m_tasksTitle->text() : QString();
}

QString IdeaDetailContent::linkedTasksCount() const
{
    return m_tasksCount ? m_tasksCount->text() : QString();
}

// Searches the current section alone, so a replaced section still waiting for deletion cannot
// supply a stale row with the same name. An unknown id, or an idea without tasks, gives null.
QWidget *IdeaDetailContent::taskRow(const QString &taskID) const
{
    return m_tasksSection ? m_tasksSection->findChild<QWidget *>(QStringLiteral("task-") + taskID) : nullptr;
}

QPushButton *IdeaDetailContent::createTaskButton() const
{
    return m_createTaskButton;
}

bool IdeaDetailContent::showsActionButtons() const
{
    return !m_actionRow->isHidden();
}

} // namespace corvane
