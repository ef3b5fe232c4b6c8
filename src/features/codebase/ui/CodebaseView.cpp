/*
 * Builds the code browser screen, a header and an error row above a file list beside a file pane,
 * and keeps it in step with its view model and the repository and workspace contexts. Their
 * signals lead to refresh functions that read the current state again and rewrite the widgets.
 * Clicks and typing go the other way, to the view model or through the callbacks in m_actions.
 * Loading follows visibility: showing the screen starts a load, hiding it cancels that load, and a
 * new workspace or repository while it is visible starts another.
 */
#include "features/codebase/ui/CodebaseView.h"

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "context/RepositoryContext.h"
#include "context/WorkspaceContext.h"
#include "features/codebase/AskCodebaseViewModel.h"
#include "features/codebase/CodebaseBrowserViewModel.h"
#include "features/codebase/ui/CodebaseFileList.h"
#include "features/codebase/ui/CodebaseFilePane.h"
#include "features/codebase/ui/private/CodebaseViewParts.h"
#include "platform/DetachedTask.h"
#include "platform/SystemLog.h"
#include "platform/Text.h"
#include "ui/kit/ColumnSplitter.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvaneMenus.h"
#include "ui/kit/SeparatorLine.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"
#include "ui/widgets/ScreenContext.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Built on first use and shared by the detached load and refresh tasks of this screen.
const Logger &screenLogger()
{
    static const Logger instance(QStringLiteral("com.corvane.Corvane"), QStringLiteral("codebase-browser"));
    return instance;
}

// In points before scaling.
constexpr double headerSpacing = 12;
constexpr double headerVertical = 12;
constexpr double titlePoints = 16;
constexpr double repositoryMenuWidth = 250;
constexpr double branchMenuWidth = 180;
constexpr double searchMinimumWidth = 120;
constexpr double searchWidth = 260;
constexpr double searchSpacing = 6;
constexpr double searchSide = 9;
constexpr double searchVertical = 7;
constexpr double searchSymbol = 13;
constexpr double refreshSize = 28;
constexpr double refreshSymbol = 15;
constexpr double minimumGap = 8;
constexpr double buttonSide = 12;
constexpr double errorSpacing = 6;
constexpr double errorVertical = 8;
constexpr double errorSymbol = 12;
constexpr double columnTitleVertical = 10;
constexpr double columnSpinnerSize = 12;
constexpr double statusPadding = 16;
constexpr double statusSpacing = 8;
// Times the scale, unrounded.
constexpr double screenSide = 40;
constexpr double columnTitleSide = 8;
// Fixed.
constexpr double searchRadius = 7;
constexpr double searchStrokeOpacity = 0.18;
constexpr double columnFillOpacity = 0.28;
// Everything is taken by value, so the coroutine's frame holds its own copies and nothing in it
// refers back to the view while the load is suspended. If the model is already gone when the body
// runs, the task simply finishes.
QCoro::Task<void> loadThrough(QPointer<CodebaseBrowserViewModel> viewModel, std::optional<RepositoryDTO> repository,
                              std::optional<QString> workspaceID, CancellationToken cancellation)
{
    if (viewModel)
        co_await viewModel->loadBranches(std::move(repository), std::move(workspaceID), false, cancellation);
}

// Takes its arguments by value for the same reason as loadThrough, but has no token, so cancelling
// m_loadRun when the screen is hidden does not reach a refresh.
QCoro::Task<void> refreshThrough(QPointer<CodebaseBrowserViewModel> viewModel,
                                 std::optional<RepositoryDTO> repository, std::optional<QString> workspaceID)
{
    if (viewModel)
        co_await viewModel->refresh(std::move(repository), std::move(workspaceID));
}

} // namespace

