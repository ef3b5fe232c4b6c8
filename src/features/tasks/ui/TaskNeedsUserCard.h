#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "records/TaskChecksAndActivity.h"

#include <QFrame>
#include <QStringView>

class QLabel;

namespace corvane {

// What the service says a task needs from the user, in orange at the top of
// the pane. A request about the agent's cloud connection gets the agent's
// mark and its own words. Display only: the pane's actions answer it.
class TaskNeedsUserCard final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskNeedsUserCard)

public:
    static constexpr QStringView needsInputTitle = u"Needs input";
    static constexpr QStringView needsInputSymbol = u"exclamationmark.triangle.fill";
    static constexpr QStringView cloudTitle = u"Cloud execution needs attention";
    static constexpr QStringView cloudSentence = u"This task needs a cloud execution retry.";

    // Points, times the scale (the corner radius is not scaled).
    static constexpr double spacing = 9;
    static constexpr double padding = 18;
    static constexpr double cornerRadius = 12;

    TaskNeedsUserCard(TaskNeedsUserDTO needsUser, CorvaneLayoutMetrics metrics, QWidget *parent = nullptr);

    // The request is about connecting the agent's cloud account.
    static bool needsCodexConnection(const TaskNeedsUserDTO &needsUser);
    // "merge_blocked" reads "Merge Blocked".
    static QString typeLine(const QString &type);

    const TaskNeedsUserDTO &needsUser() const { return m_needsUser; }
    QLabel *headlineLabel() const { return m_headline; }
    QLabel *sentenceLabel() const { return m_sentence; }
    // None for a cloud-connection request.
    QLabel *typeLabel() const { return m_type; }
    // The agent's mark; none unless it is a cloud-connection request.
    QWidget *mark() const { return m_mark; }

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void updateHeadlineColor();

    TaskNeedsUserDTO m_needsUser;
    QLabel *m_headline = nullptr;
    QLabel *m_sentence = nullptr;
    QLabel *m_type = nullptr;
    QWidget *m_mark = nullptr;
};

} // namespace corvane
