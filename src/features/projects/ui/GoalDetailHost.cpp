/*
 * Shows the selected project, or a loading, error, blank or placeholder page in its stead. The
 * host keeps no copy of the state: content() derives the page from the view model on each call,
 * and the chosen tab is read from the screen. refresh() brings the widgets in line; it builds the
 * three sections when the project id changes, updates them in place when it stays the same, and
 * drops them when there is no detail. User actions travel back through callbacks to the screen or
 * the view model. m_shownGoalID and the three section pointers must be set and cleared together.
 */
#include "features/projects/ui/GoalDetailHost.h"

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "context/RepositoryContext.h"
#include "context/WorkspaceContext.h"
#include "features/projects/GoalsViewModel.h"
#include "features/projects/ui/GoalIdeasTab.h"
#include "features/projects/ui/GoalOverviewContent.h"
#include "features/projects/ui/GoalTasksTab.h"
#include "features/projects/ui/GoalsView.h"
#include "features/projects/ui/private/GoalViewParts.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/SeparatorLine.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/TextLabel.h"
#include "ui/kit/TransparentScrollArea.h"
#include "ui/widgets/DetailStateStack.h"
#include "ui/widgets/ScreenActions.h"
#include "ui/widgets/ScreenContext.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane {

namespace {

// These sizes are unscaled; each is multiplied by the layout scale where it is used.
constexpr double pickerHorizontalInset = 20;
constexpr double pickerVerticalInset = 10;
constexpr double sectionHorizontalInset = 24;
constexpr double sectionVerticalInset = 20;
constexpr double stateMinimumHeight = 420;
constexpr double errorSpacing = 10;
constexpr double placeholderTopInset = 42;
constexpr double placeholderSideInset = 30;
// The workspace whose projects are the user's own.
constexpr QStringView personalWorkspaceID = u"personal";

} // namespace

