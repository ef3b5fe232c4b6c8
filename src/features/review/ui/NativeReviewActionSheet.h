#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace corvane {

class ProminentButton;
class Spinner;

// The two review actions that carry written instructions. Identified by the
// raw value.
enum class NativeReviewActionMode { feedback, conflict };

namespace nativeReviewActionMode {

QString rawValue(NativeReviewActionMode mode);
// Exactly "feedback" or "conflict", case-sensitive; anything else is none.
std::optional<NativeReviewActionMode> fromRawValue(const QString &raw);
QString title(NativeReviewActionMode mode);
QString explanation(NativeReviewActionMode mode);
// The submit button's text while the action runs.
QString busyTitle(NativeReviewActionMode mode);

} // namespace nativeReviewActionMode

// The sheet in which the user writes the instructions of one review action.
// It holds no text of its own that matters: every edit goes to the presenter
// through onInstructionsChanged, and the presenter decides what submitting
// does and when the sheet closes. Return in the editor is a line break;
// Ctrl+Return submits, Escape dismisses. Each submission runs as its own
// task; the presenter's busy flag (setSubmitting) is what disables Submit
// while one runs. Main thread only.
class NativeReviewActionSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NativeReviewActionSheet)

public:
    using Submit = std::function<QCoro::Task<void>()>;

    static constexpr double width = 520;
    static constexpr double padding = 24;
    static constexpr double spacing = 16;
    static constexpr double editorMinimumHeight = 130;
    static constexpr double editorInset = 5;
    static constexpr double editorCornerRadius = 8;

    inline static const QString cancelTitle = QStringLiteral("Cancel");
    inline static const QString submitTitle = QStringLiteral("Submit");

    NativeReviewActionSheet(CorvaneLayoutMetrics metrics, NativeReviewActionMode mode, const QString &instructions,
                            bool isSubmitting, Submit submit, std::function<void()> dismiss,
                            QWidget *parent = nullptr);

    NativeReviewActionMode mode() const { return m_mode; }

    QString instructions() const;
    // The presenter's text; the caret goes to its end.
    void setInstructions(const QString &instructions);
    // Called with the text after every edit the user makes.
    void setOnInstructionsChanged(std::function<void(const QString &)> onChanged);

    bool isSubmitting() const { return m_submitting; }
    void setSubmitting(bool submitting);

    // Whether Submit (and its shortcut) would run now.
    bool canSubmit() const;

    QPlainTextEdit *editor() const { return m_editor; }
    QPushButton *cancelButton() const { return m_cancel; }
    ProminentButton *submitButton() const { return m_submit; }
    Spinner *progressIndicator() const { return m_spinner; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void startSubmission();
    void updateSubmit();

    NativeReviewActionMode m_mode;
    Submit m_submitAction;
    std::function<void()> m_dismiss;
    std::function<void(const QString &)> m_onInstructionsChanged;
    QPlainTextEdit *m_editor = nullptr;
    QPushButton *m_cancel = nullptr;
    ProminentButton *m_submit = nullptr;
    Spinner *m_spinner = nullptr;
    bool m_submitting = false;
    bool m_settingText = false;
};

} // namespace corvane
