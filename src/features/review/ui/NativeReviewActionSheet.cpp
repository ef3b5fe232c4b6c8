/*
 * Builds the sheet in which instructions for one review action are typed, and starts the action.
 * Each edit runs through the editor's textChanged signal, which refreshes the buttons and passes
 * the text on. The Submit button, the editor's event filter and the sheet's own key handler all
 * end in startSubmission, which asks canSubmit first and then starts a detached coroutine. The
 * busy state comes from outside through setSubmitting, and updateSubmit turns it, together with
 * the text, into the look of the button and the spinner.
 */
#include "features/review/ui/NativeReviewActionSheet.h"

#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace nativeReviewActionMode {

// The inverse of fromRawValue: a string changed here has to change there too, or a mode written
// out no longer reads back.
QString rawValue(NativeReviewActionMode mode)
{
    return mode == NativeReviewActionMode::feedback ? QStringLiteral("feedback") : QStringLiteral("conflict");
}

std::optional<NativeReviewActionMode> fromRawValue(const QString &raw)
{
    if (raw == u"feedback")
        return NativeReviewActionMode::feedback;
    if (raw == u"conflict")
        return NativeReviewActionMode::conflict;
    return std::nullopt;
}

QString title(NativeReviewActionMode mode)
{
    return mode == NativeReviewActionMode::feedback ? QStringLiteral("Give feedback")
                                                    : QStringLiteral("Resolve conflict");
}

QString explanation(NativeReviewActionMode mode)
{
    return mode == NativeReviewActionMode::feedback
        ? QStringLiteral("Tell Corvane what should change in the existing pull request.")
        : QStringLiteral("Describe how Corvane should resolve the pull request conflict.");
}

QString busyTitle(NativeReviewActionMode mode)
{
    return mode == NativeReviewActionMode::feedback ? QStringLiteral("Sending…") : QStringLiteral("Resolving…");
}

} // namespace nativeReviewActionMode

namespace {

// The editor's rounded outline: the secondary colour at 25 %, 1 point wide.
class EditorFrame final : public QWidget {
public:
    explicit EditorFrame(double cornerRadius, QWidget *parent = nullptr) : QWidget(parent), m_radius(cornerRadius) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor stroke = CorvanePalette::color(ColorRole::secondaryText, *this);
        // The colour's own alpha is multiplied, not replaced: a colour at alpha 0.8 is drawn at
        // 0.2.
        stroke.setAlphaF(stroke.alphaF() * 0.25f);
        painter.setPen(QPen(stroke, 1));
        painter.setBrush(palette().color(QPalette::Base));
        // A pen 1 wide is centred on its path, so the path sits half a unit inside the widget. In
        // a frame 100 wide it runs from 0.5 to 99.5 and the stroke covers 0 to 100; without the
        // inset the outer half would be clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    }

private:
    double m_radius;
};

// Enter on the keypad counts as well as Return. Control is tested as one bit among the modifiers,
// so Ctrl+Shift+Return submits too.
bool isSubmitShortcut(const QKeyEvent &event)
{
    const bool isReturn = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
    return isReturn && (event.modifiers() & Qt::ControlModifier);
}

} // namespace