// The screen is held by reference and must outlive any use of this host. The pages are built once,
// at the scale read here, and refresh() later changes their contents but not these measurements.
GoalDetailHost::GoalDetailHost(GoalsView &screen, QWidget *parent) : QWidget(parent), m_screen(screen)
{
    setObjectName(QStringLiteral("goalDetailHost"));
    const CorvaneLayoutMetrics layout = screen.layoutMetrics();
    const double scale = layout.scale;
    setMinimumWidth(CorvaneSpacing::pixels(minimumWidth, scale));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    m_stack = new DetailStateStack(this);
    root->addWidget(m_stack);

    // The detail: picker, divider, the section.
    auto *detailPage = new QWidget(m_stack);
    auto *detail = new QVBoxLayout(detailPage);
    detail->setContentsMargins(0, 0, 0, 0);
    detail->setSpacing(0);
    auto *pickerHolder = new QWidget(detailPage);
    m_pickerRow = new QVBoxLayout(pickerHolder);
    m_pickerRow->setContentsMargins(CorvaneSpacing::pixels(pickerHorizontalInset, scale), CorvaneSpacing::pixels(pickerVerticalInset, scale),
                                    CorvaneSpacing::pixels(pickerHorizontalInset, scale), CorvaneSpacing::pixels(pickerVerticalInset, scale));
    // No project is known yet, so the picker starts from an empty detail. refresh() passes it the
    // real one before the detail page is shown.
    m_picker = new GoalDetailTabPicker(layout, GoalDetailDTO{}, screen.detailTab(), pickerHolder);
    m_picker->setMaximumWidth(CorvaneSpacing::pixels(contentMaximumWidth, scale));
    m_pickerRow->addWidget(m_picker, 0, Qt::AlignHCenter);
    m_picker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The choice goes to the screen, which owns the current tab. The host doesn't switch sections
    // here; showSection() does so from the screen's value.
    connect(m_picker, &GoalDetailTabPicker::selectionChosen, this, [this](GoalDetailTab tab) {
        m_screen.setDetailTab(tab);
    });
    detail->addWidget(pickerHolder);
    detail->addWidget(new SeparatorLine(detailPage));
    auto *sectionPage = new QWidget;
    auto *centring = new QHBoxLayout(sectionPage);
    centring->setContentsMargins(CorvaneSpacing::pixels(sectionHorizontalInset, scale), CorvaneSpacing::pixels(sectionVerticalInset, scale),
                                 CorvaneSpacing::pixels(sectionHorizontalInset, scale), CorvaneSpacing::pixels(sectionVerticalInset, scale));
    auto *sectionColumn = new QWidget(sectionPage);
    sectionColumn->setMaximumWidth(CorvaneSpacing::pixels(contentMaximumWidth, scale));
    m_sectionLayout = new QVBoxLayout(sectionColumn);
    m_sectionLayout->setContentsMargins(0, 0, 0, 0);
    // This stretch keeps the sections at the top and stays the last item of the layout. refresh()
    // counts on it when it inserts sections at count() - 1.
    m_sectionLayout->addStretch(1);
    centring->addWidget(sectionColumn, 1);
    m_scroll = makeTransparentScrollArea(sectionPage, detailPage);
    detail->addWidget(m_scroll, 1);
    m_stack->setPage(Content::detail, detailPage);

    auto *loadingPage = new QWidget(m_stack);
    auto *loading = new QVBoxLayout(loadingPage);
    loading->setSpacing(CorvaneSpacing::pixels(CorvaneSpacing::s, scale));
    loading->addStretch(1);
    loading->addWidget(new Spinner(CorvaneSpacing::pixels(Spinner::smallSize, scale), loadingPage), 0, Qt::AlignHCenter);
    loading->addWidget(new TextLabel(loadingText.toString(), TextStyle::body, ColorRole::secondaryText, scale, loadingPage),
                       0, Qt::AlignHCenter);
    loading->addStretch(1);
    loadingPage->setMinimumHeight(CorvaneSpacing::pixels(stateMinimumHeight, scale));
    m_stack->setPage(Content::loading, loadingPage);

    const DetailStateStack::ErrorPage error =
        m_stack->addErrorPage(retryTitle.toString(), QStringLiteral("retryProject"), errorSpacing, scale);
    m_errorLabel = error.label;
    m_retry = error.retry;
    // The view model is looked up at click time because the screen may have none. Retrying means
    // selecting the already selected project again.
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (GoalsViewModel *viewModel = m_screen.viewModel())
            m_screen.startSelect(viewModel->selectedGoalID());
    });
    m_stack->setPage(Content::error, error.page);

    m_stack->setPage(Content::blank, new QWidget(m_stack));

    auto *placeholderPage = new QWidget(m_stack);
    auto *placeholder = new QVBoxLayout(placeholderPage);
    placeholder->setContentsMargins(CorvaneSpacing::pixels(placeholderSideInset, scale), CorvaneSpacing::pixels(placeholderTopInset, scale),
                                    CorvaneSpacing::pixels(placeholderSideInset, scale), 0);
    m_placeholderLabel =
        new TextLabel(selectProjectText.toString(), TextStyle::callout, ColorRole::secondaryText, scale, placeholderPage);
    placeholder->addWidget(m_placeholderLabel);
    placeholder->addStretch(1);
    m_stack->setPage(Content::placeholder, placeholderPage);
    // Comes last because refresh() writes to the error label, the retry button and the stack,
    // which must all exist by now.
    refresh();
}

GoalDetailHost::~GoalDetailHost() = default;

// The order of the checks sets the priority. A detail already present wins over loading and error,
// so a reload or a failed reload leaves it on screen. Loading comes before error, so an earlier
// message gives way to the spinner during a retry.
GoalDetailHost::Content GoalDetailHost::content() const
{
    const GoalsViewModel *viewModel = m_screen.viewModel();
    if (!viewModel)
        return Content::placeholder;
    if (viewModel->selectedGoalDetail())
        return Content::detail;
    if (viewModel->isDetailLoading())
        return Content::loading;
    if (viewModel->detailErrorMessage())
        return Content::error;
    // Blank needs a finished load that found no projects. With three projects loaded and none
    // selected, or before the list has loaded, the placeholder is shown.
    if (viewModel->loadState() == CollectionLoadState::loaded && viewModel->goals().isEmpty())
        return Content::blank;
    return Content::placeholder;
}

