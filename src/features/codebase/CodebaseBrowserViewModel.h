#pragma once

#include "features/codebase/CodebaseBrowserRecords.h"
#include "platform/Cancellation.h"
#include "platform/Generation.h"
#include "platform/Sleep.h"
#include "records/RepositoryDTO.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <optional>

namespace corvane {

class CodebaseBrowserService;

// What the view model takes besides its service; tests pass a sleep they end
// themselves. The sleep must end with CancellationError once its token is
// cancelled.
struct CodebaseBrowserViewModelEnvironment {
    Sleeper sleep = sleepFor;
};

// The state behind the Codebase screen: the chosen repository's branches and
// the selected branch, every folder level loaded so far, the expanded
// folders, the open file, the search results, the loading flags and one
// error line shared by every operation.
//
// Levels and files are cached by directory key (branch, U+0000, path) for
// every branch until reset(): switching branches keeps them, a repository or
// workspace change and refresh() drop them.
//
// Lives on the main thread; every operation resumes there and none throws:
// a failure becomes a sentence in errorMessage. Replies are checked after
// their wait and dropped silently once what they would land on has gone (a
// reset since they started, another repository, workspace, branch, file or
// query); a dropped reply clears only its own loading flag or key, never that
// of a newer load. A cancellation is never a failure: it shows no error and
// leaves no loading flag or key behind. The screen passes a token to
// loadBranches, refresh and loadDirectory and cancels it when its selection
// changes or it is left; the file load and the search are the model's own
// and are cancelled by the next one, by a branch change (the file) and by
// reset(). Work nobody awaits holds the model through a QPointer and ends
// quietly once it is gone.
//
// The typed search text outlives reset() (the search field still shows it):
// once a branch is selected again after a branch, repository or workspace
// change or a refresh, it is searched again.
//
// Holds the service by reference: AppModel owns the service and this model,
// and destroys the model first.
class CodebaseBrowserViewModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CodebaseBrowserViewModel)

public:
    // ---- sentences shown to the user, as they stand (the fallbacks of
    // NativeActionMessageMapper)
    static inline const QString branchesLoadFailed = QStringLiteral("Branches could not be loaded.");
    static inline const QString filesLoadFailed = QStringLiteral("Repository files could not be loaded.");
    static inline const QString fileLoadFailed = QStringLiteral("The file could not be loaded.");
    static inline const QString searchFailed = QStringLiteral("Repository search could not be completed.");

    // The branch chosen when neither the reply nor the repository names one.
    static inline const QString fallbackBranch = QStringLiteral("main");
    // A search waits this long, so a burst of keystrokes sends one request.
    static constexpr std::chrono::milliseconds searchDebounce{220};
    // Shorter trimmed queries clear the results and send nothing.
    static constexpr qsizetype minimumQueryLength = 2;

    explicit CodebaseBrowserViewModel(CodebaseBrowserService &service,
                                      CodebaseBrowserViewModelEnvironment environment = {},
                                      QObject *parent = nullptr);
    ~CodebaseBrowserViewModel() override;

    // The key of every cache: the branch, U+0000, the path ("" for the root).
    static QString directoryKey(const QString &branch, const QString &path);

    // ---- published state; changed() follows every change, the narrower
    // signals announce their part first
    const QList<CodebaseBrowserBranch> &branches() const { return m_branches; }
    const QString &selectedBranch() const { return m_selectedBranch; }
    const QHash<QString, QList<CodebaseBrowserTreeEntry>> &entriesByKey() const { return m_entriesByKey; }
    const QSet<QString> &expandedKeys() const { return m_expandedKeys; }
    const std::optional<QString> &selectedPath() const { return m_selectedPath; }
    const std::optional<CodebaseBrowserFile> &selectedFile() const { return m_selectedFile; }
    const QList<CodebaseBrowserSearchResult> &searchResults() const { return m_searchResults; }
    bool isLoadingBranches() const { return m_isLoadingBranches; }
    const QSet<QString> &loadingDirectoryKeys() const { return m_loadingDirectoryKeys; }
    bool isLoadingFile() const { return m_isLoadingFile; }
    bool isSearching() const { return m_isSearching; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }

    // ---- reads of the selected branch's tree
    QList<CodebaseBrowserTreeEntry> rootEntries() const { return entries(QString()); }
    // The loaded level of that folder; empty when not loaded.
    QList<CodebaseBrowserTreeEntry> entries(const QString &path) const;
    bool isExpanded(const QString &path) const;
    bool isLoadingDirectory(const QString &path) const;

    // ---- unpublished state, read by tests and the screen
    const std::optional<QString> &repositoryID() const { return m_repositoryID; }
    const std::optional<QString> &workspaceID() const { return m_workspaceID; }
    const QString &defaultBranch() const { return m_defaultBranch; }
    // The search text as last typed, untrimmed.
    const QString &searchQuery() const { return m_searchQuery; }

    // ---- operations; none throws
    // The repository's branches, then its root level. Another repository or
    // workspace starts from reset(); the same one with branches loaded and
    // `force` false sends no branch request, and loads the root only when it
    // is neither loaded nor loading. No repository: reset() and nothing held.
    QCoro::Task<void> loadBranches(std::optional<RepositoryDTO> repository, std::optional<QString> workspaceId,
                                   bool force = false, CancellationToken cancellation = {});
    // reset(), then loadBranches with force: ends on the default branch.
    QCoro::Task<void> refresh(std::optional<RepositoryDTO> repository, std::optional<QString> workspaceId,
                              CancellationToken cancellation = {});
    // Empties every cache, the branches and the selection; cancels the file
    // load and the search. The repository, the workspace, the branch-loading
    // flag, the error line and the typed search text stay.
    void reset();
    // One folder level of the selected branch, once per branch until reset().
    QCoro::Task<void> loadDirectory(QString path, CancellationToken cancellation = {});
    // Shows that branch's cached levels, collapsed, and loads its root when
    // needed; closes the file (its load is cancelled) and searches the typed
    // text again.
    void selectBranch(const QString &name);
    // Collapses an expanded folder, or expands it and loads its level when
    // not cached.
    void toggleDirectory(const QString &path);
    // Shows the file: at once when cached on this branch, else after its load.
    void openFile(const QString &path);
    // Searches the trimmed text after searchDebounce; a trimmed text shorter
    // than minimumQueryLength clears the results instead.
    void search(const QString &query);

