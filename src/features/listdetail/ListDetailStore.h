#pragma once

#include "core/NativePerformanceLog.h"
#include "features/listdetail/InlineEditTokens.h"
#include "features/listdetail/ListLoadGate.h"
#include "platform/Cancellation.h"
#include "platform/MonotonicClock.h"
#include "platform/Settle.h"
#include "platform/Sleep.h"
#include "records/CollectionLoadState.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace corvane {

class Logger;

// The list refresh records a list-and-detail model writes; tests keep them.
struct ListRefreshLog {
    std::function<NativePerformanceLog::Instant(const QString &feature, const QString &context)> refreshStart =
        NativePerformanceLog::refreshStart;
    std::function<void(const QString &feature, const QString &context, NativePerformanceLog::Instant startedAt,
                       const QString &outcome)>
        refreshFinish = NativePerformanceLog::refreshFinish;
};

// What a list-and-detail model takes besides its service; tests pass a clock
// they move by hand and a sleep they end themselves.
struct ListDetailEnvironment {
    // Ages of the list and the cached details, and the back-off gate.
    MonotonicClock monotonicClock = systemMonotonicClock();
    // The notice's lifetime and the in-flight waits; each wait must end with
    // CancellationError as soon as its token is cancelled.
    Sleeper sleep = sleepFor;
    ListRefreshLog performanceLog;
};

// The sentences the store shows, as the model's screen words them.
struct ListDetailTexts {
    QString listLoadFailed;
    QString detailLoadFailed;
    QString anotherActionInProgress;
};

// Where the models differ in what a list reply does to the selection.
struct ListDetailPolicy {
    // The list's name in the refresh records ("goals-list") and the prefix of
    // the names of work nobody awaits ("goals").
    QString listFeature;
    QString operationPrefix;
    // A refresh that leaves nothing selected opens the first row with its
    // cached detail (or none) and loads no detail; one that drops the
    // selection clears it and its detail only: the notice and the detail's
    // error stay on screen. Otherwise both go through select(): the notice
    // goes with the selection and the load ends after the first row's
    // detail.
    bool refreshKeepsMessagesAndLoadsNoDetail = false;
    // A record opened from another screen, which the list never held, stays
    // open when a refreshed list lacks it.
    bool openedRecordStaysWhenUnlisted = false;
    // While no detail is cached, the selected record shows its list row
    // (where a row and a detail are one type).
    bool rowShowsWhileDetailLoads = false;
};

// The state a list-and-detail screen shares whatever its records: the load
// flags and sentences, the selected id, the list gate and filter, the action
// guard and the notice with its lifetime. ListDetailStore adds the records.
//
// Lives on the main thread. Work nobody awaits (the in-flight wait, the
// notice's dismissal) holds the store through a QPointer and ends quietly
// once it is gone.
class ListDetailStoreCore : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ListDetailStoreCore)

