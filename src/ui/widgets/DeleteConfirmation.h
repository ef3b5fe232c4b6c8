#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

namespace corvane {

class ConfirmationDialog;
class ScreenContext;

// The question a record screen asks before deleting its selected record:
// a ConfirmationDialog over the screen's window, at the context's scale when
// it opens. Its action calls onConfirm; any way out of it takes the flag
// down. While busy the action shows the busy title, disabled (a screen with
// no busy title keeps its action as it is). Main thread only.
class DeleteConfirmation final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeleteConfirmation)

public:
    struct Texts {
        QString question;
        QString message;
        QString actionTitle;
        QString busyTitle;
        QString objectName;
        QString actionName;
        QString cancelName;
    };

    // The dialog opens over `screen`'s window; the context must outlive this.
    DeleteConfirmation(Texts texts, const ScreenContext &context, std::function<void()> onConfirm, QWidget &screen);
    ~DeleteConfirmation() override;

    bool isPresented() const { return m_presented; }
    void setPresented(bool presented);
    void setBusy(bool busy);
    // The dialog while it shows.
    ConfirmationDialog *dialog() const;

private:
    void present();
    void refreshAction();

    Texts m_texts;
    const ScreenContext &m_context;
    std::function<void()> m_onConfirm;
    QWidget &m_screen;
    bool m_presented = false;
    bool m_busy = false;
    QPointer<ConfirmationDialog> m_dialog;
};

} // namespace corvane
