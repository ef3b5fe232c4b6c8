/*
 * Shows a project's ideas as clickable rows under a fixed header, or an empty state with an add
 * button. The constructor builds the header once; rebuild then makes the body beneath it and runs
 * again only when setGoal brings a different list of ideas. Clicks leave through the two callbacks
 * given at construction, and nothing here changes the ideas. The body, the row list and the
 * divider count belong together and are replaced in one go.
 */
#include "features/projects/ui/GoalIdeasTab.h"

#include "features/projects/ui/GoalInlineEmptyState.h"
#include "features/projects/ui/private/GoalViewParts.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/TextLabel.h"
#include "ui/widgets/RowButton.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr double titlePoints = 28;
constexpr double stackSpacing = 22;
constexpr double headerSpacing = 5;
constexpr double rowSpacing = 5;
constexpr double rowHorizontalPadding = 16;
constexpr double rowVerticalPadding = 14;
constexpr double rowCornerRadius = 8;
constexpr double hoverOpacity = 0.07;
constexpr double listCornerRadius = 12;
constexpr double dividerInset = 16;

// Wrapped text, at most `lines` lines: the rest is cut at a line's end.
// The policy keeps the height for width that wrapping gave it, so the row
// measures the lines at its width: a title that fits on one line is one
// line high.
void limitLines(TextLabel &label, int lines)
{
    label.setWordWrap(true);
    label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // With a line spacing of 17 pixels and two lines the limit is 17 * 2 + 2 = 36 pixels. The font
    // must be final by now, because a later change would not move this limit.
    label.setMaximumHeight(label.fontMetrics().lineSpacing() * lines + 2);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // A newly made policy has this flag off, and setSizePolicy replaces the label's policy as a
    // whole.
    policy.setHeightForWidth(true);
    label.setSizePolicy(policy);
}

} // namespace

// ---- GoalIdeaRow

GoalIdeaRow::GoalIdeaRow(CorvaneLayoutMetrics layout, const GoalIdeaSummaryDTO &idea, std::function<void()> onOpen,
                         QWidget *parent)
    : QWidget(parent)
{
    const double scale = layout.scale;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_button = new RowButton(this);
    m_button->setObjectName(QStringLiteral("idea-") + idea.id);
    m_button->setAccessibleName(idea.title);
    m_button->setFill(RowButton::Fill::onHover, ColorRole::accent, hoverOpacity, rowCornerRadius);
    outer->addWidget(m_button);

    auto *stack = new QVBoxLayout(m_button);
    stack->setContentsMargins(CorvaneSpacing::pixels(rowHorizontalPadding, scale), CorvaneSpacing::pixels(rowVerticalPadding, scale),
                              CorvaneSpacing::pixels(rowHorizontalPadding, scale), CorvaneSpacing::pixels(rowVerticalPadding, scale));
    stack->setSpacing(CorvaneSpacing::pixels(rowSpacing, scale));

    auto *title = new TextLabel(idea.title, TextStyle::body, ColorRole::primaryText, scale, m_button);
    // Set before limitLines, which measures the label's current font.
    title->setFont(goalView::bodyFont(scale, QFont::DemiBold));
    limitLines(*title, 2);
    stack->addWidget(title);
    m_lines.append(title);
    // Missing notes and empty notes are treated alike: no label is made, so no blank line or extra
    // spacing appears.
    if (idea.notes && !idea.notes->isEmpty()) {
        auto *notes = new TextLabel(*idea.notes, TextStyle::callout, ColorRole::secondaryText, scale, m_button);
        limitLines(*notes, 2);
        stack->addWidget(notes);
        m_lines.append(notes);
    }
    // This line is present in every row, so a row has two lines without notes and three with them.
    auto *repository = new TextLabel(idea.repository ? idea.repository->fullName : noRepositoryText.toString(),
                                     TextStyle::caption, ColorRole::secondaryText, scale, m_button);
    stack->addWidget(repository);
    m_lines.append(repository);
    // Called once the labels are all children of the button.
    m_button->passPointerThroughChildren();
    // The callback moves into the connection and lives as long as it does. An empty one makes the
    // click do nothing.
    connect(m_button, &QAbstractButton::clicked, this, [onOpen = std::move(onOpen)] {
        if (onOpen)
            onOpen();
    });
}

QStringList GoalIdeaRow::lines() const
{
    QStringList shown;
    // m_lines was filled in layout order, so a row with notes gives title, notes, repository.
    for (const TextLabel *line : m_lines)
        shown.append(line->text());
    return shown;
}

