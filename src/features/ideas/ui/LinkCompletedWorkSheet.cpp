/*
 * Asks who completed an idea and hands the chosen user id to a callback. The constructor makes the
 * widgets, then starts loadMembers as a detached coroutine, which works out a member list or an
 * error sentence and passes it to finishLoading. From there rebuildPicker fills the combo box, and
 * refresh derives the visible page, its height and the submit button's state from the member
 * fields. A change of the choice or of the submitting flag ends in refresh too, so new code that
 * changes those fields must call it. submit relies on the button state that refresh has set.
 */
#include "features/ideas/ui/LinkCompletedWorkSheet.h"

#include "context/WorkspaceContext.h"
#include "context/WorkspaceMembersService.h"
#include "core/NativeActionMessageMapper.h"
#include "core/SessionProviding.h"
#include "features/ideas/ui/private/IdeaViewParts.h"
#include "platform/DetachedTask.h"
#include "platform/SystemLog.h"
#include "records/TaskAssigneePresentation.h"
#include "ui/kit/CorvaneLayoutMetrics.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/TextLabel.h"
#include "ui/widgets/ScreenContext.h"
#include "ui/widgets/SheetButtonRow.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Where a failure of the screen's detached work is written.
const Logger &screenLogger()
{
    // Built on first use and kept until the program ends, so detached work that outlives a sheet
    // can still log through it.
    static const Logger instance(QStringLiteral("com.corvane.Corvane"), QStringLiteral("ideas"));
    return instance;
}

constexpr int loadingSpacing = 8;
constexpr int pickerSpacing = 6;
constexpr int buttonSpacing = 8;

// Takes the action and the id by value, so both live in the coroutine's frame: the sheet and its
// m_onSubmit may be destroyed while the action is still awaited. An empty action completes at
// once.
QCoro::Task<void> submitThrough(LinkCompletedWorkSheet::SubmitAction action, QString userID)
{
    if (action)
        co_await action(std::move(userID));
}

} // namespace

LinkCompletedWorkSheet::LinkCompletedWorkSheet(const ScreenContext &context, CompletedWorkPeople people,
                                               const IdeaDTO &idea, bool isSubmitting, std::function<void()> onCancel,
                                               SubmitAction onSubmit, QWidget *parent)
    : QWidget(parent), m_isSubmitting(isSubmitting), m_onCancel(std::move(onCancel)), m_onSubmit(std::move(onSubmit))
{
    setObjectName(QStringLiteral("linkCompletedWorkSheet"));
    setAccessibleName(sheetTitle.toString());
    // The sheet's own sizes are fixed points; only its text follows the
    // interface scale.
    const double scale = context.layoutMetrics().scale;
    setFixedWidth(sheetWidth);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(padding, padding, padding, padding);
    stack->setSpacing(spacing);

    auto *title = new TextLabel(sheetTitle.toString(), TextStyle::title2, ColorRole::primaryText, scale, this);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    stack->addWidget(title);
    // An idea titled "Dark mode" gives "Who completed Dark mode?".
    m_subtitle = new TextLabel(subtitlePrefix.toString() + idea.title + u'?', TextStyle::body,
                               ColorRole::secondaryText, scale, this);
    m_subtitle->setWordWrap(true);
    stack->addWidget(m_subtitle);

    m_body = new QStackedWidget(this);
    m_loading = new QWidget(m_body);
    auto *loading = new QHBoxLayout(m_loading);
    loading->setContentsMargins(0, 0, 0, 0);
    loading->setSpacing(loadingSpacing);
    loading->addWidget(new Spinner(Spinner::smallSize, m_loading));
    loading->addWidget(new TextLabel(loadingText.toString(), TextStyle::body, ColorRole::secondaryText, scale, m_loading));
    loading->addStretch(1);
    m_body->addWidget(m_loading);
    m_error = new TextLabel(QString(), TextStyle::caption, ColorRole::red, scale, m_body);
    m_error->setObjectName(QStringLiteral("membersError"));
    m_error->setWordWrap(true);
    m_body->addWidget(m_error);
    m_choice = new QWidget(m_body);
    auto *choice = new QHBoxLayout(m_choice);
    choice->setContentsMargins(0, 0, 0, 0);
    choice->setSpacing(pickerSpacing);
    auto *label = new TextLabel(pickerLabel.toString(), TextStyle::body, ColorRole::primaryText, scale, m_choice);
    choice->addWidget(label);
    m_picker = new QComboBox(m_choice);
    m_picker->setObjectName(QStringLiteral("completedBy"));
    m_picker->setAccessibleName(pickerLabel.toString());
    m_picker->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, scale));
    label->setBuddy(m_picker);
    // activated fires only when the user picks a row, not on setCurrentIndex, so
    // setSelectedMemberID can move the index without calling itself again. The placeholder row
    // carries an empty id, so picking it clears the choice.
    connect(m_picker, &QComboBox::activated, this,
            [this](int index) { setSelectedMemberID(m_picker->itemData(index).toString()); });
    choice->addWidget(m_picker, 1);
    m_body->addWidget(m_choice);
    m_body->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    stack->addWidget(m_body);

    const SheetButtonRow buttons = SheetButtonRow::make({.cancelTitle = cancelTitle.toString(),
                                                         .cancelName = QStringLiteral("cancelLinkCompletedWork"),
                                                         .actionTitle = sheetTitle.toString(),
                                                         .actionName = QStringLiteral("submitLinkCompletedWork")},
                                                        buttonSpacing, scale, *this);
    m_cancel = buttons.cancel;
    m_submit = buttons.action;
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
    connect(m_submit, &QPushButton::clicked, this, &LinkCompletedWorkSheet::submit);
    stack->addLayout(buttons.layout);

    rebuildPicker();
    refresh();
    // Must stay last: the coroutine runs at once up to its first suspension, and without a session
    // it reaches finishLoading inside this constructor, which needs the picker, the pages and the
    // submit button to exist.
    startDetached(loadMembers(QPointer(this), context.workspaceContext(), people),
                  QStringLiteral("LinkCompletedWorkSheet.loadMembers"), screenLogger());
}