NativeReviewActionSheet::NativeReviewActionSheet(CorvaneLayoutMetrics metrics, NativeReviewActionMode mode,
                                                 const QString &instructions, bool isSubmitting, Submit submit,
                                                 std::function<void()> dismiss, QWidget *parent)
    : QWidget(parent), m_mode(mode), m_submitAction(std::move(submit)), m_dismiss(std::move(dismiss))
{
    const double scale = metrics.scale;
    setFixedWidth(CorvaneSpacing::pixels(width, scale));
    setAutoFillBackground(true);

    auto *column = new QVBoxLayout(this);
    const int inset = CorvaneSpacing::pixels(padding, scale);
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(CorvaneSpacing::pixels(spacing, scale));

    auto *titleLabel = new TextLabel(nativeReviewActionMode::title(mode), TextStyle::title2, ColorRole::primaryText,
                                     scale, this);
    QFont titleFont = titleLabel->font();
    titleFont.setWeight(QFont::DemiBold);
    titleLabel->setFont(titleFont);
    column->addWidget(titleLabel);

    auto *explanationLabel = new TextLabel(nativeReviewActionMode::explanation(mode), TextStyle::callout,
                                           ColorRole::secondaryText, scale, this);
    explanationLabel->setWordWrap(true);
    column->addWidget(explanationLabel);

    auto *frame = new EditorFrame(editorCornerRadius, this);
    auto *frameLayout = new QVBoxLayout(frame);
    const int editorMargin = CorvaneSpacing::pixels(editorInset, scale);
    frameLayout->setContentsMargins(editorMargin, editorMargin, editorMargin, editorMargin);
    m_editor = new QPlainTextEdit(frame);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setFont(CorvaneType::font(TextStyle::body, scale));
    // Tab moves on to the buttons instead of typing a tab character, so the sheet can be worked
    // from the keyboard.
    m_editor->setTabChangesFocus(true);
    // Set before textChanged is connected: the first text is not reported as an edit, and
    // updateSubmit does not run while the buttons are still null.
    m_editor->setPlainText(instructions);
    // The focused editor gets key presses before the sheet does, so the shortcuts have to be
    // caught here, ahead of its own handling of Return.
    m_editor->installEventFilter(this);
    frameLayout->addWidget(m_editor);
    frame->setMinimumHeight(CorvaneSpacing::pixels(editorMinimumHeight, scale));
    column->addWidget(frame, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(cancelTitle, this);
    // Inside a dialog an auto-default button can be pressed by Return; Cancel must not be.
    m_cancel->setAutoDefault(false);
    m_cancel->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, scale));
    buttons->addWidget(m_cancel);
    m_submit = new ProminentButton(submitTitle, scale, this);
    m_submit->setToolTip(QStringLiteral("Ctrl+Return"));
    buttons->addWidget(m_submit);
    m_spinner = new Spinner(Spinner::smallSize, this);
    m_spinner->setVisible(false);
    buttons->addWidget(m_spinner);
    column->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_dismiss)
            m_dismiss();
    });
    connect(m_submit, &QPushButton::clicked, this, &NativeReviewActionSheet::startSubmission);
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        updateSubmit();
        if (!m_settingText && m_onInstructionsChanged)
            m_onInstructionsChanged(m_editor->toPlainText());
    });

    // Stored directly, since setSubmitting returns early when the value is unchanged and would
    // leave the button and spinner unset for false.
    m_submitting = isSubmitting;
    updateSubmit();
}

QString NativeReviewActionSheet::instructions() const
{
    return m_editor->toPlainText();
}

// Equal text returns at once, so echoing back what the user just typed does not move the caret.
// While m_settingText is true the textChanged handler still refreshes Submit but does not report
// the new text as a user's edit.
void NativeReviewActionSheet::setInstructions(const QString &instructions)
{
    if (m_editor->toPlainText() == instructions)
        return;
    m_settingText = true;
    m_editor->setPlainText(instructions);
    m_editor->moveCursor(QTextCursor::End);
    m_settingText = false;
    updateSubmit();
}

void NativeReviewActionSheet::setOnInstructionsChanged(std::function<void(const QString &)> onChanged)
{
    m_onInstructionsChanged = std::move(onChanged);
}

void NativeReviewActionSheet::setSubmitting(bool submitting)
{
    if (m_submitting == submitting)
        return;
    m_submitting = submitting;
    updateSubmit();
}

bool NativeReviewActionSheet::canSubmit() const
{
    // Trimmed only to decide; the presenter gets the text as typed.
    return !m_submitting && !m_editor->toPlainText().trimmed().isEmpty();
}

// Returning true consumes the key, so Ctrl+Return adds no line break and Escape goes no further.
// Other events reach the editor unchanged.
bool NativeReviewActionSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editor && event->type() == QEvent::KeyPress) {
        const auto &key = static_cast<const QKeyEvent &>(*event);
        if (isSubmitShortcut(key)) {
            startSubmission();
            return true;
        }
        if (key.key() == Qt::Key_Escape) {
            if (m_dismiss)
                m_dismiss();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Handles the same keys when the focus is outside the editor, for example when a focused button
// ignores the key and it travels up to the sheet.
void NativeReviewActionSheet::keyPressEvent(QKeyEvent *event)
{
    if (isSubmitShortcut(*event)) {
        startSubmission();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        if (m_dismiss)
            m_dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The shortcut does not pass through the button, so its disabled state is not enough and canSubmit
// is asked again here. The action is a parameter of the coroutine, not a capture: parameters are
// copied into the coroutine's frame, while a capture would die with the temporary lambda at the
// first suspension.
void NativeReviewActionSheet::startSubmission()
{
    if (!canSubmit() || !m_submitAction)
        return;
    // The presenter may close the sheet while the task runs; the task holds
    // its own copy of the action.
    [](Submit submit) -> QCoro::Task<void> {
        try {
            co_await submit();
        } catch (...) {
            // The presenter reports its own failures; nothing may escape here.
        }
    }(m_submitAction);
}

// Depends on m_submitting and the editor's text, so it has to run after a change to either.
void NativeReviewActionSheet::updateSubmit()
{
    m_submit->setText(m_submitting ? nativeReviewActionMode::busyTitle(m_mode) : submitTitle);
    m_submit->setEnabled(canSubmit());
    m_spinner->setVisible(m_submitting);
}

} // namespace corvane
