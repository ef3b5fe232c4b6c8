/*
 * Draws the framed sections of the task detail pane and arranges them. TaskDetailSection supplies
 * the frame, the header and an empty content layout that its subclasses fill.
 * TaskDetailCards.refresh() compares the model's detail and validation state with the copies last
 * shown, and on a difference rebuild() replaces the result cards and updates or replaces the
 * activity card. chooseLayout() then places results and activity side by side or stacked, and runs
 * again on each resize. The stored copies have to be updated before rebuild(), which reads them
 * rather than the model.
 */
#include "features/tasks/ui/TaskDetailCards.h"

#include "features/tasks/ui/TaskActivityCard.h"
#include "features/tasks/ui/TaskChecksCard.h"
#include "features/tasks/TaskDetailPaneModel.h"
#include "features/tasks/ui/TaskDetailPaneRules.h"
#include "features/tasks/ui/TaskNeedsUserCard.h"
#include "features/tasks/ui/TaskResultCards.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace corvane {
// ---- TaskDetailSection

TaskDetailSection::TaskDetailSection(const QString &title, const QString &systemImage, CorvaneLayoutMetrics metrics,
                                     QWidget *parent)
    : QFrame(parent), m_title(title), m_systemImage(systemImage), m_metrics(metrics)
{
    setObjectName(QStringLiteral("taskDetailSection"));
    setFrameShape(QFrame::NoFrame);
    const double scale = metrics.scale;
    auto *stack = new QVBoxLayout(this);
    const int inset = CorvaneSpacing::pixels(padding, scale);
    stack->setContentsMargins(inset, inset, inset, inset);
    stack->setSpacing(CorvaneSpacing::pixels(spacing, scale));

    // The scale is divided out of the metric because systemFont() receives it as a separate
    // argument; otherwise it would count twice.
    const QFont titleFont = CorvaneType::systemFont(metrics.fontSize15() / scale, QFont::DemiBold, scale);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(CorvaneSpacing::pixels(6, scale));
    // Sized from the title font's height so that symbol and title match at any scale.
    auto *icon = new SymbolView(systemImage, QFontMetrics(titleFont).height(), ColorRole::primaryText, this);
    header->addWidget(icon);
    m_titleLabel = new TextLabel(title, TextStyle::sectionTitle, ColorRole::primaryText, scale, this);
    m_titleLabel->setFont(titleFont);
    header->addWidget(m_titleLabel, 1);
    stack->addLayout(header);

    // Starts empty. Subclasses add their widgets through contentLayout(), which keeps them below
    // the header.
    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(CorvaneSpacing::pixels(spacing, scale));
    stack->addLayout(m_content);
    // With a Maximum vertical policy the size hint is the upper limit, so spare height in the pane
    // does not stretch the card.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

// Paints the card's background and outline itself, as the frame shape is switched off. Colours are
// looked up on each paint, so a repaint picks up a changed palette.
void TaskDetailSection::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards keeps the one-unit pen inside the widget. At a width of 100 the outline
    // runs from 0.5 to 99.5 and the strokes cover 0 to 1 and 99 to 100; without the inset, their
    // outer halves would be clipped.
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(CorvanePalette::color(ColorRole::separator, *this), 1));
    painter.setBrush(CorvanePalette::color(ColorRole::card, *this));
    painter.drawRoundedRect(outline, cornerRadius, cornerRadius);
}

// ---- the one-line sections

TaskLineSection::TaskLineSection(QStringView title, QStringView symbol, const QString &line, ColorRole role,
                                 CorvaneLayoutMetrics metrics, QWidget *parent)
    : TaskDetailSection(title.toString(), symbol.toString(), metrics, parent)
{
    m_line = new TextLabel(line, TextStyle::body, role, metrics.scale, this);
    m_line->setWordWrap(true);
    contentLayout()->addWidget(m_line);
}

TaskProgressSection::TaskProgressSection(const QString &line, CorvaneLayoutMetrics metrics, QWidget *parent)
    : TaskLineSection(u"Progress", u"chart.line.uptrend.xyaxis", line, ColorRole::secondaryText, metrics, parent)
{
    // Replaces the general object name that the TaskDetailSection constructor has set.
    setObjectName(QStringLiteral("progressSection"));
}

