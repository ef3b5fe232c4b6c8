#pragma once

#include "platform/SharedTask.h"
#include "records/TaskDTO.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <tuple>

namespace corvane {

// Lets identical list requests that are in flight at the same time share one
// request: a caller whose key is in flight waits for that request's outcome,
// success or failure; otherwise it starts the request and, once it has
// finished, takes its entry out. Outcomes are never kept. Every look-up and
// change of the map happens on the owning thread without a suspension in
// between, so two calls cannot both start a request for one key.
class TaskListRequestDeduplicator final {
public:
    // The workspace is part of the key: the same path means different tasks
    // in another workspace.
    struct Key {
        QString workspaceId;
        QString path; // with its query

        friend bool operator<(const Key &a, const Key &b)
        {
            return std::tie(a.workspaceId, a.path) < std::tie(b.workspaceId, b.path);
        }
    };

    using Operation = std::function<QCoro::Task<QList<TaskDTO>>()>;

    // `self` keeps the sharer alive while the starter waits, so that a
    // request still running when its service goes away ends on its own.
    static QCoro::Task<QList<TaskDTO>> run(std::shared_ptr<TaskListRequestDeduplicator> self, Key key,
                                           Operation operation);

    qsizetype inFlightCount() const { return qsizetype(m_inFlight.size()); }

private:
    std::map<Key, SharedTask<QList<TaskDTO>>> m_inFlight;
};

} // namespace corvane
