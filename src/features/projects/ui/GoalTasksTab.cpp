/*
 * Builds the tasks page of a project: a header that stays, and below it a body that is discarded
 * and built anew when its input changes. The constructor makes the header and then calls rebuild;
 * setGoal calls rebuild again only if the tasks or the current user differ from the stored ones.
 * While creating the widgets, rebuild records the strings they show in m_shown, so a change to a
 * row has to be made in both. Clicks leave through the two callbacks handed to the constructor.
 */
#include "features/projects/ui/GoalTasksTab.h"

#include "features/projects/GoalOverviewSummaries.h"
#include "features/projects/ui/GoalInlineEmptyState.h"
#include "features/projects/ui/private/GoalViewParts.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/TextLabel.h"
#include "ui/widgets/RowButton.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace corvane {

namespace summaries = GoalOverviewSummaries;

namespace {

// Sizes before scaling. They are scaled where they are used, except groupCornerRadius, which is
// handed to the panel as it stands.
constexpr double titlePoints = 28;
constexpr double stackSpacing = 22;
constexpr double headerSpacing = 5;
constexpr double groupsSpacing = 18;
constexpr double groupSpacing = 7;
constexpr double headingSpacing = 6;
constexpr double dotSize = 7;
constexpr double groupPadding = 14;
constexpr double groupCornerRadius = 10;
constexpr double rowSpacing = 12;
constexpr double rowLineSpacing = 5;
constexpr double rowVerticalPadding = 11;

} // namespace

GoalTasksTab::GoalTasksTab(CorvaneLayoutMetrics layout, const GoalDetailDTO &goal,
                           std::optional<QString> currentUserID, std::function<void()> onAddTask,
                           std::function<void(QString taskID)> onOpenTask, QWidget *parent)
    : QWidget(parent), m_layout(layout), m_onAddTask(std::move(onAddTask)), m_onOpenTask(std::move(onOpenTask))
{
    setObjectName(QStringLiteral("goalTasksTab"));
    const double scale = layout.scale;
    m_content = new QVBoxLayout(this);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(CorvaneSpacing::pixels(stackSpacing, scale));

    // The header's widgets belong to the tab and not to the body, so they survive each rebuild and
    // the pointer from addTaskButton stays valid as long as the tab does.
    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(CorvaneSpacing::pixels(headerSpacing, scale));
    titles->addWidget(goalView::titleLabel(titleText.toString(), titlePoints, scale, this));
    titles->addWidget(new TextLabel(subtitleText.toString(), TextStyle::body, ColorRole::secondaryText, scale, this));
    header->addLayout(titles);
    header->addStretch(1);
    auto *add = new ProminentButton(addTaskTitle.toString(), scale, this);
    add->setDefault(false);
    add->setObjectName(QStringLiteral("addTask"));
    connect(add, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so the callback is tested first; without one the
        // click does nothing.
        if (m_onAddTask)
            m_onAddTask();
    });
    m_addTask = add;
    header->addWidget(add, 0, Qt::AlignBottom);
    m_content->addLayout(header);
    // Comes after the header is in the layout, since rebuild appends the body at the end.
    rebuild(goal, currentUserID);
}

void GoalTasksTab::setGoal(const GoalDetailDTO &goal, std::optional<QString> currentUserID)
{
    // A rebuild replaces every row widget, so equal input is left alone. Only these two values are
    // compared: if the rows come to show something else from the detail, it has to join this test
    // or changes to it will not appear.
    if (goal.tasks == m_tasks && currentUserID == m_currentUserID)
        return;
    rebuild(goal, currentUserID);
}

QWidget *GoalTasksTab::taskRow(const QString &taskID) const
{
    // Searches the current body only, so a row of a replaced body that still awaits deletion is
    // not found. The name has to match the one rebuild gives the row.
    return m_body ? m_body->findChild<QWidget *>(QStringLiteral("task-") + taskID) : nullptr;
}