// The scale is read once, here, and the header, the lists and the file pane are all built with
// that value. The order of the body matters: the make functions create the widgets that the
// connections and the first refresh then use without checking for null.
CodebaseView::CodebaseView(ScreenContext &context, CodebaseBrowserViewModel &viewModel, CodebaseScreenActions actions,
                           QWidget *parent)
    : QWidget(parent), m_context(context), m_actions(std::move(actions)), m_viewModel(&viewModel),
      m_scale(context.layoutMetrics().scale)
{
    setObjectName(QStringLiteral("codebaseView"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(makeHeader());
    root->addWidget(new SeparatorLine(this));
    root->addWidget(makeErrorRow());

    const CorvaneLayoutMetrics layout = layoutMetrics();
    auto *split = new ColumnSplitter(Qt::Horizontal, this);
    // Keeps a drag of the handle from folding either side away; both stop at their minimum widths.
    split->setChildrenCollapsible(false);
    QWidget *column = makeListColumn();
    column->setMinimumWidth(int(layout.contentColumnMinWidth()));
    column->setMaximumWidth(int(layout.contentColumnMaxWidth()));
    split->addWidget(column);
    m_filePane = new CodebaseFilePane(viewModel, m_scale, split);
    m_filePane->setMinimumWidth(int(layout.detailColumnMinWidth()));
    split->addWidget(m_filePane);
    // Room gained when the window widens goes to the file pane, while the list column keeps its
    // width.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({int(layout.contentColumnIdealWidth()), 100000});
    root->addWidget(split, 1);

    // The menus are rebuilt only when what they list changes, so an open
    // menu is not emptied under the pointer by an unrelated reply.
    connect(&viewModel, &CodebaseBrowserViewModel::changed, this, &CodebaseView::refreshAll);
    connect(&viewModel, &CodebaseBrowserViewModel::branchesChanged, this, &CodebaseView::refreshBranchMenu);
    RepositoryContext &repositories = m_context.repositoryContext();
    // A changed list of repositories touches the menu, and also the header, whose menu button is
    // enabled only while there is something to list.
    connect(&repositories, &RepositoryContext::repositoriesChanged, this, [this] {
        refreshRepositoryMenu();
        refreshAll();
    });
    connect(&repositories, &RepositoryContext::isLoadingChanged, this, &CodebaseView::refreshHeader);
    // Rebuilding the menu moves the check mark to the new repository, and the labels follow. Only
    // then is a load considered, because the selected repository is half of the load key.
    connect(&repositories, &RepositoryContext::selectedRepositoryChanged, this, [this] {
        refreshRepositoryMenu();
        refreshAll();
        onKeyMaybeChanged();
    });
    // The workspace is shown nowhere in the header, so a change of it matters just for the load
    // key.
    connect(&m_context.workspaceContext(), &WorkspaceContext::selectedWorkspaceChanged, this,
            &CodebaseView::onKeyMaybeChanged);
    // A click on a directory opens or closes it and a click on a file opens the file; a row of any
    // other kind does nothing.
    connect(m_tree, &CodebaseFileList::rowActivated, this, [this](const CodebaseFileListRow &row) {
        if (!m_viewModel)
            return;
        if (row.kind == CodebaseFileListRow::Kind::directory)
            m_viewModel->toggleDirectory(row.path);
        else if (row.kind == CodebaseFileListRow::Kind::file)
            m_viewModel->openFile(row.path);
    });
    // Result rows are all treated as files, so their kind is not looked at.
    connect(m_results, &CodebaseFileList::rowActivated, this, [this](const CodebaseFileListRow &row) {
        if (m_viewModel)
            m_viewModel->openFile(row.path);
    });
    // The column is refreshed here as well as on the model's own signal, because whether the field
    // is blank decides by itself which page shows. Clearing the field must bring the tree back
    // even if the model has nothing new to report.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_viewModel)
            m_viewModel->search(text);
        refreshColumn();
    });
    // The contexts and the model may already hold state whose signals went out before the
    // connections above were made, so the first fill is done by hand.
    refreshRepositoryMenu();
    refreshBranchMenu();
    refreshAll();
}

// The load runs detached and would otherwise go on after the view is gone.
CodebaseView::~CodebaseView()
{
    m_loadRun.cancel();
}

CodebaseBrowserViewModel *CodebaseView::viewModel() const
{
    return m_viewModel;
}

CorvaneLayoutMetrics CodebaseView::layoutMetrics() const
{
    return m_context.layoutMetrics();
}

// Joins workspace and repository with a colon: "w1" and "r7" give "w1:r7", and with neither
// selected the key is ":". An absent part counts as empty, so clearing a selection also changes
// the key. The branch is not part of it, so picking another branch does not start a load from
// here.
QString CodebaseView::loadKey() const
{
    const std::optional<QString> repository = m_context.repositoryContext().selectedRepositoryID();
    return m_context.workspaceContext().selectedWorkspaceID().value_or(QString()) + u':'
        + repository.value_or(QString());
}

QString CodebaseView::searchQuery() const
{
    return m_search->text();
}

// ---- building

