/*
 * Builds the program's long-lived objects and ties them together. The constructor makes the
 * settings, bundle information and desktop services first, hands them to the model, and then
 * connects the link server, the windows and the menu commands to that model. A link reaches the
 * model through the server's signal or through openLink, and both end in handleOpenURL. The
 * presenter given to the model holds no window pointer but looks the window up by title or object
 * name. Teardown releases the windows and the server before the model.
 */
#include "app/CorvaneApp.h"

#include "app/AppCommands.h"
#include "app/CorvaneAppDelegate.h"
#include "app/ProductLinks.h"
#include "app/UpdateController.h"
#include "app/model/AppModel.h"
#include "ui/kit/CorvaneLayoutMetrics.h"
#include "records/CorvaneAppearance.h"
#include "app/model/ServiceIntegrations.h"
#include "app/ui/ReviewWindowFactory.h"
#include "app/ui/RootView.h"
#include "context/LocalRepositoryMappingStore.h"
#include "features/settings/ui/AppearancePreference.h"
#include "features/tasks/ui/ForkBuildConfirmationDialog.h"
#include "local/git/LocalPullRequestCheckoutService.h"
#include "platform/AppNotificationCenter.h"
#include "platform/InstallationLayout.h"
#include "platform/ToolPaths.h"
#include "platform/linux/DesktopUrlOpener.h"
#include "platform/linux/DialogFileChooser.h"
#include "platform/linux/FreedesktopPushRegistrar.h"
#include "platform/linux/GuiApplicationActivation.h"
#include "platform/linux/JsonBundleInfo.h"
#include "platform/linux/LinkForwarding.h"
#include "platform/linux/QtKeychainStore.h"
#include "platform/linux/SettingsUserDefaults.h"
#include "ui/kit/CorvaneArtwork.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/WindowFit.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>

namespace corvane {

namespace {

// Either the title or the object name is enough for a match, and makeMainWindow sets both from the
// same constants. The lookup is made afresh on each call, so a destroyed window is never returned;
// callers must handle null.
QWidget *findMainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->windowTitle() == MainWindowPresenter::mainWindowTitle()
            || widget->objectName() == MainWindowPresenter::mainWindowIdentifier())
            return widget;
    }
    return nullptr;
}

const QString settingsNotSaved = QStringLiteral("Corvane could not save its settings:");

// The app's data folder (cached clones of private repositories among it) is
// the user's alone, whatever the umask; what lies inside is out of others'
// reach through it.
void keepDataFolderPrivate()
{
    const QString folder = LocalPullRequestCheckoutService::applicationSupportPath();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return;
    // This replaces the whole permission set, giving mode 0700 to a folder that already existed as
    // well. The execute bit has to stay, since a directory cannot be entered without it.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The helpers lie in the installation beside the program, wherever it was
// installed. The demo's bundle information may name a git program that
// reaches its loopback git host instead of GitHub; it is honoured only for a
// service on this computer (scripts/demo), never for a real one, and only as
// an absolute path to an executable file.
bool isServiceOnThisComputer(const BundleInfo &bundle)
{
    // A missing key becomes an empty string, whose URL has no scheme, so the answer is then false.
    const QUrl service(bundle.value(QStringLiteral("APIBaseURL")).value_or(QJsonValue()).toString());
    return service.scheme() == u"http" && QHostAddress(service.host()).isLoopback();
}

ToolPaths installedTools(const BundleInfo &bundle)
{
    ToolPaths tools;
    tools.previewRelay = helperProgram(QStringLiteral("corvane-preview-relay"));
    tools.agentReaper = helperProgram(QStringLiteral("corvane-agent-reaper"));
    const QString demoGit = bundle.value(QStringLiteral("DemoGitTool")).value_or(QJsonValue()).toString();
    const QFileInfo program(demoGit);
    // All conditions must hold together; otherwise tools.git keeps the default that ToolPaths gave
    // it.
    if (!demoGit.isEmpty() && isServiceOnThisComputer(bundle) && program.isAbsolute() && program.isFile()
        && program.isExecutable())
        tools.git = demoGit;
    return tools;
}

// The demo's bundle information may also list checkouts of its sample
// repositories that it made on this computer; each becomes its repository's
// mapping (replacing an earlier one), for a service on this computer only and
// only as an absolute path of an existing folder.
void mapDemoCheckouts(const BundleInfo &bundle, LocalRepositoryMappingStore &mappings)
{
    if (!isServiceOnThisComputer(bundle))
        return;
    // A missing key or a value that is not an array gives an empty array, so the loop does
    // nothing.
    const QJsonArray checkouts = bundle.value(QStringLiteral("DemoCheckouts")).value_or(QJsonValue()).toArray();
    for (const QJsonValue &value : checkouts) {
        const QJsonObject checkout = value.toObject();
        const QString path = checkout.value(u"path").toString();
        const QString fullName = checkout.value(u"repositoryFullName").toString();
        const QFileInfo folder(path);
        // An unusable entry is skipped by itself, and the ones after it are still mapped.
        if (fullName.isEmpty() || !folder.isAbsolute() || !folder.isDir())
            continue;
        // A mapping the store rejects with this error is dropped, so that one bad checkout does
        // not stop the program's start.
        try {
            mappings.setMapping(QUrl::fromLocalFile(path), checkout.value(u"repositoryID").toString(), fullName);
        } catch (const LocalRepositoryMappingError &) {
        }
    }
}

} // namespace