public:
    using MonotonicTime = std::chrono::steady_clock::time_point;

    // How long a notice stays.
    static constexpr std::chrono::seconds noticeLifetime{4};

    ~ListDetailStoreCore() override;

    // ---- published; changed() follows every change, the narrower signals
    // announce their own field first
    const std::optional<QString> &selectedID() const { return m_selectedID; }
    bool isLoading() const { return m_isLoading; }
    CollectionLoadState loadState() const { return m_loadState; }
    bool isDetailLoading() const { return m_isDetailLoading; }
    bool isMutating() const { return m_isMutating; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<QString> &detailErrorMessage() const { return m_detailErrorMessage; }
    const std::optional<QString> &noticeMessage() const { return m_noticeMessage; }

    // ---- unpublished
    const std::optional<QString> &currentRepositoryID() const { return m_currentRepositoryID; }
    const ListLoadGate &listGate() const { return m_listGate; }
    MonotonicTime now() const { return m_environment.monotonicClock(); }

    // Sets the selected id as it stands: no notice, error or fetch follows.
    void setSelectedID(std::optional<QString> id);
    void setLoadState(CollectionLoadState state);
    void setErrorMessage(std::optional<QString> message);
    void setDetailErrorMessage(std::optional<QString> message);

    // ---- the action guard
    // The selected id, or `sentence` thrown as APIError::configuration.
    QString requireSelection(const QString &sentence) const;
    // The busy sentence thrown while an action runs, else isMutating raised.
    void beginAction();
    void finishAction();
    // Awaits an action's call: a failure lowers isMutating (while the store
    // lives) and goes on to the caller.
    template <typename T>
    QCoro::Task<T> actionCall(QCoro::Task<T> call);

    // ---- notices and messages
    // Shows the notice while that record is selected; it clears itself after
    // noticeLifetime unless another record is selected by then.
    void showNotice(const QString &message, const QString &id);
    void clearNotice();
    // The notice and both error sentences.
    void clearMessages();
    void clearErrors();

Q_SIGNALS:
    void changed();
    void listChanged();
    void selectedIDChanged();
    void selectedDetailChanged();

protected:
    ListDetailStoreCore(ListDetailTexts texts, ListDetailPolicy policy, ListDetailEnvironment environment,
                        const Logger &log, QObject *parent);

    void setIsLoading(bool loading);
    void setIsDetailLoading(bool loading);
    void startDetached(QCoro::Task<void> task, const QString &operation) const;
    // Waits in steps while a list request runs; true when the store still
    // exists and the token was not cancelled.
    QCoro::Task<bool> waitForListRequest(CancellationToken cancellation);
    // The list gate, the filter, the flags and messages back to a new
    // store's; the records are the derived store's.
    void resetCore();

    const ListDetailTexts m_texts;
    const ListDetailPolicy m_policy;
    const ListDetailEnvironment m_environment;
    const Logger &m_log;

    std::optional<QString> m_currentRepositoryID;
    ListLoadGate m_listGate;
    // Moves on with each detail request and with a reset: only the latest
    // request's reply lands and ends the detail's loading.
    Generation m_detailRequests;

private:
    QCoro::Task<void> dismissNoticeLater(QString id, CancellationToken cancellation);

    std::optional<QString> m_selectedID;
    bool m_isLoading = false;
    CollectionLoadState m_loadState = CollectionLoadState::idle;
    bool m_isDetailLoading = false;
    bool m_isMutating = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_detailErrorMessage;
    std::optional<QString> m_noticeMessage;
    std::optional<CancellationToken> m_noticeDismissal;
};

// The published flags and sentences of a list-and-detail model, read from
// its store: the model derives from it beside QObject, so its screens read
// them by the names they always had.
class ListDetailPublishedState {
public:
    bool isLoading() const { return m_store.isLoading(); }
    CollectionLoadState loadState() const { return m_store.loadState(); }
    bool isDetailLoading() const { return m_store.isDetailLoading(); }
    bool isMutating() const { return m_store.isMutating(); }
    const std::optional<QString> &errorMessage() const { return m_store.errorMessage(); }
    const std::optional<QString> &detailErrorMessage() const { return m_store.detailErrorMessage(); }
    const std::optional<QString> &noticeMessage() const { return m_store.noticeMessage(); }
    // Unpublished, read by tests: the filter of the list shown or loading.
    const std::optional<QString> &currentRepositoryID() const { return m_store.currentRepositoryID(); }

protected:
    // The store is a member of the model: only its address is taken here.
    explicit ListDetailPublishedState(const ListDetailStoreCore &store) : m_store(store) {}
    ~ListDetailPublishedState() = default;

private:
    const ListDetailStoreCore &m_store;
};

template <typename T>
QCoro::Task<T> ListDetailStoreCore::actionCall(QCoro::Task<T> call)
{
    const QPointer<ListDetailStoreCore> self(this);
    Settled<T> outcome = co_await settle(std::move(call));
    if (!outcome.ok() && self)
        finishAction();
    if constexpr (std::is_void_v<T>)
        outcome.take();
    else
        co_return outcome.take();
}

// One list of records of a repository filter (none: every repository), the
// selected record with its detail, the details fetched so far with their
// ages, and the tokens of pending inline edits, for Projects, Ideas and
// Reviews alike. The model hands in how to fetch a list and a detail, and
// how a reply keeps the values of pending edits; everything else about
// loading is decided here:
// - at most one list request at a time of the filter shown: a load of the
//   same filter waits for the running one's reply; a load of another filter
//   empties the list, the selection, the caches and the pending edits at
//   once and sends its request at once, the running one's reply being
//   dropped; a failure closes the gate for its back-off; a reply lands only
//   while its generation and the edit revision are those it was requested
//   under;
// - a selection shows its cached detail and fetches it when there is none
//   or it is 30 seconds old; only the latest detail request lands, and only
//   while its record is still selected;
// - reset() (a workspace switch, a sign-out) drops every reply on its way.
// Load failures become sentences and never throw.
template <typename Summary, typename Detail = Summary, typename Field = NoInlineEditField>
class ListDetailStore final : public ListDetailStoreCore {
public:
    struct Fetcher {
        std::function<QCoro::Task<QList<Summary>>(std::optional<QString> repositoryID)> list;
        std::function<QCoro::Task<Detail>(QString id)> detail;
    };
    // How replies keep the shown value of every field whose edit is pending;
    // either may be left empty when the records take no inline edits.
    struct PendingMerge {
        std::function<Summary(Summary incoming, const Summary &listed, const QList<Field> &pending)> row;
        std::function<Detail(Detail reply)> detail;
    };

