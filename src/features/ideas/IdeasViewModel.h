#pragma once

#include "features/ideas/IdeaRequests.h"
#include "features/listdetail/ListDetailStore.h"
#include "platform/Cancellation.h"
#include "platform/MonotonicClock.h"
#include "platform/Sleep.h"
#include "records/CollectionLoadState.h"
#include "records/IdeaDTO.h"
#include "records/IdeaInlineEditField.h"
#include "records/RepositorySummaryDTO.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace corvane {

class IdeaService;

extern template class ListDetailStore<IdeaDTO, IdeaDTO, IdeaInlineEditField>;

// The list refresh records the model writes, and what it takes besides its
// service; tests keep the records and pass a clock and a sleep of their own.
using IdeasPerformanceLog = ListRefreshLog;
using IdeasViewModelEnvironment = ListDetailEnvironment;

// The state behind the Ideas screen: the ideas of one repository filter
// (none: every repository), the selected idea with its detail, the load and
// error state of both, a short notice, and every change of an idea:
// creation, one-field edits, the whole update, deletion and linked work.
//
// Loading, selection, the caches, the action guard and the notice are the
// list-and-detail store's (ListDetailStore.h), as for projects, except
// that a list reply that selects the first idea waits for its detail before
// the load counts as finished; pending edits are merged from the listed
// row, for list and detail replies alike; a reply clears the selection only
// when the selected idea was listed before, so an idea opened from another
// screen stays shown until the list has held it.
//
// Lives on the main thread; every operation resumes there. Nothing is
// polled. Replies are checked after their wait: a list reply against the
// load generation and the edit revision; a detail reply against the
// selection, the latest detail request and the revision. One-field edits are
// optimistic, one pending edit per field; a confirmation or a rollback
// changes only its own field, on the detail, the cache and the row as they
// are at that moment, so edits of two fields never undo each other. Work
// nobody awaits (the notice's dismissal, the reload after a creation) holds
// the model through a QPointer and ends quietly once it is gone.
//
// Load failures become sentences in errorMessage and detailErrorMessage and
// never throw. The actions throw APIError::configuration with a sentence to
// show (no selection, another action or an edit of the same field running,
// an empty title); service failures pass on unchanged, after the model
// rolled back what it had shown.
//
// Holds the service by reference: AppModel owns the service and this model,
// and destroys the model first.
class IdeasViewModel final : public QObject, public ListDetailPublishedState {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IdeasViewModel)

