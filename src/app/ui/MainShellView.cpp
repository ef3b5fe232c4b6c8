/*
 * Builds the main window's content: a splitter with the sidebar on the left and a toolbar over one
 * detail screen on the right, plus the New task modal and the Ask codebase dialog. The selection
 * and the readiness of the workspace context decide which detail screen is made, and a change of
 * either normally replaces the screen instead of updating it. Rows, badge, header and toolbar are
 * recomputed from the models when a connected signal arrives. Screens reach back into the shell
 * through callbacks that select a destination or present a sheet. The constructor must create the
 * widgets before it runs the first refresh, because the refresh methods use them unchecked.
 */
#include "app/ui/MainShellView.h"

#include "app/model/AppModel.h"
#include "app/ui/CodebaseWiring.h"
#include "app/ui/ComposerWiring.h"
#include "app/ui/SettingsWiring.h"
#include "ui/kit/CorvaneLayoutMetrics.h"
#include "app/ui/CorvaneLogoView.h"
#include "app/ui/RepositoryPicker.h"
#include "app/ui/SidebarRow.h"
#include "app/ui/StartupContentView.h"
#include "app/ui/TaskScreens.h"
#include "app/ui/WorkspacePicker.h"
#include "context/RepositoryContext.h"
#include "context/WorkspaceContext.h"
#include "core/SessionProvider.h"
#include "platform/AppActivation.h"
#include "features/codebase/AskCodebaseViewModel.h"
#include "features/codebase/CodebaseBrowserViewModel.h"
#include "features/codebase/ui/AskCodebaseView.h"
#include "features/codebase/ui/CodebaseView.h"
#include "features/composer/ui/NewTaskSheet.h"
#include "features/ideas/IdeasViewModel.h"
#include "features/ideas/ui/IdeasView.h"
#include "features/projects/GoalsViewModel.h"
#include "features/projects/ui/GoalsView.h"
#include "features/review/ReviewsViewModel.h"
#include "features/review/ui/ReviewsView.h"
#include "features/settings/SettingsScreenModel.h"
#include "features/settings/ui/SettingsPlaceholderView.h"
#include "features/tasks/TasksViewModel.h"
#include "features/tasks/ui/TasksView.h"
#include "ui/widgets/AdaptiveCreationSheet.h"
#include "ui/widgets/InWindowCreationModal.h"
#include "ui/widgets/PlaceholderView.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/TextLabel.h"
#include "ui/kit/TransparentScrollArea.h"
#include "ui/kit/WindowFit.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace corvane {

namespace {

// Sizes that follow the interface scale.
constexpr double sidebarMinimumWidth = 210;
// The ideal widths only seed the splitter's first sizes. The minimum and maximum around them are
// set on the sidebar itself and limit how far the handle can be dragged.
constexpr double sidebarIdealWidth = 250;
constexpr double sidebarMaximumWidth = 340;
constexpr double detailMinimumWidth = 420;
constexpr double detailIdealWidth = 1000;
constexpr double shellMinimumWidth = 900;
// Handed to the window as it stands: unlike the width above, this height does not grow with the
// interface scale.
constexpr int shellMinimumHeight = 560;
constexpr double logoSize = 25;
constexpr double headerHorizontalPadding = 8;
constexpr double headerVerticalPadding = 12;
// Fixed sizes.
constexpr int headerSpacing = 10;
constexpr int brandSpacing = 8;
constexpr int pickerSpacing = 4;
constexpr int loadingBarHeight = 4;
constexpr double toolbarHeight = 44;

// A widget painted in one colour role of the palette it inherits.
class RoleBackground final : public QWidget {
public:
    RoleBackground(ColorRole role, QWidget *parent) : QWidget(parent), m_role(role) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), CorvanePalette::color(m_role, *this));
        // The separator lies inside the widget, on its last pixel column at x = width() - 1.
        // makeSidebar leaves a right margin of 1 in the sidebar's layout so that the scroll area
        // does not cover it.
        if (m_role == ColorRole::sidebar) {
            painter.setPen(CorvanePalette::color(ColorRole::separator, *this));
            painter.drawLine(width() - 1, 0, width() - 1, height());
        }
    }

private:
    ColorRole m_role;
};

} // namespace

MainShellView::MainShellView(AppModel &model, RootDestination selection, double scale, QWidget *parent)
    : MainShellView(model, selection, scale, nullptr, parent)
{
}

