#pragma once

#include "platform/MainWindowPresenter.h"

#include <memory>

class QApplication;
class QMainWindow;
class QUrl;

namespace corvane {

class AppModel;
class AppNotificationCenter;
class BundleInfo;
class DesktopUrlOpener;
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
    explicit CorvaneApp(QApplication &application);
    ~CorvaneApp();
    CorvaneApp(const CorvaneApp &) = delete;
    CorvaneApp &operator=(const CorvaneApp &) = delete;

    void showMainWindow();
    // The link this launch was started with, when no instance ran before it.
    void openLink(const QUrl &link);

private:
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<BundleInfo> m_bundle;
    std::unique_ptr<DesktopUrlOpener> m_urlOpener;
    std::unique_ptr<AppNotificationCenter> m_notificationCenter;
    std::unique_ptr<FreedesktopPushRegistrar> m_pushRegistrar;
    std::unique_ptr<GuiApplicationActivation> m_activation;
    WidgetMainWindowPresenter m_presenter;
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<SingleInstanceLinkServer> m_linkServer;
    std::unique_ptr<QMainWindow> m_window;
};

} // namespace corvane