QString CorvaneApp::bundleInformationPath()
{
    // A variable set to an empty string counts as unset.
    const QString configured = qEnvironmentVariable("CORVANE_BUNDLE_INFO");
    return configured.isEmpty() ? JsonBundleInfo::defaultPath() : configured;
}

bool WidgetMainWindowPresenter::bringMainWindowForward()
{
    QWidget *window = findMainWindow();
    if (!window)
        return false;
    // Each call does a different part: show() brings back a hidden window, raise() puts it on top
    // of the program's other windows, and activateWindow() asks for the keyboard focus.
    window->show();
    window->raise();
    window->activateWindow();
    return true;
}

bool WidgetMainWindowPresenter::hasMainWindow() const
{
    return findMainWindow() != nullptr;
}

// Members are initialised in the order the header declares them, not in the order written here.
// The delegate dereferences the notification center, so the center must stay declared before it.
// The zoom lambda captures this and tests m_model at each call, because the model is made only
// later in the body.
CorvaneApp::CorvaneApp(QApplication &application, std::unique_ptr<SingleInstanceLinkServer> linkServer)
    : m_defaults(std::make_unique<SettingsUserDefaults>()),
      m_bundle(std::make_unique<JsonBundleInfo>(bundleInformationPath())),
      m_urlOpener(std::make_unique<DesktopUrlOpener>()),
      m_fileChooser(std::make_unique<DialogFileChooser>()),
      // Asked while the model exists: its zoom sizes the question.
      m_forkBuildConfirmation(std::make_unique<ForkBuildConfirmationDialog>(
          [this] { return m_model ? CorvaneLayoutMetrics{.scale = m_model->contentZoom()} : CorvaneLayoutMetrics{}; })),
      m_notificationCenter(std::make_unique<AppNotificationCenter>()),
      m_pushRegistrar(std::make_unique<FreedesktopPushRegistrar>()),
      m_activation(std::make_unique<GuiApplicationActivation>()),
      m_delegate(std::make_unique<CorvaneAppDelegate>(*m_notificationCenter)),
      m_updates(std::make_unique<PackageManagerUpdateController>())
{
    keepDataFolderPrivate();
    // Said once, on the window, rather than the choice being lost unseen.
    static_cast<SettingsUserDefaults &>(*m_defaults).setSaveFailureHandler([](const QString &reason) {
        // The zero timer opens the box from the event loop instead of inside the failing save, as
        // the box runs an event loop of its own. If no main window exists by then, the box simply
        // has no parent.
        QTimer::singleShot(0, qApp, [reason] {
            QMessageBox::warning(findMainWindow(), MainWindowPresenter::mainWindowTitle(),
                                 settingsNotSaved + u' ' + reason);
        });
    });
    CorvaneIcons::installThemeFallback();
    QApplication::setWindowIcon(CorvaneArtwork::applicationIcon());
    // Applied before any window is made, so the first one already appears in the stored
    // appearance.
    CorvanePalette::apply(appearance::stored(*m_defaults));
    // The Appearance page's choices reach every window as they are made.
    AppearancePreference::followInEveryWindow();
    m_notificationCenter->relayTermination(application);

    // The file chooser and the confirmation dialog are lent as raw pointers: this object goes on
    // owning them, and they must outlive the model. The keychain store is the exception, passed
    // with shared ownership.
    m_model = std::make_unique<AppModel>(AppModelEnvironment{.bundle = *m_bundle,
                                                             .defaults = *m_defaults,
                                                             .keychain = std::make_shared<QtKeychainStore>(),
                                                             .urlOpener = *m_urlOpener,
                                                             .pushRegistrar = *m_pushRegistrar,
                                                             .activation = *m_activation,
                                                             .notificationCenter = *m_notificationCenter,
                                                             .mainWindowPresenter = m_presenter,
                                                             .webHost = QUrl(ProductLinks::configured().websiteURL),
                                                             .makeIntegrations = ServiceIntegrations::make,
                                                             .localWork = {.fileChooser = m_fileChooser.get(),
                                                                           .forkBuildConfirmation =
                                                                               m_forkBuildConfirmation.get(),
                                                                           .tools = installedTools(*m_bundle)}});
    // The mapping store belongs to the model, so this can run only once the model exists; it comes
    // before the windows are built.
    mapDemoCheckouts(*m_bundle, m_model->localWork().localRepositoryMappings());

    m_linkServer = std::move(linkServer);
    // The server is null when the program entry could not listen; the app then runs without
    // receiving later launches' links.
    if (m_linkServer && m_linkServer->isListening())
        receiveLinks(*m_linkServer, *m_model);

    // Comes before makeMainWindow so that the views are built with the font already at the model's
    // zoom.
    followContentZoom(*m_model);
    m_window = makeMainWindow(*m_model);
    m_reviewWindows = std::make_unique<ReviewWindowFactory>(*m_model);
    ReviewWindowFactory *reviewWindows = m_reviewWindows.get();
    // The factory is the connection's context object, so the connection ends with it and the
    // captured pointer cannot be used after its destruction. Requests for other window identifiers
    // are ignored here.
    QObject::connect(m_model.get(), &AppModel::windowRequested, reviewWindows, [reviewWindows](const QString &id) {
        if (id == ReviewWindowFactory::identifier)
            reviewWindows->open();
    });
    // Made without a parent, so the unique_ptr is the sole owner; a parent would delete the object
    // a second time.
    m_commands = std::make_unique<AppCommands>(*m_model, *m_updates, *m_urlOpener, ProductLinks::configured());
    m_commands->install(*m_window);
}

