/*
 * Keeps a message box in step with an optional message. Changes go through setMessage(), and
 * refresh() then opens, updates or closes the box. When the user dismisses it, its finished signal
 * clears the message by the same path.
 */
#include "ui/widgets/ActionAlert.h"

#include <QMessageBox>
#include <QPushButton>

namespace corvane {

ActionAlert::ActionAlert(Texts texts, QWidget &screen) : QObject(&screen), m_texts(std::move(texts)), m_screen(screen)
{
}

ActionAlert::~ActionAlert()
{
    // The box belongs to the window, which outlives the screen.
    delete m_box.data();
}

QMessageBox *ActionAlert::box() const
{
    return m_box;
}

void ActionAlert::setMessage(std::optional<QString> message)
{
    if (m_message == message)
        return;
    m_message = std::move(message);
    refresh();
}

void ActionAlert::refresh()
{
    if (!m_message) {
        if (m_box) {
            // Forgotten before it is hidden, so the finished handler no longer takes it for the
            // current box. Deletion is deferred because this can run inside the box's own signal.
            QMessageBox *box = m_box;
            m_box = nullptr;
            box->hide();
            box->deleteLater();
        }
        return;
    }
    // An empty message still shows the alert; only an absent one closes it.
    const QString text = m_message->isEmpty() ? m_texts.fallback : *m_message;
    if (m_box) {
        m_box->setText(text);
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Warning, m_texts.title, text, QMessageBox::NoButton, m_screen.window());
    box->setObjectName(m_texts.objectName);
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::WindowModal);
    QPushButton *ok = box->addButton(m_texts.okTitle, QMessageBox::AcceptRole);
    ok->setObjectName(QStringLiteral("alertOK"));
    box->setDefaultButton(ok);
    connect(box, &QMessageBox::finished, this, [this, box] {
        if (m_box == box)
            setMessage(std::nullopt);
    });
    // Stored before opening, since the finished handler compares against it.
    m_box = box;
    box->open();
}

} // namespace corvane
