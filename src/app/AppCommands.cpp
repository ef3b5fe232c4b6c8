/*
 * Builds the window's menu commands as one set of actions and connects each to the object that
 * carries it out: the update controller, the model, the link opener or the application itself. The
 * constructor makes and connects the actions but shows nothing. A later install() places them in a
 * window's menu bar and records that window for the update check. The zoom and codebase commands
 * end in a call on the model, so what follows from them is decided there.
 */
#include "app/AppCommands.h"

#include "app/UpdateController.h"
#include "app/model/AppModel.h"
#include "platform/UrlOpener.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

namespace corvane {

AppCommands::AppCommands(AppModel &model, UpdateController &updates, UrlOpener &urlOpener, ProductLinks links,
                         QObject *parent)
    : QObject(parent), m_model(model), m_updates(updates), m_urlOpener(urlOpener), m_links(std::move(links)),
      m_checkForUpdates(makeAction(checkForUpdatesTitle)), m_quit(makeAction(quitTitle)), m_help(makeAction(helpTitle)),
      m_feedback(makeAction(feedbackTitle)), m_zoomIn(makeAction(zoomInTitle)), m_zoomOut(makeAction(zoomOutTitle)),
      m_resetZoom(makeAction(resetZoomTitle)), m_codebase(makeAction(codebaseTitle))
{
    // Ctrl+= is what "Ctrl and +" is typed as on most keyboards.
    m_zoomIn->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus)});
    m_zoomOut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
    m_resetZoom->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    m_codebase->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    m_quit->setShortcut(QKeySequence::Quit);
    m_quit->setMenuRole(QAction::QuitRole);
    // Application context lets these keys work whichever of the app's windows is active. Qt still
    // needs the action to be on a widget, so they respond only after install() has put them in a
    // menu.
    for (QAction *action : {m_zoomIn, m_zoomOut, m_resetZoom, m_codebase, m_quit})
        action->setShortcutContext(Qt::ApplicationShortcut);

    // m_window is read when the action fires, not here, which is why install() can set it after
    // this connection is made.
    connect(m_checkForUpdates, &QAction::triggered, this, [this] { m_updates.checkForUpdates(m_window); });
    // Closing the windows, unlike quit(), lets each one refuse through its close event.
    connect(m_quit, &QAction::triggered, qApp, &QApplication::closeAllWindows);
    connect(m_help, &QAction::triggered, this, [this] { openLink(m_links.documentationURL()); });
    connect(m_feedback, &QAction::triggered, this, [this] { openLink(m_links.feedbackURL()); });
    connect(m_zoomIn, &QAction::triggered, this, [this] { m_model.zoomIn(); });
    connect(m_zoomOut, &QAction::triggered, this, [this] { m_model.zoomOut(); });
    connect(m_resetZoom, &QAction::triggered, this, [this] { m_model.resetZoom(); });
    connect(m_codebase, &QAction::triggered, this, [this] { m_model.requestCodebaseAsk(); });
}

// Runs from the constructor's initializer list, so it may rely on the QObject base but not on the
// other members.
QAction *AppCommands::makeAction(QStringView title)
{
    auto *action = new QAction(title.toString(), this);
    action->setObjectName(title.toString());
    return action;
}

void AppCommands::install(QMainWindow &window)
{
    // A second call would add another set of menus holding the same actions, and move the update
    // check to the later window.
    m_window = &window;
    QMenuBar *bar = window.menuBar();
    QMenu *application = bar->addMenu(QStringLiteral("&Corvane"));
    application->addAction(m_checkForUpdates);
    application->addSeparator();
    application->addAction(m_quit);

    QMenu *windows = bar->addMenu(QStringLiteral("&Window"));
    windows->addAction(m_zoomIn);
    windows->addAction(m_zoomOut);
    windows->addAction(m_resetZoom);

    QMenu *navigate = bar->addMenu(QStringLiteral("&Navigate"));
    navigate->addAction(m_codebase);

    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    help->addAction(m_help);
    help->addAction(m_feedback);
}

void AppCommands::openLink(const QUrl &url)
{
    // A link that cannot be made or opened changes nothing and says nothing.
    if (url.isValid())
        m_urlOpener.open(url);
}

} // namespace corvane
