#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QMessageBox;
class QWidget;

namespace corvane {

// The one alert a record screen reports its failed actions in: a
// window-modal warning over the screen's window with the screen's title, the
// message (or the fallback when the message is empty) as plain text and an
// OK button. A new message while it shows replaces its text; no message
// closes it. Any way out of the alert clears the message, so the same one
// can be shown again later. Main thread only.
class ActionAlert final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActionAlert)

public:
    struct Texts {
        QString title;
        QString fallback;
        QString okTitle;
        QString objectName;
    };

    // The alert opens over `screen`'s window, which it must not outlive.
    ActionAlert(Texts texts, QWidget &screen);
    ~ActionAlert() override;

    const std::optional<QString> &message() const { return m_message; }
    void setMessage(std::optional<QString> message);
    // The alert while it shows.
    QMessageBox *box() const;

private:
    void refresh();

    Texts m_texts;
    QWidget &m_screen;
    std::optional<QString> m_message;
    QPointer<QMessageBox> m_box;
};

} // namespace corvane
