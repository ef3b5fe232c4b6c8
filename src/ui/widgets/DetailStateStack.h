#pragma once

#include <QHash>
#include <QStackedWidget>
#include <QString>

class QPushButton;

namespace corvane {

class TextLabel;

// The detail column of a record screen: one page for each thing it can
// show (loading, the detail's error, an empty or placeholder state, the
// record itself), one of them at a time. The screen names its states with
// its own enumeration and gives each a page; several states may share one.
// Main thread only.
class DetailStateStack final : public QStackedWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DetailStateStack)

public:
    // The page of a detail that failed to load: its sentence, wrapping and
    // centred, above the retry button, in the middle of the column.
    struct ErrorPage {
        QWidget *page = nullptr;
        TextLabel *label = nullptr;
        QPushButton *retry = nullptr;
    };

    explicit DetailStateStack(QWidget *parent = nullptr);

    // Adds the page if it is not in the stack yet.
    template <typename State>
    void setPage(State state, QWidget *page)
    {
        setPageFor(static_cast<int>(state), page);
    }
    // A state without a page leaves the page shown as it is.
    template <typename State>
    void showState(State state)
    {
        showPageFor(static_cast<int>(state));
    }

    // `spacing` in points, times the scale; the screen connects the button
    // and gives the page its state.
    ErrorPage addErrorPage(const QString &retryTitle, const QString &retryName, double spacing, double scale);

private:
    void setPageFor(int state, QWidget *page);
    void showPageFor(int state);

    QHash<int, QWidget *> m_pages;
};

} // namespace corvane