std::unique_ptr<SingleInstanceLinkServer> CorvaneApp::listenForLinks(const QString &socketPath, AppModel &model)
{
    auto server = std::make_unique<SingleInstanceLinkServer>(socketPath);
    // On failure the signals stay unconnected, and the caller can still ask the returned server
    // whether it is listening.
    if (server->listen() != SingleInstanceLinkServer::ListenResult::listening) {
        qWarning("Corvane: links from other launches cannot be received: %s", qPrintable(server->errorString()));
        return server;
    }
    receiveLinks(*server, model);
    return server;
}

void CorvaneApp::receiveLinks(SingleInstanceLinkServer &server, AppModel &model)
{
    AppModel *target = &model;
    // With the model as context, Qt drops both connections when either the server or the model is
    // destroyed, so the captured pointer does not dangle.
    QObject::connect(&server, &SingleInstanceLinkServer::linkReceived, target,
                     [target](const QUrl &link) { target->handleOpenURL(link); });
    QObject::connect(&server, &SingleInstanceLinkServer::activationRequested, target,
                     [target] { target->bringMainWindowForward(); });
}

std::unique_ptr<QMainWindow> CorvaneApp::makeMainWindow(AppModel &model)
{
    auto window = std::make_unique<QMainWindow>();
    // findMainWindow recognises the window by these two values; without them the presenter would
    // report that there is none.
    window->setWindowTitle(MainWindowPresenter::mainWindowTitle());
    window->setObjectName(MainWindowPresenter::mainWindowIdentifier());
    // The window takes ownership of the root view, which is why no pointer to it is kept.
    window->setCentralWidget(new RootView(model, systemMonotonicClock(), window.get()));
    // As large as the screen's available area allows, up to the default.
    WindowFit::resize(*window, QSize(defaultWidth, defaultHeight));
    return window;
}

void CorvaneApp::followContentZoom(AppModel &model)
{
    CorvaneType::applyApplicationFont(CorvaneLayoutMetrics{.scale = model.contentZoom()}.scale);
    // The signal only tells that the zoom changed, so the handler reads the new value from the
    // model. The font is set for the whole application, which is why no window is passed.
    QObject::connect(&model, &AppModel::contentZoomChanged, &model,
                     [&model] { CorvaneType::applyApplicationFont(CorvaneLayoutMetrics{.scale = model.contentZoom()}.scale); });
}

CorvaneApp::~CorvaneApp()
{
    // The windows and their views observe the model: they go first.
    m_commands.reset();
    m_reviewWindows.reset();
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

// Needs no visible window, but the model must exist, which holds from the end of the constructor
// on.
void CorvaneApp::openLink(const QUrl &link)
{
    m_model->handleOpenURL(link);
}

} // namespace corvane
