#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "features/projects/GoalRequests.h"
#include "records/GoalDetailDTO.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace corvane {

class ProminentButton;
class TextLabel;

// The "Add idea" form of a project: a title and a description, for the
// repository selected in the sidebar. "Save idea" builds a
// GoalIdeaCreateRequest (trimmed title and description, the project's id,
// the repository as given) and awaits onSubmit with it; it stays disabled
// for a blank title or without a repository. The sheet shows no error and
// never closes itself; while the screen's action runs (setSubmitting) both
// buttons are disabled and the primary one reads "Saving…". Main thread
// only.
class GoalAddIdeaSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GoalAddIdeaSheet)

public:
    using SubmitAction = std::function<QCoro::Task<void>(GoalIdeaCreateRequest request)>;

    static constexpr QStringView sheetTitle = u"Add idea";
    static constexpr QStringView titlePlaceholder = u"Idea title";
    static constexpr QStringView repositoryLabel = u"Repository";
    static constexpr QStringView cancelTitle = u"Cancel";
    static constexpr QStringView saveTitle = u"Save idea";
    static constexpr QStringView savingTitle = u"Saving…";

    // Points, times the scale.
    static constexpr double padding = 24;
    static constexpr double spacing = 16;
    static constexpr double fieldMinimumHeight = 42;
    static constexpr double descriptionMinimumHeight = 140;

    GoalAddIdeaSheet(CorvaneLayoutMetrics layout, const GoalDetailDTO &goal, QString repositoryConnectionID,
                     const QString &repositoryName, bool isSubmitting, std::function<void()> onCancel,
                     SubmitAction onSubmit, QWidget *parent = nullptr);

    void setSubmitting(bool isSubmitting);
    bool isSubmitting() const { return m_isSubmitting; }

    // "Link an idea to <project>."
    QString subtitle() const;
    QString repositoryName() const;
    GoalIdeaCreateRequest request() const;
    void submit();

    QLineEdit *titleField() const { return m_title; }
    QPlainTextEdit *descriptionEditor() const { return m_description; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *saveButton() const;

private:
    void refreshButtons();

    QString m_goalID;
    QString m_repositoryConnectionID;
    bool m_isSubmitting;
    std::function<void()> m_onCancel;
    SubmitAction m_onSubmit;

    TextLabel *m_subtitle = nullptr;
    TextLabel *m_repositoryName = nullptr;
    QLineEdit *m_title = nullptr;
    QPlainTextEdit *m_description = nullptr;
    QPushButton *m_cancel = nullptr;
    ProminentButton *m_save = nullptr;
};

} // namespace corvane
