#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QBoxLayout;
class QHBoxLayout;

namespace corvane {

// A segmented control: one exclusive segment per title on a rounded track,
// the chosen one on the selection colour. Its label is read by assistive
// tools; whether it is also shown is the caller's (setLabelVisible). A
// click on a segment that is not chosen emits activated(); setCurrentIndex
// does not, so a screen can follow its model without echoing it back. The
// segment titles are plain text. Main thread only.
class SegmentedPicker final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SegmentedPicker)

public:
    // Points, times the scale.
    static constexpr double height = 28;
    static constexpr double trackPadding = 2;
    static constexpr double segmentPadding = 12;
    static constexpr double labelSpacing = 8;
    // Points, not scaled.
    static constexpr double cornerRadius = 7;
    static constexpr double trackOpacity = 0.10;

    SegmentedPicker(const QString &label, const QStringList &titles, double scale = 1.0, QWidget *parent = nullptr);

    QString label() const { return m_label; }
    void setLabelVisible(bool visible);
    // The label over the segments instead of beside them, for narrow columns.
    void setLabelAbove(bool above);
    bool isLabelVisible() const;

    // Replaces the titles in place; the chosen segment stays chosen.
    void setTitles(const QStringList &titles);
    QStringList titles() const;

    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);

    QAbstractButton *segment(int index) const;
    int count() const { return int(m_segments.size()); }

Q_SIGNALS:
    // A user's choice of another segment.
    void activated(int index);

protected:
    void changeEvent(QEvent *event) override;

private:
    class Segment;
    class Track;

    QString m_label;
    double m_scale;
    QWidget *m_labelView = nullptr;
    Track *m_track = nullptr;
    QHBoxLayout *m_segmentRow = nullptr;
    QBoxLayout *m_row = nullptr;
    QButtonGroup *m_group = nullptr;
    QList<Segment *> m_segments;
    int m_current = 0;
};

} // namespace corvane
