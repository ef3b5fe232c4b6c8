#pragma once

#include "features/projects/ui/GoalDetailTabPicker.h"

#include <QPointer>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <optional>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace corvane {

class DetailStateStack;
class GoalIdeasTab;
class GoalOverviewContent;
class GoalTasksTab;
class GoalsView;
class TextLabel;

// The trailing column of the Projects screen: while the model holds the
// selected project's detail, the section picker (Overview, Ideas n, Tasks n)
// and the chosen section in a scroll area; before that a spinner ("Loading
// project…"), the detail's error with "Retry", a blank area when there are
// no projects at all, or "Select a project". The sections are rebuilt for
// each new project and updated in place for the same one, so an edit in
// progress survives a reload. Its state is the screen's; every action goes
// through the screen. Main thread only.
class GoalDetailHost final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GoalDetailHost)

public:
    static constexpr QStringView loadingText = u"Loading project…";
    static constexpr QStringView selectProjectText = u"Select a project";
    static constexpr QStringView retryTitle = u"Retry";
    // Points, times the scale.
    static constexpr double minimumWidth = 470;
    static constexpr double contentMaximumWidth = 1100;

    enum class Content { detail, loading, error, blank, placeholder };

    explicit GoalDetailHost(GoalsView &screen, QWidget *parent = nullptr);
    ~GoalDetailHost() override;

    // Follows the screen's model and view state.
    void refresh();

    Content content() const;
    GoalDetailTabPicker *tabPicker() const { return m_picker; }
    GoalOverviewContent *overview() const;
    GoalIdeasTab *ideasTab() const;
    GoalTasksTab *tasksTab() const;
    QPushButton *retryButton() const { return m_retry; }
    QString errorText() const;
    QString placeholderText() const;

private:
    void showSection();
    void clearSections();

    GoalsView &m_screen;
    std::optional<QString> m_shownGoalID;
    DetailStateStack *m_stack = nullptr;
    GoalDetailTabPicker *m_picker = nullptr;
    QVBoxLayout *m_pickerRow = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_sectionLayout = nullptr;
    QPointer<GoalOverviewContent> m_overview;
    QPointer<GoalIdeasTab> m_ideas;
    QPointer<GoalTasksTab> m_tasks;
    TextLabel *m_errorLabel = nullptr;
    QPushButton *m_retry = nullptr;
    TextLabel *m_placeholderLabel = nullptr;
};

} // namespace corvane