TaskFailureSection::TaskFailureSection(const QString &line, CorvaneLayoutMetrics metrics, QWidget *parent)
    : TaskLineSection(u"What went wrong", u"exclamationmark.triangle.fill", line, ColorRole::primaryText, metrics,
                      parent)
{
    setObjectName(QStringLiteral("failureSection"));
    lineLabel()->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

// ---- TaskDetailCards

TaskDetailCards::TaskDetailCards(TaskDetailPaneModel &model, CorvaneLayoutMetrics metrics, OpenURL openURL,
                                 QWidget *parent)
    : QWidget(parent), m_model(model), m_metrics(metrics), m_openURL(std::move(openURL))
{
    setObjectName(QStringLiteral("taskDetailCards"));
    const double scale = metrics.scale;
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(CorvaneSpacing::pixels(columnSpacing, scale));

    // A QBoxLayout rather than a fixed row or column, because chooseLayout() switches its
    // direction in place without moving widgets to another layout.
    m_area = new QBoxLayout(QBoxLayout::TopToBottom);
    m_area->setContentsMargins(0, 0, 0, 0);
    m_area->setSpacing(CorvaneSpacing::pixels(columnSpacing, scale));
    m_resultsColumn = new QWidget(this);
    m_resultsColumn->setObjectName(QStringLiteral("resultCards"));
    m_resultsLayout = new QVBoxLayout(m_resultsColumn);
    m_resultsLayout->setContentsMargins(0, 0, 0, 0);
    m_resultsLayout->setSpacing(CorvaneSpacing::pixels(columnSpacing, scale));
    // The results take the spare width through stretch 1; the activity card is added later with
    // stretch 0.
    m_area->addWidget(m_resultsColumn, 1, Qt::AlignTop);
    m_column->addLayout(m_area);
    refresh();
}

// Searches the current result cards by type and returns null when none is a progress section. The
// pointer is valid only until the next rebuild, which deletes the cards.
TaskProgressSection *TaskDetailCards::progressSection() const
{
    for (QWidget *card : m_results) {
        if (auto *section = qobject_cast<TaskProgressSection *>(card))
            return section;
    }
    return nullptr;
}

TaskChecksCard *TaskDetailCards::checksCard() const
{
    for (QWidget *card : m_results) {
        if (auto *checks = qobject_cast<TaskChecksCard *>(card))
            return checks;
    }
    return nullptr;
}

// The least width for two columns: results, gap and activity card. Each part is converted to
// pixels separately, as chooseLayout() does for the gap and the card, so the sum matches what is
// laid out. If the parts came to 400, 20 and 300, a width of 720 would be wide and 719 would
// stack.
int TaskDetailCards::wideWidth() const
{
    const double scale = m_metrics.scale;
    return CorvaneSpacing::pixels(resultsMinimumWidth, scale) + CorvaneSpacing::pixels(areaSpacing, scale)
        + CorvaneSpacing::pixels(activityWidth, scale);
}

void TaskDetailCards::refresh()
{
    const std::optional<TaskDetailDTO> &detail = m_model.detail();
    const NativeValidationState validation = m_model.validationState();
    // The model speaks for every change of the pane; the cards are rebuilt
    // only for their own inputs, so an open "View details" survives the rest.
    if (m_built && detail == m_shownDetail && validation == m_shownValidation)
        return;
    // Has to be decided before m_shownDetail is overwritten. It is false when either side has no
    // task, so the first task shown counts as a new one.
    const bool sameTask = m_shownDetail && detail && m_shownDetail->id == detail->id;
    m_built = true;
    m_shownDetail = detail;
    m_shownValidation = validation;
    rebuild(sameTask);
}

// Expects m_shownDetail and m_shownValidation to be current. Result cards are made anew each time,
// while the activity card can outlive the call. With no task it stops after the removal.
void TaskDetailCards::rebuild(bool sameTask)
{
    delete m_needsUser;
    m_needsUser = nullptr;
    qDeleteAll(m_results);
    // Cleared with the deletion because progressSection() and checksCard() walk this list and
    // would otherwise meet dangling pointers.
    m_results.clear();
    // The same task's timeline keeps its card, so a poll that brings a new
    // event does not fold it away or close an open "View details".
    if (!sameTask || !m_shownDetail || m_shownDetail->activity.isEmpty()) {
        // Reached for another task, no task or an empty timeline. When the same task goes from
        // three events to four, the card stays and just receives the new list below.
        delete m_activity;
        m_activity = nullptr;
    }
    if (!m_shownDetail)
        return;
    const TaskDetailDTO &detail = *m_shownDetail;

    if (detail.needsUser) {
        m_needsUser = new TaskNeedsUserCard(*detail.needsUser, m_metrics, this);
        // Index 0 puts the card above the area that holds the results and the activity.
        m_column->insertWidget(0, m_needsUser);
    }

    // The order returned by cards() becomes the order on screen, since each widget is appended to
    // the layout in turn.
    for (const taskResultCards::Card card : taskResultCards::cards(detail)) {
        QWidget *widget = nullptr;
        switch (card) {
        case taskResultCards::Card::progress:
            widget = new TaskProgressSection(taskDetailRules::progressLine(detail), m_metrics, m_resultsColumn);
            break;
        case taskResultCards::Card::failure:
            widget = new TaskFailureSection(taskResultCards::failureLine(detail).value_or(QString()), m_metrics,
                                            m_resultsColumn);
            break;
        case taskResultCards::Card::checks: {
            // QPointer turns null when the model is destroyed, so a callback that outlives it does
            // nothing.
            QPointer<TaskDetailPaneModel> model(&m_model);
            widget = new TaskChecksCard(
                detail.checks, m_metrics, m_shownValidation,
                [model] {
                    if (model)
                        model->runMacValidation();
                },
                m_model.inputs().nativeValidationUnavailable, m_resultsColumn);
            break;
        }
        case taskResultCards::Card::repositoryChanges:
            widget = new TaskRepositoryChangesCard(taskResultCards::changedRepositories(detail), detail.whatChanged,
                                                   m_metrics, m_resultsColumn);
            break;
        case taskResultCards::Card::pullRequest:
            // Dereferenced without a check, so cards() must list this kind only when the detail
            // has a pull request. The revert source below has the same precondition.
            widget = new TaskPullRequestCard(*detail.pullRequest, m_metrics, m_resultsColumn);
            break;
        case taskResultCards::Card::revertSource:
            widget = new TaskRevertSourceCard(*detail.revertSource, m_metrics, m_model.inputs().onOpenTask, m_openURL,
                                              m_resultsColumn);
            break;
        }
        m_results.append(widget);
        m_resultsLayout->addWidget(widget);
    }
    // A hidden widget takes no room in a Qt layout, so with no result cards the column leaves no
    // gap.
    m_resultsColumn->setVisible(!m_results.isEmpty());

    if (!m_activity && !detail.activity.isEmpty()) {
        // Created empty; the step below fills it, so new and kept cards receive their events the
        // same way.
        m_activity = new TaskActivityCard({}, m_metrics, this);
        m_area->addWidget(m_activity, 0, Qt::AlignTop);
    }
    if (m_activity) {
        m_activity->setActivity(detail.activity, detail.isLocal() ? taskActivity::RunPlace::thisComputer
                                                                  : taskActivity::RunPlace::service);
    }
    // The new cards take the layout for the width there is, whatever the
    // last choice was: a pane built without a task chose before the
    // activity card existed.
    chooseLayout(width(), true);
}

void TaskDetailCards::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Not forced, so a resize that stays on the same side of wideWidth() changes nothing.
    chooseLayout(event->size().width());
}

// The first of the two layouts that fits: side by side when the width holds
// the result cards' least width and the activity card, else one above the
// other at full width.
void TaskDetailCards::chooseLayout(int width, bool force)
{
    // Without an activity card there is nothing to set beside the results, so the width is not
    // tested.
    const bool wide = m_activity == nullptr || width >= wideWidth();
    if (wide == m_wide && !force)
        return;
    m_wide = wide;
    const double scale = m_metrics.scale;
    m_area->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_area->setSpacing(CorvaneSpacing::pixels(wide ? areaSpacing : columnSpacing, scale));
    if (m_activity) {
        if (wide) {
            // A fixed width sets both the minimum and the maximum. The stacked branch therefore
            // has to reset both, or the card would keep its side-by-side width instead of filling
            // the column.
            m_activity->setFixedWidth(CorvaneSpacing::pixels(activityWidth, scale));
        } else {
            m_activity->setMinimumWidth(0);
            m_activity->setMaximumWidth(QWIDGETSIZE_MAX);
        }
    }
}

} // namespace corvane
