#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "features/tasks/TaskDetailPaneInputs.h"
#include "features/tasks/ui/TaskDetailServices.h"

#include <QString>
#include <QStringView>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;

namespace corvane {

class ScreenContext;
class TaskDetailActionArea;
class TaskDetailActionsMenu;
class TaskDetailCards;
class TaskDetailDialogs;
class TaskDetailEmptyView;
class TaskDetailHeader;
class TaskDetailPaneModel;
class TaskErrorView;

// The detail pane of the task screen: one task's header, action area and
// (in later work) its metadata and cards, or the load state when there is no
// task to show. It owns no service: everything comes in through setInputs,
// and every effect runs through the callbacks there, by way of the pane's
// model, which holds the view state that survives a new set of inputs. The
// dialogs of the pane are presented by TaskDetailDialogs, built here.
// The context and the services outlive the pane. Main thread only.
class TaskDetailView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskDetailView)

public:
    static constexpr QStringView loadingText = u"Loading task…";
    static constexpr QStringView backTitle = u"Tasks";
    static constexpr QStringView backSymbol = u"chevron.left";

    // Points, times the scale.
    static constexpr double columnSpacing = 14;
    static constexpr double columnHorizontalPadding = 40;
    static constexpr double columnVerticalPadding = 24;
    static constexpr double columnMaximumWidth = 1280;

    TaskDetailView(ScreenContext &context, TaskDetailServices services = {}, QWidget *parent = nullptr);
    ~TaskDetailView() override;

    void setInputs(TaskDetailPaneInputs inputs);
    const TaskDetailPaneInputs &inputs() const;

    TaskDetailPaneModel &model() const { return *m_model; }

    // What is on show: "empty", "blank", "loading", "error" or "task".
    QString state() const;

    // ---- parts, for the screen and for tests
    QPushButton *backButton() const { return m_backButton; }
    // Holds the task's column.
    QScrollArea *scrollArea() const { return m_taskScroll; }
    TaskDetailHeader *header() const { return m_header; }
    TaskDetailActionsMenu *actionsMenu() const;
    TaskDetailActionArea *actionArea() const;
    TaskDetailDialogs *dialogs() const { return m_dialogs.get(); }
    TaskErrorView *errorView() const { return m_errorView; }
    TaskDetailEmptyView *emptyView() const { return m_empty; }
    // The title's text as shown at rest.
    QLabel *titleLabel() const;
    // The slots that the metadata block and the cards will fill.
    QWidget *metadataSlot() const;
    QWidget *cardsSlot() const { return m_cardsSlot; }
    TaskDetailCards *cards() const { return m_cards; }

private:
    void refresh();

    std::unique_ptr<TaskDetailPaneModel> m_model;
    std::unique_ptr<TaskDetailDialogs> m_dialogs;

    QStackedLayout *m_pages = nullptr;
    QWidget *m_blank = nullptr;
    TaskDetailEmptyView *m_empty = nullptr;
    QWidget *m_loading = nullptr;
    TaskErrorView *m_errorView = nullptr;
    QScrollArea *m_taskScroll = nullptr;
    QPushButton *m_backButton = nullptr;
    TaskDetailHeader *m_header = nullptr;
    QWidget *m_cardsSlot = nullptr;
    TaskDetailCards *m_cards = nullptr;
    // The task the scroll offset belongs to.
    QString m_scrolledTaskID;
};

} // namespace corvane
