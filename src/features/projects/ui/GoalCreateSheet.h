#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "features/projects/GoalRequests.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace corvane {

class ProminentButton;

// The "New project" form: a name, a context text and an optional target
// date. "Create project" builds a GoalCreateRequest (trimmed name and
// context, the date as "yyyy-MM-dd" in the Gregorian calendar whatever the
// locale, the sidebar's repository as given) and awaits onSubmit with it;
// the sheet shows no error and never closes itself: the screen does both.
// While the screen's action runs (setSubmitting) both buttons are disabled
// and the primary one reads "Creating…"; the fields stay editable.
//
// Turning the target date off hides the picker and keeps the picked date.
// Each opening builds a new sheet with empty fields. Main thread only.
class GoalCreateSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GoalCreateSheet)

public:
    using SubmitAction = std::function<QCoro::Task<void>(GoalCreateRequest request)>;

    static constexpr QStringView sheetTitle = u"New project";
    static constexpr QStringView namePlaceholder = u"Project name";
    static constexpr QStringView contextLabel = u"Project context";
    static constexpr QStringView contextHelp =
        u"What are you building? Add goals, decisions, constraints, or anything Corvane should know.";
    static constexpr QStringView targetDateTitle = u"Target date";
    static constexpr QStringView cancelTitle = u"Cancel";
    static constexpr QStringView createTitle = u"Create project";
    static constexpr QStringView creatingTitle = u"Creating…";

    // Points, times the scale.
    static constexpr double padding = 24;
    static constexpr double spacing = 18;
    static constexpr double fieldMinimumHeight = 42;
    static constexpr double contextMinimumHeight = 120;

    GoalCreateSheet(CorvaneLayoutMetrics layout, std::optional<QString> repositoryConnectionID, bool isSubmitting,
                    std::function<void()> onCancel, SubmitAction onSubmit, QWidget *parent = nullptr);

    void setSubmitting(bool isSubmitting);
    bool isSubmitting() const { return m_isSubmitting; }

    // The request the primary button would send now.
    GoalCreateRequest request() const;
    // The primary button's action: starts the submission and returns.
    void submit();

    QLineEdit *nameField() const { return m_name; }
    QPlainTextEdit *contextEditor() const { return m_context; }
    QCheckBox *targetDateToggle() const { return m_hasTargetDate; }
    QDateEdit *targetDatePicker() const { return m_datePicker; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *createButton() const;

private:
    void refreshButtons();

    std::optional<QString> m_repositoryConnectionID;
    bool m_isSubmitting;
    std::function<void()> m_onCancel;
    SubmitAction m_onSubmit;
    // The picked date; none until the picker is changed.
    std::optional<QDate> m_targetDate;
    bool m_showingDate = false;

    QLineEdit *m_name = nullptr;
    QPlainTextEdit *m_context = nullptr;
    QCheckBox *m_hasTargetDate = nullptr;
    QDateEdit *m_datePicker = nullptr;
    QPushButton *m_cancel = nullptr;
    ProminentButton *m_create = nullptr;
};

} // namespace corvane