// The order matters here. The sidebar and the detail column are built first, then the signals are
// connected, and last the refresh methods read the current state once, since a signal reports only
// later changes. A settings model passed in waits in m_carriedSettings until a Settings screen is
// first made, which may be at once or after several other screens.
MainShellView::MainShellView(AppModel &model, RootDestination selection, double scale,
                             std::unique_ptr<SettingsScreenModel> settings, QWidget *parent)
    : QWidget(parent),
      m_model(model),
      m_scale(scale),
      m_screenContext(model.workspaceContext(), model.repositoryContext(), model.urlOpener(), scale),
      m_selection(selection), m_contentReady(model.contextLoad().isContextReady()),
      m_carriedSettings(std::move(settings))
{
    setObjectName(QStringLiteral("shell"));
    // Never narrower than at 100 %, and giving way to a smaller screen.
    WindowFit::setMinimumSize(*this, QSize(std::max(CorvaneSpacing::pixels(shellMinimumWidth, scale),
                                                    CorvaneSpacing::pixels(shellMinimumWidth)),
                                           shellMinimumHeight));

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    m_splitter->addWidget(makeSidebar());
    m_splitter->addWidget(makeDetail());
    // Factors 0 and 1 send the width gained by enlarging the window to the detail column, so the
    // sidebar keeps the width the user gave it.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes(
        {CorvaneSpacing::pixels(sidebarIdealWidth, scale), CorvaneSpacing::pixels(detailIdealWidth, scale)});

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);

    WorkspaceContext &workspaces = m_model.workspaceContext();
    RepositoryContext &repositories = m_model.repositoryContext();
    // m_contentReady is updated even when the Settings screen stays in place, because the next
    // destination chosen is built from that flag.
    connect(&m_model.contextLoad(), &AppWorkspaceContextLoad::isContextReadyChanged, this, [this] {
        m_contentReady = m_model.contextLoad().isContextReady();
        // Settings shows while the context loads and follows the workspace
        // itself: its section and drafts stay.
        if (m_selection != RootDestination::settings || !qobject_cast<SettingsPlaceholderView *>(m_detailScreen.data()))
            refreshDetail();
        // Once the screen has asked for its list: a switch made where no list
        // of the workspace's tasks loads (Settings, My tasks, a repository)
        // has the new workspace's count read all the same.
        if (TasksViewModel *tasks = m_model.tasksViewModel(); tasks && m_contentReady)
            tasks->refreshAttentionIfStale();
    });
    // These five signals share one slot. It reads both contexts and the setup error afresh each
    // time, so it does not matter which of them changed or in what order.
    connect(&m_model.contextLoad(), &AppWorkspaceContextLoad::workspaceSetupErrorChanged, this,
            &MainShellView::refreshHeaderState);
    connect(&workspaces, &WorkspaceContext::isLoadingChanged, this, &MainShellView::refreshHeaderState);
    connect(&workspaces, &WorkspaceContext::errorMessageChanged, this, &MainShellView::refreshHeaderState);
    connect(&repositories, &RepositoryContext::isLoadingChanged, this, &MainShellView::refreshHeaderState);
    connect(&repositories, &RepositoryContext::errorMessageChanged, this, &MainShellView::refreshHeaderState);
    connect(&m_model, &AppModel::navigationRequestIDChanged, this, &MainShellView::onNavigationRequest);
    connect(&m_model, &AppModel::codebaseAskRequestIDChanged, this, [this] { setAskCodebasePresented(true); });
    // Looked up once, while the shell is built: with no task list model at this point, neither
    // connection is made and the toolbar and badge are refreshed only by the shell's own calls.
    if (const TasksViewModel *tasks = m_model.tasksViewModel()) {
        connect(tasks, &TasksViewModel::changed, this, [this] {
            refreshToolbar();
            refreshAttentionBadge();
        });
        // Another list than the workspace's (a repository, the archive, My
        // tasks) has the workspace's count read now and then: after each of
        // its loads, also one that changed nothing, once the list stands.
        connect(tasks, &TasksViewModel::loadStateChanged, this, [this] {
            TasksViewModel *viewModel = m_model.tasksViewModel();
            if (viewModel && viewModel->loadState() == CollectionLoadState::loaded)
                viewModel->refreshAttentionIfStale();
        });
    }

    // refreshRows also sets the badge. refreshDetail fills the toolbar row made by makeDetail, so
    // it cannot run before the columns exist.
    refreshRows();
    refreshHeaderState();
    refreshToolbar();
    refreshDetail();
}

MainShellView::~MainShellView()
{
    // The screens read m_screenContext until they are gone, and hiding one
    // may still finish its work; QWidget would delete them only after the
    // members, so they go first.
    qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
}

// Takes the settings screen model out of the shown screen, if that is Settings, and hands its
// ownership to the caller; with another screen shown the result is null. The model can be passed
// to the constructor of a following shell. The disconnect covers the shell and its descendants,
// including lambdas connected with the shell as their context, so a shell that still exists for a
// while stops reacting to the senders listed in disconnectFromModels.
std::unique_ptr<SettingsScreenModel> MainShellView::retire()
{
    std::unique_ptr<SettingsScreenModel> settings;
    if (auto *screen = qobject_cast<SettingsPlaceholderView *>(m_detailScreen.data()))
        settings = screen->releaseScreenModel();
    disconnectFromModels(this);
    return settings;
}