    // One field's edit of the selected record, shown before the service
    // answers.
    struct InlineEdit {
        Field field;
        // The edit's value on a detail and on a row as each stands.
        std::function<Detail(const Detail &)> showDetail;
        std::function<Summary(const Summary &)> showRow;
        // The service's call; it answers with the record's row.
        std::function<QCoro::Task<Summary>()> send;
        // Each runs only while the record is still selected and the edit is
        // still the field's latest: the service's value put in, or the
        // field put back from the detail and the row as they were before
        // the edit (the row: none when it was not listed).
        std::function<void(const Summary &reply)> confirm;
        std::function<void(const Detail &detailBefore, const std::optional<Summary> &rowBefore)> rollBack;
    };

    ListDetailStore(Fetcher fetcher, PendingMerge merge, ListDetailTexts texts, ListDetailPolicy policy,
                    ListDetailEnvironment environment, const Logger &log, QObject *parent = nullptr);

    const QList<Summary> &list() const { return m_list; }
    const std::optional<Detail> &selectedDetail() const { return m_selectedDetail; }
    std::optional<Detail> cachedDetail(const QString &id) const;
    // The listed row of that id, or none.
    const Summary *row(const QString &id) const;
    const InlineEditTokens<Field> &inlineEdits() const { return m_inlineEdits; }
    InlineEditTokens<Field> &inlineEdits() { return m_inlineEdits; }

    // ---- loading and selection; none of these throws
    QCoro::Task<void> load(std::optional<QString> repositoryID);
    // load() when the filter changed or the list is 30 seconds old or older.
    QCoro::Task<void> refreshIfStale(std::optional<QString> repositoryID);
    // Returns once the list of that filter is loaded, or after one load
    // attempt; waits for a running request of that filter first. Cancelling
    // the token ends the wait without a request.
    QCoro::Task<void> ensureLoaded(std::optional<QString> repositoryID, CancellationToken cancellation);
    // Back to a new store's state; every reply on its way is dropped, and the
    // next load sends its request at once.
    void reset();
    QCoro::Task<void> select(std::optional<QString> id);
    // The detail of the record, when it is still the selected one.
    QCoro::Task<void> loadDetail(QString id);

    // ---- changes the model's actions make, each as it stands
    void setList(QList<Summary> list);
    void setSelectedDetail(std::optional<Detail> detail);
    // Replaces the record's row in place, or puts it first; the list counts
    // as loaded.
    void upsert(const Summary &row);
    // The detail cached as loaded now.
    void cacheDetail(const QString &id, Detail detail);
    // Forgets the cached detail: the next selection fetches it.
    void uncacheDetail(const QString &id);
    // The record gone from the list and the caches, and from the selection
    // with its detail and its error sentence.
    void forget(const QString &id);
    // Applies the changes to the record's shown detail, cache entry and row,
    // each as it is now; a shown detail not cached yet is cached unaged.
    void change(const QString &id, const std::function<Detail(const Detail &)> &changeDetail,
                const std::function<Summary(const Summary &)> &changeRow);

    // ---- inline edits
    // The busy sentence thrown while an edit of the field awaits the
    // service: a second one would be lost behind it, and the editor would
    // close as if it had been saved.
    void requireNoPendingEdit(Field field) const;
    // The edit of the selected record, whose detail is shown: its field
    // taken as pending, its value shown at once on the detail, its cache
    // entry and its row, then sent. The answer confirms it or rolls it back
    // (see InlineEdit), and the field stops being pending unless a newer
    // edit of it has begun. The service's failure goes on to the caller.
    QCoro::Task<void> editInline(InlineEdit edit);

private:
    void resetScope();
    // The reply in place of the list; true when it drops the selection.
    bool applyListReply(QList<Summary> reply);
    QCoro::Task<void> repairSelection(bool selectionGone);

    Fetcher m_fetcher;
    PendingMerge m_merge;
    QList<Summary> m_list;
    std::optional<Detail> m_selectedDetail;
    QHash<QString, Detail> m_detailCache;
    QHash<QString, MonotonicTime> m_detailLoadedAt;
    InlineEditTokens<Field> m_inlineEdits;
};

} // namespace corvane
