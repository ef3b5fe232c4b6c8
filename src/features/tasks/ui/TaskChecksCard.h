#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "features/tasks/ui/TaskDetailCards.h"
#include "local/previews/NativePreviewControllers.h"
#include "records/TaskChecksAndActivity.h"

#include <QList>
#include <QStringView>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QPushButton;

namespace corvane {

class SymbolView;

// The service's verification checks of a task and this machine's
// validation of them: a coloured headline, the counts, the failed checks,
// "Run on this Mac" where a check needs it, and every check with its
// command and output under "View details". A pure view of its inputs.
class TaskChecksCard final : public TaskDetailSection {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskChecksCard)

public:
    static constexpr QStringView title = u"Checks";
    static constexpr QStringView symbol = u"checkmark.seal";
    static constexpr QStringView runTitle = u"Run on this Mac";
    static constexpr QStringView runningText = u"Running validation on this Mac…";
    static constexpr QStringView detailsTitle = u"View details";

    // With `unavailable`, validation can never run here: "Run on this Mac"
    // shows disabled with that sentence under it.
    TaskChecksCard(QList<TaskDetailCheckDTO> checks, CorvaneLayoutMetrics metrics,
                   NativeValidationState nativeValidationState, std::function<void()> onRunMacValidation,
                   std::optional<QString> unavailable = std::nullopt, QWidget *parent = nullptr);

    const QList<TaskDetailCheckDTO> &checks() const { return m_checks; }
    const NativeValidationState &nativeValidationState() const { return m_state; }

    // ---- parts, for tests
    QLabel *headlineLabel() const { return m_headline; }
    SymbolView *headlineSymbol() const { return m_headlineSymbol; }
    QLabel *countsLabel() const { return m_counts; }
    // The failed list's titles, in order.
    QStringList failedTitles() const;
    // "Run on this Mac", when offered.
    QPushButton *runButton() const { return m_runButton; }
    // The progress line while a validation runs.
    QLabel *runningLabel() const { return m_running; }
    // The validation failure's message, or the skipped checks' sentence.
    QLabel *noteLabel() const { return m_note; }
    QAbstractButton *detailsToggle() const { return m_detailsToggle; }
    QWidget *detailsPanel() const { return m_details; }

private:
    void addValidationArea(bool validationPassed);
    QWidget *detailRow(const TaskDetailCheckDTO &check, bool validationPassed);

    QList<TaskDetailCheckDTO> m_checks;
    NativeValidationState m_state;
    std::function<void()> m_onRunMacValidation;
    std::optional<QString> m_unavailable;
    QLabel *m_headline = nullptr;
    SymbolView *m_headlineSymbol = nullptr;
    QLabel *m_counts = nullptr;
    QList<QLabel *> m_failed;
    QPushButton *m_runButton = nullptr;
    QLabel *m_running = nullptr;
    QLabel *m_note = nullptr;
    QAbstractButton *m_detailsToggle = nullptr;
    QWidget *m_details = nullptr;
};

} // namespace corvane
