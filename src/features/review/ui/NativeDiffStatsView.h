#pragma once

#include "ui/kit/CorvanePalette.h"

#include <QString>
#include <QWidget>

namespace corvane {

class NativeDiffModel;
class Spinner;
class TextLabel;

// One file's added and removed line counts, "+N" in green and "−N" in red,
// in the font it inherits. Owns its own model of the patch; while a new patch
// is prepared the old counts stay.
class NativeDiffStatsView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NativeDiffStatsView)

public:
    static constexpr int spacing = 7;

    explicit NativeDiffStatsView(const QString &patch, QWidget *parent = nullptr);
    ~NativeDiffStatsView() override;

    const QString &patch() const { return m_patch; }
    void setPatch(const QString &patch);

    NativeDiffModel &model() const { return *m_model; }
    // True while preparing with no counts yet.
    bool isShowingProgress() const;
    // "+12" and "−3" (U+2212), plain decimal.
    QString additionsText() const;
    QString deletionsText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showPreparation();

    QString m_patch;
    NativeDiffModel *m_model;
    Spinner *m_spinner;
};

// One figure of a review's totals: prefix and value in a headline font and
// the role's colour, a caption below in the secondary colour.
class DiffMetric final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiffMetric)

public:
    static constexpr int spacing = 2;

    DiffMetric(qint64 value, const QString &label, const QString &prefix, ColorRole color, double scale = 1.0,
               QWidget *parent = nullptr);

    QString valueText() const;
    QString labelText() const;
    ColorRole colorRole() const { return m_color; }

private:
    TextLabel *m_value;
    TextLabel *m_label;
    ColorRole m_color;
};

} // namespace corvane
