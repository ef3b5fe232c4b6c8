#pragma once

#include "app/ProductLinks.h"

#include <QObject>
#include <QStringView>

class QAction;
class QMainWindow;
class QMenuBar;

namespace corvane {

class AppModel;
class UpdateController;
class UrlOpener;

// The program's menu commands, on the main window's menu bar. Linux has no
// application or Window menu of its own, so both are built here beside
// Navigate and Help. The zoom and Codebase shortcuts work in every window of
// the program, as they act on the whole app; Ctrl stands where the Mac has
// Command. Every action reads the model when it is chosen.
class AppCommands final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppCommands)

public:
    static constexpr QStringView checkForUpdatesTitle = u"Check for Updates…";
    static constexpr QStringView quitTitle = u"Quit Corvane";
    static constexpr QStringView helpTitle = u"Corvane Help";
    static constexpr QStringView feedbackTitle = u"Send Feedback";
    static constexpr QStringView zoomInTitle = u"Zoom In";
    static constexpr QStringView zoomOutTitle = u"Zoom Out";
    static constexpr QStringView resetZoomTitle = u"Reset Zoom to 100%";
    static constexpr QStringView codebaseTitle = u"Codebase";

    AppCommands(AppModel &model, UpdateController &updates, UrlOpener &urlOpener, ProductLinks links,
                QObject *parent = nullptr);

    // Fills the window's menu bar: "Corvane", "Window", "Navigate", "Help".
    void install(QMainWindow &window);

    QAction *checkForUpdates() const { return m_checkForUpdates; }
    QAction *quit() const { return m_quit; }
    QAction *help() const { return m_help; }
    QAction *feedback() const { return m_feedback; }
    QAction *zoomIn() const { return m_zoomIn; }
    QAction *zoomOut() const { return m_zoomOut; }
    QAction *resetZoom() const { return m_resetZoom; }
    QAction *codebase() const { return m_codebase; }

private:
    QAction *makeAction(QStringView title);
    void openLink(const QUrl &url);

    AppModel &m_model;
    UpdateController &m_updates;
    UrlOpener &m_urlOpener;
    ProductLinks m_links;
    QMainWindow *m_window = nullptr;
    QAction *m_checkForUpdates;
    QAction *m_quit;
    QAction *m_help;
    QAction *m_feedback;
    QAction *m_zoomIn;
    QAction *m_zoomOut;
    QAction *m_resetZoom;
    QAction *m_codebase;
};

} // namespace corvane
