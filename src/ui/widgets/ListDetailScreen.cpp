/*
 * Builds a two-column frame, a list of records with header and state pages beside a detail widget,
 * and keeps its selection and its refresh in step with what is shown. The constructor makes the
 * list column from the setup; the screen then hands in a model, a detail widget and a refresh. Two
 * values decide what the list shows: m_content picks the page and m_selectedID the row, and both
 * are applied again whenever the model's rows change. Selection runs both ways between the id and
 * the view, with a flag that stops the frame's own changes from being reported as the user's.
 * Show, hide and scope changes drive one cancellable refresh run at a time, named by its key.
 */
#include "ui/widgets/ListDetailScreen.h"

#include "ui/widgets/RoundedPanel.h"
#include "ui/widgets/ScreenContext.h"

#include "context/RepositoryContext.h"
#include "context/WorkspaceContext.h"

#include "ui/kit/ColumnSplitter.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/NoticeStrip.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/SeparatorLine.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/TextLabel.h"

#include <QAbstractItemModel>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListView>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// In points times the scale.
constexpr double headerSpacing = 12;
constexpr double titleSpacing = 8;
constexpr double subtitleSpacing = 4;
constexpr double refreshSpinnerPoints = 12;
constexpr double refreshSymbolPoints = 16;
constexpr double refreshPadding = 4;
constexpr double noticeVertical = 8;
constexpr double noticeSpacing = 4;
constexpr double blockPadding = 24;
constexpr double blockSpacing = 10;
constexpr double emptySpacing = 6;
// Used by the loading and error pages when the setup places states near the top; the empty page
// keeps to blockPadding instead.
constexpr double topStateTop = 52;
constexpr double topStateMaximumWidth = 360;
constexpr double topLoadingSpacing = 12;
constexpr double placeholderSpacing = 8;
// Fixed.
constexpr double placeholderRadius = 5;
constexpr int wideBarHeight = 14;
constexpr int narrowBarHeight = 11;
// The narrow bar has this width at every scale, while the wide bar's limit is topStateMaximumWidth
// times the scale.
constexpr int narrowBarWidth = 180;
constexpr double wideBarOpacity = 0.10;
constexpr double narrowBarOpacity = 0.08;

// A redacted line of text while the list loads: a rounded bar in the
// secondary colour at a low opacity.
RoundedPanel *placeholderBar(int height, double opacity, QWidget *parent)
{
    auto *bar = new RoundedPanel(ColorRole::secondaryText, placeholderRadius, parent);
    bar->setFill(ColorRole::secondaryText, opacity);
    bar->setFixedHeight(height);
    return bar;
}

// A row that cannot be selected (a section's header) is never selected, by
// click or key, so the selection stays on the row it was on.
class RecordListView final : public QListView {
public:
    using QListView::QListView;

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index, const QEvent *event) const override
    {
        // NoUpdate holds back the selection alone: the view's current index may still move onto
        // such a row, so current and selected can differ. An invalid index, as from a press below
        // the rows, keeps the base behaviour.
        if (index.isValid() && !index.flags().testFlag(Qt::ItemIsSelectable))
            return QItemSelectionModel::NoUpdate;
        return QListView::selectionCommand(index, event);
    }
};

// A state's column near the top of its page; the rest of the page stays
// empty below it.
QVBoxLayout *topColumn(QWidget *page, int side, int top, int spacing)
{
    // The returned column is nested in the page's own layout, so whatever a caller adds to it
    // later still lands above the stretch.
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(side, top, side, 0);
    auto *column = new QVBoxLayout;
    column->setSpacing(spacing);
    outer->addLayout(column);
    outer->addStretch(1);
    return column;
}

