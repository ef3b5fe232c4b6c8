/*
 * Builds the form for a new project and turns it into a request with an optional target date. The
 * date has two holders: the picker, which must display some day, and m_targetDate, which stays
 * empty until the user picks one, with m_showingDate keeping the sheet's own updates of the picker
 * from counting as a pick. The name and the submitting flag decide through refreshButtons()
 * whether the create button is enabled, and submit() goes by that state before it starts the
 * caller's action as detached work.
 */
#include "features/projects/ui/GoalCreateSheet.h"

#include "records/CorvaneDateFormatting.h"

#include "features/projects/ui/private/GoalViewParts.h"
#include "platform/DetachedTask.h"
#include "platform/SystemLog.h"
#include "ui/kit/CorvaneLayoutMetrics.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/SeparatorLine.h"
#include "ui/kit/TextLabel.h"
#include "ui/widgets/SheetButtonRow.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Where a failure of the screen's detached work is written.
const Logger &screenLogger()
{
    static const Logger instance(QStringLiteral("com.corvane.Corvane"), QStringLiteral("projects"));
    return instance;
}

// The action and the request are owned by the coroutine frame, so the sheet may go away while the
// action is still suspended. Without an action the task simply finishes.
QCoro::Task<void> submitThrough(GoalCreateSheet::SubmitAction action, GoalCreateRequest request)
{
    if (action)
        co_await action(std::move(request));
}

} // namespace

// The repository is optional: an empty one is passed on in the request and doesn't hold back the
// create button.
GoalCreateSheet::GoalCreateSheet(CorvaneLayoutMetrics layout, std::optional<QString> repositoryConnectionID,
                                 bool isSubmitting, std::function<void()> onCancel, SubmitAction onSubmit,
                                 QWidget *parent)
    : QWidget(parent),
      m_repositoryConnectionID(std::move(repositoryConnectionID)),
      m_isSubmitting(isSubmitting),
      m_onCancel(std::move(onCancel)),
      m_onSubmit(std::move(onSubmit))
{
    setObjectName(QStringLiteral("goalCreateSheet"));
    const double scale = layout.scale;
    auto *stack = new QVBoxLayout(this);
    const int inset = CorvaneSpacing::pixels(padding, scale);
    stack->setContentsMargins(inset, inset, inset, inset);
    stack->setSpacing(CorvaneSpacing::pixels(spacing, scale));

    auto *title = new TextLabel(sheetTitle.toString(), TextStyle::title2, ColorRole::primaryText, scale, this);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    stack->addWidget(title);
    stack->addWidget(new SeparatorLine(this));

    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("projectName"));
    m_name->setPlaceholderText(namePlaceholder.toString());
    m_name->setFont(goalView::bodyFont(scale));
    m_name->setMinimumHeight(CorvaneSpacing::pixels(fieldMinimumHeight, scale));
    m_name->setTextMargins(CorvaneSpacing::pixels(8, scale), 0, CorvaneSpacing::pixels(8, scale), 0);
    // The handler touches both buttons, which don't exist yet at this point, so nothing may set
    // the name before the button row is built.
    connect(m_name, &QLineEdit::textChanged, this, &GoalCreateSheet::refreshButtons);
    stack->addWidget(m_name);

    auto *contextTitle = new TextLabel(contextLabel.toString(), TextStyle::body, ColorRole::primaryText, scale, this);
    contextTitle->setFont(goalView::headlineFont(scale));
    auto *contextBlock = new QVBoxLayout;
    contextBlock->setSpacing(CorvaneSpacing::pixels(6, scale));
    contextBlock->addWidget(contextTitle);
    auto *help = new TextLabel(contextHelp.toString(), TextStyle::callout, ColorRole::secondaryText, scale, this);
    help->setWordWrap(true);
    contextBlock->addWidget(help);
    // m_context is the editor inside the outlined wrapper. The wrapper is what gets laid out, and
    // the stretch factors on it and on its block let it take the spare height.
    auto *editor = new goalView::OutlinedTextEditor(contextMinimumHeight, scale, this);
    m_context = editor->editor();
    m_context->setObjectName(QStringLiteral("projectContext"));
    contextBlock->addWidget(editor, 1);
    stack->addLayout(contextBlock, 1);

    m_hasTargetDate = new QCheckBox(targetDateTitle.toString(), this);
    m_hasTargetDate->setObjectName(QStringLiteral("hasTargetDate"));
    m_hasTargetDate->setFont(goalView::bodyFont(scale));
    stack->addWidget(m_hasTargetDate);

    // Today's date is set before dateChanged is connected, so this starting value isn't recorded
    // as a pick.
    m_datePicker = new QDateEdit(QDate::currentDate(), this);
    m_datePicker->setObjectName(QStringLiteral("targetDate"));
    m_datePicker->setAccessibleName(targetDateTitle.toString());
    m_datePicker->setCalendarPopup(true);
    // Written as the app writes dates elsewhere ("Target: Jul 15, 2025").
    m_datePicker->setDisplayFormat(CorvaneDateFormatting::abbreviatedDateFormat());
    m_datePicker->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::textFieldHeight, scale));
    // The check box starts unticked and emits toggled just on a change, so the matching hidden
    // state has to be set by hand.
    m_datePicker->setHidden(true);
    // dateChanged fires for changes by the user and by setDate() alike, and the flag tells them
    // apart. Confirming the day already shown emits nothing and leaves m_targetDate empty;
    // request() then falls back to today.
    connect(m_datePicker, &QDateEdit::dateChanged, this, [this](QDate date) {
        if (!m_showingDate)
            m_targetDate = date;
    });
    // Switching off merely hides the picker. If July 15 was picked, switching off and on again
    // shows July 15, because m_targetDate is left alone.
    connect(m_hasTargetDate, &QCheckBox::toggled, this, [this](bool on) {
        // The picker shows the kept date, or today when none was picked;
        // showing it picks nothing.
        if (on) {
            // setDate() emits dateChanged before it returns, so the flag must be up around the
            // call. For example, in a sheet opened on the 14th and ticked on the 15th, the date
            // changes from 14 to 15, and without the flag the 15th would be stored as the user's
            // choice.
            m_showingDate = true;
            m_datePicker->setDate(m_targetDate.value_or(QDate::currentDate()));
            m_showingDate = false;
        }
        m_datePicker->setVisible(on);
    });
    stack->addWidget(m_datePicker, 0, Qt::AlignLeft);

    const SheetButtonRow buttons = SheetButtonRow::make({.cancelTitle = cancelTitle.toString(),
                                                         .cancelName = QStringLiteral("cancelProject"),
                                                         .actionTitle = createTitle.toString(),
                                                         .actionName = QStringLiteral("createProject")},
                                                        CorvaneSpacing::pixels(8, scale), scale, *this);
    m_cancel = buttons.cancel;
    m_create = buttons.action;
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
    connect(m_create, &QPushButton::clicked, this, &GoalCreateSheet::submit);
    stack->addLayout(buttons.layout);

    // Runs once the name field and both buttons exist. It applies the submitting flag given to the
    // constructor and disables the create button for the empty name.
    refreshButtons();
}

