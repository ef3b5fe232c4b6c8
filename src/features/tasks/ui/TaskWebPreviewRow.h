#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "records/LocalWebPreviewStates.h"
#include "platform/Generation.h"
#include "records/TaskDetailDTO.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QAbstractButton;
class QHBoxLayout;

namespace corvane {

class TaskDetailPaneModel;
class TextLabel;

// The local web preview's row in the task detail pane's actions: the
// preview of the shown task, run from its exact head in the sandbox here,
// bound to the pane model's web preview operations and drawn by the
// controller's phase. Idle, "Start web preview"; preparing or starting, the
// phase's sentence and "Stop"; ready, "Open web preview", "View log" and
// "Stop", and under them the preview's address, selectable, once the
// browser did not open it; failed, the sentence, "View log" and "Retry".
//
// A task is offered its preview when its change has a web project (the
// availability, asked again whenever the shown change differs), and always
// while the controller holds a preview of it.
//
// The model outlives the row (both belong to the pane).
class TaskWebPreviewRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskWebPreviewRow)

public:
    using Availability = std::function<QCoro::Task<LocalWebPreviewAvailability>(TaskDetailDTO)>;

    static constexpr QStringView startTitle = u"Start web preview";
    static constexpr QStringView openTitle = u"Open web preview";
    static constexpr QStringView viewLogTitle = u"View log";
    static constexpr QStringView stopTitle = u"Stop";
    static constexpr QStringView retryTitle = u"Retry";
    // Points, times the scale.
    static constexpr double spacing = 10;

    // `availability` empty: the application model's, through the pane
    // model's; without either nothing is offered before a preview runs.
    TaskWebPreviewRow(TaskDetailPaneModel &model, CorvaneLayoutMetrics metrics, Availability availability = {},
                      QWidget *parent = nullptr);
    ~TaskWebPreviewRow() override;

    // Something to show for the shown task.
    bool isOffered() const { return m_offered; }
    // The phase the row was last drawn for.
    LocalWebPreviewPhase phase() const { return m_phase; }
    // The titles of the row's buttons, in order.
    QStringList buttonTitles() const;
    QAbstractButton *button(QStringView title) const;
    // The phase's sentence (preparing, starting, failed); empty otherwise.
    QString sentence() const;

    // Follows the model; connected to its changes.
    void refresh();

Q_SIGNALS:
    void offeredChanged();

private:
    struct Drawn {
        LocalWebPreviewPhase phase = LocalWebPreviewPhase::idle;
        std::optional<QString> message;
        // Shown to copy when the browser did not open the preview.
        std::optional<QString> address;
        bool busy = false;
        bool offered = false;

        friend bool operator==(const Drawn &, const Drawn &) = default;
    };

    void checkAvailability();
    void adoptRunningPreview();
    QCoro::Task<void> readAvailability(TaskDetailDTO detail);
    void rebuild(const Drawn &drawn);
    QAbstractButton *addButton(QStringView title, bool prominent, bool enabled, std::function<void()> action);

    TaskDetailPaneModel &m_model;
    CorvaneLayoutMetrics m_metrics;
    Availability m_availability;
    Generation m_availabilityGeneration;
    // The change whose availability was asked for, and the answer.
    QString m_availabilityKey;
    bool m_available = false;

    QString m_adoptionTriedFor;

    std::optional<Drawn> m_drawn;
    bool m_offered = false;
    LocalWebPreviewPhase m_phase = LocalWebPreviewPhase::idle;
    QHBoxLayout *m_layout = nullptr;
    TextLabel *m_failure = nullptr;
    TextLabel *m_address = nullptr;
    QList<QWidget *> m_controls;
    QList<QAbstractButton *> m_buttons;
    QString m_sentence;
};

} // namespace corvane