public:
    using MonotonicTime = std::chrono::steady_clock::time_point;

    // ---- sentences shown to the user, as they stand
    static inline const QString listLoadFailed = QStringLiteral("Ideas could not be loaded. Try again.");
    static inline const QString detailLoadFailed = QStringLiteral("The Idea could not be loaded. Try again.");
    static inline const QString anotherActionInProgress = QStringLiteral("Another Idea action is already in progress.");
    static inline const QString selectIdeaBeforeEditing = QStringLiteral("Select an Idea before editing it.");
    static inline const QString emptyTitle = QStringLiteral("Idea title cannot be empty.");
    static inline const QString savedNotice = QStringLiteral("Idea saved.");
    static inline const QString projectLinkedNotice = QStringLiteral("Project linked to this Idea.");
    static inline const QString projectRemovedNotice = QStringLiteral("Project removed from this Idea.");
    static inline const QString completedWorkLinkedNotice = QStringLiteral("Completed work linked.");

    // How long a notice stays.
    static constexpr std::chrono::seconds noticeLifetime = ListDetailStoreCore::noticeLifetime;

    explicit IdeasViewModel(IdeaService &service, IdeasViewModelEnvironment environment = {},
                            QObject *parent = nullptr);
    ~IdeasViewModel() override;

    // ---- published state; changed() follows every change, the narrower
    // signals announce their own field first; the load flags and the
    // sentences are ListDetailPublishedState's
    const QList<IdeaDTO> &ideas() const { return m_store.list(); }
    const std::optional<QString> &selectedIdeaID() const { return m_store.selectedID(); }
    const std::optional<IdeaDTO> &selectedIdeaDetail() const { return m_store.selectedDetail(); }

    // The fields whose one-field edit awaits the service, in declaration
    // order (the screen shows them as saving).
    QList<IdeaInlineEditField> pendingInlineEdits() const { return m_store.inlineEdits().pendingFields(); }

    // ---- unpublished state, read by tests
    const ListLoadGate &listGate() const { return m_store.listGate(); }
    std::optional<IdeaDTO> cachedDetail(const QString &ideaId) const { return m_store.cachedDetail(ideaId); }

    // ---- loading and selection; none of these throws
    // The list of that filter (none or "": every repository), unless a
    // request of it is running or the back-off gate is closed. A new filter
    // empties the list, the selection, the caches, the pending edits and the
    // back-off at once, and is loaded at once; a running request's reply is
    // dropped. A reply that leaves nothing selected selects the first idea
    // and fetches its detail before the load ends.
    QCoro::Task<void> load(std::optional<QString> repositoryID);
    // load() when the filter changed or the list is 30 seconds old or older.
    QCoro::Task<void> refreshIfStale(std::optional<QString> repositoryID);
    // Back to the state of a new model, for a workspace switch or a
    // sign-out: the list, the selection, the caches, the pending edits and
    // the messages go, and a reply on its way is dropped. The next load or
    // refreshIfStale() sends a fresh request at once, whatever the filter;
    // a selection made meanwhile stays.
    void reset();
    // Selects the idea (none: no selection), shows its cached detail and
    // fetches it when there is none or it is 30 seconds old or older. Also
    // how another screen opens an idea.
    QCoro::Task<void> select(std::optional<QString> ideaID);
    // The detail of the idea, when it is still the selected one.
    QCoro::Task<void> loadDetail(QString ideaID);
    // The idea with the listed row's value of every field whose edit is
    // pending; as sent when the idea is not listed or nothing is pending.
    IdeaDTO mergePendingInlineEdits(IdeaDTO incoming) const;

    // ---- actions; each throws a sentence (APIError::configuration) or the
    // service's error
    // Creates the idea, puts it first and selects it with its detail from
    // the reply (no fetch); the list is then reloaded without being awaited.
    QCoro::Task<void> createIdea(IdeaCreateRequest request);
    // Replaces the idea's row in place, or puts it first; the list counts as
    // loaded.
    void upsertIdea(const IdeaDTO &idea);
    // Title, description and project of the selected idea at once; busy
    // until the list is reloaded. Part of the interface; no screen uses it.
    QCoro::Task<void> updateIdea(QString title, QString description, std::optional<QString> goalId);
    // One field of the selected idea, shown at once and confirmed or rolled
    // back by the reply; not guarded by isMutating. A second edit of a field
    // whose first edit is still awaiting the service fails with
    // anotherActionInProgress and sends nothing. `goal` is the chosen
    // project of a goalId edit, `repository` the chosen repository of a
    // repositoryConnectionId edit (both ignored for other fields).
    QCoro::Task<void> updateInline(IdeaInlineEditField field, std::optional<QString> value,
                                   std::optional<IdeaRelationshipSummaryDTO> goal = std::nullopt,
                                   std::optional<RepositorySummaryDTO> repository = std::nullopt);
    // Deletes the selected idea: gone from the list, the caches and the
    // selection at once, then the list is reloaded (busy until then).
    QCoro::Task<void> deleteIdea();
    // Records that the member did the selected idea's work; then the detail,
    // then the list are fetched again, then the notice is shown.
    QCoro::Task<void> linkCompletedWork(QString executorUserId);

    // ---- notices and messages
    // Shows the notice while that idea is selected; it clears itself after
    // four seconds.
    void showNotice(const QString &message, const QString &ideaID);
    void clearNotice();
    // The notice and both error sentences; the screen calls it on leaving.
    void clearMessages();

Q_SIGNALS:
    void changed();
    void ideasChanged();
    void selectedIdeaIDChanged();
    void selectedIdeaDetailChanged();

private:
    using Store = ListDetailStore<IdeaDTO, IdeaDTO, IdeaInlineEditField>;

    static void startDetached(QCoro::Task<void> task, QString operation);
    // Applies `change` to the idea's detail (when shown), cache entry and
    // row, each as it is now.
    void changeIdea(const QString &ideaId, const std::function<IdeaDTO(const IdeaDTO &)> &change);

    IdeaService &m_service;
    Store m_store;
};

} // namespace corvane
