#pragma once

#include "app/model/CorvaneLayoutMetrics.h"
#include "records/CorvaneDateFormatting.h"
#include "records/IdeaDTO.h"
#include "ui/kit/CorvanePalette.h"

#include <QAbstractButton>
#include <QString>
#include <QStringView>

class QGraphicsOpacityEffect;

namespace corvane {

class ElidedLabel;
class SymbolView;

// One idea of the Ideas list: a light bulb (a check mark once its first
// task is done) and the title; below it the project's name and a dot, when
// it has a project, and when it was written. A completed idea reads in the
// secondary colour at 78 % opacity. Selected, it lies on an accent tint
// with an accent outline. A click selects it. Neither the repository nor
// the notes are shown. Plain text only. Main thread only.
class IdeaRow final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IdeaRow)

public:
    static constexpr QStringView ideaSymbol = u"lightbulb";
    static constexpr QStringView completedSymbol = u"checkmark.circle.fill";
    static constexpr QStringView separator = u"·";
    // Not scaled.
    static constexpr double cornerRadius = 8;
    static constexpr double selectedFillOpacity = 0.07;
    static constexpr double selectedStrokeOpacity = 0.35;
    static constexpr double completedOpacity = 0.78;

    IdeaRow(CorvaneLayoutMetrics layout, const IdeaDTO &idea, bool isSelected,
            CorvaneDateFormatting::Instant now = std::chrono::system_clock::now(), QWidget *parent = nullptr);

    // "Project · 9:41", or the time alone without a project.
    static QString metadataText(const IdeaDTO &idea, CorvaneDateFormatting::Instant now);

    const IdeaDTO &idea() const { return m_idea; }
    void setIdea(const IdeaDTO &idea, CorvaneDateFormatting::Instant now = std::chrono::system_clock::now());
    bool isSelected() const { return m_isSelected; }
    void setSelected(bool isSelected);

    // What the row shows, for tests.
    QString symbolName() const;
    QString titleText() const;
    ColorRole titleRole() const;
    QString metadataLineText() const;
    // 1, or 0.78 for a completed idea.
    double contentOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh(CorvaneDateFormatting::Instant now);

    IdeaDTO m_idea;
    bool m_isSelected;
    QWidget *m_content = nullptr;
    QGraphicsOpacityEffect *m_fade = nullptr;
    SymbolView *m_symbol = nullptr;
    ElidedLabel *m_title = nullptr;
    ElidedLabel *m_metadata = nullptr;
};

} // namespace corvane
