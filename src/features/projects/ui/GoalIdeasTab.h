#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "records/GoalDetailDTO.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <functional>

class QPushButton;
class QVBoxLayout;

namespace corvane {

class GoalInlineEmptyState;
class RowButton;
class TextLabel;

// One idea of a project's ideas tab: its title (two lines at most), its
// notes when there are any, and its repository ("No repository"), on an
// accent tint while the pointer is over it. A click opens the idea.
class GoalIdeaRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GoalIdeaRow)

public:
    static constexpr QStringView noRepositoryText = u"No repository";

    GoalIdeaRow(CorvaneLayoutMetrics layout, const GoalIdeaSummaryDTO &idea, std::function<void()> onOpen,
                QWidget *parent = nullptr);

    // The lines shown, top to bottom.
    QStringList lines() const;
    bool isHovered() const;
    RowButton *button() const { return m_button; }

private:
    RowButton *m_button;
    QList<TextLabel *> m_lines;
};

// The ideas linked to a project: a header with "Add idea", then one row per
// idea in the service's order with dividers between them on a rounded
// panel, or the inline empty state. Read-only over the detail it is given;
// every action goes to the screen. At most 960 points wide. Main thread
// only.
class GoalIdeasTab final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GoalIdeasTab)

public:
    static constexpr QStringView titleText = u"Ideas";
    static constexpr QStringView subtitleText = u"Ideas connected to this Project.";
    static constexpr QStringView addIdeaTitle = u"Add idea";
    static constexpr QStringView emptyTitle = u"No ideas yet";
    static constexpr QStringView emptyMessage = u"Capture a possibility here when you see a path toward this outcome.";
    static constexpr QStringView emptyActionTitle = u"Add the first idea";
    static constexpr double maximumWidth = 960;

    GoalIdeasTab(CorvaneLayoutMetrics layout, const GoalDetailDTO &goal, std::function<void()> onAddIdea,
                 std::function<void(QString ideaID)> onOpenIdea, QWidget *parent = nullptr);

    void setGoal(const GoalDetailDTO &goal);

    QPushButton *addIdeaButton() const { return m_addIdea; }
    GoalInlineEmptyState *emptyState() const { return m_empty; }
    QList<GoalIdeaRow *> rows() const { return m_rows; }
    // Dividers between the rows shown.
    int dividerCount() const { return m_dividers; }

private:
    void rebuild(const GoalDetailDTO &goal);

    CorvaneLayoutMetrics m_layout;
    std::function<void()> m_onAddIdea;
    std::function<void(QString)> m_onOpenIdea;
    QPushButton *m_addIdea = nullptr;
    QVBoxLayout *m_content = nullptr;
    QPointer<QWidget> m_body;
    GoalInlineEmptyState *m_empty = nullptr;
    QList<GoalIdeaRow *> m_rows;
    int m_dividers = 0;
    // What the rows show.
    QList<GoalIdeaSummaryDTO> m_ideas;
};

} // namespace corvane