QWidget *CodebaseView::makeHeader()
{
    const double scale = m_scale;
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("codebaseHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(CorvaneSpacing::pixels(screenSide, scale), CorvaneSpacing::pixels(headerVertical, scale),
                            CorvaneSpacing::pixels(screenSide, scale), CorvaneSpacing::pixels(headerVertical, scale));
    row->setSpacing(CorvaneSpacing::pixels(headerSpacing, scale));

    auto *title = new TextLabel(titleText.toString(), TextStyle::body, ColorRole::primaryText, scale, header);
    title->setFont(codebaseView::font(titlePoints, scale, QFont::DemiBold));
    row->addWidget(title);

    m_repositoryMenu = new codebaseView::MenuLabelButton(scale, header);
    m_repositoryMenu->setObjectName(QStringLiteral("codebaseRepositoryMenu"));
    // The menus and the search field keep their widths, whatever they read;
    // in a narrow header they give way together before anything overlaps,
    // never below what shows their own fixed labels whole.
    m_repositoryMenu->setPreferredWidth(CorvaneSpacing::pixels(repositoryMenuWidth, scale));
    m_repositoryMenu->setMinimumWidth(m_repositoryMenu->widthShowing(selectRepositoryText.toString()));
    m_repositoryMenu->setMenuToolTip(chooseRepositoryHelp.toString());
    // Parented to the button so that it is deleted with it; the same menu object is kept and
    // refilled by refreshRepositoryMenu.
    m_repositories = new QMenu(m_repositoryMenu);
    m_repositoryMenu->setMenu(m_repositories);
    row->addWidget(m_repositoryMenu);

    m_branchMenu = new codebaseView::MenuLabelButton(scale, header);
    m_branchMenu->setObjectName(QStringLiteral("codebaseBranchMenu"));
    m_branchMenu->setPreferredWidth(CorvaneSpacing::pixels(branchMenuWidth, scale));
    m_branchMenu->setMinimumWidth(m_branchMenu->widthShowing(loadingBranchText.toString()));
    m_branchMenu->setMenuToolTip(chooseBranchHelp.toString());
    m_branchItems = new QMenu(m_branchMenu);
    m_branchMenu->setMenu(m_branchItems);
    row->addWidget(m_branchMenu);

    auto *searchBox = new codebaseView::Fill(header);
    searchBox->setObjectName(QStringLiteral("codebaseSearchBox"));
    searchBox->setFill(ColorRole::card);
    searchBox->setStroke(ColorRole::secondaryText, searchStrokeOpacity, searchRadius);
    searchBox->setMinimumWidth(CorvaneSpacing::pixels(searchMinimumWidth, scale));
    searchBox->setMaximumWidth(CorvaneSpacing::pixels(searchWidth, scale));
    auto *searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(CorvaneSpacing::pixels(searchSide, scale),
                                  CorvaneSpacing::pixels(searchVertical, scale),
                                  CorvaneSpacing::pixels(searchSide, scale),
                                  CorvaneSpacing::pixels(searchVertical, scale));
    searchRow->setSpacing(CorvaneSpacing::pixels(searchSpacing, scale));
    searchRow->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), CorvaneSpacing::pixels(searchSymbol, scale),
                                        ColorRole::secondaryText, searchBox));
    m_search = new QLineEdit(searchBox);
    m_search->setObjectName(QStringLiteral("codebaseSearch"));
    // The box around the field supplies the fill and the stroke, so the field's own frame, focus
    // ring and background are all turned off. Leaving one on would draw a second field inside the
    // first.
    m_search->setFrame(false);
    m_search->setPlaceholderText(searchPlaceholder.toString());
    m_search->setAccessibleName(searchPlaceholder.toString());
    m_search->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    searchRow->addWidget(m_search, 1);
    // It shares the spare room with the gap before Refresh, up to its width.
    row->addWidget(searchBox, 4);

    m_ask = new QPushButton(askCodebaseTitle.toString(), header);
    m_ask->setObjectName(QStringLiteral("codebaseAsk"));
    m_ask->setAutoDefault(false);
    m_ask->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, scale));
    // Room for the title plus 12 points before scaling on either side, so a narrow header cannot
    // clip the text.
    m_ask->setMinimumWidth(m_ask->fontMetrics().horizontalAdvance(m_ask->text())
                           + 2 * CorvaneSpacing::pixels(buttonSide, scale));
    connect(m_ask, &QPushButton::clicked, this, &CodebaseView::askCodebase);
    row->addWidget(m_ask);

    // The layout already puts headerSpacing between neighbours, so just the part of minimumGap
    // beyond it is added. With the present constants, 8 against 12, the difference is negative and
    // is held to 0; raising minimumGap above headerSpacing would make it count.
    row->addSpacing(std::max(0,
                             CorvaneSpacing::pixels(minimumGap, scale) - CorvaneSpacing::pixels(headerSpacing, scale)));
    // Takes the spare room the search box leaves, which pushes Refresh to the far edge.
    row->addStretch(1);

    m_refresh = new QToolButton(header);
    m_refresh->setObjectName(QStringLiteral("codebaseRefresh"));
    m_refresh->setAutoRaise(true);
    m_refresh->setFixedSize(CorvaneSpacing::pixels(refreshSize, scale), CorvaneSpacing::pixels(refreshSize, scale));
    m_refresh->setIconSize(QSize(CorvaneSpacing::pixels(refreshSymbol, scale),
                                 CorvaneSpacing::pixels(refreshSymbol, scale)));
    m_refresh->setIcon(CorvaneIcons::icon(u"arrow.clockwise", ColorRole::primaryText));
    m_refresh->setToolTip(refreshHelp.toString());
    m_refresh->setAccessibleName(refreshHelp.toString());
    connect(m_refresh, &QToolButton::clicked, this, &CodebaseView::startRefresh);
    row->addWidget(m_refresh);
    return header;
}