TextLabel *stateText(const QString &text, TextStyle style, double scale, QWidget *parent)
{
    auto *label = new TextLabel(text, style, ColorRole::secondaryText, scale, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

} // namespace

// The parent's dynamic type is recorded at this moment for ownerIsGoing to compare with later. The
// frame must therefore be made when the parent already has its final type: made from a base
// class's constructor, it would record the base, and the finished screen would look as if it were
// being destroyed.
ListDetailScreen::ListDetailScreen(Setup setup, double scale, QWidget *parent)
    : QWidget(parent), m_setup(std::move(setup)), m_scale(scale), m_owner(parent),
      m_ownerType(parent ? &typeid(*parent) : nullptr)
{
    setObjectName(m_setup.objectName);
    m_split = new ColumnSplitter(Qt::Horizontal, this);
    // Without this a drag of the divider could shrink a column to nothing, past the list column's
    // minimum width.
    m_split->setChildrenCollapsible(false);
    m_split->addWidget(makeListColumn());
    m_split->setStretchFactor(0, 0);
    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(m_split);
    // Needs the stack and its four pages, so it comes after makeListColumn.
    setListContent(ListContent::loading);
}

// A frame deleted while shown cannot count on its hideEvent to stop the run: once the base
// destructor runs, calls no longer reach this class's overrides.
ListDetailScreen::~ListDetailScreen()
{
    m_refreshRun.cancel();
}

// Rows already listed win over a later load or failure: a failed reload with five rows keeps the
// list, and with none it shows the error. Idle gives loading even when there are rows.
ListDetailScreen::ListContent ListDetailScreen::listContentFor(CollectionLoadState state, bool isEmpty)
{
    switch (state) {
    case CollectionLoadState::idle:
        return ListContent::loading;
    case CollectionLoadState::loading:
        return isEmpty ? ListContent::loading : ListContent::list;
    case CollectionLoadState::failed:
        return isEmpty ? ListContent::error : ListContent::list;
    case CollectionLoadState::loaded:
        return isEmpty ? ListContent::empty : ListContent::list;
    }
    // Reached only by a value outside the enumerators; each named state has returned above.
    return ListContent::list;
}

// ---- building

QWidget *ListDetailScreen::makeListColumn()
{
    m_listColumn = new QWidget(this);
    m_listColumn->setObjectName(m_setup.listColumnName);
    m_listColumn->setMinimumWidth(CorvaneSpacing::pixels(m_setup.listMinimumWidth, m_scale));
    m_listColumn->setMaximumWidth(CorvaneSpacing::pixels(m_setup.listMaximumWidth, m_scale));
    m_columnLayout = new QVBoxLayout(m_listColumn);
    m_columnLayout->setContentsMargins(0, 0, 0, 0);
    m_columnLayout->setSpacing(0);
    // The header takes index 0 and the separator index 1. addHeaderRow counts its insert position
    // from this order, so nothing may be put before the header or between the two here.
    m_columnLayout->addWidget(makeHeader(m_listColumn));
    m_columnLayout->addWidget(new SeparatorLine(m_listColumn));

    const QMargins header = m_setup.headerMargins;
    m_notice = new NoticeStrip(QStringLiteral("checkmark.circle.fill"), ColorRole::green, TextStyle::caption,
                               m_setup.noticeSymbolPoints, noticeSpacing, m_scale, m_listColumn);
    m_notice->setContentsMargins(CorvaneSpacing::pixels(header.left(), m_scale),
                                 CorvaneSpacing::pixels(noticeVertical, m_scale),
                                 CorvaneSpacing::pixels(header.right(), m_scale),
                                 CorvaneSpacing::pixels(noticeVertical, m_scale));
    // A hidden strip takes no room in the layout, so the list moves down only while a notice is
    // shown.
    m_notice->hide();
    m_columnLayout->addWidget(m_notice);

    m_listStack = new QStackedWidget(m_listColumn);
    m_loadingPage = makeLoadingPage(m_listStack);
    m_listStack->addWidget(m_loadingPage);
    m_errorPage = makeErrorPage(m_listStack);
    m_listStack->addWidget(m_errorPage);
    m_emptyPage = makeEmptyPage(m_listStack);
    m_listStack->addWidget(m_emptyPage);
    m_listPage = makeListPage(m_listStack);
    m_listStack->addWidget(m_listPage);
    // The stack alone has a stretch, so it takes the height the header, added rows and notice
    // leave.
    m_columnLayout->addWidget(m_listStack, 1);
    return m_listColumn;
}

// Sets m_refreshSpinner in either refresh mode, but m_refreshButton and m_primary only when the
// setup asks for them, so code that uses those two must check for null.
QWidget *ListDetailScreen::makeHeader(QWidget *parent)
{
    const QMargins margins = m_setup.headerMargins;
    auto *header = new QWidget(parent);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(CorvaneSpacing::pixels(margins.left(),
                                                   m_scale), CorvaneSpacing::pixels(margins.top(), m_scale),
                            CorvaneSpacing::pixels(margins.right(), m_scale),
                            CorvaneSpacing::pixels(margins.bottom(), m_scale));
    row->setSpacing(CorvaneSpacing::pixels(headerSpacing, m_scale));

    auto *titles = new QVBoxLayout;
    titles->setSpacing(CorvaneSpacing::pixels(subtitleSpacing, m_scale));
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(CorvaneSpacing::pixels(titleSpacing, m_scale));
    auto *title = new TextLabel(m_setup.title, TextStyle::title2, ColorRole::primaryText, m_scale, header);
    // Starting from the label's own font keeps its size and family and changes the weight alone.
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    titleRow->addWidget(title);
    if (m_setup.refresh == RefreshControl::spinner) {
        m_refreshSpinner = new Spinner(CorvaneSpacing::pixels(refreshSpinnerPoints, m_scale), header);
        m_refreshSpinner->setToolTip(m_setup.refreshHelp);
        m_refreshSpinner->setAccessibleName(m_setup.refreshHelp);
        m_refreshSpinner->hide();
        titleRow->addWidget(m_refreshSpinner);
    }
    titles->addLayout(titleRow);
    if (!m_setup.subtitle.isEmpty())
        titles->addWidget(new TextLabel(m_setup.subtitle, TextStyle::caption, ColorRole::secondaryText, m_scale, header));
    row->addLayout(titles);
    row->addStretch(1);

    if (m_setup.refresh == RefreshControl::button) {
        m_refreshButton = new QToolButton(header);
        m_refreshButton->setObjectName(m_setup.refreshButtonName);
        m_refreshButton->setAutoRaise(true);
        m_refreshButton->setToolTip(m_setup.refreshHelp);
        m_refreshButton->setAccessibleName(m_setup.refreshHelp);
        const int symbol = CorvaneSpacing::pixels(refreshSymbolPoints, m_scale);
        const int padding = CorvaneSpacing::pixels(refreshPadding, m_scale);
        m_refreshButton->setIconSize(QSize(symbol, symbol));
        m_refreshButton->setIcon(CorvaneIcons::icon(u"arrow.clockwise", ColorRole::secondaryText));
        // The fixed size leaves the padding on each side of the symbol. With a symbol of 16 pixels
        // and a padding of 4 the button is 24 square, and a 16 pixel spinner moved to (4, 4)
        // covers the symbol's place. No layout manages the spinner, so size and position must
        // change together.
        m_refreshButton->setFixedSize(symbol + 2 * padding, symbol + 2 * padding);
        // The spinner takes the symbol's place while the refresh runs.
        m_refreshSpinner = new Spinner(symbol, m_refreshButton);
        m_refreshSpinner->move(padding, padding);
        m_refreshSpinner->hide();
        // The click is only passed on as a signal; it neither starts a run through startRefreshRun
        // nor cancels the current one. What a click refreshes is up to the screen.
        connect(m_refreshButton, &QToolButton::clicked, this, &ListDetailScreen::refreshClicked);
        row->addWidget(m_refreshButton, 0, Qt::AlignTop);
    }
    if (!m_setup.primaryTitle.isEmpty()) {
        auto *primary = new ProminentButton(m_setup.primaryTitle, m_scale, header);
        if (!m_setup.primarySymbol.isEmpty())
            primary->setSymbol(m_setup.primarySymbol);
        primary->setObjectName(m_setup.primaryName);
        primary->setDefault(false);
        // In a dialog a push button is auto-default unless told otherwise, and Enter pressed
        // elsewhere could then trigger it.
        primary->setAutoDefault(false);
        connect(primary, &QPushButton::clicked, this, &ListDetailScreen::primaryClicked);
        m_primary = primary;
        row->addWidget(m_primary);
    }
    return header;
}

QWidget *ListDetailScreen::makeLoadingPage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *spinner = new Spinner(CorvaneSpacing::pixels(Spinner::smallSize, m_scale), page);
    auto *label = new TextLabel(m_setup.loadingText, TextStyle::body, ColorRole::secondaryText, m_scale, page);
    // The two placements share the spinner and label made above but lay them out differently:
    // stacked in the middle here, side by side below.
    if (m_setup.statePlacement == Placement::centred) {
        auto *column = new QVBoxLayout(page);
        column->setSpacing(CorvaneSpacing::pixels(CorvaneSpacing::s, m_scale));
        column->addStretch(1);
        column->addWidget(spinner, 0, Qt::AlignHCenter);
        label->setAlignment(Qt::AlignHCenter);
        column->addWidget(label, 0, Qt::AlignHCenter);
        column->addStretch(1);
        return page;
    }
    // Near the top: the spinner beside its text over two redacted lines.
    QVBoxLayout *column = topColumn(page, CorvaneSpacing::pixels(blockPadding, m_scale),
                                    CorvaneSpacing::pixels(topStateTop, m_scale),
                                    CorvaneSpacing::pixels(topLoadingSpacing, m_scale));
    auto *progress = new QHBoxLayout;
    progress->setSpacing(CorvaneSpacing::pixels(CorvaneSpacing::s, m_scale));
    progress->addWidget(spinner);
    progress->addWidget(label);
    progress->addStretch(1);
    column->addLayout(progress);
    auto *bars = new QVBoxLayout;
    bars->setSpacing(CorvaneSpacing::pixels(placeholderSpacing, m_scale));
    auto *wide = placeholderBar(wideBarHeight, wideBarOpacity, page);
    wide->setMaximumWidth(CorvaneSpacing::pixels(topStateMaximumWidth, m_scale));
    bars->addWidget(wide);
    auto *narrow = placeholderBar(narrowBarHeight, narrowBarOpacity, page);
    narrow->setFixedWidth(narrowBarWidth);
    bars->addWidget(narrow);
    column->addLayout(bars);
    return page;
}

