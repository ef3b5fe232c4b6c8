#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "ui/kit/CorvanePalette.h"
#include "features/tasks/TaskChecksRules.h"
#include "local/previews/NativePreviewControllers.h"
#include "records/TaskDetailDTO.h"

#include <QFrame>
#include <QList>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QUrl;
class QLabel;
class QVBoxLayout;

namespace corvane {

class SymbolView;
class TaskActivityCard;
class TaskChecksCard;
class TaskDetailPaneModel;
class TaskNeedsUserCard;

// The titled frame of the detail pane's cards: a symbol and a title above
// whatever the card puts into contentLayout(), on the card colour.
class TaskDetailSection : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskDetailSection)

public:
    // Points, times the scale (the corner radius is not scaled).
    static constexpr double spacing = 10;
    static constexpr double padding = 16;
    static constexpr double titleSize = 15;
    static constexpr double cornerRadius = 10;

    TaskDetailSection(const QString &title, const QString &systemImage, CorvaneLayoutMetrics metrics,
                      QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QString systemImage() const { return m_systemImage; }
    CorvaneLayoutMetrics metrics() const { return m_metrics; }
    QLabel *titleLabel() const { return m_titleLabel; }
    // Below the title; its items are the card's content.
    QVBoxLayout *contentLayout() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    QString m_systemImage;
    CorvaneLayoutMetrics m_metrics;
    QLabel *m_titleLabel = nullptr;
    QVBoxLayout *m_content = nullptr;
};

// A section whose content is one sentence that wraps.
class TaskLineSection : public TaskDetailSection {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskLineSection)

public:
    QLabel *lineLabel() const { return m_line; }

protected:
    TaskLineSection(QStringView title, QStringView symbol, const QString &line, ColorRole role,
                    CorvaneLayoutMetrics metrics, QWidget *parent);

private:
    QLabel *m_line = nullptr;
};

// "Progress": one line on how far an unfinished task has got.
class TaskProgressSection final : public TaskLineSection {
    Q_OBJECT

public:
    TaskProgressSection(const QString &line, CorvaneLayoutMetrics metrics, QWidget *parent = nullptr);
};

// "What went wrong": why a failed task failed.
class TaskFailureSection final : public TaskLineSection {
    Q_OBJECT

public:
    TaskFailureSection(const QString &line, CorvaneLayoutMetrics metrics, QWidget *parent = nullptr);
};

// The pane's column below the header: the needs-input card, then the result
// cards beside the activity card when both fit side by side (or above it
// when they do not). Rebuilt from the pane model's detail and the shown
// task's validation whenever either changes; the pane model outlives it.
// Main thread only.
class TaskDetailCards final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskDetailCards)

public:
    // Points, times the scale.
    static constexpr double columnSpacing = 14;
    static constexpr double areaSpacing = 18;
    static constexpr double resultsMinimumWidth = 560;
    static constexpr double activityWidth = 340;

    // Opens a web address outside the app (the app model's UrlOpener).
    using OpenURL = std::function<void(const QUrl &)>;

    TaskDetailCards(TaskDetailPaneModel &model, CorvaneLayoutMetrics metrics, OpenURL openURL,
                    QWidget *parent = nullptr);

    // Rebuilds the cards when the detail or its validation changed.
    void refresh();

    // No card to show.
    bool isEmpty() const { return !m_needsUser && m_results.isEmpty() && !m_activity; }

    // ---- parts, for tests
    TaskNeedsUserCard *needsUserCard() const { return m_needsUser; }
    // The result cards, in their order.
    const QList<QWidget *> &resultCards() const { return m_results; }
    TaskProgressSection *progressSection() const;
    TaskChecksCard *checksCard() const;
    TaskActivityCard *activityCard() const { return m_activity; }
    // The activity card stands beside the result cards.
    bool isWide() const { return m_wide; }
    // The least width that holds both side by side, in pixels.
    int wideWidth() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild(bool sameTask);
    void chooseLayout(int width, bool force = false);

    TaskDetailPaneModel &m_model;
    CorvaneLayoutMetrics m_metrics;
    OpenURL m_openURL;
    std::optional<TaskDetailDTO> m_shownDetail;
    NativeValidationState m_shownValidation;
    bool m_built = false;
    bool m_wide = false;

    QVBoxLayout *m_column = nullptr;
    QBoxLayout *m_area = nullptr;
    QWidget *m_resultsColumn = nullptr;
    QVBoxLayout *m_resultsLayout = nullptr;
    TaskNeedsUserCard *m_needsUser = nullptr;
    QList<QWidget *> m_results;
    TaskActivityCard *m_activity = nullptr;
};

} // namespace corvane