LinkCompletedWorkSheet::~LinkCompletedWorkSheet() = default;

// Static and given a QPointer, because the sheet can be closed during either wait. After each
// co_await self is tested before it is used again; whatever is needed across a wait is a parameter
// or a local, not a field.
QCoro::Task<void> LinkCompletedWorkSheet::loadMembers(QPointer<LinkCompletedWorkSheet> self,
                                                      const WorkspaceContext &workspaces, CompletedWorkPeople people)
{
    std::optional<QString> userID;
    if (people.session)
        userID = co_await people.session->currentUserId();
    if (!self)
        co_return;
    // Stored before finishLoading, since rebuildPicker passes it to memberLabel for every row.
    self->m_currentUserID = userID;
    if (!userID) {
        self->finishLoading({}, noAccount.toString());
        co_return;
    }
    const std::optional<QString> workspaceID = workspaces.selectedWorkspaceID();
    // No selected workspace is treated like the personal one, so the members service is not needed
    // on this path.
    if (!workspaceID || *workspaceID == personalWorkspaceID) {
        // Alone in the workspace: the user did the work.
        self->m_selectedMemberID = *userID;
        // The choice is set before this call, because rebuildPicker looks it up among the new rows
        // and refresh then enables the submit button. The single member is made up here from the
        // user id alone.
        self->finishLoading({WorkspaceMemberDTO{.userId = *userID,
                                                .email = std::nullopt,
                                                .displayName = std::nullopt,
                                                .avatarUrl = std::nullopt,
                                                .role = WorkspaceMemberRole::owner,
                                                .status = QStringLiteral("active")}},
                            std::nullopt);
        co_return;
    }
    WorkspaceMembersService *membersService = people.members;
    if (!membersService) {
        self->finishLoading({}, noMembersService.toString());
        co_return;
    }
    // Collected in locals while waiting; the sheet is written to only after the check that it
    // still exists.
    QList<WorkspaceMemberDTO> members;
    std::optional<QString> failure;
    try {
        const WorkspaceMembersResponse response = co_await membersService->load(*workspaceID);
        members = response.members;
        // An empty list counts as a failure, so the sentence is shown instead of a picker holding
        // nothing but its placeholder.
        if (members.isEmpty())
            failure = noMembers.toString();
    } catch (...) {
        // current_exception gives the error only while it is being handled, so the mapping to a
        // sentence happens inside the catch block.
        failure = NativeActionMessageMapper::message(std::current_exception(), membersFailed.toString());
    }
    if (self)
        self->finishLoading(std::move(members), std::move(failure));
}

