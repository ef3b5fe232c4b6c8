#include "app/CorvaneApp.h"

#include "app/model/AppModel.h"
#include "app/model/CorvaneAppearance.h"
#include "app/ui/RootView.h"
#include "platform/AppNotificationCenter.h"
#include "platform/linux/DesktopUrlOpener.h"
#include "platform/linux/FreedesktopPushRegistrar.h"
#include "platform/linux/GuiApplicationActivation.h"
#include "platform/linux/JsonBundleInfo.h"
#include "platform/linux/LinkForwarding.h"
#include "platform/linux/QtKeychainStore.h"
#include "platform/linux/SettingsUserDefaults.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvanePalette.h"

#include <QApplication>
#include <QMainWindow>

namespace corvane {

namespace {

QWidget *findMainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->windowTitle() == MainWindowPresenter::mainWindowTitle()
            || widget->objectName() == MainWindowPresenter::mainWindowIdentifier())
            return widget;
    }
    return nullptr;
}

QString bundlePath()
{
    const QString configured = qEnvironmentVariable("CORVANE_BUNDLE_INFO");
    return configured.isEmpty() ? JsonBundleInfo::defaultPath() : configured;
}

} // namespace

bool WidgetMainWindowPresenter::bringMainWindowForward()
{
    QWidget *window = findMainWindow();
    if (!window)
        return false;
    window->show();
    window->raise();
    window->activateWindow();
    return true;
}

bool WidgetMainWindowPresenter::hasMainWindow() const
{
    return findMainWindow() != nullptr;
}

CorvaneApp::CorvaneApp(QApplication &application)
    : m_defaults(std::make_unique<SettingsUserDefaults>()),
      m_bundle(std::make_unique<JsonBundleInfo>(bundlePath())),
      m_urlOpener(std::make_unique<DesktopUrlOpener>()),
      m_notificationCenter(std::make_unique<AppNotificationCenter>()),
      m_pushRegistrar(std::make_unique<FreedesktopPushRegistrar>()),
      m_activation(std::make_unique<GuiApplicationActivation>())
{
    CorvaneIcons::installThemeFallback();
    CorvanePalette::apply(appearance::stored(*m_defaults));
    m_notificationCenter->relayTermination(application);

    m_model = std::make_unique<AppModel>(AppModelEnvironment{.bundle = *m_bundle,
                                                             .defaults = *m_defaults,
                                                             .keychain = std::make_shared<QtKeychainStore>(),
                                                             .urlOpener = *m_urlOpener,
                                                             .pushRegistrar = *m_pushRegistrar,
                                                             .activation = *m_activation,
                                                             .notificationCenter = *m_notificationCenter,
                                                             .mainWindowPresenter = m_presenter});

    if (const std::optional<QString> path = LinkForwarding::socketPath()) {
        m_linkServer = std::make_unique<SingleInstanceLinkServer>(*path);
        if (m_linkServer->listen() == SingleInstanceLinkServer::ListenResult::listening) {
            AppModel *model = m_model.get();
            QObject::connect(m_linkServer.get(), &SingleInstanceLinkServer::linkReceived, model,
                             [model](const QUrl &link) { model->handleOpenURL(link); });
            QObject::connect(m_linkServer.get(), &SingleInstanceLinkServer::activationRequested, model,
                             [model] { model->bringMainWindowForward(); });
        } else {
            qWarning("Corvane: links from other launches cannot be received: %s",
                     qPrintable(m_linkServer->errorString()));
        }
    }

    m_window = std::make_unique<QMainWindow>();
    m_window->setWindowTitle(MainWindowPresenter::mainWindowTitle());
    m_window->setObjectName(MainWindowPresenter::mainWindowIdentifier());
    m_window->setCentralWidget(new RootView(*m_model, 1.0, m_window.get()));
    m_window->resize(1100, 720);
}

CorvaneApp::~CorvaneApp()
{
    // The window and its views observe the model: they go first.
    m_window.reset();
    m_linkServer.reset();
    m_model.reset();
}

void CorvaneApp::showMainWindow()
{
    m_window->show();
}

} // namespace corvane

namespace corvane {

void CorvaneApp::openLink(const QUrl &link)
{
    m_model->handleOpenURL(link);
}

} // namespace corvane
