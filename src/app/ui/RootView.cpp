#include "app/ui/RootView.h"

#include "app/model/AppModel.h"
#include "app/ui/ConfigurationErrorView.h"
#include "app/ui/PlaceholderView.h"
#include "app/ui/StartupContentView.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/TextLabel.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace corvane {

namespace {

QWidget *named(QWidget *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Runs a task nobody awaits; whatever it throws is logged rather than lost.
QCoro::Task<void> runDetached(QCoro::Task<void> task, const char *what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        qWarning("RootView: %s failed: %s", what, error.what());
    } catch (...) {
        qWarning("RootView: %s failed", what);
    }
}

} // namespace

RootView::RootView(AppModel &model, double scale, QWidget *parent)
    : QWidget(parent), m_model(model), m_scale(scale), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    connect(&m_model, &AppModel::authStateChanged, this, &RootView::rebuild);
    connect(&m_model, &AppModel::authMessageChanged, this, &RootView::rebuild);
    connect(&m_model, &AppModel::canRetrySessionRestoreChanged, this, &RootView::rebuild);
    rebuild();
}

void RootView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    startModel();
}

void RootView::startModel()
{
    if (m_started)
        return;
    m_started = true;
    runDetached(m_model.start(), "start");
}

void RootView::retry()
{
    if (m_retrying)
        return;
    m_retrying = true;
    QPointer<RootView> self(this);
    [](QPointer<RootView> view, QCoro::Task<void> task) -> QCoro::Task<void> {
        co_await runDetached(std::move(task), "session restore retry");
        if (view)
            view->m_retrying = false;
    }(self, m_model.retrySessionRestore());
}

void RootView::rebuild()
{
    if (m_screen) {
        m_layout->removeWidget(m_screen);
        m_screen->hide();
        m_screen->deleteLater();
    }
    m_screen = makeScreen();
    // A placeholder has no frame of its own: it sits centred in the window.
    const bool placeholder = qobject_cast<PlaceholderView *>(m_screen.data()) != nullptr;
    m_layout->addWidget(m_screen, placeholder ? 0 : 1, placeholder ? Qt::AlignCenter : Qt::Alignment());
}

QWidget *RootView::makeScreen()
{
    const AuthState state = m_model.authState();
    switch (state.kind()) {
    case AuthState::Case::configurationError:
        return named(new ConfigurationErrorView(state.text(), m_scale, this), "configurationError");
    case AuthState::Case::loading:
        return makeLoadingScreen();
    case AuthState::Case::authenticatedResolvingSetup:
        return named(new StartupContentView(loadingDestination.toString(), m_scale, this), "setup");
    case AuthState::Case::signedOut:
        return named(new PlaceholderView(signInTitle.toString(), signInMessage.toString(), m_scale, this), "signIn");
    case AuthState::Case::confirmationRequired:
        return named(new PlaceholderView(signInTitle.toString(), confirmationMessage.toString().arg(state.text()),
                                         m_scale, this),
                     "confirmation");
    case AuthState::Case::signedIn:
        return named(new PlaceholderView(shellTitle.toString(), shellMessage.toString(), m_scale, this), "shell");
    }
    return named(new QWidget(this), "empty");
}

QWidget *RootView::makeLoadingScreen()
{
    auto *startup = new StartupContentView(loadingDestination.toString(), m_scale, this);
    if (!m_model.canRetrySessionRestore())
        return named(startup, "startup");

    auto *screen = new QWidget(this);
    auto *layout = new QVBoxLayout(screen);
    layout->addStretch(1);
    layout->addWidget(startup);
    auto *message = new TextLabel(m_model.authMessage().value_or(QString()), TextStyle::body, ColorRole::secondaryText,
                                  m_scale, screen);
    message->setObjectName(QStringLiteral("authMessage"));
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignHCenter);
    layout->addWidget(message, 0, Qt::AlignHCenter);
    auto *button = new QPushButton(retryTitle.toString(), screen);
    button->setObjectName(QStringLiteral("retryButton"));
    button->setFont(CorvaneType::font(TextStyle::body, m_scale));
    button->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, m_scale));
    button->setMinimumWidth(CorvaneSpacing::pixels(88, m_scale));
    layout->addSpacing(CorvaneSpacing::pixels(CorvaneSpacing::s, m_scale));
    connect(button, &QPushButton::clicked, this, &RootView::retry);
    layout->addWidget(button, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return named(screen, "startup");
}

} // namespace corvane