// The one place that ends the loading state. The fields are set first, then the picker is rebuilt
// from them, and refresh comes last because it measures the page that will be shown.
void LinkCompletedWorkSheet::finishLoading(QList<WorkspaceMemberDTO> members, std::optional<QString> errorMessage)
{
    m_members = std::move(members);
    m_errorMessage = std::move(errorMessage);
    m_isLoading = false;
    rebuildPicker();
    refresh();
}

// Row 0 is the placeholder with an empty id; members follow, one row per deduplicated user.
// Clearing the box loses its current row, so the choice is found again by id: with members A and B
// and B chosen, the index becomes 2. An id that is not listed falls back to row 0.
void LinkCompletedWorkSheet::rebuildPicker()
{
    m_picker->clear();
    m_picker->addItem(placeholderRow.toString(), QString());
    for (const WorkspaceMemberDTO &member : WorkspaceMemberDTO::deduplicated(m_members))
        m_picker->addItem(TaskAssigneePresentation::memberLabel(member, m_currentUserID), member.userId);
    const int chosen = m_picker->findData(m_selectedMemberID);
    m_picker->setCurrentIndex(chosen >= 0 ? chosen : 0);
}

void LinkCompletedWorkSheet::setSelectedMemberID(const QString &userID)
{
    m_selectedMemberID = userID;
    const int chosen = m_picker->findData(userID);
    m_picker->setCurrentIndex(chosen >= 0 ? chosen : 0);
    refresh();
}

void LinkCompletedWorkSheet::setSubmitting(bool isSubmitting)
{
    if (m_isSubmitting == isSubmitting)
        return;
    m_isSubmitting = isSubmitting;
    refresh();
}

// Loading wins over an error, and an error over the choice, so exactly one page shows. Safe to
// call repeatedly, as it derives everything from the fields.
void LinkCompletedWorkSheet::refresh()
{
    if (m_isLoading)
        m_body->setCurrentWidget(m_loading);
    else if (m_errorMessage)
        m_body->setCurrentWidget(m_error);
    else
        m_body->setCurrentWidget(m_choice);
    m_error->setText(m_errorMessage.value_or(QString()));
    // The stack is as tall as what it shows, wrapped to the sheet's width.
    QWidget *shown = m_body->currentWidget();
    // 440 minus 24 on both sides leaves 392 for the page.
    const int width = sheetWidth - 2 * padding;
    // A stacked widget asks for room for its largest page, so the height is fixed to the current
    // one. Wrapped text, such as the error, needs its height worked out for the width; other pages
    // use their size hint.
    m_body->setFixedHeight(shown->hasHeightForWidth() ? shown->heightForWidth(width) : shown->sizeHint().height());
    m_submit->setText((m_isSubmitting ? linkingTitle : sheetTitle).toString());
    m_submit->setEnabled(!m_isLoading && !m_selectedMemberID.isEmpty() && !m_isSubmitting);
}

void LinkCompletedWorkSheet::submit()
{
    // submit is public and can be called without a click, so it checks the button itself; this
    // keeps the conditions for submitting in refresh alone.
    if (!m_submit->isEnabled())
        return;
    startDetached(submitThrough(m_onSubmit, m_selectedMemberID), QStringLiteral("LinkCompletedWorkSheet.submit"),
                  screenLogger());
}

QString LinkCompletedWorkSheet::subtitle() const
{
    return m_subtitle->text();
}

QStringList LinkCompletedWorkSheet::pickerRows() const
{
    QStringList rows;
    for (int i = 0; i < m_picker->count(); ++i)
        rows.append(m_picker->itemText(i));
    return rows;
}

// Defined here because the header only forward-declares ProminentButton, and turning it into a
// QPushButton pointer needs the full class.
QPushButton *LinkCompletedWorkSheet::submitButton() const
{
    return m_submit;
}

// The label may hold text while another page shows, so the same order as in refresh decides:
// nothing while loading, then the error if there is one.
QString LinkCompletedWorkSheet::errorText() const
{
    return !m_isLoading && m_errorMessage ? m_error->text() : QString();
}

} // namespace corvane
