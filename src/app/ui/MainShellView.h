#pragma once

#include "app/ui/RootDestination.h"
#include "app/ui/ShellPresentation.h"
#include "ui/widgets/ScreenContext.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QDialog;
class QHBoxLayout;
class QProgressBar;
class QPushButton;
class QSplitter;
class QStackedLayout;
class QToolButton;

namespace corvane {

class AppModel;
class GoalsViewModel;
class IdeasViewModel;
class InWindowCreationModal;
class NewTaskSheet;
class ReviewsViewModel;
class SettingsScreenModel;
class SidebarRow;

// The main window once the user is signed in: the sidebar with the product
// mark, the two pickers and one row per destination, and the detail column
// with its toolbar showing the selected destination's screen. The root view
// owns the selection; the shell reports every change of it. Sizes follow the
// interface scale it is built with; the root view builds a new shell when
// the zoom changes, handing it the Settings screen's state of the old one.
//
// A screen it replaces is cut off from the application model, its contexts
// and view models at once (and deleted later), so a screen on its way out
// never asks the service for anything.
class MainShellView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainShellView)

public:
    static constexpr QStringView retryTitle = u"Retry context loading";
    static constexpr QStringView newTaskTitle = u"New Task";
    static constexpr QStringView newTaskToolTip = u"Create a new task (Ctrl+N)";
    static constexpr QStringView askCodebaseTitle = u"Ask Codebase";
    // The opacity of the other rows while Settings is open.
    static constexpr double dimmedRowOpacity = 0.72;

    MainShellView(AppModel &model, RootDestination selection, double scale, QWidget *parent = nullptr);
    // With the Settings screen's state of the shell it replaces (none: new).
    MainShellView(AppModel &model, RootDestination selection, double scale,
                  std::unique_ptr<SettingsScreenModel> settings, QWidget *parent = nullptr);
    ~MainShellView() override;

    // The root view replaces this shell: the Settings screen's state, when
    // Settings is shown, for the next shell; this one hears no model any
    // more and is to be deleted.
    std::unique_ptr<SettingsScreenModel> retire();

    RootDestination selection() const { return m_selection; }
    void setSelection(RootDestination destination);

    // ---- the shell's actions, handed to the screens of the detail column
    void openComposer();
    void openComposerForProject(const QString &goalID);
    void openComposerForIdea(const IdeaDTO &idea);
    void askAboutIdea(const IdeaDTO &idea);
    void openTask(const QString &taskID);
    void openIdea(const QString &ideaID);
    void openComposerFromAnswer(const QString &repositoryID, const QString &description,
                                const TaskSourceContext &source);
    void retryContextLoading();

    // ---- the two sheets
    bool isNewTaskPresented() const { return m_isNewTaskPresented; }
    void setNewTaskPresented(bool presented);
    const shell::ComposerInputs &composerInputs() const { return m_composer; }
    bool isAskCodebasePresented() const { return m_isAskCodebasePresented; }
    void setAskCodebasePresented(bool presented);

    // The sidebar's row of a destination and the detail column's screen.
    SidebarRow *row(RootDestination destination) const;
    QWidget *detailScreen() const { return m_detailScreen; }
    QPushButton *newTaskButton() const { return m_newTaskButton; }
    QWidget *sidebar() const { return m_sidebar; }
    QSplitter *splitter() const { return m_splitter; }
    // The in-window modal the composer opens in (made on the first opening)
    // and the composer while it is presented.
    InWindowCreationModal *creationModal() const { return m_creationModal; }
    NewTaskSheet *newTaskSheet() const;

Q_SIGNALS:
    void selectionChanged(corvane::RootDestination destination);
    void askCodebasePresentedChanged(bool presented);

private:
    QWidget *makeSidebar();
    QWidget *makeHeader();
    QWidget *makeDetail();
    QWidget *makeDetailScreen();
    QWidget *makeGoalsScreen(GoalsViewModel &goals);
    QWidget *makeIdeasScreen(IdeasViewModel &ideas, GoalsViewModel &goals);
    QWidget *makeReviewsScreen(ReviewsViewModel &reviews);
    void refreshDetail();
    // Cuts every connection from the application model, its contexts and
    // view models to the screen and its children.
    void disconnectFromModels(QWidget *screen) const;
    void refreshRows();
    void refreshAttentionBadge();
    void refreshHeaderState();
    void refreshToolbar();
    void onNavigationRequest();
    void showAskCodebaseSheet();
    void presentComposer();

    AppModel &m_model;
    double m_scale;
    // What the screens read of the model, at the shell's scale.
    ScreenContext m_screenContext;
    RootDestination m_selection;
    bool m_contentReady = false;

    bool m_isAskCodebasePresented = false;
    bool m_isNewTaskPresented = false;
    shell::ComposerInputs m_composer;

    QSplitter *m_splitter = nullptr;
    QWidget *m_sidebar = nullptr;
    QList<SidebarRow *> m_rows;
    QProgressBar *m_loadingBar = nullptr;
    QToolButton *m_retryButton = nullptr;
    QWidget *m_toolbar = nullptr;
    QPushButton *m_newTaskButton = nullptr;
    QHBoxLayout *m_screenToolbarItems = nullptr;
    QStackedLayout *m_detailStack = nullptr;
    QPointer<QWidget> m_detailScreen;
    QPointer<QDialog> m_askSheet;
    InWindowCreationModal *m_creationModal = nullptr;
    QPointer<NewTaskSheet> m_newTaskSheet;
    // Given by the root view for the first Settings screen of this shell.
    std::unique_ptr<SettingsScreenModel> m_carriedSettings;
};

} // namespace corvane
