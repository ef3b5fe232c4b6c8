#pragma once

#include <QSplitter>

namespace corvane {

// Two or more side-by-side columns divided by a hairline in the separator
// colour, with a few pixels either side of it to grab.
class ColumnSplitter final : public QSplitter {
public:
    static constexpr int grabWidth = 5;

    explicit ColumnSplitter(Qt::Orientation orientation, QWidget *parent = nullptr);

protected:
    QSplitterHandle *createHandle() override;
};

} // namespace corvane