void GoalTasksTab::rebuild(const GoalDetailDTO &goal, const std::optional<QString> &currentUserID)
{
    const double scale = m_layout.scale;
    // Null on the first call, which comes from the constructor.
    if (m_body) {
        // Later: a row's click may be what led here.
        m_content->removeWidget(m_body);
        // Taking a widget out of a layout does not hide it, and deletion waits for the event loop.
        // Without this the old rows would stay visible among the new ones until then.
        m_body->hide();
        m_body->deleteLater();
    }
    // Stored on both paths below, so that the next setGoal compares against what is on screen.
    m_tasks = goal.tasks;
    m_currentUserID = currentUserID;
    // The old empty state goes away with the old body, so the pointer is dropped before either
    // path runs; only the path without tasks sets it again.
    m_empty = nullptr;
    m_shown.clear();

    if (goal.tasks.isEmpty()) {
        m_empty = new GoalInlineEmptyState(m_layout, emptyTitle.toString(), emptyMessage.toString(),
                                           emptyActionTitle.toString(), [this] {
                                               if (m_onAddTask)
                                                   m_onAddTask();
                                           },
                                           this);
        m_body = m_empty;
        m_content->addWidget(m_body);
        return;
    }

    auto *body = new QWidget(this);
    auto *groups = new QVBoxLayout(body);
    groups->setContentsMargins(0, 0, 0, 0);
    groups->setSpacing(CorvaneSpacing::pixels(groupsSpacing, scale));
    // The order of the sections is the order in which the groups arrive; nothing is sorted here.
    for (const summaries::TaskStatusGroup &group : summaries::taskStatusGroups(goal)) {
        // The heading and count labels below are made from these strings, so the record and the
        // screen cannot differ there.
        ShownGroup shown{.id = group.id(),
                         .heading = summaries::countLabel(group.status),
                         .count = QString::number(group.tasks.size()),
                         .rows = {},
                         .dividers = 0};
        auto *section = new QWidget(body);
        section->setObjectName(QStringLiteral("group-") + shown.id);
        auto *sectionStack = new QVBoxLayout(section);
        sectionStack->setContentsMargins(0, 0, 0, 0);
        sectionStack->setSpacing(CorvaneSpacing::pixels(groupSpacing, scale));

        auto *heading = new QHBoxLayout;
        heading->setSpacing(CorvaneSpacing::pixels(headingSpacing, scale));
        heading->addWidget(new goalView::Dot(CorvaneSpacing::pixels(dotSize, scale), goalView::statusRole(group.status), 1.0,
                                             section));
        auto *headingText = new TextLabel(shown.heading, TextStyle::caption, ColorRole::secondaryText, scale, section);
        // Set after construction to replace the font of the label's text style.
        headingText->setFont(goalView::captionFont(scale, QFont::DemiBold));
        heading->addWidget(headingText);
        auto *count = new TextLabel(shown.count, TextStyle::caption, ColorRole::secondaryText, scale, section);
        count->setFont(goalView::caption2Font(scale));
        heading->addWidget(count);
        heading->addStretch(1);
        sectionStack->addLayout(heading);

        auto *panel = new goalView::RoundedPanel(ColorRole::card, groupCornerRadius, section);
        panel->setStroke(ColorRole::separator);
        auto *rows = new QVBoxLayout(panel);
        const int side = CorvaneSpacing::pixels(groupPadding, scale);
        // No margin above or below and no spacing: each row brings its own vertical padding, so
        // the clickable area reaches right up to the dividers and the panel's edge.
        rows->setContentsMargins(side, 0, side, 0);
        rows->setSpacing(0);
        for (qsizetype i = 0; i < group.tasks.size(); ++i) {
            const GoalTaskSummaryDTO &task = group.tasks.at(i);
            auto *row = new RowButton(panel);
            row->setObjectName(QStringLiteral("task-") + task.id);
            // The button is given no text, its words being in child labels, so the title is set as
            // its name for assistive tools.
            row->setAccessibleName(task.title);
            auto *line = new QHBoxLayout(row);
            const int vertical = CorvaneSpacing::pixels(rowVerticalPadding, scale);
            line->setContentsMargins(0, vertical, 0, vertical);
            line->setSpacing(CorvaneSpacing::pixels(rowSpacing, scale));
            auto *texts = new QVBoxLayout;
            texts->setSpacing(CorvaneSpacing::pixels(rowLineSpacing, scale));
            // Filled in the order the labels are added. A task with an identifier gives four
            // entries and one without gives three, so the title's position shifts while the status
            // stays last.
            QStringList shownLines;
            // A missing identifier and an empty one are treated alike: no label and no entry.
            if (task.identifier && !task.identifier->isEmpty()) {
                auto *identifier = new TextLabel(*task.identifier, TextStyle::caption, ColorRole::secondaryText,
                                                 scale, row);
                identifier->setFont(CorvaneType::monospaceFont(CorvaneType::pointSize(TextStyle::caption), scale));
                texts->addWidget(identifier);
                shownLines.append(*task.identifier);
            }
            // One line, cut at its end: a wrapped label inside the row's
            // layout took the height of two lines for every title.
            auto *title = new ElidedLabel(task.title, Qt::ElideRight, TextStyle::body, ColorRole::primaryText, scale, row);
            title->setFont(goalView::bodyFont(scale, QFont::DemiBold));
            texts->addWidget(title);
            shownLines.append(task.title);
            // The assignee's label depends on the current user, which is why setGoal also rebuilds
            // when only the user changes.
            const QString facts = task.assigneeLabel(currentUserID) + QStringLiteral(" \u00B7 ")
                + (task.repository ? task.repository->fullName : noRepositoryText.toString());
            texts->addWidget(new TextLabel(facts, TextStyle::caption, ColorRole::secondaryText, scale, row));
            shownLines.append(facts);
            // The stretch gives the spare width to the texts, which pushes the status to the right
            // edge.
            line->addLayout(texts, 1);
            auto *status = new TextLabel(summaries::rowLabel(task.status), TextStyle::caption,
                                         goalView::statusRole(task.status), scale, row);
            status->setFont(goalView::captionFont(scale, QFont::DemiBold));
            line->addWidget(status, 0, Qt::AlignVCenter);
            shownLines.append(status->text());
            // Called once all the labels exist, since it concerns the row's children.
            row->passPointerThroughChildren();
            // The id is captured by value: task refers to an element of the loop's group, which is
            // gone by the time of a click.
            connect(row, &QAbstractButton::clicked, this, [this, id = task.id] {
                if (m_onOpenTask)
                    m_onOpenTask(id);
            });
            rows->addWidget(row);
            shown.rows.append(shownLines);
            // Dividers go between rows only: three tasks get two, a single task none.
            if (i + 1 < group.tasks.size()) {
                rows->addWidget(goalView::insetDivider(0, panel));
                ++shown.dividers;
            }
        }
        sectionStack->addWidget(panel);
        groups->addWidget(section);
        m_shown.append(shown);
    }
    // Recorded so that taskRow can search it and the next rebuild can remove it.
    m_body = body;
    m_content->addWidget(m_body);
}

} // namespace corvane
