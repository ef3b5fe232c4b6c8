#pragma once

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>

class QVariantAnimation;

namespace corvane {

class ModalCard;
class ModalCardEffect;

// Shows a creation flow (new task, new project, add idea, new idea, link
// completed work) inside the window it starts from: an overlay child of the
// host that dims the host and takes every click on it, with the modal view
// on a floating card in the middle, 24 points from every edge. The backdrop
// never dismisses; Escape calls onDismiss, and the presenter then hides the
// overlay with setPresented(false). The overlay fades in and out over
// 0.18 seconds and is read by assistive tools as a dialog. Shown, it puts
// the focus in the card's first field (or, without one, on its first
// control, marked as keyboard focus) and keeps Tab inside the card.
//
// The presenter owns the flag. The overlay owns the modal view: hiding it
// discards the view once the fade has ended, so each presentation starts
// from a view its presenter builds (setModal). Main thread only.
class InWindowCreationModal final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InWindowCreationModal)

public:
    // Black, as the desktop's shadows are, whatever the scheme.
    static const QColor shadowColor;
    static constexpr double backdropOpacity = 0.18;
    static constexpr double cornerRadius = 14;
    static constexpr double shadowOpacity = 0.22;
    static constexpr double shadowBlurRadius = 24;
    static constexpr double shadowOffsetY = 10;
    static constexpr int cardMargin = 24;
    static constexpr std::chrono::milliseconds defaultFadeDuration{180};

    // Lays the overlay over `host`, whose child it becomes; it follows the
    // host's size and stays above the host's other children. The modal view
    // is taken now, shown or not.
    InWindowCreationModal(bool isPresented, std::function<void()> onDismiss, QWidget *modal, QWidget &host);
    ~InWindowCreationModal() override;

    bool isPresented() const { return m_presented; }
    void setPresented(bool presented);

    void setOnDismiss(std::function<void()> onDismiss);

    // The view on the card; none once a hidden overlay has discarded it.
    QWidget *modal() const { return m_modal; }
    // Replaces the modal view; the previous one is deleted.
    void setModal(QWidget *modal);

    // The floating card that holds the modal view.
    QWidget *card() const;

    // How far the overlay is shown, from 0 (hidden) to 1, as the fade runs.
    double presentation() const { return m_presentation; }
    // Zero switches without a fade, and ends a fade already running where
    // it was going.
    void setFadeDuration(std::chrono::milliseconds duration);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;

private:
    void setPresentation(double presentation);
    void fadeTo(double target);
    void fadeEnded();
    void focusFirstControl();
    void restoreFocus();

    QPointer<QWidget> m_host;
    ModalCard *m_card;
    ModalCardEffect *m_cardEffect;
    QPointer<QWidget> m_modal;
    QPointer<QWidget> m_focusBefore;
    QVariantAnimation *m_fade;
    std::function<void()> m_onDismiss;
    std::chrono::milliseconds m_fadeDuration = defaultFadeDuration;
    // The card as it was when the overlay began to leave, drawn while it
    // fades: the live card is hidden by then.
    QPixmap m_leavingCard;
    QRect m_leavingGeometry;
    double m_presentation = 0;
    bool m_presented = false;
    // The window shows keyboard focus because the card started on a button.
    bool m_markedKeyboardFocus = false;
};

} // namespace corvane