Q_SIGNALS:
    void changed();
    // branches, selectedBranch, isLoadingBranches
    void branchesChanged();
    // selectedPath, selectedFile, isLoadingFile
    void fileChanged();

private:
    struct FileRequest;
    struct SearchRequest;

    void setBranches(QList<CodebaseBrowserBranch> branches);
    void setSelectedBranch(QString name);
    void setIsLoadingBranches(bool loading);
    void setEntries(const QString &key, QList<CodebaseBrowserTreeEntry> entries);
    void setExpanded(const QString &key, bool expanded);
    void setSelectedPath(std::optional<QString> path);
    void setSelectedFile(std::optional<CodebaseBrowserFile> file);
    void setIsLoadingFile(bool loading);
    void setSearchResults(QList<CodebaseBrowserSearchResult> results);
    void setIsSearching(bool searching);
    void setErrorMessage(std::optional<QString> message);
    void emitFile();

    void cancelFileLoad();
    void cancelSearch();
    // Ends the loading key when this load still holds it.
    void releaseDirectoryLoad(const QString &key, Generation::Token load);
    // Searches the typed text again for the selection now held.
    void searchAgain();
    QCoro::Task<void> runFileLoad(FileRequest request);
    QCoro::Task<void> runSearch(SearchRequest request);

    CodebaseBrowserService &m_service;
    CodebaseBrowserViewModelEnvironment m_environment;

    // Published.
    QList<CodebaseBrowserBranch> m_branches;
    QString m_selectedBranch;
    QHash<QString, QList<CodebaseBrowserTreeEntry>> m_entriesByKey;
    QSet<QString> m_expandedKeys;
    std::optional<QString> m_selectedPath;
    std::optional<CodebaseBrowserFile> m_selectedFile;
    QList<CodebaseBrowserSearchResult> m_searchResults;
    bool m_isLoadingBranches = false;
    QSet<QString> m_loadingDirectoryKeys;
    bool m_isLoadingFile = false;
    bool m_isSearching = false;
    std::optional<QString> m_errorMessage;

    // Internal.
    std::optional<QString> m_repositoryID;
    std::optional<QString> m_workspaceID;
    QString m_defaultBranch;
    QHash<QString, CodebaseBrowserFile> m_fileCache;
    // Advanced by reset(): a reply started before it lands nowhere.
    Generation m_resetGeneration;
    // Advanced by every branch load; only the latest may lower isLoadingBranches.
    Generation m_branchLoad;
    // Which load holds each key of m_loadingDirectoryKeys: every load takes
    // a token of its own, compared under its key.
    QHash<QString, Generation::Token> m_directoryLoads;
    Generation m_lastDirectoryLoad;
    std::optional<CancellationToken> m_fileTask;
    std::optional<CancellationToken> m_searchTask;
    QString m_searchQuery;
};

} // namespace corvane
