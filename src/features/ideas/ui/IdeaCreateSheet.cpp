/*
 * Builds the form for a new idea and turns its fields into a creation request. The owner supplies
 * the projects, the repository and two callbacks; the form itself neither calls the service nor
 * closes. Buttons and keyboard shortcuts both lead to submit() and cancel(), which go by the
 * enabled state of the Save and Cancel buttons. That state is worked out in refreshButtons() from
 * the title, the repository id and the submitting flag, so it has to run whenever one of them
 * changes. The owner reports the progress of a creation through setSubmitting().
 */
#include "features/ideas/ui/IdeaCreateSheet.h"

#include "features/ideas/ui/private/IdeaViewParts.h"
#include "platform/DetachedTask.h"
#include "platform/SystemLog.h"
#include "ui/kit/CorvaneLayoutMetrics.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/SeparatorLine.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/TextLabel.h"
#include "ui/widgets/RoundedPanel.h"
#include "ui/widgets/SheetButtonRow.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QShortcut>
#include <QStyleFactory>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

// Where a failure of the screen's detached work is written.
const Logger &screenLogger()
{
    static const Logger instance(QStringLiteral("com.corvane.Corvane"), QStringLiteral("ideas"));
    return instance;
}

constexpr double headerSpacing = 4;
constexpr double kickerLetterSpacing = 1.1;
constexpr double notesLineSpacing = 4;
constexpr double buttonSpacing = 8;
constexpr int notesShortestLines = 4;

// Takes the callback and the request by value, so both live in the coroutine's frame and the
// callable stays valid if the sheet is destroyed during the wait. An empty callback ends the task
// without doing anything.
QCoro::Task<void> submitThrough(IdeaCreateSheet::SubmitAction action, IdeaCreateRequest request)
{
    if (action)
        co_await action(std::move(request));
}

TextLabel *headline(const QString &text, double scale, QWidget *parent)
{
    auto *label = new TextLabel(text, TextStyle::body, ColorRole::primaryText, scale, parent);
    label->setFont(ideaView::headlineFont(scale));
    return label;
}

// The header's borderless "Cancel". The style rings a focused push button
// only where it draws its bevel, so this one draws the ring itself, once the
// keyboard has moved the focus, as the style does.
class HeaderCancelButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPushButton::paintEvent(event);
        if (!hasFocus() || !window()->testAttribute(Qt::WA_KeyboardFocusChange))
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(CorvanePalette::color(ColorRole::accent, *this), focusRingWidth));
        painter.setBrush(Qt::NoBrush);
        // The pen is centred on the outline, so half its width, 0.75, falls outside it; the inset
        // of 1 keeps the ring from being clipped at the button's edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), focusRingRadius, focusRingRadius);
    }

private:
    static constexpr double focusRingWidth = 1.5;
    static constexpr double focusRingRadius = 5;
};

