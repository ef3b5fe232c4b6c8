#pragma once

#include <QDialog>

class QPushButton;

namespace corvane {

class ProminentButton;
class TextLabel;

// The one question asked before a destructive action (deleting, removing,
// merging, disconnecting): the question as the box's first line, since the
// window manager may hide or cut the window title, the consequence under it,
// then "Cancel" and the action filled in red. Cancel is the default button
// and starts with the focus, so neither Return nor Escape destroys anything.
// The box is as wide as its text up to a reading width, so a sentence keeps
// to a line or two. The action emits confirmed() and closes the box; Cancel,
// Escape and the close box only close it. Window-modal; main thread only.
class ConfirmationDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConfirmationDialog)

public:
    ConfirmationDialog(const QString &question, const QString &message, const QString &actionTitle, double scale,
                       QWidget *parent);

    static constexpr QStringView cancelTitle = u"Cancel";

    QString text() const;
    QString informativeText() const;
    ProminentButton *actionButton() const { return m_action; }
    QPushButton *cancelButton() const { return m_cancel; }

Q_SIGNALS:
    void confirmed();

private:
    TextLabel *m_question;
    TextLabel *m_message;
    ProminentButton *m_action;
    QPushButton *m_cancel;
};

} // namespace corvane
