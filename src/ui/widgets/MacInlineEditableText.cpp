/*
 * Shows a value as a clickable display and swaps it for an editor in place. A click runs
 * beginEditing; Return in the one-line field, loss of focus or a click outside runs commit, which
 * hands the draft to the save operation through the coroutine runSave and ends in finishSave;
 * Escape runs cancelEditing. The setters for editing, saving, error and hover state end in
 * refresh, which derives from those fields what is visible. The value changes only through
 * setValue, so after a successful save the display shows the old text until the owner passes in
 * the new one.
 */
#include "ui/widgets/MacInlineEditableText.h"

#include "ui/widgets/MacInlineOutsideClickMonitor.h"
#include "platform/ChangeNotification.h"
#include "platform/Error.h"
#include "platform/Settle.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// The display at rest: a button without chrome around the caller's view,
// reporting the pointer's entering and leaving. Keyboard focus shows as a
// thin accent outline.
class InlineDisplayButton final : public QAbstractButton {
public:
    InlineDisplayButton(std::function<void(bool)> onHover, QWidget *parent)
        : QAbstractButton(parent), m_onHover(std::move(onHover))
    {
        setObjectName(QStringLiteral("inlineDisplay"));
        // The caller's display keeps its own colours: under a button's roles
        // a label would draw in the button's text colour.
        setBackgroundRole(QPalette::Window);
        setForegroundRole(QPalette::WindowText);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

    // The size is that of the view in the layout; passing on height for width lets a wrapping
    // label grow taller as the row gets narrower.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }
    bool hasHeightForWidth() const override { return layout()->hasHeightForWidth(); }
    int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::Enter)
            m_onHover(true);
        else if (event->type() == QEvent::Leave)
            m_onHover(false);
        return QAbstractButton::event(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        if (!hasFocus())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor outline = CorvanePalette::color(ColorRole::accent, *this);
        painter.setPen(QPen(outline, 1));
        painter.setBrush(Qt::NoBrush);
        // A one-pixel pen is centred on its path, so the half-pixel inset puts the stroke on whole
        // pixels inside the widget; without it the outer half would be clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }

private:
    std::function<void(bool)> m_onHover;
};

// The pencil shown over the display while the pointer is on it: the symbol
// in the secondary colour on a small card-coloured circle.
class PencilBadge final : public QWidget {
public:
    PencilBadge(double scale, QWidget *parent)
        : QWidget(parent),
          m_symbolSize(CorvaneSpacing::pixels(MacInlineEditableText::pencilSize, scale)),
          m_padding(CorvaneSpacing::pixels(MacInlineEditableText::pencilPadding, scale))
    {
        setObjectName(QStringLiteral("pencilBadge"));
        // The badge lies over the display button. If it took the mouse, the button would get a
        // Leave as the pointer reached the pencil, the pencil would hide, and a click on it would
        // not start an edit.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        const int side = m_symbolSize + 2 * m_padding;
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(CorvanePalette::color(ColorRole::separator, *this), 1));
        painter.setBrush(CorvanePalette::color(ColorRole::card, *this));
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        const QPixmap symbol =
            CorvaneIcons::pixmap(MacInlineEditableText::pencilSymbol, m_symbolSize,
                                 CorvanePalette::color(ColorRole::secondaryText, *this), devicePixelRatioF());
        painter.drawPixmap(m_padding, m_padding, symbol);
    }

private:
    int m_symbolSize;
    int m_padding;
};

// The multi-line editor: as tall as its text, from 72 points up to a bound
// beyond which it scrolls.
class GrowingTextEdit final : public QTextEdit {
public:
    GrowingTextEdit(int minimumHeight, int maximumHeight, QWidget *parent)
        : QTextEdit(parent), m_minimumHeight(minimumHeight), m_maximumHeight(maximumHeight)
    {
        setObjectName(QStringLiteral("inlineTextEditor"));
        setAcceptRichText(false);
        // Return is a line break; Tab leaves the editor like any other field.
        setTabChangesFocus(true);
        setFrameShape(QFrame::NoFrame);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The layout asks for sizeHint again only when told to; without this the editor would keep
        // its old height while the text grows.
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { updateGeometry(); });
    }

    QSize sizeHint() const override
    {
        const QMargins margins = contentsMargins();
        // Rounded up so that the last line is not cut, then held to the bounds, of which the
        // minimum must not exceed the maximum. With bounds of 60 and 200, a text 40.2 high gives
        // 41 and then 60, and one of 250 gives 200 and scrolls.
        const int text = int(std::ceil(document()->size().height())) + margins.top() + margins.bottom();
        return QSize(QTextEdit::sizeHint().width(), std::clamp(text, m_minimumHeight, m_maximumHeight));
    }
    QSize minimumSizeHint() const override { return QSize(0, m_minimumHeight); }