// The app's style, except that a picker's list opens below its field.
class DropDownListStyle final : public QProxyStyle {
public:
    // QProxyStyle takes ownership of the style it wraps. A fresh instance is made by name, because
    // wrapping the application's own style object would tie its lifetime to this picker.
    DropDownListStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *data) const override
    {
        if (hint == SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// The layout has no parent yet; it must be added to the sheet's stack, which then owns it. The
// widgets put in it are given the sheet or one of its children as parent at creation.
QVBoxLayout *group(double scale)
{
    auto *stack = new QVBoxLayout;
    stack->setSpacing(CorvaneSpacing::pixels(IdeaCreateSheet::groupSpacing, scale));
    return stack;
}

} // namespace

// The goals are read only here to fill the picker, so later changes to the caller's list do not
// reach an open sheet. An empty repository id is accepted, but it keeps Save disabled.
IdeaCreateSheet::IdeaCreateSheet(CorvaneLayoutMetrics layout, QList<GoalDTO> goals, QString repositoryConnectionID,
                                 const QString &repositoryName, bool isSubmitting, std::function<void()> onCancel,
                                 SubmitAction onSubmit, QWidget *parent)
    : QWidget(parent),
      m_repositoryConnectionID(std::move(repositoryConnectionID)),
      m_isSubmitting(isSubmitting),
      m_onCancel(std::move(onCancel)),
      m_onSubmit(std::move(onSubmit))
{
    setObjectName(QStringLiteral("ideaCreateSheet"));
    setAccessibleName(sheetTitle.toString());
    const double scale = layout.scale;
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(CorvaneSpacing::pixels(padding, scale), CorvaneSpacing::pixels(padding, scale),
                              CorvaneSpacing::pixels(padding, scale), CorvaneSpacing::pixels(padding, scale));
    stack->setSpacing(CorvaneSpacing::pixels(spacing, scale));

    // Header.
    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(CorvaneSpacing::pixels(headerSpacing, scale));
    auto *kickerLabel = new TextLabel(kicker.toString(), TextStyle::caption, ColorRole::secondaryText, scale, this);
    QFont kickerFont = ideaView::captionFont(scale, QFont::DemiBold);
    // Absolute spacing does not grow with the font, so it is scaled by hand: at a scale of 1.5 it
    // is 1.65 instead of 1.1.
    kickerFont.setLetterSpacing(QFont::AbsoluteSpacing, kickerLetterSpacing * scale);
    kickerLabel->setFont(kickerFont);
    titles->addWidget(kickerLabel);
    auto *title = new TextLabel(sheetTitle.toString(), TextStyle::title2, ColorRole::primaryText, scale, this);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    titles->addWidget(title);
    header->addLayout(titles);
    header->addStretch(1);
    m_headerCancel = new HeaderCancelButton(cancelTitle.toString(), this);
    m_headerCancel->setObjectName(QStringLiteral("cancelNewIdeaHeader"));
    m_headerCancel->setFlat(true);
    // Inside a dialog a push button is an auto-default one, which Return could press; here Return
    // is meant to save, not to cancel.
    m_headerCancel->setAutoDefault(false);
    m_headerCancel->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, scale));
    connect(m_headerCancel, &QPushButton::clicked, this, &IdeaCreateSheet::cancel);
    header->addWidget(m_headerCancel, 0, Qt::AlignTop);
    stack->addLayout(header);
    stack->addWidget(new SeparatorLine(this));

    // Title.
    QVBoxLayout *titleGroup = group(scale);
    titleGroup->addWidget(headline(titleLabel.toString(), scale, this));
    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("newIdeaTitle"));
    m_title->setAccessibleName(titleLabel.toString());
    m_title->setFont(CorvaneType::font(TextStyle::body, scale));
    m_title->setMinimumHeight(CorvaneSpacing::pixels(fieldMinimumHeight, scale));
    m_title->setTextMargins(CorvaneSpacing::pixels(6, scale), 0, CorvaneSpacing::pixels(6, scale), 0);
    // refreshButtons() uses the Cancel and Save buttons and the spinner, which are created further
    // down, so no text may be put in the field before they exist.
    connect(m_title, &QLineEdit::textChanged, this, &IdeaCreateSheet::refreshButtons);
    titleGroup->addWidget(m_title);
    stack->addLayout(titleGroup);

    // Notes, on a light fill.
    QVBoxLayout *notesGroup = group(scale);
    notesGroup->addWidget(headline(notesLabel.toString(), scale, this));
    auto *notesFill = new RoundedPanel(std::nullopt, notesCornerRadius, this);
    notesFill->setFill(ColorRole::secondaryText, notesFillOpacity);
    auto *notesLayout = new QVBoxLayout(notesFill);
    notesLayout->setContentsMargins(CorvaneSpacing::pixels(notesPadding, scale),
                                    CorvaneSpacing::pixels(notesPadding, scale),
                                    CorvaneSpacing::pixels(notesPadding, scale),
                                    CorvaneSpacing::pixels(notesPadding, scale));
    m_notes = new QPlainTextEdit(notesFill);
    m_notes->setObjectName(QStringLiteral("newIdeaNotes"));
    m_notes->setAccessibleName(notesLabel.toString());
    m_notes->setFrameShape(QFrame::NoFrame);
    m_notes->setFont(CorvaneType::systemFont(notesPoints, QFont::Normal, scale));
    // Tab moves on to the next field instead of inserting a tab character, so the form can be
    // walked through by keyboard.
    m_notes->setTabChangesFocus(true);
    // The viewport would otherwise paint its base colour over the panel's light fill.
    m_notes->viewport()->setAutoFillBackground(false);
    m_notes->setAutoFillBackground(false);
    QTextBlockFormat block;
    block.setLineHeight(CorvaneSpacing::pixels(notesLineSpacing, scale), QTextBlockFormat::LineDistanceHeight);
    m_notes->textCursor().mergeBlockFormat(block);
    // Every line the user adds keeps the spacing.
    connect(m_notes->document(), &QTextDocument::blockCountChanged, m_notes, [this, block] {
        // The format is merged into the whole document, which also covers pasted text of several
        // lines. Merging adds no block, so the handler does not trigger itself.
        QTextCursor all(m_notes->document());
        all.select(QTextCursor::Document);
        all.mergeBlockFormat(block);
    });
    notesLayout->addWidget(m_notes);
    // 150 points and more where the sheet has the room. Where the screen
    // leaves it less (a small screen, a larger zoom), the notes give way,
    // down to four lines, so that the whole form stays in view.
    const int fourLines = notesShortestLines * QFontMetrics(m_notes->font()).lineSpacing()
        + 2 * m_notes->frameWidth() + int(m_notes->document()->documentMargin() * 2) + 2 * CorvaneSpacing::pixels(notesPadding, scale);
    // The smaller value wins. For instance, with a line spacing of 20 pixels, no frame, a document
    // margin of 4 and a padding of 8 pixels, four lines need 80 + 0 + 8 + 16 = 104, so a scaled
    // minimum of 150 gives way to 104.
    notesFill->setMinimumHeight(std::min(CorvaneSpacing::pixels(notesMinimumHeight, scale), fourLines));
    // Both stretch factors are needed: the one below gives the spare height of the sheet to this
    // group, and this one passes it on to the panel rather than to the headline.
    notesGroup->addWidget(notesFill, 1);
    stack->addLayout(notesGroup, 1);

    // Repository, as chosen in the sidebar.
    QVBoxLayout *repositoryGroup = group(scale);
    repositoryGroup->addWidget(headline(repositoryLabel.toString(), scale, this));
    // For display only: the request carries the repository id, not this name.
    m_repositoryName = new TextLabel(repositoryName, TextStyle::body, ColorRole::secondaryText, scale, this);
    m_repositoryName->setObjectName(QStringLiteral("newIdeaRepository"));
    repositoryGroup->addWidget(m_repositoryName);
    stack->addLayout(repositoryGroup);

    // Project.
    QVBoxLayout *projectGroup = group(scale);
    projectGroup->addWidget(headline(projectLabel.toString(), scale, this));
    m_project = new QComboBox(this);
    m_project->setObjectName(QStringLiteral("newIdeaProject"));
    m_project->setAccessibleName(projectLabel.toString());
    m_project->setFont(CorvaneType::font(TextStyle::body, scale));
    m_project->setMinimumHeight(CorvaneSpacing::pixels(fieldMinimumHeight, scale));
    // The width is measured from the items when the picker is first shown, after they have been
    // added below, and does not fall under the scaled 260.
    m_project->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    m_project->setMinimumWidth(CorvaneSpacing::pixels(260, scale));
    // The list drops below the field, as a form's picker does, rather than
    // over it with the chosen project laid on the field.
    auto *dropDown = new DropDownListStyle;
    // QWidget::setStyle() does not take ownership, so the picker is made the parent and the style
    // is deleted with it.
    dropDown->setParent(m_project);
    m_project->setStyle(dropDown);
    // The first entry carries a null string as its data, which request() turns into no project. It
    // is also what a new form starts with.
    m_project->addItem(noProjectText.toString(), QString());
    for (const GoalDTO &goal : goals)
        m_project->addItem(goal.name, goal.id);
    projectGroup->addWidget(m_project, 0, Qt::AlignLeft);
    stack->addLayout(projectGroup);

    // Buttons.
    const SheetButtonRow buttons = SheetButtonRow::make({.cancelTitle = cancelTitle.toString(),
                                                         .cancelName = QStringLiteral("cancelNewIdea"),
                                                         .actionTitle = saveTitle.toString(),
                                                         .actionName = QStringLiteral("saveNewIdea")},
                                                        CorvaneSpacing::pixels(buttonSpacing, scale), scale, *this);
    m_cancel = buttons.cancel;
    m_save = buttons.action;
    connect(m_cancel, &QPushButton::clicked, this, &IdeaCreateSheet::cancel);
    connect(m_save, &QPushButton::clicked, this, &IdeaCreateSheet::submit);
    m_spinner = new Spinner(Spinner::smallSize, this);
    m_spinner->hide();
    buttons.layout->addWidget(m_spinner);
    stack->addLayout(buttons.layout);

    // Return saves, except in the notes, whose editor takes it as a line
    // break before any shortcut sees it; Escape cancels unless a creation
    // runs.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        // The shortcuts act only while the focus is in the sheet or one of its children. Return
        // and Enter are separate key codes, for the main keyboard and the keypad, so each needs
        // its own shortcut.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &IdeaCreateSheet::submit);
    }
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &IdeaCreateSheet::cancel);

    // Sets the first state, including the case where the sheet is built while a creation is
    // already running.
    refreshButtons();
}

