#pragma once

#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLineEdit;
class QTextEdit;

namespace corvane {

class MacInlineOutsideClickMonitor;
class SymbolView;
class Spinner;

// Click-to-edit text for titles and descriptions (tasks, projects, ideas).
// At rest it shows the caller's rendering of `value` as a borderless
// button, with a pencil at its top trailing corner while the pointer is on
// an editable one (in a gutter the text keeps free for it); a click (or Space) opens a one-line field or a multi-line editor
// holding a draft. Return in the one-line field, a press elsewhere in the
// window or moving the focus away commits; Escape cancels, also while a save
// runs. A commit of an unchanged draft only closes the editor; a changed
// draft is handed to `onSave`, with a spinner while it runs. A failed save
// keeps the editor open with the draft, the focus and a red mark whose
// tooltip is the failure's sentence; committing again retries.
//
// States: at rest, editing, saving (editing and saving), editing with an
// error. The widget never changes `value`: after a successful save the
// caller passes the new value in. While editing, a new value leaves the
// draft alone. Focus lost to another window, or to a popup such as the
// editor's context menu, does not commit. Main thread only.
class MacInlineEditableText final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MacInlineEditableText)

public:
    // Saves a changed text (untrimmed: trimming and validation are the
    // caller's); a failure is thrown and its description shown.
    using SaveOperation = std::function<QCoro::Task<void>(QString text)>;
    // Builds what the widget shows at rest for a value; the widget owns the
    // view and builds a new one whenever the value changes.
    using DisplayBuilder = std::function<QWidget *(const QString &value)>;

    static constexpr QStringView savingLabel = u"Saving";
    static constexpr QStringView pencilSymbol = u"pencil";
    static constexpr QStringView errorSymbol = u"exclamationmark.circle.fill";

    // Points, times the scale, except the corner radius.
    static constexpr double rowSpacing = 6;
    static constexpr double editorMinimumHeight = 72;
    static constexpr double editorMaximumHeight = 280;
    static constexpr double editorPadding = 5;
    static constexpr double editorCornerRadius = 7;
    static constexpr double editorBorderOpacity = 0.45;
    static constexpr double pencilSize = 11;
    static constexpr double pencilPadding = 4;
    static constexpr double pencilOffset = 2;
    static constexpr double statusLeadingPadding = 6;

    MacInlineEditableText(QString value, QString placeholder, bool multiline, bool isEditable, SaveOperation onSave,
                          DisplayBuilder display, double scale = 1.0, QWidget *parent = nullptr);

    // A display of the value as wrapping plain text in a style and colour;
    // an empty value shows `emptyText` in the secondary colour, as every
    // display's placeholder reads.
    static DisplayBuilder textDisplay(TextStyle style, ColorRole role, QString emptyText, double scale = 1.0);

    QString value() const { return m_value; }
    void setValue(const QString &value);
    QString placeholder() const { return m_placeholder; }
    bool isMultiline() const { return m_multiline; }
    bool isEditable() const { return m_isEditable; }
    void setEditable(bool isEditable);
    void setOnSave(SaveOperation onSave);

    bool isEditing() const { return m_isEditing; }
    QString draft() const { return m_draft; }
    bool isSaving() const { return m_isSaving; }
    std::optional<QString> saveError() const { return m_saveError; }
    bool isHovered() const { return m_isHovered; }
    // The editor holds the keyboard focus.
    bool isEditorFocused() const;

    // What the controls do, for screens that start or end an edit themselves.
    void beginEditing();
    void commit();
    void cancelEditing();

    // The parts, for layouts and tests.
    QAbstractButton *displayButton() const { return m_displayButton; }
    QWidget *displayView() const { return m_displayView; }
    // The QLineEdit or the QTextEdit.
    QWidget *editor() const;
    QWidget *pencilBadge() const { return m_pencil; }
    QWidget *savingIndicator() const { return m_savingHolder; }
    QWidget *errorMark() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    static QCoro::Task<void> runSave(QPointer<MacInlineEditableText> self, SaveOperation onSave, QString text);

    void finishSave(const std::optional<QString> &failure);
    void prepareEditor();
    void setEditing(bool isEditing);
    void setSaving(bool isSaving);
    void setSaveError(const std::optional<QString> &saveError);
    void setDraft(const QString &draft);
    void setHovered(bool isHovered);
    void setEditorText(const QString &text);
    QString editorText() const;
    void rebuildDisplay();
    void refresh();
    void placePencil();

    QString m_value;
    QString m_placeholder;
    bool m_multiline;
    bool m_isEditable;
    SaveOperation m_onSave;
    DisplayBuilder m_display;
    double m_scale;

    bool m_isEditing = false;
    QString m_draft;
    bool m_isSaving = false;
    std::optional<QString> m_saveError;
    bool m_isHovered = false;
    bool m_settingEditorText = false;

    QAbstractButton *m_displayButton = nullptr;
    QWidget *m_displayView = nullptr;
    QWidget *m_editorFrame = nullptr;
    QLineEdit *m_lineEdit = nullptr;
    QTextEdit *m_textEdit = nullptr;
    QWidget *m_pencil = nullptr;
    QWidget *m_savingHolder = nullptr;
    Spinner *m_spinner = nullptr;
    SymbolView *m_errorMark = nullptr;
    MacInlineOutsideClickMonitor *m_monitor = nullptr;
};

} // namespace corvane