// Makes the error label and the retry button once and places them by the setup. The label starts
// empty; setListError and setRetryState fill them in without switching to this page.
QWidget *ListDetailScreen::makeErrorPage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    m_errorLabel = stateText(QString(), TextStyle::callout, m_scale, page);
    m_retry = new QPushButton(retryTitle.toString(), page);
    m_retry->setObjectName(m_setup.retryName);
    m_retry->setFont(CorvaneType::font(TextStyle::body, m_scale));
    m_retry->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, m_scale));
    m_retry->setAutoDefault(false);
    connect(m_retry, &QPushButton::clicked, this, &ListDetailScreen::retryClicked);
    if (m_setup.statePlacement == Placement::centred) {
        auto *column = new QVBoxLayout(page);
        const int padding = CorvaneSpacing::pixels(blockPadding, m_scale);
        column->setContentsMargins(padding, padding, padding, padding);
        column->setSpacing(CorvaneSpacing::pixels(blockSpacing, m_scale));
        column->addStretch(1);
        column->addWidget(m_errorLabel);
        column->addWidget(m_retry, 0, Qt::AlignHCenter);
        column->addStretch(1);
        return page;
    }
    QVBoxLayout *column = topColumn(page, CorvaneSpacing::pixels(blockPadding, m_scale),
                                    CorvaneSpacing::pixels(topStateTop, m_scale),
                                    CorvaneSpacing::pixels(blockSpacing, m_scale));
    // Replaces the centring stateText gives, so that the text lines up with the button below it.
    m_errorLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_errorLabel->setMaximumWidth(CorvaneSpacing::pixels(topStateMaximumWidth, m_scale));
    column->addWidget(m_errorLabel);
    column->addWidget(m_retry, 0, Qt::AlignLeft);
    return page;
}

