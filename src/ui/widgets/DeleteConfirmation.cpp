/*
 * Keeps a flag and a dialog in step. Raising the flag through setPresented() builds and opens a
 * new dialog; lowering it, by the screen or because the dialog finished, hides and discards it.
 * The busy state is kept apart from both and applied whenever a dialog exists.
 */
#include "ui/widgets/DeleteConfirmation.h"

#include "ui/kit/ConfirmationDialog.h"
#include "ui/kit/ProminentButton.h"
#include "ui/widgets/ScreenContext.h"

#include <QPushButton>

namespace corvane {

DeleteConfirmation::DeleteConfirmation(Texts texts, const ScreenContext &context, std::function<void()> onConfirm,
                                       QWidget &screen)
    : QObject(&screen), m_texts(std::move(texts)), m_context(context), m_onConfirm(std::move(onConfirm)),
      m_screen(screen)
{
}

DeleteConfirmation::~DeleteConfirmation()
{
    // The dialog belongs to the window, which outlives the screen.
    delete m_dialog.data();
}

ConfirmationDialog *DeleteConfirmation::dialog() const
{
    return m_dialog;
}

void DeleteConfirmation::setPresented(bool presented)
{
    if (m_presented == presented)
        return;
    m_presented = presented;
    if (presented) {
        present();
    } else if (m_dialog) {
        ConfirmationDialog *dialog = m_dialog;
        // Cleared before hiding, so a finished signal from this dialog no longer matches m_dialog
        // and is ignored.
        m_dialog = nullptr;
        dialog->hide();
        // Deletion is deferred because this can run inside the dialog's own finished signal.
        dialog->deleteLater();
    }
}

void DeleteConfirmation::setBusy(bool busy)
{
    m_busy = busy;
    refreshAction();
}

void DeleteConfirmation::present()
{
    auto *dialog = new ConfirmationDialog(m_texts.question, m_texts.message, m_texts.actionTitle,
                                          m_context.layoutMetrics().scale, m_screen.window());
    dialog->setObjectName(m_texts.objectName);
    dialog->actionButton()->setObjectName(m_texts.actionName);
    dialog->cancelButton()->setObjectName(m_texts.cancelName);
    connect(dialog, &ConfirmationDialog::confirmed, this, [this] {
        if (m_onConfirm)
            m_onConfirm();
    });
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (m_dialog == dialog)
            setPresented(false);
    });
    // Stored before refreshAction(), which works through m_dialog, so a dialog opened while busy
    // starts with its action disabled.
    m_dialog = dialog;
    refreshAction();
    dialog->open();
}

void DeleteConfirmation::refreshAction()
{
    if (!m_dialog || m_texts.busyTitle.isEmpty())
        return;
    m_dialog->actionButton()->setText(m_busy ? m_texts.busyTitle : m_texts.actionTitle);
    m_dialog->actionButton()->setEnabled(!m_busy);
}

} // namespace corvane
