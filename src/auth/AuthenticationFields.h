#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

namespace corvane {

class Spinner;

// The controls of the sign-in form, drawn in the fixed colours of
// AuthenticationPalette at fixed point sizes. Rounded shapes share one
// corner radius. Main thread only.
namespace AuthenticationMetrics {
inline constexpr double cornerRadius = 7;
inline constexpr int controlHeight = 44;
inline constexpr int fieldFontSize = 14;
// The text's inset from the field's edges, and the room the password
// field leaves for its eye button.
inline constexpr int fieldPadding = 10;
inline constexpr int passwordTrailingPadding = 36;
inline constexpr int eyeButtonSize = 28;
inline constexpr int eyeButtonInset = 7;
inline constexpr int markSize = 17;
} // namespace AuthenticationMetrics

// GitHub's mark in one colour at the mark size of the buttons, drawn once
// per colour and kept for the run.
QImage authenticationGitHubMark(const QColor &color);

// A line edit that keeps Return for itself: it reports the key as
// returnKeyPressed() instead of letting it reach the window's default
// action, so each field decides what Return does.
class AuthenticationLineEdit final : public QLineEdit {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AuthenticationLineEdit)

public:
    explicit AuthenticationLineEdit(QWidget *parent = nullptr);

Q_SIGNALS:
    void returnKeyPressed();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

// An e-mail or password field: the input on a rounded field background,
// with an accent border 1.2 points wide while the input has the focus and
// the quiet border otherwise. The password field carries the eye button at
// its trailing edge, which switches the same input between masked and
// plain, so the typed text and the focus stay.
class AuthenticationTextField final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AuthenticationTextField)

public:
    enum class Kind { email, password };

    AuthenticationTextField(Kind kind, const QString &placeholder, const QString &accessibleName,
                            QWidget *parent = nullptr);

    AuthenticationLineEdit *input() const { return m_input; }
    // Null for the e-mail field.
    QAbstractButton *eyeButton() const { return m_eye; }
    bool hasInputFocus() const { return m_input->hasFocus(); }

    // Password field only: plain text while true, masked while false; the
    // eye's icon, help text and accessible name follow.
    void setTextVisible(bool visible);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The eye button was pressed.
    void eyeClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    Kind m_kind;
    AuthenticationLineEdit *m_input;
    QAbstractButton *m_eye = nullptr;
};

// The full-width, 44-point buttons of the form: the GitHub button (the dark
// provider look, or the accent look in account creation), "Continue with
// email" (the secondary look) and the submit button (the accent look). A
// button may carry GitHub's mark before its title, may be busy (a spinner
// in front of the title, which keeps its space but is not drawn) and may be
// dimmed to 0.55.
class AuthenticationActionButton final : public QPushButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AuthenticationActionButton)

public:
    enum class Look { provider, accent, secondary };

    AuthenticationActionButton(Look look, const QString &text, const QFont &font, QWidget *parent = nullptr);

    Look look() const { return m_look; }
    void setLook(Look look);
    void setShowsGitHubMark(bool shows);
    bool isBusy() const { return m_busy; }
    void setBusy(bool busy);
    bool isDimmed() const { return m_dimmed; }
    void setDimmed(bool dimmed);
    // 1, or 0.55 while dimmed.
    double contentOpacity() const;

    QColor labelColor() const;
    QColor fillColor() const;
    QColor borderColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeSpinner();

    Look m_look;
    Spinner *m_spinner;
    bool m_showsMark = false;
    bool m_busy = false;
    bool m_dimmed = false;
};

// A small button whose title is drawn in one colour: borderless for the
// form's links ("Forgot password?", "Back to sign in", in the accent), or
// bordered on the secondary button fill, as the footer's standard button.
class AuthenticationLinkButton final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AuthenticationLinkButton)

public:
    enum class Look { link, bordered };

    AuthenticationLinkButton(Look look, const QString &text, const QFont &font, const QColor &color,
                             QWidget *parent = nullptr);

    Look look() const { return m_look; }
    QColor color() const { return m_color; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
    QColor m_color;
};

} // namespace corvane
