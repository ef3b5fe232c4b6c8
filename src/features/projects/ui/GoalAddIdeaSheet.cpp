/*
 * Builds the sheet for adding an idea to one project and turns its fields into a request. Typing
 * in the title and setSubmitting() both lead to refreshButtons(), which folds the title text, the
 * submitting flag and the repository id into the enabled state of the save button. submit() relies
 * on that state alone, then hands a snapshot from request() to the caller's action as detached
 * work. The sheet doesn't set its own submitting flag: the owner reports start and end through
 * setSubmitting().
 */
#include "features/projects/ui/GoalAddIdeaSheet.h"

#include "features/projects/ui/private/GoalViewParts.h"
#include "platform/DetachedTask.h"
#include "platform/SystemLog.h"
#include "ui/kit/CorvaneLayoutMetrics.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/SeparatorLine.h"
#include "ui/kit/TextLabel.h"
#include "ui/widgets/SheetButtonRow.h"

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

// Both parameters are taken by value, so they live in the coroutine frame and outlast the sheet if
// it is destroyed during the wait. An empty action ends the task without doing anything.
QCoro::Task<void> submitThrough(GoalAddIdeaSheet::SubmitAction action, GoalIdeaCreateRequest request)
{
    if (action)
        co_await action(std::move(request));
}

} // namespace

// Of the goal, just the id and the name are used, and both are read once here, so a later rename
// doesn't reach an open sheet.
GoalAddIdeaSheet::GoalAddIdeaSheet(CorvaneLayoutMetrics layout, const GoalDetailDTO &goal,
                                   QString repositoryConnectionID, const QString &repositoryName,
                                   bool isSubmitting, std::function<void()> onCancel, SubmitAction onSubmit,
                                   QWidget *parent)
    : QWidget(parent),
      m_goalID(goal.id),
      m_repositoryConnectionID(std::move(repositoryConnectionID)),
      m_isSubmitting(isSubmitting),
      m_onCancel(std::move(onCancel)),
      m_onSubmit(std::move(onSubmit))
{
    setObjectName(QStringLiteral("goalAddIdeaSheet"));
    const double scale = layout.scale;
    auto *stack = new QVBoxLayout(this);
    const int inset = CorvaneSpacing::pixels(padding, scale);
    stack->setContentsMargins(inset, inset, inset, inset);
    stack->setSpacing(CorvaneSpacing::pixels(spacing, scale));

    auto *header = new QVBoxLayout;
    header->setSpacing(CorvaneSpacing::pixels(4, scale));
    auto *title = new TextLabel(sheetTitle.toString(), TextStyle::title2, ColorRole::primaryText, scale, this);
    // font() gives a const reference, so the weight is changed on a copy that is then set back.
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    header->addWidget(title);
    m_subtitle = new TextLabel(QStringLiteral("Link an idea to ") + goal.name + u'.', TextStyle::callout,
                               ColorRole::secondaryText, scale, this);
    m_subtitle->setWordWrap(true);
    header->addWidget(m_subtitle);
    stack->addLayout(header);
    stack->addWidget(new SeparatorLine(this));

    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("ideaTitle"));
    m_title->setPlaceholderText(titlePlaceholder.toString());
    m_title->setFont(goalView::bodyFont(scale));
    m_title->setMinimumHeight(CorvaneSpacing::pixels(fieldMinimumHeight, scale));
    m_title->setTextMargins(CorvaneSpacing::pixels(8, scale), 0, CorvaneSpacing::pixels(8, scale), 0);
    // refreshButtons() uses both buttons, which are created further down, so the title text must
    // not change before they exist.
    connect(m_title, &QLineEdit::textChanged, this, &GoalAddIdeaSheet::refreshButtons);
    stack->addWidget(m_title);

    // The outlined wrapper goes into the layout, while m_description points to the text editor
    // inside it, which request() reads. The stretch of 1 gives spare height to this field.
    auto *editor = new goalView::OutlinedTextEditor(descriptionMinimumHeight, scale, this);
    m_description = editor->editor();
    m_description->setObjectName(QStringLiteral("ideaDescription"));
    stack->addWidget(editor, 1);

    auto *repository = new QVBoxLayout;
    repository->setSpacing(CorvaneSpacing::pixels(7, scale));
    auto *repositoryTitle = new TextLabel(repositoryLabel.toString(), TextStyle::body, ColorRole::primaryText, scale, this);
    repositoryTitle->setFont(goalView::headlineFont(scale));
    repository->addWidget(repositoryTitle);
    m_repositoryName = new TextLabel(repositoryName, TextStyle::body, ColorRole::secondaryText, scale, this);
    repository->addWidget(m_repositoryName);
    stack->addLayout(repository);

    const SheetButtonRow buttons = SheetButtonRow::make({.cancelTitle = cancelTitle.toString(),
                                                         .cancelName = QStringLiteral("cancelIdea"),
                                                         .actionTitle = saveTitle.toString(),
                                                         .actionName = QStringLiteral("saveIdea")},
                                                        CorvaneSpacing::pixels(8, scale), scale, *this);
    m_cancel = buttons.cancel;
    m_save = buttons.action;
    // Calling an empty std::function throws, so a sheet built without a cancel handler ignores the
    // click.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
    connect(m_save, &QPushButton::clicked, this, &GoalAddIdeaSheet::submit);
    stack->addLayout(buttons.layout);

    // Must come after the title field and both buttons are set. The title is still empty here, so
    // the save button starts out disabled.
    refreshButtons();
}

// Defined here because the header merely forward-declares ProminentButton, and converting to its
// base class needs the full type.
QPushButton *GoalAddIdeaSheet::saveButton() const
{
    return m_save;
}

QString GoalAddIdeaSheet::subtitle() const
{
    return m_subtitle->text();
}

QString GoalAddIdeaSheet::repositoryName() const
{
    return m_repositoryName->text();
}

void GoalAddIdeaSheet::setSubmitting(bool isSubmitting)
{
    if (m_isSubmitting == isSubmitting)
        return;
    m_isSubmitting = isSubmitting;
    refreshButtons();
}

void GoalAddIdeaSheet::refreshButtons()
{
    m_cancel->setEnabled(!m_isSubmitting);
    m_save->setText((m_isSubmitting ? savingTitle : saveTitle).toString());
    // The title is tested as it will be sent: three spaces trim to an empty string and keep the
    // button disabled, while " Cache " counts as "Cache".
    m_save->setEnabled(!m_isSubmitting && !m_title->text().trimmed().isEmpty() && !m_repositoryConnectionID.isEmpty());
}

// Reads the fields as they stand and checks nothing, so a blank title gives a request with an
// empty title. The checks sit in refreshButtons() and submit().
GoalIdeaCreateRequest GoalAddIdeaSheet::request() const
{
    return GoalIdeaCreateRequest{.repositoryConnectionId = m_repositoryConnectionID,
                                 .title = m_title->text().trimmed(),
                                 .description = m_description->toPlainText().trimmed(),
                                 .goalId = m_goalID};
}

void GoalAddIdeaSheet::submit()
{
    // submit() can also be called directly, without a click, so the button's state is checked
    // again here.
    if (!m_save->isEnabled())
        return;
    // request() is evaluated before the task is made, so edits typed during the submission don't
    // change what is sent.
    startDetached(submitThrough(m_onSubmit, request()), QStringLiteral("GoalAddIdeaSheet.submit"), screenLogger());
}

} // namespace corvane