// Built once and then shown or hidden by refreshError, so the row's widgets outlive any single
// message.
QWidget *CodebaseView::makeErrorRow()
{
    const double scale = m_scale;
    m_errorRow = new QWidget(this);
    m_errorRow->setObjectName(QStringLiteral("codebaseError"));
    auto *row = new QHBoxLayout(m_errorRow);
    row->setContentsMargins(CorvaneSpacing::pixels(screenSide, scale), CorvaneSpacing::pixels(errorVertical, scale),
                            CorvaneSpacing::pixels(screenSide, scale), CorvaneSpacing::pixels(errorVertical, scale));
    row->setSpacing(CorvaneSpacing::pixels(errorSpacing, scale));
    row->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"),
                                  CorvaneSpacing::pixels(errorSymbol, scale), ColorRole::red, m_errorRow));
    m_errorLabel = new TextLabel(QString(), TextStyle::caption, ColorRole::red, scale, m_errorRow);
    m_errorLabel->setWordWrap(true);
    row->addWidget(m_errorLabel, 1);
    // Hidden from the start, so that the layout leaves no empty band under the header before the
    // first error.
    m_errorRow->hide();
    return m_errorRow;
}

// Stacks a title row over three pages: a status line, the tree and the search results. All three
// exist from the start and refreshColumn picks the one in front. The column is created under this
// view and passes to the splitter when the constructor adds it there.
QWidget *CodebaseView::makeListColumn()
{
    const double scale = m_scale;
    auto *column = new codebaseView::Fill(this);
    column->setObjectName(QStringLiteral("codebaseFileColumn"));
    column->setFill(ColorRole::card, columnFillOpacity);
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(CorvaneSpacing::pixels(columnTitleSide, scale),
                                 CorvaneSpacing::pixels(columnTitleVertical, scale),
                                 CorvaneSpacing::pixels(columnTitleSide, scale),
                                 CorvaneSpacing::pixels(columnTitleVertical, scale));
    m_columnTitle = new TextLabel(repositoryFilesText.toString(), TextStyle::caption, ColorRole::secondaryText, scale,
                                  column);
    // Starts from the label's present font and changes the weight alone, so the size chosen for
    // its style and scale stays.
    QFont titleFont = m_columnTitle->font();
    titleFont.setWeight(QFont::DemiBold);
    m_columnTitle->setFont(titleFont);
    titleRow->addWidget(m_columnTitle, 1);
    m_columnSpinner = new Spinner(CorvaneSpacing::pixels(columnSpinnerSize, scale), column);
    m_columnSpinner->hide();
    titleRow->addWidget(m_columnSpinner);
    stack->addLayout(titleRow);
    stack->addWidget(new SeparatorLine(column));

    m_listStack = new QStackedWidget(column);
    m_statusPage = new QWidget(m_listStack);
    auto *status = new QVBoxLayout(m_statusPage);
    status->setContentsMargins(CorvaneSpacing::pixels(statusPadding, scale),
                               CorvaneSpacing::pixels(statusPadding, scale),
                               CorvaneSpacing::pixels(statusPadding, scale),
                               CorvaneSpacing::pixels(statusPadding, scale));
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(CorvaneSpacing::pixels(statusSpacing, scale));
    m_statusSpinner = new Spinner(Spinner::smallSize, m_statusPage);
    statusRow->addWidget(m_statusSpinner);
    m_statusLabel = new TextLabel(QString(), TextStyle::callout, ColorRole::secondaryText, scale, m_statusPage);
    m_statusLabel->setObjectName(QStringLiteral("codebaseListStatus"));
    m_statusLabel->setWordWrap(true);
    statusRow->addWidget(m_statusLabel, 1);
    status->addLayout(statusRow);
    // Keeps the spinner and its text at the top of the page rather than centred in the column.
    status->addStretch(1);
    m_listStack->addWidget(m_statusPage);

    m_tree = new CodebaseFileList(scale, m_listStack);
    m_tree->setObjectName(QStringLiteral("codebaseTree"));
    m_listStack->addWidget(m_tree);
    m_results = new CodebaseFileList(scale, m_listStack);
    m_results->setObjectName(QStringLiteral("codebaseSearchResults"));
    // Lets the list take one row's size for all of them, which holds only while the result rows
    // share one height. The tree is not given this setting.
    m_results->setUniformItemSizes(true);
    m_listStack->addWidget(m_results);
    stack->addWidget(m_listStack, 1);
    return column;
}