QWidget *ListDetailScreen::makeEmptyPage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    m_emptyLabel = stateText(QString(), TextStyle::callout, m_scale, page);
    // The label is made even when the empty state stays blank, so setEmptyText and emptyText work
    // without a null check. It has no layout here and must stay hidden.
    if (!m_setup.emptyPlacement) {
        m_emptyLabel->hide();
        return page;
    }
    auto *column = new QVBoxLayout(page);
    const int padding = CorvaneSpacing::pixels(blockPadding, m_scale);
    if (*m_setup.emptyPlacement == Placement::centred) {
        column->setContentsMargins(padding, 0, padding, 0);
        column->addStretch(1);
        column->addWidget(m_emptyLabel);
        column->addStretch(1);
        return page;
    }
    column->setContentsMargins(padding, padding, padding, 0);
    column->setSpacing(CorvaneSpacing::pixels(emptySpacing, m_scale));
    // Near the top the text stays on one line, unlike the centred form, which wraps.
    m_emptyLabel->setWordWrap(false);
    m_emptyLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    column->addWidget(m_emptyLabel);
    column->addStretch(1);
    return page;
}

QWidget *ListDetailScreen::makeListPage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(m_setup.listMargins);
    m_listView = new RecordListView(page);
    m_listView->setObjectName(m_setup.listViewName);
    m_listView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_listView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_listView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lays the rows out again when the view is resized, as when the divider is dragged; the
    // default keeps the first layout.
    m_listView->setResizeMode(QListView::Adjust);
    m_listView->setFrameShape(QFrame::NoFrame);
    // The rows draw their own selection on the column's background.
    m_listView->setAutoFillBackground(false);
    m_listView->viewport()->setAutoFillBackground(false);
    QPalette palette = m_listView->palette();
    palette.setColor(QPalette::Highlight, Qt::transparent);
    m_listView->setPalette(palette);
    layout->addWidget(m_listView);
    return page;
}