// Fills a plain widget with the header and the rows and puts it in a scroll area, so a low window
// scrolls the destinations instead of squeezing them. m_rows collects the rows in display order
// for row() and refreshRows().
QWidget *MainShellView::makeSidebar()
{
    m_sidebar = new RoleBackground(ColorRole::sidebar, this);
    m_sidebar->setObjectName(QStringLiteral("sidebar"));
    m_sidebar->setMinimumWidth(CorvaneSpacing::pixels(sidebarMinimumWidth, m_scale));
    m_sidebar->setMaximumWidth(CorvaneSpacing::pixels(sidebarMaximumWidth, m_scale));

    auto *list = new QWidget;
    list->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(list);
    const int inset = CorvaneSpacing::pixels(CorvaneSpacing::s, m_scale);
    column->setContentsMargins(inset, 0, inset, inset);
    column->setSpacing(0);
    column->addWidget(makeHeader());

    // Adds the gap above a section, its heading if there is one, and a row for each destination.
    // The last section has no heading but still gets the gap, which sets Settings apart from the
    // tools above it.
    const auto addSection = [&](const QString &header, std::initializer_list<RootDestination> destinations) {
        column->addSpacing(CorvaneSpacing::pixels(CorvaneSpacing::s, m_scale));
        if (!header.isEmpty()) {
            auto *label = new TextLabel(header, TextStyle::caption, ColorRole::secondaryText, m_scale, list);
            label->setObjectName(QStringLiteral("section-") + header);
            QFont font = label->font();
            font.setWeight(QFont::DemiBold);
            label->setFont(font);
            label->setContentsMargins(qRound(SidebarRow::horizontalPadding), 0, 0,
                                      CorvaneSpacing::pixels(CorvaneSpacing::xs, m_scale));
            column->addWidget(label);
        }
        for (const RootDestination destination : destinations) {
            auto *row = new SidebarRow(destination, m_scale, list);
            // destination is captured by value because the loop variable is gone by the time the
            // row is clicked.
            connect(row, &SidebarRow::clicked, this, [this, destination] { setSelection(destination); });
            m_rows.append(row);
            column->addWidget(row);
            column->addSpacing(1);
        }
    };
    addSection(QStringLiteral("Work"), {RootDestination::tasks, RootDestination::myTasks, RootDestination::goals,
                                        RootDestination::ideas, RootDestination::reviews});
    addSection(QStringLiteral("Tools"), {RootDestination::codebase});
    addSection(QString(), {RootDestination::settings});
    column->addStretch(1);

    auto *scroll = makeTransparentScrollArea(list, m_sidebar);

    auto *layout = new QVBoxLayout(m_sidebar);
    layout->setContentsMargins(0, 0, 1, 0);
    layout->addWidget(scroll);
    return m_sidebar;
}

// Stacks the brand, the two pickers, the loading bar and the retry button. The last two are kept
// as members, and refreshHeaderState decides whether they show.
QWidget *MainShellView::makeHeader()
{
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("sidebarHeader"));
    auto *stack = new QVBoxLayout(header);
    const int horizontal = CorvaneSpacing::pixels(headerHorizontalPadding, m_scale);
    const int vertical = CorvaneSpacing::pixels(headerVerticalPadding, m_scale);
    stack->setContentsMargins(horizontal, vertical, horizontal, vertical);
    stack->setSpacing(headerSpacing);

    auto *brand = new QWidget(header);
    brand->setAccessibleName(QStringLiteral("Corvane"));
    auto *brandRow = new QHBoxLayout(brand);
    brandRow->setContentsMargins(0, 0, 0, 0);
    brandRow->setSpacing(brandSpacing);
    brandRow->addWidget(new CorvaneLogoView(logoSize * m_scale, CorvaneLogoView::bundledLogoPath(), brand));
    auto *name = new TextLabel(QStringLiteral("Corvane"), TextStyle::body, ColorRole::primaryText, m_scale, brand);
    name->setObjectName(QStringLiteral("brandName"));
    name->setFont(CorvaneType::systemFont(CorvaneType::pointSize(TextStyle::body), QFont::DemiBold, m_scale));
    brandRow->addWidget(name);
    brandRow->addStretch(1);
    stack->addWidget(brand);

    auto *pickers = new QVBoxLayout;
    pickers->setSpacing(pickerSpacing);
    pickers->setContentsMargins(0, pickerSpacing, 0, 0);
    pickers->addWidget(new WorkspacePicker(m_model, header));
    pickers->addWidget(new RepositoryPicker(m_model, header));
    stack->addLayout(pickers);

    m_loadingBar = new QProgressBar(header);
    m_loadingBar->setObjectName(QStringLiteral("contextLoading"));
    // Equal bounds of 0 make Qt draw a busy indicator without a percentage, which fits contexts
    // that are asked only whether they are loading.
    m_loadingBar->setRange(0, 0);
    m_loadingBar->setTextVisible(false);
    m_loadingBar->setFixedHeight(loadingBarHeight);
    m_loadingBar->setAccessibleName(QStringLiteral("Loading"));
    stack->addWidget(m_loadingBar);

    m_retryButton = new QToolButton(header);
    m_retryButton->setObjectName(QStringLiteral("retryContextLoading"));
    m_retryButton->setText(retryTitle.toString());
    m_retryButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_retryButton->setAutoRaise(true);
    m_retryButton->setFont(CorvaneType::font(TextStyle::caption, m_scale));
    m_retryButton->setIcon(CorvaneIcons::icon(u"exclamationmark.triangle.fill", ColorRole::red));
    // Changes the text colour in a copy of the button's palette and sets the copy back, which
    // leaves its other colours as they were.
    QPalette red = m_retryButton->palette();
    red.setColor(QPalette::ButtonText, CorvanePalette::textColor(ColorRole::red, *this));
    m_retryButton->setPalette(red);
    m_retryButton->setCursor(Qt::PointingHandCursor);
    connect(m_retryButton, &QToolButton::clicked, this, &MainShellView::retryContextLoading);
    stack->addWidget(m_retryButton, 0, Qt::AlignLeft);
    return header;
}