bool GoalIdeaRow::isHovered() const
{
    return m_button->isHovered();
}

// ---- GoalIdeasTab

GoalIdeasTab::GoalIdeasTab(CorvaneLayoutMetrics layout, const GoalDetailDTO &goal, std::function<void()> onAddIdea,
                           std::function<void(QString ideaID)> onOpenIdea, QWidget *parent)
    : QWidget(parent), m_layout(layout), m_onAddIdea(std::move(onAddIdea)), m_onOpenIdea(std::move(onOpenIdea))
{
    setObjectName(QStringLiteral("goalIdeasTab"));
    const double scale = layout.scale;
    setMaximumWidth(CorvaneSpacing::pixels(maximumWidth, scale));
    m_content = new QVBoxLayout(this);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(CorvaneSpacing::pixels(stackSpacing, scale));

    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(CorvaneSpacing::pixels(headerSpacing, scale));
    titles->addWidget(goalView::titleLabel(titleText.toString(), titlePoints, scale, this));
    titles->addWidget(new TextLabel(subtitleText.toString(), TextStyle::body, ColorRole::secondaryText, scale, this));
    header->addLayout(titles);
    header->addStretch(1);
    auto *add = new ProminentButton(addIdeaTitle.toString(), scale, this);
    add->setSymbol(QStringLiteral("plus"));
    add->setDefault(false);
    add->setObjectName(QStringLiteral("addIdea"));
    // Goes through the member at each click, the same callback that the empty state's button uses.
    connect(add, &QPushButton::clicked, this, [this] {
        if (m_onAddIdea)
            m_onAddIdea();
    });
    m_addIdea = add;
    header->addWidget(add, 0, Qt::AlignBottom);
    m_content->addLayout(header);
    rebuild(goal);
}

void GoalIdeasTab::setGoal(const GoalDetailDTO &goal)
{
    // A reload with equal ideas leaves the row widgets alone, so they are not destroyed under the
    // pointer. Changes elsewhere in the project do not matter to this tab.
    if (goal.ideas == m_ideas)
        return;
    rebuild(goal);
}

void GoalIdeasTab::rebuild(const GoalDetailDTO &goal)
{
    const double scale = m_layout.scale;
    // Null on the first call, from the constructor, when there is no earlier body to take away.
    if (m_body) {
        // Later: a row's click may be what led here.
        m_content->removeWidget(m_body);
        // The old body exists until the event loop handles the deletion; hiding it keeps it from
        // showing together with the new one.
        m_body->hide();
        m_body->deleteLater();
    }
    m_ideas = goal.ideas;
    // These pointers lead into the old body, so they are dropped before its deletion is carried
    // out.
    m_rows.clear();
    m_empty = nullptr;
    m_dividers = 0;

    if (goal.ideas.isEmpty()) {
        m_empty = new GoalInlineEmptyState(m_layout, emptyTitle.toString(), emptyMessage.toString(),
                                           emptyActionTitle.toString(), [this] {
                                               if (m_onAddIdea)
                                                   m_onAddIdea();
                                           },
                                           this);
        m_body = m_empty;
    } else {
        auto *panel = new goalView::RoundedPanel(ColorRole::card, listCornerRadius, this);
        panel->setStroke(ColorRole::separator);
        panel->setObjectName(QStringLiteral("goalIdeaList"));
        auto *list = new QVBoxLayout(panel);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(0);
        // A divider follows each row except the last: three ideas give two dividers, a single idea
        // none.
        for (qsizetype i = 0; i < goal.ideas.size(); ++i) {
            const GoalIdeaSummaryDTO &idea = goal.ideas.at(i);
            // The id is copied into the callback because idea refers to the caller's record, which
            // need not outlive this call.
            auto *row = new GoalIdeaRow(m_layout, idea, [this, id = idea.id] {
                if (m_onOpenIdea)
                    m_onOpenIdea(id);
            }, panel);
            list->addWidget(row);
            m_rows.append(row);
            if (i + 1 < goal.ideas.size()) {
                list->addWidget(goalView::insetDivider(CorvaneSpacing::pixels(dividerInset, scale), panel));
                ++m_dividers;
            }
        }
        m_body = panel;
    }
    // The header was added first, so appending puts the new body below it each time.
    m_content->addWidget(m_body);
}

} // namespace corvane