// ---- what the screen shows

CodebaseView::ListContent CodebaseView::listContent() const
{
    if (!m_viewModel)
        return ListContent::empty;
    // Text in the search field outranks the tree. A query of spaces alone counts as blank, so it
    // leaves the tree showing.
    if (!text::trimmed(m_search->text()).isEmpty()) {
        // Asked before the results are looked at, so results still held from an earlier query are
        // not shown as the answer to the one under way.
        if (m_viewModel->isSearching())
            return ListContent::searching;
        return m_viewModel->searchResults().isEmpty() ? ListContent::noMatches : ListContent::searchResults;
    }
    // Asked before the loading state, so a tree that is already there stays in view during a
    // reload instead of giving way to the spinner.
    if (!m_viewModel->rootEntries().isEmpty())
        return ListContent::tree;
    if (m_viewModel->isLoadingBranches() || m_viewModel->isLoadingDirectory(QString()))
        return ListContent::loading;
    // Nothing is listed and nothing is on its way; listStatusText then tells a missing repository
    // from one without files.
    return ListContent::empty;
}

QString CodebaseView::listStatusText() const
{
    switch (listContent()) {
    case ListContent::searching:
        return searchingText.toString();
    case ListContent::noMatches:
        return noMatchesText.toString();
    case ListContent::loading:
        return loadingFilesText.toString();
    case ListContent::empty:
        // With a repository selected the list is truly empty; without one the user is asked to
        // choose first.
        return m_context.repositoryContext().selectedRepository() ? noFilesText.toString()
                                                                   : chooseRepositoryText.toString();
    // The lists speak for themselves, so these two states have no status text.
    case ListContent::searchResults:
    case ListContent::tree:
        break;
    }
    return QString();
}

QString CodebaseView::errorText() const
{
    // Asks whether the row itself was hidden, not whether it is visible on screen. The answer
    // therefore stays right while the whole view, or its window, is not shown.
    return m_errorRow->isHidden() ? QString() : m_errorLabel->text();
}

QString CodebaseView::columnTitle() const
{
    return m_columnTitle->text();
}

// Leaves both menus out. Code that changes what a menu lists or checks must also call
// refreshRepositoryMenu or refreshBranchMenu. The three calls do not depend on each other's
// results.
void CodebaseView::refreshAll()
{
    refreshHeader();
    refreshError();
    refreshColumn();
}