// Creates the toolbar and, below it, the stack that refreshDetail fills. Neither holds a screen or
// a screen's own buttons yet.
QWidget *MainShellView::makeDetail()
{
    auto *detail = new RoleBackground(ColorRole::window, this);
    detail->setObjectName(QStringLiteral("detail"));
    detail->setMinimumWidth(CorvaneSpacing::pixels(detailMinimumWidth, m_scale));
    auto *column = new QVBoxLayout(detail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_toolbar = new QWidget(detail);
    m_toolbar->setObjectName(QStringLiteral("toolbar"));
    m_toolbar->setFixedHeight(CorvaneSpacing::pixels(toolbarHeight, m_scale));
    auto *bar = new QHBoxLayout(m_toolbar);
    const int inset = CorvaneSpacing::pixels(CorvaneSpacing::m, m_scale);
    bar->setContentsMargins(inset, 0, inset, 0);
    // The leading stretch pushes the items to the right edge. The screen's own items come next in
    // a nested layout, so refreshDetail can empty that layout without touching the New task button
    // beside it.
    bar->addStretch(1);
    m_screenToolbarItems = new QHBoxLayout;
    m_screenToolbarItems->setContentsMargins(0, 0, 0, 0);
    m_screenToolbarItems->setSpacing(CorvaneSpacing::pixels(CorvaneSpacing::s, m_scale));
    bar->addLayout(m_screenToolbarItems);
    auto *newTask = new ProminentButton(newTaskTitle.toString(), m_scale, m_toolbar);
    newTask->setSymbol(QStringLiteral("plus"));
    m_newTaskButton = newTask;
    m_newTaskButton->setObjectName(QStringLiteral("newTask"));
    m_newTaskButton->setToolTip(newTaskToolTip.toString());
    connect(m_newTaskButton, &QPushButton::clicked, this, &MainShellView::openComposer);
    // A shortcut of its own: a button's shortcut gives way to the mnemonic of
    // any later setText. It acts only where the button does.
    auto *newTaskShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), this);
    // The shortcut belongs to the shell and would fire even while the button is hidden on Settings
    // or disabled during a task mutation, so both states are checked here.
    connect(newTaskShortcut, &QShortcut::activated, this, [this] {
        if (m_newTaskButton->isVisible() && m_newTaskButton->isEnabled())
            openComposer();
    });
    bar->addWidget(m_newTaskButton);
    column->addWidget(m_toolbar);

    auto *host = new QWidget(detail);
    m_detailStack = new QStackedLayout(host);
    // Stretch 1 gives the screen the height left under the fixed toolbar; with the toolbar hidden
    // on Settings, the page takes that height too.
    column->addWidget(host, 1);
    return detail;
}

// Returns null for a destination without a row, so callers have to check the result.
SidebarRow *MainShellView::row(RootDestination destination) const
{
    const auto found = std::find_if(m_rows.begin(), m_rows.end(),
                                    [&](const SidebarRow *row) { return row->destination() == destination; });
    return found != m_rows.end() ? *found : nullptr;
}

// m_selection is stored first because the three refreshes read it. The signal goes out last, so a
// listener finds the rows, the toolbar and the new screen already in place.
void MainShellView::setSelection(RootDestination destination)
{
    // Choosing the shown destination again still builds its screen anew.
    m_selection = destination;
    refreshRows();
    refreshToolbar();
    refreshDetail();
    Q_EMIT selectionChanged(destination);
}

void MainShellView::refreshRows()
{
    const bool settingsOpen = m_selection == RootDestination::settings;
    for (SidebarRow *row : m_rows) {
        row->setSelected(row->destination() == m_selection);
        // While Settings is open the other rows are dimmed: the tasks row then gets
        // dimmedRowOpacity and the settings row 1.0. With any other selection each row gets 1.0,
        // which also undoes an earlier dimming.
        row->setRowOpacity(settingsOpen && row->destination() != RootDestination::settings ? dimmedRowOpacity : 1.0);
    }
    refreshAttentionBadge();
}

void MainShellView::refreshAttentionBadge()
{
    // The count of the workspace's tasks waiting on the user, whichever list
    // the task screens show.
    SidebarRow *tasks = row(RootDestination::tasks);
    if (!tasks)
        return;
    const TasksViewModel *viewModel = m_model.tasksViewModel();
    // Without a model the text is set to a null string rather than left alone, so no earlier count
    // stays on the row.
    tasks->setBadgeText(viewModel ? shell::attentionBadgeText(viewModel->attentionCount()) : QString());
}