GoalOverviewContent *GoalDetailHost::overview() const
{
    return m_overview;
}

GoalIdeasTab *GoalDetailHost::ideasTab() const
{
    return m_ideas;
}

GoalTasksTab *GoalDetailHost::tasksTab() const
{
    return m_tasks;
}

// Reads the label, not the view model. refresh() leaves the label alone while a detail is shown,
// so it then still holds the text from the last other state.
QString GoalDetailHost::errorText() const
{
    return m_errorLabel->text();
}

QString GoalDetailHost::placeholderText() const
{
    return m_placeholderLabel->text();
}

// Returns the host to having no project, leaving just the trailing stretch in the layout. Calling
// it with no sections built does nothing harmful, as null pointers are skipped.
void GoalDetailHost::clearSections()
{
    for (QWidget *section : {static_cast<QWidget *>(m_overview), static_cast<QWidget *>(m_ideas),
                             static_cast<QWidget *>(m_tasks)}) {
        if (!section)
            continue;
        // The section's holder goes with it.
        QWidget *holder = section->parentWidget();
        // Deletion is deferred to the event loop because a callback from inside a section may have
        // led here, and that section must not be destroyed while its code runs. Until then the
        // holder would still be laid out and visible, hence the removal and the hiding.
        m_sectionLayout->removeWidget(holder);
        holder->hide();
        holder->deleteLater();
    }
    m_overview = nullptr;
    m_ideas = nullptr;
    m_tasks = nullptr;
    // Without this reset, a return to the same project would take the update branch in refresh()
    // and use null section pointers.
    m_shownGoalID.reset();
}