void CodebaseView::refreshHeader()
{
    const RepositoryContext &context = m_context.repositoryContext();
    const std::optional<RepositoryDTO> &repository = context.selectedRepository();
    m_repositoryMenu->setLabel(repository ? repository->fullName : selectRepositoryText.toString());
    // Closed while the list is loading as well as when it is empty, so a choice cannot be made
    // from entries about to be replaced.
    m_repositoryMenu->setEnabled(!context.repositories().isEmpty() && !context.isLoading());

    const bool loadingBranches = m_viewModel && m_viewModel->isLoadingBranches();
    const QString branch = m_viewModel ? m_viewModel->selectedBranch() : QString();
    m_branchMenu->setLabel(branch.isEmpty() ? loadingBranchText.toString() : branch);
    // Needs a model, at least one branch and no branch load in progress; failing any of these the
    // button is disabled.
    m_branchMenu->setEnabled(m_viewModel && !m_viewModel->branches().isEmpty() && !loadingBranches);

    m_ask->setEnabled(repository.has_value());
    // Disabled while branches load, so the button cannot start a refresh on top of that load.
    m_refresh->setEnabled(repository.has_value() && !loadingBranches);
    m_columnTitle->setText(repository ? repository->fullName : repositoryFilesText.toString());
    m_columnSpinner->setVisible(loadingBranches);
}

// Empties the menu and fills it again from the context, putting the check mark on the selected
// repository. Without the clearing, each rebuild would add a second copy of the list.
void CodebaseView::refreshRepositoryMenu()
{
    const RepositoryContext &context = m_context.repositoryContext();
    const std::optional<QString> selected = context.selectedRepositoryID();
    // The chosen item carries the check mark, as in the app's other menus.
    const QIcon check = CorvaneIcons::icon(u"checkmark");
    m_repositories->clear();
    for (const RepositoryDTO &repository : context.repositories()) {
        QAction *action = CorvaneMenus::addTextEntry(*m_repositories, repository.fullName);
        // Compares an optional with a plain id, so with nothing selected no entry matches and none
        // is checked.
        if (selected == repository.id)
            action->setIcon(check);
        // A copy for the lambda, which runs long after the loop's reference has gone. The click
        // does not move the check mark itself; that happens when the context reports the new
        // selection and this menu is rebuilt.
        const QString id = repository.id;
        connect(action, &QAction::triggered, this, [this, id] { m_actions.selectRepository(id); });
    }
}

void CodebaseView::refreshBranchMenu()
{
    // Cleared before the model is checked, so without a model the menu ends up empty rather than
    // holding old branches.
    m_branchItems->clear();
    if (!m_viewModel)
        return;
    const QString selected = m_viewModel->selectedBranch();
    const QIcon check = CorvaneIcons::icon(u"checkmark");
    for (const CodebaseBrowserBranch &branch : m_viewModel->branches()) {
        QAction *action = CorvaneMenus::addTextEntry(*m_branchItems, branch.name);
        // Branches are told apart by name, both for the check mark here and for the choice passed
        // to the model.
        if (branch.name == selected)
            action->setIcon(check);
        const QString name = branch.name;
        connect(action, &QAction::triggered, this, [this, name] {
            // Checked again because the click comes later than the rebuild, and the model may have
            // gone in between.
            if (m_viewModel)
                m_viewModel->selectBranch(name);
        });
    }
}

void CodebaseView::refreshError()
{
    const std::optional<QString> message = m_viewModel ? m_viewModel->errorMessage() : std::nullopt;
    m_errorLabel->setText(message.value_or(QString()));
    // Visibility follows the presence of a message and not its length, so clearing an error means
    // the model returning no message at all.
    m_errorRow->setVisible(message.has_value());
}

// Works out which page to show, refills both lists whichever of them is in front, and then
// switches the stack. Filling both means that a switch between tree and results does not bring up
// old rows.
void CodebaseView::refreshColumn()
{
    const ListContent content = listContent();
    if (m_viewModel) {
        const QPointer<CodebaseBrowserViewModel> model = m_viewModel;
        // The tree is flattened into rows by codebaseTreeRows, which gets the top entries directly
        // and asks the model, by path, for the entries, expansion and loading state of a
        // directory.
        m_tree->setRows(codebaseTreeRows(
            model->rootEntries(),
            CodebaseTreeState{.entriesAt = [model](const QString &path) { return model->entries(path); },
                              .isExpanded = [model](const QString &path) { return model->isExpanded(path); },
                              .isLoadingDirectory =
                                  [model](const QString &path) { return model->isLoadingDirectory(path); },
                              .selectedPath = model->selectedPath()}));
        m_results->setRows(codebaseSearchRows(model->searchResults(), model->selectedPath()));
    }
    switch (content) {
    // The two list states return early and leave the status page as it was, since it is out of
    // sight and is set again before it is next shown.
    case ListContent::tree:
        m_listStack->setCurrentWidget(m_tree);
        return;
    case ListContent::searchResults:
        m_listStack->setCurrentWidget(m_results);
        return;
    case ListContent::searching:
    case ListContent::loading:
    case ListContent::noMatches:
    case ListContent::empty:
        break;
    }
    // The spinner belongs to the two states that are waiting for something; no matches and empty
    // show text alone.
    m_statusSpinner->setVisible(content == ListContent::searching || content == ListContent::loading);
    m_statusLabel->setText(listStatusText());
    m_listStack->setCurrentWidget(m_statusPage);
}