void MainShellView::refreshHeaderState()
{
    // One bar serves both contexts: it shows while either loads and goes only when neither does.
    // It is independent of the retry button, so the two may be visible together.
    m_loadingBar->setVisible(m_model.workspaceContext().isLoading() || m_model.repositoryContext().isLoading());
    const std::optional<QString> error =
        shell::contextErrorText(m_model.contextLoad().workspaceSetupError(), m_model.workspaceContext().errorMessage(),
                                m_model.repositoryContext().errorMessage());
    m_retryButton->setVisible(error.has_value());
    // The button keeps its fixed title and the error goes into the tooltip, which is emptied once
    // there is no error.
    m_retryButton->setToolTip(error ? plainTextToolTip(*error) : QString());
}

void MainShellView::refreshToolbar()
{
    // No toolbar item on Settings, and no empty band above its page either;
    // without the task list's model there is nothing to create a task with.
    m_toolbar->setVisible(m_selection != RootDestination::settings);
    m_newTaskButton->setVisible(m_selection != RootDestination::settings);
    const TasksViewModel *tasks = m_model.tasksViewModel();
    // Also runs on each change the task list model announces, so the button is disabled while a
    // mutation is running and enabled again afterwards.
    m_newTaskButton->setEnabled(tasks && !tasks->isMutating());
}

// Swaps the detail screen for a freshly made one. The new screen is built while the old one is
// still in place, then the old one is cut off, hidden and scheduled for deletion, and only then
// does m_detailScreen move on. State kept in the old screen's widgets is lost with it; what has to
// survive must live in the models.
void MainShellView::refreshDetail()
{
    // The screen's own toolbar items go with it.
    while (QLayoutItem *item = m_screenToolbarItems->takeAt(0)) {
        // takeAt hands over the layout item, which does not own its widget, so the two are deleted
        // separately. The widget goes first because it is reached through the item.
        delete item->widget();
        delete item;
    }
    QWidget *next = makeDetailScreen();
    // Both task destinations may yield a TasksView, whose refresh button lives in the shell's
    // toolbar. The cast gives null for other screens, and the row then stays empty.
    if (auto *tasks = qobject_cast<TasksView *>(next))
        m_screenToolbarItems->addWidget(tasks->makeRefreshButton(m_toolbar));
    if (m_detailScreen) {
        // Deleted later (the press that replaced it may still be on its
        // way), but deaf at once: nothing the models announce from here on
        // reaches it, so it asks nothing more of the service.
        disconnectFromModels(m_detailScreen);
        // removeWidget takes the screen out of the layout but leaves it a child of the host
        // widget. Hiding it keeps it from being drawn beside its successor until the event loop
        // deletes it.
        m_detailStack->removeWidget(m_detailScreen);
        m_detailScreen->hide();
        m_detailScreen->deleteLater();
    }
    m_detailScreen = next;
    m_detailStack->addWidget(next);
    m_detailStack->setCurrentWidget(next);
}

// Cuts the connections from the model's objects to a screen and its descendants, while signals
// between the screen's own widgets keep working. With all six view models present there are 10
// senders, so a screen with 49 descendants takes 10 times 50 disconnect calls. An object of the
// model that should fall silent here has to be in the sender list.
void MainShellView::disconnectFromModels(QWidget *screen) const
{
    QList<const QObject *> senders{&m_model, &m_model.workspaceContext(), &m_model.repositoryContext(),
                                   &m_model.activation()};
    for (const QObject *viewModel :
         std::initializer_list<const QObject *>{m_model.tasksViewModel(), m_model.goalsViewModel(),
                                                m_model.ideasViewModel(), m_model.reviewsViewModel(),
                                                m_model.codebaseBrowserViewModel(), m_model.codebaseAskViewModel()}) {
        // A feature whose view model is missing is skipped, as disconnect must not be given a null
        // sender.
        if (viewModel)
            senders.append(viewModel);
    }
    // findChildren searches the whole tree below the screen but leaves out the screen itself,
    // which is why it is appended.
    QList<QObject *> receivers = screen->findChildren<QObject *>();
    receivers.append(screen);
    for (const QObject *sender : senders) {
        // The null signal and null method act as wildcards: whatever connects this sender to this
        // receiver is dropped, and other receivers of the sender are not affected.
        for (QObject *receiver : receivers)
            QObject::disconnect(sender, nullptr, receiver, nullptr);
    }
}