QPushButton *IdeaCreateSheet::saveButton() const
{
    return m_save;
}

QString IdeaCreateSheet::repositoryName() const
{
    return m_repositoryName->text();
}

// Touches only the buttons and the spinner. The fields keep their text, so after a failed creation
// the user can try again without typing it anew.
void IdeaCreateSheet::setSubmitting(bool isSubmitting)
{
    if (m_isSubmitting == isSubmitting)
        return;
    m_isSubmitting = isSubmitting;
    refreshButtons();
}

void IdeaCreateSheet::refreshButtons()
{
    m_headerCancel->setEnabled(!m_isSubmitting);
    m_cancel->setEnabled(!m_isSubmitting);
    m_save->setText((m_isSubmitting ? creatingTitle : saveTitle).toString());
    // Three conditions must hold: no creation is running, the title has more than white space, and
    // there is a repository id. A title of three blanks is trimmed to nothing and leaves the
    // button disabled.
    m_save->setEnabled(!m_isSubmitting && !m_title->text().trimmed().isEmpty() && !m_repositoryConnectionID.isEmpty());
    m_spinner->setVisible(m_isSubmitting);
}

IdeaCreateRequest IdeaCreateSheet::request() const
{
    // Read from the item's data rather than its text, so two projects with the same name stay
    // distinct. An empty id becomes nullopt, so the request never carries an empty project id.
    const QString goalID = m_project->currentData().toString();
    return IdeaCreateRequest{.repositoryConnectionId = m_repositoryConnectionID,
                             .title = m_title->text().trimmed(),
                             .description = m_notes->toPlainText().trimmed(),
                             .goalId = goalID.isEmpty() ? std::nullopt : std::optional<QString>(goalID)};
}

void IdeaCreateSheet::submit()
{
    // The Return shortcut arrives here whatever state the button is in, so this check is what
    // stops a blank title or a second submission while the sheet is marked as submitting.
    if (!m_save->isEnabled())
        return;
    // The request is built now, so later typing does not change what is sent. Nobody awaits the
    // task; a failure that escapes the callback goes to the log, so a message for the user has to
    // come from the owner.
    startDetached(submitThrough(m_onSubmit, request()), QStringLiteral("IdeaCreateSheet.submit"), screenLogger());
}

void IdeaCreateSheet::cancel()
{
    // Escape is held to the button's state as well: while a creation runs it does nothing.
    // Otherwise the owner is told, and it decides what happens to the sheet.
    if (!m_cancel->isEnabled())
        return;
    if (m_onCancel)
        m_onCancel();
}

} // namespace corvane