// ---- composition

void ListDetailScreen::setModel(QAbstractItemModel *model, QAbstractItemDelegate *delegate)
{
    // Held by a guarded pointer that becomes null when the model is destroyed, which is why the
    // methods below test it before use. The view takes ownership of neither the model nor the
    // delegate.
    m_model = model;
    m_listView->setModel(model);
    m_listView->setItemDelegate(delegate);
    // The view gets a new selection model when its model is set, so this connection has to come
    // after setModel.
    connect(m_listView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ListDetailScreen::onViewSelectionChanged);
    // A reset drops the view's selection; the id brings it back.
    const auto rowsChanged = [this] {
        applySelection();
        showListPage();
    };
    // Made after the view's own connections to the model, so on a reset the view has already
    // dropped its selection when the id is looked up again. The selection model's reset emits no
    // signal, so m_selectedID survives it.
    connect(model, &QAbstractItemModel::modelReset, this, rowsChanged);
    connect(model, &QAbstractItemModel::layoutChanged, this, rowsChanged);
    connect(model, &QAbstractItemModel::rowsInserted, this, rowsChanged);
    connect(model, &QAbstractItemModel::rowsRemoved, this, rowsChanged);
    applySelection();
    showListPage();
}

void ListDetailScreen::setDetail(QWidget *detail)
{
    m_detail = detail;
    if (m_setup.detailMinimumWidth > 0)
        detail->setMinimumWidth(CorvaneSpacing::pixels(m_setup.detailMinimumWidth, m_scale));
    m_split->addWidget(detail);
    // Index 1 is the detail because the constructor added the list column first. A stretch of 1
    // against the column's 0 gives the extra width of a growing window to the detail.
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({CorvaneSpacing::pixels(m_setup.listIdealWidth, m_scale), 100000});
}

void ListDetailScreen::addHeaderRow(QWidget *row)
{
    row->setParent(m_listColumn);
    // The first row goes in at index 1, pushing the separator to 2, and the second at index 2, so
    // rows appear in the order they were added, above the separator.
    m_columnLayout->insertWidget(1 + m_headerRows, row);
    ++m_headerRows;
}

// Only stores the two functions. A run starts at the next show or scope change, and both functions
// must be set for it to start.
void ListDetailScreen::setRefresh(std::function<QString()> key, std::function<void(CancellationToken)> start)
{
    m_refreshKey = std::move(key);
    m_startRefresh = std::move(start);
}

// ---- the refresh while shown

void ListDetailScreen::refreshScopeChanged()
{
    // After a hide there is no run key, and no key differs from every key, even an empty one.
    // While shown, a signal that leaves the key as it was starts nothing, so the current run goes
    // on.
    if (isVisible() && m_refreshKey && m_runKey != m_refreshKey())
        startRefreshRun();
}

