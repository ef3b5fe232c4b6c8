#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

namespace corvane {

class InWindowCreationModal;

// A sheet a screen opens in its window's in-window modal: the presented
// flag, and the modal, made on the first presentation (named `modalName`) and
// given a freshly built sheet on each one after. `makeSheet` builds the view
// the card shows (none leaves the card empty); Escape takes the flag down.
// Main thread only.
class ModalSheetPresenter final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ModalSheetPresenter)

public:
    // The modal lays itself over `screen`'s window, which owns it.
    ModalSheetPresenter(QString modalName, std::function<QWidget *()> makeSheet, QWidget &screen);
    ~ModalSheetPresenter() override;

    bool isPresented() const { return m_presented; }
    void setPresented(bool presented);
    // None until the first presentation.
    InWindowCreationModal *modal() const;

private:
    void present();

    QString m_modalName;
    std::function<QWidget *()> m_makeSheet;
    QWidget &m_screen;
    bool m_presented = false;
    QPointer<InWindowCreationModal> m_modal;
};

} // namespace corvane
