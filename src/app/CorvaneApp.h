#pragma once

#include "platform/MainWindowPresenter.h"

#include <memory>

class QApplication;
class QMainWindow;
class QString;
class QUrl;

namespace corvane {

class AppCommands;
class AppModel;
class AppNotificationCenter;
class CorvaneAppDelegate;
class ReviewWindowFactory;
class UpdateController;
class BundleInfo;
class DesktopUrlOpener;
class DialogFileChooser;
class ForkBuildConfirmationDialog;
class FreedesktopPushRegistrar;
class GuiApplicationActivation;
class SingleInstanceLinkServer;
class UserDefaults;

// Finds the main window among the application's top-level widgets.
class WidgetMainWindowPresenter final : public MainWindowPresenter {
public:
    bool bringMainWindowForward() override;
    bool hasMainWindow() const override;
};

// The process's long-lived objects: the real platform facilities, the one
// AppModel, the link server and the main window showing the root view.
class CorvaneApp final {
public:
    // `linkServer` is the instance's claim, made by the program entry before
    // anything else (none: links of later launches are not received).
    CorvaneApp(QApplication &application, std::unique_ptr<SingleInstanceLinkServer> linkServer);
    ~CorvaneApp();
    CorvaneApp(const CorvaneApp &) = delete;
    CorvaneApp &operator=(const CorvaneApp &) = delete;

    static constexpr int defaultWidth = 1280;
    static constexpr int defaultHeight = 800;

    // The bundle information the app reads: the file CORVANE_BUNDLE_INFO
    // names, else the installation's (JsonBundleInfo::defaultPath).
    static QString bundleInformationPath();

    // Receives the links of later launches at the socket and hands each to
    // the model; a server that could not listen is returned all the same.
    static std::unique_ptr<SingleInstanceLinkServer> listenForLinks(const QString &socketPath, AppModel &model);
    // Hands each link the server receives to the model.
    static void receiveLinks(SingleInstanceLinkServer &server, AppModel &model);
    // The main window "Corvane" showing the root view over the model.
    static std::unique_ptr<QMainWindow> makeMainWindow(AppModel &model);
    // Gives every window the model's content zoom in the standard widgets'
    // font, now and at every change.
    static void followContentZoom(AppModel &model);

    void showMainWindow();
    // The link this launch was started with, when no instance ran before it.
    void openLink(const QUrl &link);

private:
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<BundleInfo> m_bundle;
    std::unique_ptr<DesktopUrlOpener> m_urlOpener;
    std::unique_ptr<DialogFileChooser> m_fileChooser;
    std::unique_ptr<ForkBuildConfirmationDialog> m_forkBuildConfirmation;
    std::unique_ptr<AppNotificationCenter> m_notificationCenter;
    std::unique_ptr<FreedesktopPushRegistrar> m_pushRegistrar;
    std::unique_ptr<GuiApplicationActivation> m_activation;
    std::unique_ptr<CorvaneAppDelegate> m_delegate;
    std::unique_ptr<UpdateController> m_updates;
    WidgetMainWindowPresenter m_presenter;
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<SingleInstanceLinkServer> m_linkServer;
    std::unique_ptr<ReviewWindowFactory> m_reviewWindows;
    std::unique_ptr<AppCommands> m_commands;
    std::unique_ptr<QMainWindow> m_window;
};

} // namespace corvane