private:
    int m_minimumHeight;
    int m_maximumHeight;
};

// The frame of the multi-line editor: 5 points of padding and a rounded
// accent border.
class EditorFrame final : public QWidget {
public:
    EditorFrame(double scale, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("inlineEditorFrame"));
        const int padding = CorvaneSpacing::pixels(MacInlineEditableText::editorPadding, scale);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(padding, padding, padding, padding);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor border = CorvanePalette::color(ColorRole::accent, *this);
        border.setAlphaF(float(MacInlineEditableText::editorBorderOpacity));
        painter.setPen(QPen(border, 1));
        painter.setBrush(palette().color(QPalette::Base));
        const double radius = MacInlineEditableText::editorCornerRadius;
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
};

bool isEscape(const QKeyEvent &key)
{
    return key.key() == Qt::Key_Escape && key.modifiers() == Qt::NoModifier;
}

bool isReturn(const QKeyEvent &key)
{
    // Enter on the keypad carries KeypadModifier, so that flag is masked out before the test;
    // Shift+Return does not count.
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter)
        && (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

MacInlineEditableText::MacInlineEditableText(QString value, QString placeholder, bool multiline, bool isEditable,
                                             SaveOperation onSave, DisplayBuilder display, double scale,
                                             QWidget *parent)
    : QWidget(parent), m_value(std::move(value)), m_placeholder(std::move(placeholder)), m_multiline(multiline),
      m_isEditable(isEditable), m_onSave(std::move(onSave)), m_display(std::move(display)), m_scale(scale)
{
    setObjectName(QStringLiteral("inlineEditableText"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(CorvaneSpacing::pixels(rowSpacing, scale));

    m_displayButton = new InlineDisplayButton([this](bool hovered) { setHovered(hovered); }, this);
    connect(m_displayButton, &QAbstractButton::clicked, this, &MacInlineEditableText::beginEditing);
    row->addWidget(m_displayButton, 1, Qt::AlignTop);

    if (multiline) {
        m_editorFrame = new EditorFrame(scale, this);
        const int padding = 2 * CorvaneSpacing::pixels(editorPadding, scale);
        // The bounds apply to the whole frame, so the padding above and below is taken off: with 5
        // on each side, a minimum of 72 leaves 62 for the text edit.
        m_textEdit = new GrowingTextEdit(CorvaneSpacing::pixels(editorMinimumHeight, scale) - padding,
                                         CorvaneSpacing::pixels(editorMaximumHeight, scale) - padding, m_editorFrame);
        m_editorFrame->layout()->addWidget(m_textEdit);
        m_textEdit->installEventFilter(this);
        // textChanged also fires when the program sets the text, unlike QLineEdit's textEdited, so
        // setEditorText raises a flag to keep its own change out of the draft.
        connect(m_textEdit, &QTextEdit::textChanged, this, [this] {
            if (!m_settingEditorText)
                setDraft(editorText());
        });
    } else {
        m_lineEdit = new QLineEdit(this);
        m_lineEdit->setObjectName(QStringLiteral("inlineTextField"));
        m_lineEdit->setPlaceholderText(m_placeholder);
        m_lineEdit->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::textFieldHeight, scale));
        m_lineEdit->installEventFilter(this);
        // The field is its own frame here, so code that shows or hides m_editorFrame need not ask
        // which mode is in use.
        m_editorFrame = m_lineEdit;
        // Only the user's edits reach the draft, so an untouched value stays
        // exactly as it came.
        connect(m_lineEdit, &QLineEdit::textEdited, this, &MacInlineEditableText::setDraft);
    }
    m_editorFrame->hide();
    row->addWidget(m_editorFrame, 1, Qt::AlignTop);

    const Qt::Alignment statusAlignment = multiline ? Qt::AlignTop : Qt::AlignVCenter;
    m_savingHolder = new QWidget(this);
    m_savingHolder->setObjectName(QStringLiteral("savingIndicator"));
    auto *savingLayout = new QHBoxLayout(m_savingHolder);
    savingLayout->setContentsMargins(CorvaneSpacing::pixels(statusLeadingPadding, scale), 0, 0, 0);
    m_spinner = new Spinner(Spinner::smallSize, m_savingHolder);
    m_spinner->setAccessibleName(savingLabel.toString());
    savingLayout->addWidget(m_spinner);
    m_savingHolder->hide();
    row->addWidget(m_savingHolder, 0, statusAlignment);

    m_errorMark = new SymbolView(errorSymbol.toString(), CorvaneSpacing::pixels(16, scale), ColorRole::red, this);
    m_errorMark->setObjectName(QStringLiteral("saveErrorMark"));
    m_errorMark->hide();
    row->addWidget(m_errorMark, 0, statusAlignment);

    m_pencil = new PencilBadge(scale, this);
    m_pencil->hide();

    // A click outside can reach commit both from here and through FocusOut; the first check in
    // commit turns the second call away while a save runs or once the editor is closed.
    m_monitor = new MacInlineOutsideClickMonitor(*this, false, [this] { commit(); });

    // These two come last: they use the button, editor, pencil and monitor made above without null
    // checks.
    rebuildDisplay();
    refresh();
}

MacInlineEditableText::DisplayBuilder MacInlineEditableText::textDisplay(TextStyle style, ColorRole role,
                                                                         QString emptyText, double scale)
{
    return [style, role, emptyText = std::move(emptyText), scale](const QString &value) -> QWidget * {
        const bool empty = value.isEmpty();
        // The label has no parent yet; rebuildDisplay gives it one by adding it to the button's
        // layout.
        auto *label = new TextLabel(empty ? emptyText : value, style, empty ? ColorRole::secondaryText : role, scale);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Bounded, a wrapping label measures its height at the width it gets.
        label->setMaximumWidth(QWIDGETSIZE_MAX - 1);
        return label;
    };
}

// During an edit the draft is left alone, but the comparison in commit and the text restored by
// cancelEditing use the new value. If the user has typed "B" over "A" and "B" arrives here, commit
// closes the editor without saving.
void MacInlineEditableText::setValue(const QString &value)
{
    if (m_value == value)
        return;
    m_value = value;
    rebuildDisplay();
    if (!m_isEditing)
        setDraft(m_value);
}

void MacInlineEditableText::setEditable(bool isEditable)
{
    if (m_isEditable == isEditable)
        return;
    // An edit already open goes on; beginEditing tests the flag when the next one starts.
    m_isEditable = isEditable;
    refresh();
}

void MacInlineEditableText::setOnSave(SaveOperation onSave)
{
    m_onSave = std::move(onSave);
}

bool MacInlineEditableText::isEditorFocused() const
{
    const QWidget *field = editor();
    return field && field->hasFocus();
}

QWidget *MacInlineEditableText::errorMark() const
{
    return m_errorMark;
}

QWidget *MacInlineEditableText::editor() const
{
    return m_multiline ? static_cast<QWidget *>(m_textEdit) : static_cast<QWidget *>(m_lineEdit);
}

void MacInlineEditableText::beginEditing()
{
    // A save may still run after Escape has closed the editor, so a new edit has to wait for it to
    // finish.
    if (!m_isEditable || m_isSaving)
        return;
    setSaveError(std::nullopt);
    setDraft(m_value);
    setEditing(true);
}

void MacInlineEditableText::commit()
{
    if (!m_isEditing || m_isSaving)
        return;
    // The comparison is exact: "Title" left as it was closes the editor with no save, while "Title
    // " with a space at its end is saved.
    if (m_draft == m_value) {
        cancelEditing();
        return;
    }
    // Order matters. The saving state makes the editor read-only and turns away a second commit.
    // The old error must be cleared before runSave, which can finish before it returns, as it does
    // with no save operation, and would then lose its new error.
    setSaving(true);
    setSaveError(std::nullopt);
    runSave(QPointer<MacInlineEditableText>(this), m_onSave, m_draft);
}

void MacInlineEditableText::cancelEditing()
{
    // Read before setEditing hides the field, as a hidden widget loses the focus. Handing it to
    // the display keeps keyboard users where they were.
    const bool hadFocus = isEditorFocused();
    setDraft(m_value);
    setSaveError(std::nullopt);
    setEditing(false);
    if (hadFocus)
        m_displayButton->setFocus(Qt::OtherFocusReason);
}

// Parameters are taken by value and live in the coroutine's frame, so replacing the operation
// through setOnSave or destroying the view does not pull them away from a running save. The view
// is reached only through self, which is null once it is gone.
QCoro::Task<void> MacInlineEditableText::runSave(QPointer<MacInlineEditableText> self, SaveOperation onSave,
                                                 QString text)
{
    // Started by commit and never awaited: everything ends here.
    std::optional<QString> failure;
    // Calling an empty std::function would throw, so this case is turned into an ordinary failure.
    // There is no wait on this path, so finishSave runs inside commit.
    if (!onSave) {
        failure = describeError(std::logic_error("no save operation"));
    } else {
        const Settled<void> saved = co_await settle(onSave(std::move(text)));
        if (!saved.ok())
            failure = describeError(saved.failure());
    }
    if (self)
        self->finishSave(failure);
}

// On success the editor closes; on failure it stays open with the draft, so the user can correct
// it or try again. If Escape closed it during the save, setEditing(false) changes nothing.
void MacInlineEditableText::finishSave(const std::optional<QString> &failure)
{
    if (!failure) {
        const bool hadFocus = isEditorFocused();
        setSaving(false);
        setEditing(false);
        if (hadFocus)
            m_displayButton->setFocus(Qt::OtherFocusReason);
        return;
    }
    setSaving(false);
    setSaveError(*failure);
    // After an Escape during the save the mark stays beside the display.
    if (m_isEditing)
        editor()->setFocus(Qt::OtherFocusReason);
}

void MacInlineEditableText::prepareEditor()
{
    setDraft(m_value);
    setEditorText(m_draft);
    setSaveError(std::nullopt);
    // The field takes the focus once it is on screen.
    QTimer::singleShot(0, this, [this] {
        // The edit may have ended before this timer fires, and the field is hidden then. The timer
        // is bound to this, so it does not fire after the view is destroyed.
        if (m_isEditing)
            editor()->setFocus(Qt::MouseFocusReason);
    });
}

void MacInlineEditableText::setEditing(bool isEditing)
{
    // The flag changes before refresh hides the field, so the FocusOut this causes finds no edit
    // open and does not start a second save.
    if (!assign(m_isEditing, isEditing))
        return;
    refresh();
    if (isEditing)
        prepareEditor();
}

void MacInlineEditableText::setSaving(bool isSaving)
{
    if (assign(m_isSaving, isSaving))
        refresh();
}

void MacInlineEditableText::setSaveError(const std::optional<QString> &saveError)
{
    if (!assign(m_saveError, saveError))
        return;
    m_errorMark->setToolTip(saveError ? plainTextToolTip(*saveError) : QString());
    m_errorMark->setAccessibleName(saveError.value_or(QString()));
    refresh();
}

void MacInlineEditableText::setDraft(const QString &draft)
{
    m_draft = draft;
}

void MacInlineEditableText::setHovered(bool isHovered)
{
    if (m_isHovered == isHovered)
        return;
    m_isHovered = isHovered;
    refresh();
}

void MacInlineEditableText::setEditorText(const QString &text)
{
    // Without the flag, textChanged would write the text back to the draft as the document holds
    // it. A value "a\r\nb" would return as "a\nb", differ from m_value and be saved though the
    // user typed nothing.
    m_settingEditorText = true;
    if (m_lineEdit) {
        m_lineEdit->setText(text);
    } else {
        m_textEdit->setPlainText(text);
        // Typing goes on from the end, as in the one-line field.
        m_textEdit->moveCursor(QTextCursor::End);
    }
    m_settingEditorText = false;
}

QString MacInlineEditableText::editorText() const
{
    if (m_lineEdit)
        return m_lineEdit->text();
    // The raw text keeps non-breaking spaces; blocks are lines.
    QString text = m_textEdit->document()->toRawText();
    // Two lines are held as "a", U+2029, "b"; the draft gets "a\nb".
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

void MacInlineEditableText::rebuildDisplay()
{
    if (m_displayView) {
        // Hidden at once so that it takes no room beside its successor; deletion waits for the
        // event loop, so code of the old view still on the call stack can finish.
        m_displayView->hide();
        m_displayView->deleteLater();
        m_displayView = nullptr;
    }
    if (m_display)
        m_displayView = m_display(m_value);
    if (m_displayView) {
        // Clicks go to the button around it.
        m_displayView->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_displayButton->layout()->addWidget(m_displayView);
        // The draft is edited in the caller's type: a title keeps its size.
        editor()->setFont(m_displayView->font());
    }
    m_displayButton->setAccessibleName(m_value.isEmpty() ? m_placeholder : m_value);
    m_displayButton->updateGeometry();
}

// Works from the state fields alone, so repeated calls do no harm, but the children it uses must
// all exist first.
void MacInlineEditableText::refresh()
{
    // An editable text keeps a gutter at its trailing edge for the pencil,
    // so that the pencil never covers the end of a line, and the text does
    // not move when the pencil comes and goes.
    const int gutter = m_isEditable ? m_pencil->width() : 0;
    if (m_displayButton->layout()->contentsMargins().right() != gutter) {
        m_displayButton->layout()->setContentsMargins(0, 0, gutter, 0);
        m_displayButton->updateGeometry();
    }
    m_displayButton->setVisible(!m_isEditing);
    m_displayButton->setFocusPolicy(m_isEditable ? Qt::StrongFocus : Qt::NoFocus);
    m_editorFrame->setVisible(m_isEditing);
    if (m_lineEdit)
        m_lineEdit->setReadOnly(m_isSaving);
    else
        m_textEdit->setReadOnly(m_isSaving);
    m_savingHolder->setVisible(m_isSaving);
    m_errorMark->setVisible(!m_isSaving && m_saveError.has_value());
    m_pencil->setVisible(!m_isEditing && m_isEditable && m_isHovered);
    if (m_pencil->isVisible()) {
        placePencil();
        m_pencil->raise();
    }
    // Outside clicks count only while an edit can be committed; during a save the monitor is off.
    m_monitor->update(m_isEditing && !m_isSaving, [this] { commit(); });
}

void MacInlineEditableText::placePencil()
{
    // In the display's gutter at its top trailing corner, a little above
    // the first line, beside the text rather than over either end of it.
    const int offset = CorvaneSpacing::pixels(pencilOffset, m_scale);
    const QRect display = m_displayButton->geometry();
    // QRect::right() is left + width - 1, so 1 is added back: a display at 0 with width 200 and a
    // pencil of 16 gives x = 184, which fills the gutter exactly. Both coordinates are kept at 0
    // or more, since a child is clipped at its parent's edge.
    const int x = std::min(display.right() + 1 - m_pencil->width(), width() - m_pencil->width());
    const int y = std::max(0, display.top() - offset);
    m_pencil->move(std::max(0, x), y);
}

void MacInlineEditableText::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The trailing edge moves with the width, so a pencil already shown has to follow.
    placePencil();
}

bool MacInlineEditableText::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != editor())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Escape belongs to the editor, not to a shortcut of the window.
        if (m_isEditing && isEscape(*static_cast<QKeyEvent *>(event))) {
            // Accepting the override makes Qt send the key as an ordinary KeyPress, which the next
            // case turns into cancelEditing.
            event->accept();
            return true;
        }
        break;
    case QEvent::KeyPress: {
        const auto &key = *static_cast<QKeyEvent *>(event);
        // This works during a save as well: the editor closes, while the save runs on and reports
        // to finishSave.
        if (m_isEditing && isEscape(key)) {
            cancelEditing();
            return true;
        }
        // In the multi-line editor Return is not taken here and goes on to insert a line break.
        if (!m_multiline && isReturn(key)) {
            commit();
            return true;
        }
        break;
    }
    case QEvent::FocusOut: {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // Another window became active, or a popup (the context menu) opened.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && m_isEditing && !m_isSaving)
            commit();
        // The event still goes on to the field, which needs it for its own focus handling.
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace corvane
