#pragma once

#include <QString>
#include <QWidget>

namespace corvane {

class TextLabel;

// An input of the task composer under its caption: a column, 6 points
// apart, of the caption and the control, which spans the column's width
// (a control that cannot grow keeps its size at the leading edge). The
// composer's main question is emphasized: body text in the primary colour
// instead of 11-point semibold in the secondary colour. Fixed points; the
// composer does not scale them.
class CorvaneTaskCreationField final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CorvaneTaskCreationField)

public:
    static constexpr int spacing = 6;
    static constexpr double captionPointSize = 11;

    // The caption is shown as it stands; the field takes the content.
    CorvaneTaskCreationField(const QString &title, bool emphasized, QWidget *content, QWidget *parent = nullptr);

    QString title() const;
    bool isEmphasized() const { return m_emphasized; }
    void setEmphasized(bool emphasized);

    TextLabel *caption() const { return m_caption; }
    QWidget *content() const { return m_content; }

private:
    void styleCaption();

    TextLabel *m_caption;
    QWidget *m_content;
    bool m_emphasized;
};

} // namespace corvane