// Chooses the screen for the current selection and returns it without a place in the window;
// refreshDetail puts it in the stack. A destination whose view model is missing does not fail but
// falls through the remaining tests to the placeholder at the end.
QWidget *MainShellView::makeDetailScreen()
{
    // Until the context is ready the other destinations share a startup screen under their own
    // title. Settings is exempt, so it can be opened while the context is still loading or has
    // failed to load.
    if (!m_contentReady && m_selection != RootDestination::settings) {
        auto *startup = new StartupContentView(rootDestination::title(m_selection), m_scale);
        startup->setObjectName(QStringLiteral("startup"));
        return startup;
    }
    TasksViewModel *tasksViewModel = m_model.tasksViewModel();
    if (tasksViewModel
        && (m_selection == RootDestination::tasks || m_selection == RootDestination::myTasks)) {
        // Tasks and My tasks use the same screen and view model and differ in two options: My
        // tasks sets the filter to assignedToMe and turns showsMyTasks on.
        const bool mine = m_selection == RootDestination::myTasks;
        auto *screen = taskScreens::make(m_model, m_screenContext, *tasksViewModel,
                                         TasksViewOptions{.ownershipFilter = mine ? TaskOwnershipFilter::assignedToMe
                                                                                  : TaskOwnershipFilter::all,
                                                          .showsMyTasks = mine,
                                                          .onCreateTask = [this] { openComposer(); },
                                                          .sleeper = {}});
        screen->setObjectName(QStringLiteral("screen-") + rootDestination::rawValue(m_selection));
        return screen;
    }
    if (m_selection == RootDestination::goals) {
        if (GoalsViewModel *goals = m_model.goalsViewModel())
            return makeGoalsScreen(*goals);
    }
    if (m_selection == RootDestination::ideas) {
        IdeasViewModel *ideas = m_model.ideasViewModel();
        // The ideas screen takes both models, so having just one of them leads to the placeholder
        // as well.
        if (GoalsViewModel *goals = m_model.goalsViewModel(); ideas && goals)
            return makeIdeasScreen(*ideas, *goals);
    }
    if (m_selection == RootDestination::codebase) {
        if (CodebaseBrowserViewModel *browser = m_model.codebaseBrowserViewModel()) {
            auto *screen = makeCodebaseView(m_model, m_screenContext, *browser);
            screen->setObjectName(QStringLiteral("screen-") + rootDestination::rawValue(m_selection));
            return screen;
        }
    }
    if (m_selection == RootDestination::reviews) {
        if (ReviewsViewModel *reviews = m_model.reviewsViewModel())
            return makeReviewsScreen(*reviews);
    }
    if (m_selection == RootDestination::settings) {
        // The exchange moves the carried model out and leaves null behind, so it goes to the first
        // Settings screen made and later ones do not receive it.
        auto *screen = makeSettingsView(m_model, m_screenContext, std::exchange(m_carriedSettings, nullptr));
        screen->setObjectName(QStringLiteral("screen-settings"));
        return screen;
    }
    // The other screens of the detail column have no model yet: each shows
    // its placeholder, centred.
    const shell::Placeholder placeholder = shell::placeholderFor(m_selection);
    auto *screen = new QWidget;
    screen->setObjectName(QStringLiteral("screen-") + rootDestination::rawValue(m_selection));
    auto *layout = new QVBoxLayout(screen);
    layout->addWidget(new PlaceholderView(placeholder.title, placeholder.message, m_scale, screen), 0,
                      Qt::AlignCenter);
    return screen;
}

// Builds the projects screen with callbacks into the shell. They capture this, so the screen must
// not outlive the shell, which the destructor ensures by deleting its child widgets first.
QWidget *MainShellView::makeGoalsScreen(GoalsViewModel &goals)
{
    AppModel &model = m_model;
    auto *screen = new GoalsView(
        m_screenContext, goals,
        GoalsViewCallbacks{
            .onOpenTask = [this](const QString &taskID) { openTask(taskID); },
            .onOpenIdea = [this](const QString &ideaID) { openIdea(ideaID); },
            .onAddTask = [this](const QString &goalID) { openComposerForProject(goalID); },
            .currentUserID =
                [&model] {
                    return model.userProfile() ? std::optional<QString>(model.userProfile()->userId) : std::nullopt;
                },
        });
    // The screen is the receiver, so the connection ends when disconnectFromModels runs on it and
    // at the latest when it is deleted.
    connect(&m_model, &AppModel::changed, screen, &GoalsView::refreshDetail);
    screen->setObjectName(QStringLiteral("screen-") + rootDestination::rawValue(m_selection));
    return screen;
}

// Builds the ideas screen. Opening a task leaves this screen for the task list, while creating a
// task or asking about an idea puts a sheet over it and leaves the selection unchanged.
QWidget *MainShellView::makeIdeasScreen(IdeasViewModel &ideas, GoalsViewModel &goals)
{
    auto *screen = new IdeasView(
        m_screenContext, ideas, goals,
        IdeasViewCallbacks{
            .onOpenTask = [this](const QString &taskID) { openTask(taskID); },
            .onCreateTask = [this](const IdeaDTO &idea) { openComposerForIdea(idea); },
            .onAskCodebase = [this](const IdeaDTO &idea) { askAboutIdea(idea); },
            .completedWorkPeople = {.session = m_model.sessionProvider(),
                                    .members = m_model.workspaceMembersService()},
        });
    screen->setObjectName(QStringLiteral("screen-") + rootDestination::rawValue(m_selection));
    return screen;
}

// Builds the reviews screen, whose one callback goes through openTask and so replaces this very
// screen with the task list. The deferred deletion in refreshDetail lets that callback return
// first.
QWidget *MainShellView::makeReviewsScreen(ReviewsViewModel &reviews)
{
    auto *screen =
        new ReviewsView(m_screenContext, reviews, [this](const QString &taskID) { openTask(taskID); });
    screen->setObjectName(QStringLiteral("screen-") + rootDestination::rawValue(m_selection));
    return screen;
}

// ---- actions

