#pragma once

#include "platform/Cancellation.h"
#include "records/CollectionLoadState.h"

#include <QMargins>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <typeinfo>

class QAbstractItemDelegate;
class QAbstractItemModel;
class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class ColumnSplitter;
class NoticeStrip;
class ScreenContext;
class Spinner;
class TextLabel;

// The frame of a destination that lists records beside the detail of the
// selected one. The list column holds a header (the title, an optional
// subtitle, the refresh indicator and an optional primary button), any rows
// the screen adds below it, a separator, the notice strip and the list's
// loading, error, empty and list states; the detail column is the screen's
// own widget. The list is a QListView over the screen's item model and
// delegate: arrow keys move its selection, each row's accessible text comes
// from the model, and the selection is kept by the id in the setup's id role
// across model resets. A change the user makes is reported by
// selectionActivated; setSelectedID never reports back. While it is shown
// the frame keeps the screen's refresh going: one run each time it appears
// and each time the screen's scope key changes, a new run cancelling the
// one before, hiding cancelling it. Once the screen it was made for (its
// parent then) is being destroyed, it reports nothing more: a window that
// closes as it goes hides the frame after the screen's own part is gone.
// Main thread only.
class ListDetailScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ListDetailScreen)

public:
    static constexpr QStringView retryTitle = u"Retry";
    static constexpr QStringView refreshingTitle = u"Refreshing…";

    // What the list column shows below its header.
    enum class ListContent { loading, error, empty, list };
    // Where a state's content sits in the list column: centred in all the
    // space, or near the top, left-aligned.
    enum class Placement { centred, top };
    // How the header shows a refresh: a spinner beside the title while it
    // runs, or a refresh button that turns into a spinner.
    enum class RefreshControl { spinner, button };

    // Sizes in points, times the scale.
    struct Setup {
        QString objectName;
        QString listColumnName;
        QString listViewName;
        QString title;
        QString subtitle;
        RefreshControl refresh = RefreshControl::spinner;
        QString refreshHelp;
        QString refreshButtonName;
        // No primary button when empty.
        QString primaryTitle;
        QString primarySymbol;
        QString primaryName;
        QString loadingText;
        QString retryName;
        Placement statePlacement = Placement::centred;
        // None: an empty list leaves the column blank.
        std::optional<Placement> emptyPlacement = Placement::centred;
        // The role of the model holding each row's id (a QString).
        int idRole = Qt::UserRole + 1;
        QMargins headerMargins = {18, 14, 18, 10};
        double noticeSymbolPoints = 12;
        double listMinimumWidth = 280;
        double listIdealWidth = 330;
        double listMaximumWidth = 400;
        double detailMinimumWidth = 0;
        // Fixed pixels around the list's rows; the delegates inset the rows
        // themselves too.
        QMargins listMargins = {6, 4, 6, 4};
    };

    ListDetailScreen(Setup setup, double scale, QWidget *parent = nullptr);
    ~ListDetailScreen() override;

    // What a list of a load state shows: loading until a first answer, the
    // error only while nothing is listed, the empty state once loaded empty.
    static ListContent listContentFor(CollectionLoadState state, bool isEmpty);

    // ---- composition
    void setModel(QAbstractItemModel *model, QAbstractItemDelegate *delegate);
    void setDetail(QWidget *detail);
    // A row between the header and the separator (a filter, a scope line).
    void addHeaderRow(QWidget *row);
    // `key` names what the screen shows ("<workspace>:<repository>");
    // `start` starts one refresh run that stops once its token is cancelled.
    void setRefresh(std::function<QString()> key, std::function<void(CancellationToken)> start);
    // Starts a run when the frame is shown and the key is not the last run's.
    void refreshScopeChanged();
    // The refresh of a screen that shows the context's workspace and
    // repository: keyed by scopeKey, run again when either selection changes.
    // The context must outlive the frame.
    void setScopedRefresh(const ScreenContext &context, std::function<void(CancellationToken)> start);
    // "<workspace id or empty>:<repository id or all>".
    static QString scopeKey(const ScreenContext &context);

    // ---- state
    ListContent listContent() const { return m_content; }
    void setListContent(ListContent content);
    void setRefreshing(bool refreshing);
    void setRefreshEnabled(bool enabled);
    void setPrimaryEnabled(bool enabled);
    void setListError(const QString &text);
    // Busy shows "Refreshing…" on the retry button.
    void setRetryState(bool busy, bool enabled);
    void setEmptyText(const QString &text);
    void setNotice(const std::optional<QString> &text);

    const std::optional<QString> &selectedID() const { return m_selectedID; }
    // Selects the row of the id (none shown: no row), without reporting it.
    void setSelectedID(const std::optional<QString> &id);

    // ---- parts, for inspection
    QListView *listView() const { return m_listView; }
    QWidget *listColumn() const { return m_listColumn; }
    QWidget *detail() const { return m_detail; }
    QPushButton *primaryButton() const { return m_primary; }
    QToolButton *refreshButton() const { return m_refreshButton; }
    Spinner *refreshSpinner() const { return m_refreshSpinner; }
    QPushButton *retryButton() const { return m_retry; }
    QString listErrorText() const;
    QString emptyText() const;
    // Empty while no notice is shown.
    QString noticeText() const;
    // The page the list column shows now.
    QWidget *currentListPage() const;

Q_SIGNALS:
    void primaryClicked();
    void refreshClicked();
    void retryClicked();
    // The user moved the list's selection (a click, a key).
    void selectionActivated(std::optional<QString> id);
    // The screen appeared (before its refresh starts) or went away; a window
    // coming back from minimised is not the screen appearing again.
    void appeared();
    void disappeared();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *makeListColumn();
    QWidget *makeHeader(QWidget *parent);
    QWidget *makeLoadingPage(QWidget *parent);
    QWidget *makeErrorPage(QWidget *parent);
    QWidget *makeEmptyPage(QWidget *parent);
    QWidget *makeListPage(QWidget *parent);
    void showListPage();
    void applySelection();
    void onViewSelectionChanged();
    void startRefreshRun();
    bool ownerIsGoing() const;

    Setup m_setup;
    double m_scale;
    // The screen the frame was made for, and its type then: while it is
    // being destroyed, past its own destructor, it is only a QWidget.
    QPointer<QWidget> m_owner;
    const std::type_info *m_ownerType = nullptr;
    ListContent m_content = ListContent::loading;
    std::optional<QString> m_selectedID;
    bool m_applyingSelection = false;
    std::function<QString()> m_refreshKey;
    std::function<void(CancellationToken)> m_startRefresh;
    std::optional<QString> m_runKey;
    CancellationToken m_refreshRun;

    ColumnSplitter *m_split = nullptr;
    QWidget *m_listColumn = nullptr;
    QVBoxLayout *m_columnLayout = nullptr;
    int m_headerRows = 0;
    QPushButton *m_primary = nullptr;
    QToolButton *m_refreshButton = nullptr;
    Spinner *m_refreshSpinner = nullptr;
    NoticeStrip *m_notice = nullptr;
    QStackedWidget *m_listStack = nullptr;
    QWidget *m_loadingPage = nullptr;
    QWidget *m_errorPage = nullptr;
    TextLabel *m_errorLabel = nullptr;
    QPushButton *m_retry = nullptr;
    QWidget *m_emptyPage = nullptr;
    TextLabel *m_emptyLabel = nullptr;
    QWidget *m_listPage = nullptr;
    QListView *m_listView = nullptr;
    QPointer<QAbstractItemModel> m_model;
    QPointer<QWidget> m_detail;
};

} // namespace corvane
