#pragma once

#include "records/RepositoryDTO.h"
#include "records/RepositorySummaryDTO.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QMenu;

// The repository menu of a record's detail (an idea's, a project's): what
// it lists and what choosing in it changes. Main thread only.
namespace corvane::RepositoryMenu {

// What an edit of the record's repository sends: the id (none: no
// repository) and the summary the record shows until the reply.
struct Change {
    std::optional<QString> id;
    std::optional<RepositorySummaryDTO> summary;
};

// Fills `menu` anew: `noneTitle` ("No repository"), then each option by its
// full name; the record's current repositories, or "No repository" when it
// has none, carry a check mark. An item calls `choose` with its repository
// (none for `noneTitle`).
void fill(QMenu &menu, const QString &noneTitle, const QList<RepositoryDTO> &options,
          const QList<QString> &currentIDs, std::function<void(const std::optional<RepositoryDTO> &)> choose);

// The change of choosing `chosen` for a record whose repository is
// `currentID`; none when it is the same repository, or none again.
std::optional<Change> change(const std::optional<RepositoryDTO> &chosen, const std::optional<QString> &currentID);

} // namespace corvane::RepositoryMenu
