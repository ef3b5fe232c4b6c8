#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "features/codebase/CodebaseBrowserRecords.h"
#include "platform/Cancellation.h"

#include <QPointer>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace corvane {

class AskCodebaseViewModel;
class CodebaseBrowserViewModel;
class CodebaseFileList;
class CodebaseFilePane;
class ScreenContext;
class Spinner;
class TextLabel;

// What the Codebase screen asks of the application: choosing the selected
// repository, and presenting the "Ask Codebase" sheet once the question's
// context is in the ask model (null when there is none). The shell fills it
// in; the ask model must outlive the screen.
struct CodebaseScreenActions {
    std::function<void(const std::optional<QString> &repositoryID)> selectRepository;
    std::function<void()> requestCodebaseAsk;
    AskCodebaseViewModel *askViewModel = nullptr;
};

namespace codebaseView {
class MenuLabelButton;
}

// The Codebase destination: a header with the repository and branch menus,
// the file search, "Ask Codebase" and Refresh; the error line; the file-list
// column (search results, the repository tree or what stands in for them)
// beside the file pane. Every browsing state lives in CodebaseBrowserViewModel
// and survives leaving the screen; the screen keeps only the search text.
//
// Showing the screen, and a change of workspace or repository while it is
// shown, loads the branches (keyed "<workspace id>:<repository id>"; a new
// key or leaving the screen cancels the running load, which the model then
// drops silently). Refresh runs to its end on its own. Every edit of the
// search text goes to the model untrimmed; the column shows the results
// area for any text that is not blank. The context and the view model must
// outlive the screen. Main thread only.
class CodebaseView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CodebaseView)

public:
    static constexpr QStringView titleText = u"Codebase";
    static constexpr QStringView selectRepositoryText = u"Select repository";
    static constexpr QStringView loadingBranchText = u"Loading branch…";
    static constexpr QStringView searchPlaceholder = u"Search files";
    static constexpr QStringView askCodebaseTitle = u"Ask Codebase";
    static constexpr QStringView refreshHelp = u"Refresh";
    static constexpr QStringView chooseRepositoryHelp = u"Choose repository";
    static constexpr QStringView chooseBranchHelp = u"Choose branch";
    static constexpr QStringView repositoryFilesText = u"Repository files";
    static constexpr QStringView loadingFilesText = u"Loading files…";
    static constexpr QStringView noFilesText = u"No files found.";
    static constexpr QStringView chooseRepositoryText = u"Choose a repository to browse.";
    static constexpr QStringView searchingText = u"Searching…";
    static constexpr QStringView noMatchesText = u"No matching files.";
    // The Ask hand-off sends at most this many user-perceived characters of
    // the open file.
    static constexpr qsizetype askExcerptLength = 12000;

    // What the file-list column shows.
    enum class ListContent { searching, searchResults, noMatches, tree, loading, empty };

    CodebaseView(ScreenContext &context, CodebaseBrowserViewModel &viewModel, CodebaseScreenActions actions,
                 QWidget *parent = nullptr);
    ~CodebaseView() override;

    CodebaseBrowserViewModel *viewModel() const;
    CorvaneLayoutMetrics layoutMetrics() const;

    // "<workspace id>:<repository id>", each empty when absent.
    QString loadKey() const;
    QString searchQuery() const;
    ListContent listContent() const;
    // The text of the column's status line (loading, empty, no matches).
    QString listStatusText() const;

    // The context "Ask Codebase" hands over for an open file: its path, the
    // branch and, when the record has any text, its first 12,000
    // user-perceived characters.
    static QString askContext(const QString &path, const QString &branch,
                              const std::optional<CodebaseBrowserFile> &file);

    // ---- the screen's actions
    void startRefresh();
    void askCodebase();

    // ---- parts, for inspection and tests
    codebaseView::MenuLabelButton *repositoryMenuButton() const { return m_repositoryMenu; }
    codebaseView::MenuLabelButton *branchMenuButton() const { return m_branchMenu; }
    QMenu *repositoryMenu() const { return m_repositories; }
    QMenu *branchMenu() const { return m_branchItems; }
    QLineEdit *searchField() const { return m_search; }
    QPushButton *askButton() const { return m_ask; }
    QToolButton *refreshButton() const { return m_refresh; }
    // Empty while the error row is hidden.
    QString errorText() const;
    QString columnTitle() const;
    Spinner *columnSpinner() const { return m_columnSpinner; }
    CodebaseFileList *treeList() const { return m_tree; }
    CodebaseFileList *resultsList() const { return m_results; }
    CodebaseFilePane *filePane() const { return m_filePane; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *makeHeader();
    QWidget *makeErrorRow();
    QWidget *makeListColumn();

    void refreshAll();
    void refreshHeader();
    void refreshRepositoryMenu();
    void refreshBranchMenu();
    void refreshError();
    void refreshColumn();
    void onKeyMaybeChanged();
    void startLoad();

    ScreenContext &m_context;
    const CodebaseScreenActions m_actions;
    QPointer<CodebaseBrowserViewModel> m_viewModel;
    double m_scale;
    std::optional<QString> m_loadKey;
    CancellationToken m_loadRun;

    codebaseView::MenuLabelButton *m_repositoryMenu = nullptr;
    QMenu *m_repositories = nullptr;
    codebaseView::MenuLabelButton *m_branchMenu = nullptr;
    QMenu *m_branchItems = nullptr;
    QLineEdit *m_search = nullptr;
    QPushButton *m_ask = nullptr;
    QToolButton *m_refresh = nullptr;
    QWidget *m_errorRow = nullptr;
    TextLabel *m_errorLabel = nullptr;
    TextLabel *m_columnTitle = nullptr;
    Spinner *m_columnSpinner = nullptr;
    QStackedWidget *m_listStack = nullptr;
    QWidget *m_statusPage = nullptr;
    Spinner *m_statusSpinner = nullptr;
    TextLabel *m_statusLabel = nullptr;
    CodebaseFileList *m_tree = nullptr;
    CodebaseFileList *m_results = nullptr;
    CodebaseFilePane *m_filePane = nullptr;
};

} // namespace corvane