void MainShellView::setNewTaskPresented(bool presented)
{
    // A repeated request does nothing. The sheet's onDismiss and the modal's own callback may
    // therefore both ask to close, and asking to open while a composer is up does not replace it.
    if (m_isNewTaskPresented == presented)
        return;
    m_isNewTaskPresented = presented;
    if (presented) {
        presentComposer();
    } else {
        // Clears the prefilled values, because openComposer sets only the repository. Without
        // this, a title or idea from the last opening would turn up in the next plain new task.
        m_composer = shell::ComposerInputs{};
        // The modal deletes the composer once it has faded out.
        if (m_creationModal)
            m_creationModal->setPresented(false);
    }
}

// Gives null as soon as closing starts, even though the sheet itself still exists while the modal
// fades out.
NewTaskSheet *MainShellView::newTaskSheet() const
{
    return m_isNewTaskPresented ? m_newTaskSheet.data() : nullptr;
}

void MainShellView::presentComposer()
{
    // Without the task list's model the modal shows nothing.
    if (!m_model.tasksViewModel())
        return;
    // The inputs are read from m_composer now, so the open methods fill it before they call
    // setNewTaskPresented(true).
    auto *sheet = makeNewTaskSheet(
        m_model, m_screenContext,
        TaskComposerInputs{.initialRepositoryID = m_composer.repositoryID,
                           .initialGoalID = m_composer.goalID,
                           .initialIdeaID = m_composer.ideaID,
                           .initialTitle = m_composer.title,
                           .initialDescription = m_composer.description,
                           .initialExecutorType = ExecutorType::corvane,
                           .initialSourceContext = m_composer.sourceContext,
                           .onDismiss = [this] { setNewTaskPresented(false); },
                           .onOpenSettings =
                               [this] {
                                   // The composer is closed before the selection changes, so the
                                   // Settings screen does not come up underneath an open modal.
                                   setNewTaskPresented(false);
                                   setSelection(RootDestination::settings);
                               }});
    m_newTaskSheet = sheet;
    // The composer is laid out in fixed points, so its card keeps its size
    // at every zoom rather than growing around content that does not.
    QWidget *sized =
        AdaptiveCreationSheetModifier(CorvaneLayoutMetrics{.scale = NewTaskSheet::fixedScale}).apply(sheet);
    // The modal is made at the first opening and kept. Later openings only give it a new sheet, so
    // its close callback is set up once.
    if (!m_creationModal) {
        m_creationModal = new InWindowCreationModal(false, [this] { setNewTaskPresented(false); }, sized, *this);
        m_creationModal->setObjectName(QStringLiteral("newTaskModal"));
    } else {
        m_creationModal->setModal(sized);
    }
    m_creationModal->setPresented(true);
}

// Single switch for the Ask codebase dialog. The flag changes before anything is shown or closed:
// closing the dialog emits finished, whose handler calls this method again with false and returns
// at the check above instead of closing twice.
void MainShellView::setAskCodebasePresented(bool presented)
{
    if (m_isAskCodebasePresented == presented)
        return;
    m_isAskCodebasePresented = presented;
    if (presented) {
        showAskCodebaseSheet();
    } else {
        if (m_askSheet) {
            m_askSheet->close();
            // Deferred because this can run inside the dialog's own finished signal, where
            // deleting it directly would destroy the object that is still emitting.
            m_askSheet->deleteLater();
        }
        // Closing ends the conversation and cancels a running question.
        if (AskCodebaseViewModel *ask = m_model.codebaseAskViewModel())
            ask->reset();
    }
    Q_EMIT askCodebasePresentedChanged(presented);
}

// Starts the composer with the repository currently chosen as the filter. The remaining fields are
// at their defaults, since closing the previous composer reset them.
void MainShellView::openComposer()
{
    m_composer.repositoryID = m_model.repositoryContext().selectedRepositoryID();
    setNewTaskPresented(true);
}

void MainShellView::openComposerForProject(const QString &goalID)
{
    // The project's repositories come from the projects screen's model.
    const GoalsViewModel *goals = m_model.goalsViewModel();
    // Without the projects model the lookup still runs, with no detail and an empty list, so the
    // goal and the selected repository are what it has to go on.
    const shell::ComposerInputs inputs = shell::composerForProject(
        goalID, goals ? goals->selectedGoalDetail() : std::nullopt, goals ? goals->goals() : QList<GoalDTO>(),
        m_model.repositoryContext().selectedRepositoryID());
    m_composer.repositoryID = inputs.repositoryID;
    m_composer.goalID = inputs.goalID;
    setNewTaskPresented(true);
}

void MainShellView::openComposerForIdea(const IdeaDTO &idea)
{
    // Replaces the whole set of inputs, unlike the two methods above, which assign single fields.
    m_composer = shell::composerForIdea(idea, m_model.repositoryContext().selectedRepositoryID());
    setNewTaskPresented(true);
}

void MainShellView::askAboutIdea(const IdeaDTO &idea)
{
    // The question is handed to the model before the dialog opens, so the panel is built over a
    // model that already holds it.
    if (AskCodebaseViewModel *ask = m_model.codebaseAskViewModel())
        ask->prepareCodebaseQuestion(shell::questionAboutIdea(idea));
    // The sheet opens either way; without the model it is empty.
    setAskCodebasePresented(true);
}

