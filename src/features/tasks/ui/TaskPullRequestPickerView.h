#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "features/tasks/TaskVerificationRecords.h"
#include "features/tasks/TaskDetailPaneModel.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace corvane {

class ProminentButton;
class TextLabel;

namespace taskPullRequestPicker {

inline constexpr char16_t linkTitle[] = u"Link GitHub PR";
inline constexpr char16_t changeTitle[] = u"Change GitHub PR";
inline constexpr char16_t subtitle[] = u"Select an open pull request from a connected repository.";
inline constexpr char16_t searchPlaceholder[] = u"Search pull requests";
inline constexpr char16_t loadingText[] = u"Loading open pull requests…";
inline constexpr char16_t emptyText[] = u"No open pull requests found.";
inline constexpr char16_t cancelTitle[] = u"Cancel";
inline constexpr char16_t confirmTitle[] = u"Link PR";
inline constexpr char16_t confirmBusyTitle[] = u"Linking…";

QString title(TaskPullRequestPickerMode mode);

// The candidates whose title, number, repository and author (joined by
// spaces) contain the search, trimmed and without regard to case; all of
// them for an empty search. The number enters without its "#", so "#12"
// matches only a title, repository or author holding "#12". Order kept.
QList<TaskPullRequestSummary> filtered(const QList<TaskPullRequestSummary> &pullRequests, const QString &search);

// "#481 · acme/web · priya-n"
QString caption(const TaskPullRequestSummary &pullRequest);

} // namespace taskPullRequestPicker

// What the pane hands the picker on every change of its state.
struct TaskPullRequestPickerInputs {
    TaskPullRequestPickerMode mode = TaskPullRequestPickerMode::link;
    QList<TaskPullRequestSummary> pullRequests;
    bool isLoading = false;
    std::optional<QString> errorMessage;
};

// The window-modal sheet in which the user chooses one of the task's open
// pull requests. It shows the pane's state, filters it by its own search
// text and keeps its own selection; both last one presentation. Confirming
// hands the chosen pull request to `onConfirm` and leaves closing to the
// pane. While a request runs neither button nor Escape closes it.
class TaskPullRequestPickerView final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskPullRequestPickerView)

public:
    using ConfirmHandler = std::function<void(const TaskPullRequestSummary &)>;

    TaskPullRequestPickerView(CorvaneLayoutMetrics metrics, TaskPullRequestPickerInputs inputs, ConfirmHandler onConfirm,
                              QWidget *parent = nullptr);
    ~TaskPullRequestPickerView() override;

    void setInputs(TaskPullRequestPickerInputs inputs);
    const TaskPullRequestPickerInputs &inputs() const { return m_inputs; }

    QString search() const;
    void setSearch(const QString &search);
    std::optional<QString> selectedPullRequestID() const { return m_selectedID; }
    // Selects the row of that id, as a click on it does.
    void select(const QString &pullRequestID);
    QList<TaskPullRequestSummary> filteredPullRequests() const;

    // Looks the selection up in the filtered list and hands it on when it is
    // there; a selection hidden by the search sends nothing.
    void confirm();

    QLineEdit *searchField() const { return m_search; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *confirmButton() const;
    // The body shown: "loading", "error", "empty" or "list".
    QString bodyState() const;
    // The rows shown, in order.
    QList<QWidget *> rows() const { return m_rows; }

    // Ignored while a request runs, so Escape and the window's own close
    // cannot leave a link half-watched.
    void reject() override;

private:
    void showBody();
    void showRows();
    void showButtons();

    CorvaneLayoutMetrics m_metrics;
    TaskPullRequestPickerInputs m_inputs;
    ConfirmHandler m_onConfirm;
    std::optional<QString> m_selectedID;

    TextLabel *m_title = nullptr;
    QLineEdit *m_search = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_error = nullptr;
    TextLabel *m_errorText = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QList<QWidget *> m_rows;
    QPushButton *m_cancel = nullptr;
    ProminentButton *m_confirm = nullptr;
};

} // namespace corvane
