#pragma once

#include <QString>
#include <QStringView>

class QAbstractButton;
class QAction;
class QIcon;
class QMenu;

namespace corvane {

// Menu entries the screens build. A menu reads "&" in an entry as the mark
// of its keyboard mnemonic, so text from a user or the service ("Docs & SDK")
// goes through entryText; a destructive entry has its text in red as well as
// its icon. Main thread only.
class CorvaneMenus final {
public:
    CorvaneMenus() = delete;

    // The text as an entry shows it: on one line, every "&" doubled.
    static QString entryText(const QString &text);

    // Adds an entry showing `text` exactly as it stands.
    static QAction *addTextEntry(QMenu &menu, const QString &text);
    static QAction *addTextEntry(QMenu &menu, const QIcon &icon, const QString &text);

    // Adds a destructive entry: the symbol and the title in red. The menu's
    // style draws it; highlighted, it reads like its neighbours.
    static QAction *addDestructiveEntry(QMenu &menu, QStringView symbol, const QString &title);
    static bool isDestructive(const QAction &action);

    // The open menu takes the mouse, so the button that opened it never
    // hears the pointer leave: once the menu closes, the button is drawn
    // pressed no longer, and hovered only if the pointer is on it.
    static void restOnClose(QAbstractButton &button, QMenu &menu);
};

} // namespace corvane