// Both signals lead to the same key check. Going from "w1:r1" to workspace w2 gives "w2:r1" and a
// new run; if the repository selection is then cleared, the key becomes "w2:all" and a second run
// replaces the first.
void ListDetailScreen::setScopedRefresh(const ScreenContext &context, std::function<void(CancellationToken)> start)
{
    setRefresh([&context] { return scopeKey(context); }, std::move(start));
    connect(&context.repositoryContext(), &RepositoryContext::selectedRepositoryChanged, this,
            &ListDetailScreen::refreshScopeChanged);
    connect(&context.workspaceContext(), &WorkspaceContext::selectedWorkspaceChanged, this,
            &ListDetailScreen::refreshScopeChanged);
}

// With neither selected the key is ":all". It is only compared with the last run's key here, not
// taken apart.
QString ListDetailScreen::scopeKey(const ScreenContext &context)
{
    return context.workspaceContext().selectedWorkspaceID().value_or(QString()) + u':'
        + context.repositoryContext().selectedRepositoryID().value_or(QStringLiteral("all"));
}

bool ListDetailScreen::ownerIsGoing() const
{
    // During destruction an object's dynamic type falls back to the base whose destructor is
    // running, so once the screen's own destructor is done its typeid no longer matches the
    // recorded one. A frame made without a parent has no owner to lose and gets false.
    return m_owner && typeid(*m_owner) != *m_ownerType;
}

void ListDetailScreen::startRefreshRun()
{
    if (!m_refreshKey || !m_startRefresh || ownerIsGoing())
        return;
    // Stored before the run starts, so a scope signal raised from within the start function finds
    // the same key and does not start another run.
    m_runKey = m_refreshKey();
    // The old token has to be cancelled before it is replaced, since the frame keeps no other
    // handle to that run.
    m_refreshRun.cancel();
    m_refreshRun = CancellationToken::create();
    m_startRefresh(m_refreshRun);
}

void ListDetailScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, as when a window is restored, and leave the
    // refresh alone.
    if (event->spontaneous() || ownerIsGoing())
        return;
    Q_EMIT appeared();
    // Starts a run without comparing keys, so each appearance refreshes even when the scope is the
    // same as last time.
    startRefreshRun();
}

void ListDetailScreen::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    // Done even when the owner is going: stopping the run needs nothing from the screen, unlike
    // the signal below.
    m_refreshRun.cancel();
    m_runKey.reset();
    if (!ownerIsGoing())
        Q_EMIT disappeared();
}

// ---- state

void ListDetailScreen::setListContent(ListContent content)
{
    m_content = content;
    showListPage();
}

// Picks the page from m_content and the row count without changing m_content. When a filter hides
// all rows, listContent() still says list, so the next inserted row brings the list page back.
void ListDetailScreen::showListPage()
{
    switch (m_content) {
    case ListContent::loading:
        m_listStack->setCurrentWidget(m_loadingPage);
        break;
    case ListContent::error:
        m_listStack->setCurrentWidget(m_errorPage);
        break;
    case ListContent::empty:
        m_listStack->setCurrentWidget(m_emptyPage);
        break;
    case ListContent::list: {
        // A list whose rows are all filtered away says so like an empty one.
        const bool rows = m_model && m_model->rowCount() > 0;
        m_listStack->setCurrentWidget(rows ? m_listPage : m_emptyPage);
        break;
    }
    }
}

QWidget *ListDetailScreen::currentListPage() const
{
    return m_listStack->currentWidget();
}

// Shows the run only: the button stays clickable unless setRefreshEnabled turns it off. The
// spinner needs no null check because both refresh modes make one.
void ListDetailScreen::setRefreshing(bool refreshing)
{
    m_refreshSpinner->setVisible(refreshing);
    if (m_refreshButton)
        m_refreshButton->setIcon(refreshing ? QIcon() : CorvaneIcons::icon(u"arrow.clockwise", ColorRole::secondaryText));
}

void ListDetailScreen::setRefreshEnabled(bool enabled)
{
    if (m_refreshButton)
        m_refreshButton->setEnabled(enabled);
}

void ListDetailScreen::setPrimaryEnabled(bool enabled)
{
    if (m_primary)
        m_primary->setEnabled(enabled);
}

// Sets the text alone; the error page appears only through setListContent.
void ListDetailScreen::setListError(const QString &text)
{
    m_errorLabel->setText(text);
}

void ListDetailScreen::setRetryState(bool busy, bool enabled)
{
    m_retry->setText((busy ? refreshingTitle : retryTitle).toString());
    m_retry->setEnabled(enabled);
}

