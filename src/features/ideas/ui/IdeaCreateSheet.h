#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "features/ideas/IdeaRequests.h"
#include "records/GoalDTO.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <functional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace corvane {

class ProminentButton;
class Spinner;
class TextLabel;

// The "New idea" form: a title, notes and an optional project, for the
// repository selected in the sidebar (shown, not chosen here). "Save idea"
// (or Return, outside the notes, where Return is a line break) builds an
// IdeaCreateRequest (title and notes trimmed, notes always sent, the
// project only when one is chosen) and awaits onSubmit with it; it stays
// disabled for a blank title or without a repository. "Cancel" and Escape
// call onCancel. The sheet shows no error and never closes itself; while the
// screen's action runs (setSubmitting) both buttons rest and the primary one
// reads "Creating…". Main thread only.
class IdeaCreateSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IdeaCreateSheet)

public:
    using SubmitAction = std::function<QCoro::Task<void>(IdeaCreateRequest request)>;

    static constexpr QStringView kicker = u"NEW IDEA";
    static constexpr QStringView sheetTitle = u"Capture an idea";
    static constexpr QStringView cancelTitle = u"Cancel";
    static constexpr QStringView titleLabel = u"Title";
    static constexpr QStringView notesLabel = u"Notes";
    static constexpr QStringView repositoryLabel = u"Repository";
    static constexpr QStringView projectLabel = u"Project";
    static constexpr QStringView noProjectText = u"No project linked";
    static constexpr QStringView saveTitle = u"Save idea";
    static constexpr QStringView creatingTitle = u"Creating…";

    // Points, times the scale, except the corner radius.
    static constexpr double padding = 24;
    static constexpr double spacing = 18;
    static constexpr double groupSpacing = 7;
    static constexpr double fieldMinimumHeight = 42;
    static constexpr double notesMinimumHeight = 150;
    static constexpr double notesPoints = 16.5;
    static constexpr double notesPadding = 9;
    static constexpr double notesFillOpacity = 0.08;
    static constexpr double notesCornerRadius = 8;

    IdeaCreateSheet(CorvaneLayoutMetrics layout, QList<GoalDTO> goals, QString repositoryConnectionID,
                    const QString &repositoryName, bool isSubmitting, std::function<void()> onCancel,
                    SubmitAction onSubmit, QWidget *parent = nullptr);

    void setSubmitting(bool isSubmitting);
    bool isSubmitting() const { return m_isSubmitting; }

    IdeaCreateRequest request() const;
    // What "Save idea" does; nothing while it is disabled.
    void submit();
    // What "Cancel" does; nothing while it is disabled.
    void cancel();

    QString repositoryName() const;
    QLineEdit *titleField() const { return m_title; }
    QPlainTextEdit *notesEditor() const { return m_notes; }
    QComboBox *projectPicker() const { return m_project; }
    QPushButton *headerCancelButton() const { return m_headerCancel; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *saveButton() const;
    Spinner *submittingSpinner() const { return m_spinner; }

private:
    void refreshButtons();

    QString m_repositoryConnectionID;
    bool m_isSubmitting;
    std::function<void()> m_onCancel;
    SubmitAction m_onSubmit;

    QPushButton *m_headerCancel = nullptr;
    QLineEdit *m_title = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    TextLabel *m_repositoryName = nullptr;
    QComboBox *m_project = nullptr;
    QPushButton *m_cancel = nullptr;
    ProminentButton *m_save = nullptr;
    Spinner *m_spinner = nullptr;
};

} // namespace corvane
