#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "features/tasks/TaskListContent.h"

#include <QHash>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QLineEdit;
class QMenu;
class QToolButton;

namespace corvane {

class ProminentButton;
class Spinner;
class TextLabel;

namespace taskListHeaderDetail {
class FilterChip;
class ChipRow;
} // namespace taskListHeaderDetail

// The top block of the task list column: the title row (title, refresh
// indicator, "Ship together" for a multi-selection, the menu that switches
// to the archived tasks), the filter chips with their counts, and the search
// field. It keeps no state of its own: the owner sets what it shows, and the
// header asks for changes through its signals (the owner then calls the
// setter). Setters never emit. Main thread only.
class TaskListHeader final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskListHeader)

public:
    static constexpr QStringView refreshingToolTip = u"Refreshing tasks";
    static constexpr QStringView shipTogetherTitle = u"Ship together";
    static constexpr QStringView shipTogetherEnabledToolTip =
        u"Prepare a combined release from the selected ready-for-review Tasks";
    // The rule compares statuses only, not repositories.
    static constexpr QStringView shipTogetherDisabledToolTip = u"Select only ready-for-review Tasks";
    static constexpr QStringView moreActionsTitle = u"More task actions";
    static constexpr QStringView archivedTasksTitle = u"Archived tasks";
    static constexpr QStringView activeTasksTitle = u"Show active tasks";
    static constexpr QStringView searchPlaceholder = u"Search tasks";
    static constexpr QStringView clearSearchTitle = u"Clear search";

    explicit TaskListHeader(CorvaneLayoutMetrics metrics, QWidget *parent = nullptr);
    ~TaskListHeader() override;

    // Absent, the title row starts with the refresh indicator or the spacer.
    void setTitle(std::optional<QString> title);
    std::optional<QString> title() const { return m_title; }
    void setMode(TaskListFilter mode);
    TaskListFilter mode() const { return m_mode; }
    // A filter without an entry shows 0.
    void setCounts(QHash<TaskListFilter, int> counts);
    void setSearchText(const QString &text);
    QString searchText() const;
    void setSelectedTaskCount(int count);
    void setCanShipTogether(bool canShipTogether);
    void setIsRefreshing(bool isRefreshing);
    // Whether shipping together can be offered at all; while it cannot, the
    // button stays hidden whatever the selection.
    void setShipTogetherAvailable(bool available);

    // For tests and inspection.
    QAbstractButton *chip(TaskListFilter filter) const;
    QLineEdit *searchField() const { return m_searchField; }
    QAbstractButton *clearButton() const;
    QAbstractButton *shipTogetherButton() const;
    QToolButton *moreButton() const { return m_moreButton; }
    QMenu *moreMenu() const { return m_moreMenu; }
    Spinner *refreshIndicator() const { return m_spinner; }
    TextLabel *titleLabel() const { return m_titleLabel; }
    // The compact chip row ("Input" for needs input) is shown.
    bool isCompact() const;
    // How many lines the chips take: more than one where the column is too
    // narrow for even the tight row; the row never scrolls sideways.
    int chipLineCount() const;
    QWidget *chipRow() const;

Q_SIGNALS:
    void modeRequested(corvane::TaskListFilter mode);
    void searchTextEdited(const QString &text);
    void shipTogetherRequested();

private:
    QWidget *buildTitleRow();
    QWidget *buildSearchField();
    void rebuildMenu();
    void updateShipTogether();
    void updateClearButton();

    CorvaneLayoutMetrics m_metrics;
    std::optional<QString> m_title;
    TaskListFilter m_mode = TaskListFilter::all;
    QHash<TaskListFilter, int> m_counts;
    int m_selectedTaskCount = 0;
    bool m_canShipTogether = false;
    bool m_shipTogetherAvailable = true;

    TextLabel *m_titleLabel = nullptr;
    Spinner *m_spinner = nullptr;
    ProminentButton *m_shipTogether = nullptr;
    QToolButton *m_moreButton = nullptr;
    QMenu *m_moreMenu = nullptr;
    taskListHeaderDetail::ChipRow *m_chipRow = nullptr;
    QWidget *m_searchBox = nullptr;
    QLineEdit *m_searchField = nullptr;
    QToolButton *m_clearButton = nullptr;
};

} // namespace corvane
