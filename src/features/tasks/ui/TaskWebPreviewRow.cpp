/*
 * Draws the web preview controls of the task shown in the detail pane and keeps them in step with
 * the pane model. A change of the model runs refresh(), which asks for the availability if the
 * shown change differs, tries to adopt a running preview, gathers the visible state into a Drawn
 * value and rebuilds the controls only when that value differs from the last one drawn. The
 * availability answer arrives later and goes through refresh() too, unless a newer request or the
 * end of the row has overtaken it. Clicks go straight to the pane model, and their effect comes
 * back as another change.
 */
#include "features/tasks/ui/TaskWebPreviewRow.h"

#include "features/tasks/TaskDetailActions.h"
#include "ui/kit/CorvaneLayoutMetrics.h"
#include "features/tasks/TaskDetailPaneModel.h"
#include "features/tasks/ui/TaskDetailView.h"
#include "local/webpreview/LocalWebPreviewController.h"
#include "platform/DetachedTask.h"
#include "platform/Fence.h"
#include "platform/Settle.h"
#include "platform/SystemLog.h"
#include "ui/kit/BorderedButton.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QPointer>
#include <QPushButton>

#include <utility>

namespace corvane {

using namespace Qt::StringLiterals;

namespace {

const Logger &rowLogger()
{
    static const Logger instance(u"com.corvane.Corvane"_s, u"task-web-preview"_s);
    return instance;
}

// The pane model's action of a stop in progress: its button waits for it.
constexpr QStringView stopActionID = u"stop-web-preview";

// What tells two changes of a task apart for the availability: the task,
// its review and the head the preview would run.
QString availabilityKey(const std::optional<TaskDetailDTO> &detail)
{
    // No task gives the same empty key the row starts with, so checkAvailability() returns at once
    // until a task is shown.
    return detail ? TaskDetailPaneModel::discoveryKey(detail) : QString();
}

} // namespace

TaskWebPreviewRow::TaskWebPreviewRow(TaskDetailPaneModel &model, CorvaneLayoutMetrics metrics,
                                     Availability availability, QWidget *parent)
    : QWidget(parent), m_model(model), m_metrics(metrics), m_availability(std::move(availability))
{
    setObjectName(u"taskWebPreviewRow"_s);
    // A function passed in wins over the model's actions. With neither, m_availability stays empty
    // and checkAvailability() stops before asking.
    if (!m_availability) {
        // The actions outlive the pane and so this row.
        if (TaskDetailActions *actions = model.actions()) {
            m_availability = [actions](TaskDetailDTO detail) {
                return actions->previews().webPreviewAvailability(std::move(detail));
            };
        }
    }
    // A failure's sentence above the buttons, where it may wrap; a phase's
    // sentence in line with its button.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(CorvaneSpacing::pixels(6, metrics.scale));
    m_failure = new TextLabel(QString(), TextStyle::callout, ColorRole::red, metrics.scale, this);
    m_failure->setObjectName(u"webPreviewFailure"_s);
    m_failure->setWordWrap(true);
    // Told how wide it may grow, it reports its height for the width it gets.
    m_failure->setMaximumWidth(CorvaneSpacing::pixels(TaskDetailView::columnMaximumWidth, metrics.scale));
    m_failure->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_failure->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_failure->hide();
    column->addWidget(m_failure);
    m_layout = new QHBoxLayout;
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(CorvaneSpacing::pixels(spacing, metrics.scale));
    // The stretch stays the last item. Controls are inserted at index m_controls.size(), which is
    // always in front of it, so they line up from the left.
    m_layout->addStretch(1);
    column->addLayout(m_layout);
    // The address on a line of its own under the buttons, which it would
    // squeeze in a narrow pane.
    m_address = new TextLabel(QString(), TextStyle::callout, ColorRole::secondaryText, metrics.scale, this);
    m_address->setObjectName(u"webPreviewAddress"_s);
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_address->setCursor(Qt::IBeamCursor);
    m_address->hide();
    column->addWidget(m_address);
    connect(&m_model, &TaskDetailPaneModel::changed, this, &TaskWebPreviewRow::refresh);
    // The signal reports later changes only, so the state the model already has is drawn here.
    refresh();
}

TaskWebPreviewRow::~TaskWebPreviewRow() = default;

// Asks once per shown change whether it can be previewed. The answer comes through
// readAvailability(), and until then m_available is false.
void TaskWebPreviewRow::checkAvailability()
{
    const QString key = availabilityKey(m_model.detail());
    if (key == m_availabilityKey)
        return;
    // Stored before the request starts, so further changes of the model do not ask again while the
    // answer is pending. A read that failed is not repeated either until the key differs.
    m_availabilityKey = key;
    m_available = false;
    // Overtakes a read still under way, whose fence then no longer holds. This happens before the
    // return below, so a late answer cannot land in a pane that has no task any more.
    m_availabilityGeneration.advance();
    if (!m_model.detail() || !m_availability)
        return;
    startDetached(readAvailability(*m_model.detail()), u"webPreviewAvailability"_s, rowLogger());
}

QCoro::Task<void> TaskWebPreviewRow::readAvailability(TaskDetailDTO detail)
{
    // Taken before the first suspension, so that it stands for the request that started this read
    // and not for a later one.
    const Fence fence(this, m_availabilityGeneration);
    // The copy keeps the function object alive while its coroutine is suspended. A lambda's
    // captures live in the lambda object, and m_availability goes with the row.
    const Availability availability = m_availability;
    // A change that could not be read offers nothing.
    const Settled<LocalWebPreviewAvailability> answer = co_await settle(availability(std::move(detail)));
    // Past the wait the row may be gone, so no member may be touched before this test.
    if (!fence.holds())
        co_return;
    m_available = answer.ok() && answer.value()->isReady();
    // This runs checkAvailability() again, which returns at once because the key is already
    // stored, unless the model has moved on to another change.
    refresh();
}

void TaskWebPreviewRow::adoptRunningPreview()
{
    // The end of the recovery reaches the row as a change of the pane.
    TaskDetailActions *actions = m_model.actions();
    const std::optional<TaskDetailDTO> &detail = m_model.detail();
    if (!actions || !detail || !actions->previews().isWebPreviewRecoveryFinished() || m_adoptionTriedFor == detail->id)
        return;
    // Set before the call, so a change raised by the adoption itself does not try again. Only the
    // latest task is remembered: showing A, then B, then A tries A a second time.
    m_adoptionTriedFor = detail->id;
    actions->previews().adoptRunningWebPreview(detail->id);
}

void TaskWebPreviewRow::refresh()
{
    checkAvailability();
    // Once per shown task: a preview an earlier launch left running for it.
    adoptRunningPreview();
    const LocalWebPreviewState state = m_model.webPreviewState();
    Drawn drawn;
    drawn.phase = state.phase;
    drawn.message = state.message;
    if (const std::optional<QUrl> address = m_model.webPreviewAddressToCopy())
        drawn.address = address->toString();
    drawn.busy = m_model.isBusy() || m_model.isWebPreviewControllerBusy();
    if (m_model.activeAction() == stopActionID.toString())
        drawn.busy = true;
    // A preview of this task that runs (one an earlier launch left behind
    // and that a start took up again included) is always shown.
    drawn.offered = m_model.detail().has_value() && (m_available || state.phase != LocalWebPreviewPhase::idle);
    if (m_drawn == drawn)
        return;
    // The first draw counts as a change, offered or not. It happens in the constructor, before an
    // owner can connect, so the owner reads isOffered() once after construction.
    const bool offeredChanged = !m_drawn || m_drawn->offered != drawn.offered;
    // The members are updated before the controls are rebuilt and the signal goes out, so that a
    // refresh() reached from there compares with the new state.
    m_drawn = drawn;
    m_offered = drawn.offered;
    m_phase = drawn.phase;
    rebuild(drawn);
    setVisible(drawn.offered);
    if (offeredChanged)
        Q_EMIT this->offeredChanged();
}

void TaskWebPreviewRow::rebuild(const Drawn &drawn)
{
    // A button's own click can lead here: the old controls go later.
    for (QWidget *control : std::as_const(m_controls)) {
        // deleteLater() waits for the event loop, so the control is hidden and taken out of the
        // layout now; otherwise old and new buttons would show together.
        control->hide();
        m_layout->removeWidget(control);
        control->deleteLater();
    }
    m_controls.clear();
    m_buttons.clear();
    m_sentence.clear();
    m_failure->hide();
    m_address->hide();
    if (!drawn.offered)
        return;

    const double scale = m_metrics.scale;
    const auto addProgress = [&](const QString &text) {
        auto *line = new QWidget(this);
        auto *layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(CorvaneSpacing::pixels(6, scale));
        layout->addWidget(new Spinner(CorvaneSpacing::pixels(Spinner::smallSize, scale), line));
        auto *label = new TextLabel(text, TextStyle::callout, ColorRole::secondaryText, scale, line);
        label->setObjectName(u"webPreviewSentence"_s);
        layout->addWidget(label);
        m_layout->insertWidget(m_controls.size(), line, 0, Qt::AlignVCenter);
        m_controls.append(line);
        m_sentence = text;
    };

    TaskDetailPaneModel &model = m_model;
    const bool stopping = model.activeAction() == stopActionID.toString();
    switch (drawn.phase) {
    case LocalWebPreviewPhase::idle:
        addButton(startTitle, false, !drawn.busy, [&model] { model.startWebPreview(); });
        break;
    case LocalWebPreviewPhase::preparing:
    case LocalWebPreviewPhase::starting:
        addProgress(drawn.message.value_or(QString()));
        // A busy model does not disable this button, so a start in progress can be stopped. Only a
        // stop already under way does.
        addButton(stopTitle, false, !stopping, [&model] { model.stopWebPreview(); });
        break;
    case LocalWebPreviewPhase::ready:
        addButton(openTitle, true, true, [&model] { model.openWebPreview(); });
        addButton(viewLogTitle, false, true, [&model] { model.openWebPreviewLog(); });
        addButton(stopTitle, false, !stopping, [&model] { model.stopWebPreview(); });
        if (drawn.address) {
            m_address->setText(*drawn.address);
            m_address->show();
        }
        break;
    case LocalWebPreviewPhase::failed:
        m_sentence = drawn.message.value_or(QString());
        m_failure->setText(m_sentence);
        m_failure->show();
        addButton(viewLogTitle, false, true, [&model] { model.openWebPreviewLog(); });
        addButton(retryTitle, false, !drawn.busy, [&model] { model.startWebPreview(); });
        break;
    }
}

QAbstractButton *TaskWebPreviewRow::addButton(QStringView title, bool prominent, bool enabled,
                                              std::function<void()> action)
{
    const double scale = m_metrics.scale;
    const QString text = title.toString();
    QPushButton *button = prominent ? new ProminentButton(text, scale, this) : new QPushButton(text, this);
    button->setFont(CorvaneType::font(TextStyle::body, scale));
    button->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, scale));
    fitButtonToTitle(*button, scale);
    // Keeps the Return key in a dialog from pressing a button that merely has the focus or comes
    // first.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setEnabled(enabled);
    // With the row as context the connection ends with the row, so the action cannot run after it.
    connect(button, &QPushButton::clicked, this, std::move(action));
    m_layout->insertWidget(m_controls.size(), button, 0, Qt::AlignVCenter);
    m_controls.append(button);
    m_buttons.append(button);
    return button;
}

QStringList TaskWebPreviewRow::buttonTitles() const
{
    QStringList titles;
    for (const QAbstractButton *button : m_buttons)
        titles.append(button->text());
    return titles;
}

// Finds a button of the current phase by its exact title, or null. No phase has two buttons with
// one title. The pointer is good until the next rebuild(), which schedules the button for
// deletion.
QAbstractButton *TaskWebPreviewRow::button(QStringView title) const
{
    for (QAbstractButton *button : m_buttons) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

QString TaskWebPreviewRow::sentence() const
{
    return m_sentence;
}

} // namespace corvane