// Shared by the goals, ideas and reviews screens and by task notifications. The task list is put
// on screen first and the task is selected in it afterwards; the screen is rebuilt even if the
// list was already showing.
void MainShellView::openTask(const QString &taskID)
{
    setSelection(RootDestination::tasks);
    TasksViewModel *tasks = m_model.tasksViewModel();
    if (!tasks)
        return;
    // Opened from elsewhere: the list keeps it selected while it loads, and
    // when its detail is already held its repository becomes the filter.
    tasks->selectTask(taskID, TaskSelectionSource::opened);
    const std::optional<TaskDetailDTO> &detail = tasks->selectedTaskDetail();
    // Uses the detail only if this task is the selected one and its repository is known. Otherwise
    // the current repository filter is left as it is.
    if (tasks->selectedTaskID() == taskID && detail && detail->repository)
        m_model.selectRepository(detail->repository->id);
}

// Shows the ideas screen first and then starts the selection as a detached task, so the method
// returns before the idea has been selected. Without an ideas model the placeholder is all that
// appears.
void MainShellView::openIdea(const QString &ideaID)
{
    setSelection(RootDestination::ideas);
    if (IdeasViewModel *ideas = m_model.ideasViewModel())
        AppModel::startDetached(ideas->select(ideaID), QStringLiteral("MainShellView.openIdea"));
}

// Turns an answer into a new task. The ask sheet is closed first, the inputs are stored at once
// and the composer is presented from the event loop. The timer has the shell as its context, so
// nothing runs if the shell is destroyed in between.
void MainShellView::openComposerFromAnswer(const QString &repositoryID, const QString &description,
                                           const TaskSourceContext &source)
{
    setAskCodebasePresented(false);
    m_composer = shell::ComposerInputs{.repositoryID = repositoryID,
                                       .goalID = std::nullopt,
                                       .ideaID = std::nullopt,
                                       .title = QString(),
                                       .description = description,
                                       .sourceContext = source};
    // The composer opens once the sheet's closing has been handled.
    QTimer::singleShot(0, this, [this] { setNewTaskPresented(true); });
}

// Does not wait for the outcome. Success or failure comes back through the signals of the context
// load and the contexts, which refresh the header.
void MainShellView::retryContextLoading()
{
    AppModel::startDetached(m_model.contextLoad().retryWorkspaceContext(), QStringLiteral("workspace context retry"));
}

// The signal only says that something is pending; the task comes from the model. Consuming it
// returns nullopt when nothing waits, and the selection then stays as it is.
void MainShellView::onNavigationRequest()
{
    if (const std::optional<OpenedTaskNotification> pending = m_model.consumePendingTaskNotification())
        openTask(pending->taskId);
}

// Builds the dialog anew for each presentation, with the question panel or, without its model, a
// placeholder and a Close button. It is reached through setAskCodebasePresented, which keeps the
// flag in step.
void MainShellView::showAskCodebaseSheet()
{
    if (m_askSheet)
        return;
    auto *sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("askCodebaseSheet"));
    sheet->setWindowTitle(askCodebaseTitle.toString());
    // Window modality blocks the shell's window while the dialog is up but leaves other top-level
    // windows of the application usable.
    sheet->setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(sheet);
    if (AskCodebaseViewModel *ask = m_model.codebaseAskViewModel()) {
        layout->setContentsMargins(0, 0, 0, 0);
        auto *panel = new AskCodebaseView(
            m_screenContext, *ask,
            [this](const QString &repositoryID, const QString &description, const TaskSourceContext &source) {
                openComposerFromAnswer(repositoryID, description, source);
            },
            sheet);
        layout->addWidget(panel);
        // The panel does not close the dialog itself. Its request becomes a reject, the same route
        // the placeholder's Close button takes.
        connect(panel, &AskCodebaseView::dismissRequested, sheet, &QDialog::reject);
        sheet->resize(panel->sizeHint());
    } else {
        const int padding = CorvaneSpacing::pixels(CorvaneSpacing::xl, m_scale);
        layout->setContentsMargins(padding, padding, padding, padding);
        const shell::Placeholder placeholder = shell::placeholderFor(RootDestination::codebase);
        layout->addWidget(new PlaceholderView(askCodebaseTitle.toString(), placeholder.message, m_scale, sheet), 1,
                          Qt::AlignCenter);
        auto *close = new QPushButton(QStringLiteral("Close"), sheet);
        close->setObjectName(QStringLiteral("closeAskCodebase"));
        close->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, m_scale));
        close->setDefault(true);
        layout->addWidget(close, 0, Qt::AlignRight);
        connect(close, &QPushButton::clicked, sheet, &QDialog::reject);
        sheet->resize(CorvaneSpacing::pixels(520, m_scale), CorvaneSpacing::pixels(360, m_scale));
    }
    // finished is emitted for a reject from the panel, the Close button or Escape alike, so the
    // flag is cleared and the conversation reset whichever way the dialog ends.
    connect(sheet, &QDialog::finished, this, [this] { setAskCodebasePresented(false); });
    m_askSheet = sheet;
    // open() returns at once instead of running a nested event loop as exec() would, so the caller
    // goes on to emit askCodebasePresentedChanged while the dialog is showing.
    sheet->open();
}

} // namespace corvane
