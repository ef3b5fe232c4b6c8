/*
 * Keeps a presented flag and a lazily made modal in step: raising the flag builds a sheet and
 * shows it, lowering it hides the modal.
 */
#include "ui/widgets/ModalSheetPresenter.h"

#include "ui/widgets/InWindowCreationModal.h"

namespace corvane {

ModalSheetPresenter::ModalSheetPresenter(QString modalName, std::function<QWidget *()> makeSheet, QWidget &screen)
    : QObject(&screen), m_modalName(std::move(modalName)), m_makeSheet(std::move(makeSheet)), m_screen(screen)
{
}

ModalSheetPresenter::~ModalSheetPresenter() = default;

InWindowCreationModal *ModalSheetPresenter::modal() const
{
    return m_modal;
}

void ModalSheetPresenter::setPresented(bool presented)
{
    // Also ends the loop if the modal's callback reports false when the flag is already down.
    if (m_presented == presented)
        return;
    m_presented = presented;
    if (presented)
        present();
    else if (m_modal)
        m_modal->setPresented(false);
}

void ModalSheetPresenter::present()
{
    QWidget *sheet = m_makeSheet ? m_makeSheet() : nullptr;
    // The guarded pointer turns null if the window destroys the modal, and a new one is then made.
    if (!m_modal) {
        const QPointer<ModalSheetPresenter> self(this);
        m_modal = new InWindowCreationModal(false, [self] { if (self) self->setPresented(false); }, sheet,
                                            *m_screen.window());
        m_modal->setObjectName(m_modalName);
    } else {
        m_modal->setModal(sheet);
    }
    m_modal->setPresented(true);
}

} // namespace corvane
