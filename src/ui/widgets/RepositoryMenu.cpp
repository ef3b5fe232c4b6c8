/*
 * Builds a menu for picking one repository or none, and works out what a pick changes. The check
 * marks come from the current ids, and each pick reaches the caller through a callback.
 */
#include "ui/widgets/RepositoryMenu.h"

#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvaneMenus.h"

#include <QAction>
#include <QMenu>

namespace corvane::RepositoryMenu {

void fill(QMenu &menu, const QString &noneTitle, const QList<RepositoryDTO> &options,
          const QList<QString> &currentIDs, std::function<void(const std::optional<RepositoryDTO> &)> choose)
{
    const QIcon check = CorvaneIcons::icon(u"checkmark");
    menu.clear();
    QAction *none = menu.addAction(noneTitle);
    none->setObjectName(QStringLiteral("noRepository"));
    if (currentIDs.isEmpty())
        none->setIcon(check);
    // The callback is captured by value because the item fires long after fill() has returned.
    QObject::connect(none, &QAction::triggered, &menu, [choose] {
        if (choose)
            choose(std::nullopt);
    });
    for (const RepositoryDTO &option : options) {
        QAction *item = CorvaneMenus::addTextEntry(menu, option.fullName);
        item->setObjectName(QStringLiteral("repository-") + option.id);
        if (currentIDs.contains(option.id))
            item->setIcon(check);
        // The option is copied too, since the caller's list may be gone by then.
        QObject::connect(item, &QAction::triggered, &menu, [choose, option] {
            if (choose)
                choose(option);
        });
    }
}

std::optional<Change> change(const std::optional<RepositoryDTO> &chosen, const std::optional<QString> &currentID)
{
    // With current "a", choosing "a" gives no change and choosing "b" gives one; choosing none
    // gives no change only if there is no current id.
    if (chosen ? currentID == chosen->id : !currentID)
        return std::nullopt;
    // An empty Change means the repository is removed, unlike the nullopt above, which means
    // nothing to do.
    if (!chosen)
        return Change{};
    return Change{.id = chosen->id, .summary = summaryOf(*chosen)};
}

} // namespace corvane::RepositoryMenu