// ---- actions

QString CodebaseView::askContext(const QString &path, const QString &branch,
                                 const std::optional<CodebaseBrowserFile> &file)
{
    // No file, a file without content and empty content all give an empty excerpt, and the
    // contents section is then left out. The length limit keeps a large file from filling the
    // question.
    const QString excerpt = file && file->content ? text::graphemePrefix(*file->content, askExcerptLength) : QString();
    // For the path "src/a.py", the branch "main" and the content "x", the result is "Selected
    // file: src/a.py", "Branch: main" and "Selected file contents:" with a blank line between
    // each, then "x" on the line after the last.
    QString context = QStringLiteral("Selected file: ") + path + QStringLiteral("\n\nBranch: ") + branch;
    if (!excerpt.isEmpty())
        context += QStringLiteral("\n\nSelected file contents:\n") + excerpt;
    return context;
}

// Hands the selected file to the ask view model and then requests the ask screen, in that order,
// so the context is in place before the request goes out. Without an ask view model, or without
// the browser's model, neither step happens.
void CodebaseView::askCodebase()
{
    AskCodebaseViewModel *ask = m_actions.askViewModel;
    if (!ask || !m_viewModel)
        return;
    const std::optional<QString> path = m_viewModel->selectedPath();
    // With no file selected the question is still prepared, without context or path, and the
    // request below is made all the same.
    if (!path)
        ask->prepareCodebaseQuestion(QString(), std::nullopt, std::nullopt);
    else
        ask->prepareCodebaseQuestion(QString(),
                                     askContext(*path, m_viewModel->selectedBranch(), m_viewModel->selectedFile()),
                                     *path);
    m_actions.requestCodebaseAsk();
}

// Reads the repository and workspace at the moment of the click, so a later change of selection
// does not alter a refresh already started. It leaves m_loadKey and m_loadRun alone and so does
// not cancel a running load.
void CodebaseView::startRefresh()
{
    startDetached(refreshThrough(m_viewModel, m_context.repositoryContext().selectedRepository(),
                                 m_context.workspaceContext().selectedWorkspaceID()),
                  QStringLiteral("CodebaseView.refresh"), screenLogger());
}

void CodebaseView::onKeyMaybeChanged()
{
    // While the view is hidden a change is ignored, because the next showing loads anyway. While
    // it is visible, the key filters out signals that change nothing: after loading "w1:r7", a
    // move to "r8" gives "w1:r8" and loads once, and a further signal with that same key does not
    // load again.
    if (isVisible() && m_loadKey != loadKey())
        startLoad();
}

void CodebaseView::startLoad()
{
    // Recorded before the task starts, so a signal arriving during the load compares against the
    // key being loaded.
    m_loadKey = loadKey();
    // The earlier run is cancelled first, and the new one gets a token of its own. Sharing one
    // token would let the cancellation of the old load stop the new one too.
    m_loadRun.cancel();
    m_loadRun = CancellationToken::create();
    startDetached(loadThrough(m_viewModel, m_context.repositoryContext().selectedRepository(),
                              m_context.workspaceContext().selectedWorkspaceID(), m_loadRun),
                  QStringLiteral("CodebaseView.load"), screenLogger());
}

void CodebaseView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored. Only a showing made by the program counts as entering the screen, and that loads
    // even if the key is the same as before.
    if (event->spontaneous())
        return;
    startLoad();
}

void CodebaseView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Minimising the window is not leaving the screen, so a load in progress goes on.
    if (event->spontaneous())
        return;
    // Leaving the screen cancels the load; the model drops it silently and
    // the next showing loads again.
    m_loadRun.cancel();
    // An absent key equals no real key, not even ":", so the cancelled load cannot later be taken
    // for one that already covers the selection.
    m_loadKey.reset();
}

} // namespace corvane