// Can be called repeatedly. The sections are dropped as soon as the state is anything but detail,
// so their view state doesn't survive a spell of loading or error.
void GoalDetailHost::refresh()
{
    GoalsViewModel *viewModel = m_screen.viewModel();
    const Content shown = content();
    if (shown != Content::detail) {
        clearSections();
        // The view model may be null here, since content() answers placeholder in that case. The
        // text then becomes empty and the retry button is disabled.
        m_errorLabel->setText(viewModel ? viewModel->detailErrorMessage().value_or(QString()) : QString());
        m_retry->setEnabled(viewModel && !viewModel->isMutating());
        m_stack->showState(shown);
        return;
    }

    // content() returns detail after finding both a view model and a selected detail, so neither
    // dereference needs its own check here.
    const GoalDetailDTO &goal = *viewModel->selectedGoalDetail();
    const ScreenContext &context = m_screen.context();
    const CorvaneLayoutMetrics layout = m_screen.layoutMetrics();
    const std::optional<QString> userID = m_screen.currentUserID();
    // The callbacks below are stored in the sections and can run after this call, so they hold
    // QPointers, which turn null when the object is destroyed. For the same reason they copy the
    // project id instead of holding the goal reference.
    const QPointer<GoalsViewModel> model(viewModel);
    const QPointer<GoalsView> screen(&m_screen);

    // Built anew on each refresh with a detail, so the overview also gets fresh callbacks. Inline
    // edits are bound to the view model of this refresh, the other actions to the screen.
    GoalOverviewInputs inputs{
        .goal = goal,
        .isMutating = viewModel->isMutating(),
        .repositoryOptions = context.repositoryContext().repositories(),
        .currentUserID = userID,
        .showsOwner = context.workspaceContext().selectedWorkspaceID() == personalWorkspaceID.toString(),
        .onStatusChange = [screen](GoalStatus status) { return whileAlive(screen, &GoalsView::changeStatus, status); },
        .onInlineUpdate =
            [model](GoalInlineEditField field, std::optional<QString> value, std::optional<RepositorySummaryDTO> repository) {
                return whileAlive(model, &GoalsViewModel::updateInline, field, std::move(value), std::move(repository));
            },
        .onAddIdea = [screen] { if (screen) screen->startAddIdea(); },
        .onAddTask = [screen, id = goal.id] { if (screen) screen->addTask(id); },
        .onOpenTask = [screen](QString taskID) { if (screen) screen->openTask(taskID); },
        .onOpenIdeas = [screen] { if (screen) screen->setDetailTab(GoalDetailTab::ideas); },
        .onOpenTasks = [screen] { if (screen) screen->setDetailTab(GoalDetailTab::tasks); },
        .onDelete = [screen] { if (screen) screen->setDeleteConfirmationPresented(true); },
        .now = {},
    };

    // An empty m_shownGoalID differs from any id, so the first detail always builds. An equal id
    // goes to the update branch, which keeps the section widgets.
    if (m_shownGoalID != goal.id) {
        // Another project starts every section over, its view state included.
        clearSections();
        // Must follow clearSections(), which resets this field.
        m_shownGoalID = goal.id;
        m_overview = new GoalOverviewContent(layout, std::move(inputs));
        m_ideas = new GoalIdeasTab(layout, goal, [screen] { if (screen) screen->startAddIdea(); },
                                   [screen](QString ideaID) { if (screen) screen->openIdea(ideaID); });
        m_tasks = new GoalTasksTab(layout, goal, userID, [screen, id = goal.id] { if (screen) screen->addTask(id); },
                                   [screen](QString taskID) { if (screen) screen->openTask(taskID); });
        // Each section at the leading edge, as wide as its own limit allows.
        const int at = m_sectionLayout->count() - 1;
        // The three are inserted in reverse at one fixed index. After clearSections() the layout
        // holds the stretch alone, so count() is 1 and the index is 0: tasks goes in at 0, ideas
        // pushes it to 1, overview pushes both down. The result is overview, ideas, tasks,
        // stretch.
        for (QWidget *section : {static_cast<QWidget *>(m_tasks), static_cast<QWidget *>(m_ideas),
                                 static_cast<QWidget *>(m_overview)}) {
            // Adding the section to the row makes this holder its parent. clearSections() and
            // showSection() reach the holder through parentWidget(), so no other widget may be put
            // between the two.
            auto *holder = new QWidget;
            auto *row = new QHBoxLayout(holder);
            row->setContentsMargins(0, 0, 0, 0);
            row->addWidget(section, 1);
            row->addStretch(0);
            m_sectionLayout->insertWidget(at, holder);
        }
    } else {
        // The pointers are set here, because m_shownGoalID matches just while the sections exist.
        // Ideas and tasks keep the callbacks from their construction; the project id captured
        // there is still right, as it hasn't changed.
        m_overview->setInputs(std::move(inputs));
        m_ideas->setGoal(goal);
        m_tasks->setGoal(goal, userID);
    }
    m_picker->setGoal(goal);
    // Picks the visible section before the page comes up, since newly inserted holders would
    // otherwise all appear together.
    showSection();
    m_stack->showState(Content::detail);
}

// Applies the screen's tab to the picker and the sections without rebuilding anything. The null
// checks let it run while no project is shown.
void GoalDetailHost::showSection()
{
    const GoalDetailTab tab = m_screen.detailTab();
    m_picker->setSelection(tab);
    // The holder is toggled, not the section, so a hidden tab takes no room in the column. The
    // section widget lives on and keeps its state while another tab is open.
    if (m_overview)
        m_overview->parentWidget()->setVisible(tab == GoalDetailTab::overview);
    if (m_ideas)
        m_ideas->parentWidget()->setVisible(tab == GoalDetailTab::ideas);
    if (m_tasks)
        m_tasks->parentWidget()->setVisible(tab == GoalDetailTab::tasks);
}

} // namespace corvane
