#pragma once

#include "features/tasks/TaskListContent.h"

#include <QString>
#include <QStringView>
#include <QWidget>

class QAbstractButton;
class QPushButton;

namespace corvane {

class ProminentButton;
class SymbolView;
class TextLabel;

// What the task list column shows in place of the rows, and the detail
// pane's placeholder. Each shows what its owner sets and keeps no state of
// its own; texts from data (error sentences, the search text) are plain
// text. Main thread only.

// The first load: a spinner over "Loading tasks…", centred.
class TaskLoadingView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskLoadingView)

public:
    static constexpr QStringView loadingText = u"Loading tasks…";

    explicit TaskLoadingView(double scale = 1.0, QWidget *parent = nullptr);
};

// The loaded list has tasks, but none in this mode or for this search.
class TaskNoResultsView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskNoResultsView)

public:
    static constexpr QStringView searchTitle = u"No matching tasks";
    static constexpr QStringView searchSubtitle = u"Try a different title, repository, project, or idea.";
    static constexpr QStringView modeSubtitle = u"Tasks will appear here when they are available.";

    TaskNoResultsView(TaskListFilter mode, const QString &searchText, double scale = 1.0, QWidget *parent = nullptr);

    // A search text that is not empty (spaces count) gives the search
    // texts; otherwise the mode's "No … tasks".
    void setContent(TaskListFilter mode, const QString &searchText);
    QString title() const;
    QString subtitle() const;

    static QString titleFor(TaskListFilter mode, const QString &searchText);
    static QString subtitleFor(const QString &searchText);

private:
    TextLabel *m_title;
    TextLabel *m_subtitle;
};

// The list is loaded and holds no task at all.
class TaskEmptyView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskEmptyView)

public:
    static constexpr QStringView emptyText = u"No tasks yet";
    static constexpr QStringView newTaskTitle = u"New Task";

    explicit TaskEmptyView(bool canCreate, double scale = 1.0, QWidget *parent = nullptr);

    // Without it the view shows only its text.
    void setCanCreate(bool canCreate);
    bool canCreate() const;
    QAbstractButton *createButton() const;

Q_SIGNALS:
    void createTaskRequested();

private:
    ProminentButton *m_createButton;
};

// A failed first load: the heading, the error sentence wrapped within 420
// points, and the retry button ("Retrying…" and disabled while loading).
class TaskErrorView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskErrorView)

public:
    static constexpr QStringView heading = u"Tasks could not be loaded";
    static constexpr QStringView retryTitle = u"Retry";
    static constexpr QStringView retryingTitle = u"Retrying…";
    // Fixed, not scaled.
    static constexpr int messageWidth = 420;

    explicit TaskErrorView(double scale = 1.0, QWidget *parent = nullptr);

    void setMessage(const QString &message);
    QString message() const;
    void setIsLoading(bool isLoading);
    bool isLoading() const { return m_isLoading; }
    QAbstractButton *retryButton() const;

Q_SIGNALS:
    void retryRequested();

private:
    TextLabel *m_message;
    QPushButton *m_retryButton;
    bool m_isLoading = false;
};

// A failed refresh over a list that stays on screen: a red row with the
// whole sentence, wrapping beside the same retry button.
class TaskInlineErrorView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskInlineErrorView)

public:
    explicit TaskInlineErrorView(double scale = 1.0, QWidget *parent = nullptr);

    void setMessage(const QString &message);
    QString message() const;
    void setIsLoading(bool isLoading);
    bool isLoading() const { return m_isLoading; }
    QAbstractButton *retryButton() const;

Q_SIGNALS:
    void retryRequested();

protected:
    void changeEvent(QEvent *event) override;

private:
    void updateButtonColors();

    TextLabel *m_message;
    QPushButton *m_retryButton;
    bool m_isLoading = false;
};

// The detail pane with no task selected: "Select a task", centred.
class TaskDetailEmptyView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskDetailEmptyView)

public:
    static constexpr QStringView placeholderText = u"Select a task";

    explicit TaskDetailEmptyView(double scale = 1.0, QWidget *parent = nullptr);
};

} // namespace corvane