void ListDetailScreen::setEmptyText(const QString &text)
{
    m_emptyLabel->setText(text);
}

// It is the presence of a value that counts: an empty string still shows the strip, and only no
// value hides it.
void ListDetailScreen::setNotice(const std::optional<QString> &text)
{
    m_notice->setText(text.value_or(QString()));
    m_notice->setVisible(text.has_value());
}

QString ListDetailScreen::listErrorText() const
{
    return m_errorLabel->text();
}

QString ListDetailScreen::emptyText() const
{
    return m_emptyLabel->text();
}

QString ListDetailScreen::noticeText() const
{
    // isHidden tells whether the strip itself was hidden, so a set notice is returned even while
    // the whole screen is not on display, where isVisible would be false.
    return m_notice->isHidden() ? QString() : m_notice->text();
}

// ---- selection

void ListDetailScreen::setSelectedID(const std::optional<QString> &id)
{
    // The id is kept even when no row has it yet. If such a row arrives later, the model's signals
    // run applySelection again and select it.
    m_selectedID = id;
    applySelection();
}

// Brings the view in line with m_selectedID. Rows are searched from the top and the first match
// wins, so ids should be unique; a missing id clears the selection but is not forgotten.
void ListDetailScreen::applySelection()
{
    if (!m_model)
        return;
    QModelIndex index;
    if (m_selectedID) {
        for (int row = 0; row < m_model->rowCount() && !index.isValid(); ++row) {
            const QModelIndex candidate = m_model->index(row, 0);
            if (candidate.data(m_setup.idRole).toString() == *m_selectedID)
                index = candidate;
        }
    }
    QItemSelectionModel *selection = m_listView->selectionModel();
    // Nothing to do when the wanted row is already the only one selected, or when no row is wanted
    // and none is selected.
    if (index.isValid() ? selection->isSelected(index) && selection->selectedIndexes().size() == 1
                        : !selection->hasSelection())
        return;
    // The selection model signals synchronously, so the flag covers just the calls below. Without
    // it, clearing the view for an id not listed yet would overwrite m_selectedID and be reported
    // as the user's choice.
    m_applyingSelection = true;
    if (index.isValid())
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    else
        selection->clearSelection();
    m_applyingSelection = false;
}

void ListDetailScreen::onViewSelectionChanged()
{
    if (m_applyingSelection)
        return;
    const QModelIndexList selected = m_listView->selectionModel()->selectedIndexes();
    std::optional<QString> id;
    if (!selected.isEmpty())
        id = selected.first().data(m_setup.idRole).toString();
    // A change that ends on the same id is not reported, which includes a move between two rows
    // sharing one.
    if (id == m_selectedID)
        return;
    // Stored before the signal, so a handler that reads selectedID() sees the new id, and one that
    // passes it back to setSelectedID finds the row already selected.
    m_selectedID = id;
    if (!ownerIsGoing())
        Q_EMIT selectionActivated(id);
}

void ListDetailScreen::keyPressEvent(QKeyEvent *event)
{
    // Up and down anywhere on the screen move the list's selection, as they
    // do in the list itself.
    const bool down = event->key() == Qt::Key_Down;
    if ((!down && event->key() != Qt::Key_Up) || !m_model || m_model->rowCount() == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    const QModelIndex current = m_listView->selectionModel()->currentIndex();
    // With no current row either key starts at row 0. The loop then steps over unselectable rows
    // in the key's direction: with a header at 0 and records at 1 and 2, Up from 1 goes to 0, then
    // to -1, and the selection stays on 1.
    int row = current.isValid() ? current.row() + (down ? 1 : -1) : 0;
    while (row >= 0 && row < m_model->rowCount()
           && !m_model->index(row, 0).flags().testFlag(Qt::ItemIsSelectable))
        row += down ? 1 : -1;
    if (row < 0 || row >= m_model->rowCount())
        return;
    const QModelIndex next = m_model->index(row, 0);
    // Done without m_applyingSelection, so the move reaches onViewSelectionChanged and is reported
    // like a click.
    m_listView->selectionModel()->setCurrentIndex(next, QItemSelectionModel::ClearAndSelect);
    m_listView->scrollTo(next);
}

} // namespace corvane
