#pragma once

#include <QString>
#include <QWidget>

namespace corvane {

class CorvaneTaskCreationField;

// A composer picker (or a group of pickers) under an unemphasized caption,
// in a filled, rounded box: the secondary colour at 7 % in an 8-point
// rounded rectangle, 10 points of room at the sides, never lower than 36
// points. Every combo box in the content becomes a flat pop-up menu in the
// callout style. Fixed points.
class CorvaneTaskCreationPickerField final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CorvaneTaskCreationPickerField)

public:
    static constexpr int boxMinimumHeight = 36;
    static constexpr int boxSidePadding = 10;
    static constexpr double boxCornerRadius = 8;
    static constexpr double boxFillOpacity = 0.07;

    CorvaneTaskCreationPickerField(const QString &title, QWidget *content, QWidget *parent = nullptr);

    CorvaneTaskCreationField *field() const { return m_field; }
    // The filled box around the content.
    QWidget *box() const { return m_box; }
    QWidget *content() const { return m_content; }

private:
    CorvaneTaskCreationField *m_field;
    QWidget *m_box;
    QWidget *m_content;
};

} // namespace corvane
