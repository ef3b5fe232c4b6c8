#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace corvane {

class AppModel;

// The main window's content: picks the top-level screen from the model's
// authentication state and starts the model once, when first shown. The
// sign-in, confirmation and main-shell screens are placeholders until their
// own views exist.
class RootView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RootView)

public:
    static constexpr QStringView loadingDestination = u"Corvane";
    static constexpr QStringView retryTitle = u"Retry";
    static constexpr QStringView signInTitle = u"Sign in";
    static constexpr QStringView signInMessage = u"Sign in to Corvane to continue.";
    static constexpr QStringView confirmationMessage = u"Confirm the e-mail address sent to %1 to continue.";
    static constexpr QStringView shellTitle = u"Corvane";
    static constexpr QStringView shellMessage = u"You are signed in.";

    explicit RootView(AppModel &model, double scale = 1.0, QWidget *parent = nullptr);

    // The screen on display (objectName names it: "configurationError",
    // "startup", "signIn", "confirmation", "setup", "shell").
    QWidget *currentScreen() const { return m_screen; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    QWidget *makeScreen();
    QWidget *makeLoadingScreen();
    void startModel();
    void retry();

    AppModel &m_model;
    double m_scale;
    QVBoxLayout *m_layout = nullptr;
    QPointer<QWidget> m_screen;
    bool m_started = false;
    bool m_retrying = false;
};

} // namespace corvane