// The conversion to QPushButton needs the complete ProminentButton type, which the header doesn't
// include.
QPushButton *GoalCreateSheet::createButton() const
{
    return m_create;
}

void GoalCreateSheet::setSubmitting(bool isSubmitting)
{
    if (m_isSubmitting == isSubmitting)
        return;
    m_isSubmitting = isSubmitting;
    refreshButtons();
}

void GoalCreateSheet::refreshButtons()
{
    m_cancel->setEnabled(!m_isSubmitting);
    m_create->setText((m_isSubmitting ? creatingTitle : createTitle).toString());
    // The name alone is required. A name of blanks trims to nothing and counts as missing;
    // context, date and repository may all be absent.
    m_create->setEnabled(!m_isSubmitting && !m_name->text().trimmed().isEmpty());
}

// Can be called at any time, also with a blank name, since it validates nothing.
GoalCreateRequest GoalCreateSheet::request() const
{
    GoalCreateRequest request{.name = m_name->text().trimmed(),
                              .context = m_context->toPlainText().trimmed(),
                              .targetDate = std::nullopt,
                              .repositoryConnectionId = m_repositoryConnectionID};
    // The check box decides, not m_targetDate: unticked sends no date even if one was picked
    // earlier, and ticked without a pick sends today's date.
    if (m_hasTargetDate->isChecked())
        request.targetDate = GoalCreateRequest::wireDate(m_targetDate.value_or(QDate::currentDate()));
    return request;
}

void GoalCreateSheet::submit()
{
    // Covers direct calls to submit(). A blank name or a running submission has disabled the
    // button, and the call then does nothing.
    if (!m_create->isEnabled())
        return;
    // The request is built here, before the detached work begins, so it holds the field values of
    // this moment.
    startDetached(submitThrough(m_onSubmit, request()), QStringLiteral("GoalCreateSheet.submit"), screenLogger());
}

} // namespace corvane
