#pragma once

#include "records/ListItemTexts.h"
#include "records/TaskDTO.h"

#include <QList>

#include <list>

namespace corvane {

// Decodes task list replies ({"tasks": [...]}) so that a poll which brings
// back what it brought before costs little: a task whose text is byte for
// byte one of the last few replies' is handed back as the record decoded
// then (sharing its texts, so comparing it with the row shown is cheap);
// only the other tasks are decoded. The outcome, failures and their key
// paths included, is the one decoding the whole reply gives. One per thread,
// used by the REST client's decoding of the list reply; it keeps the last
// few replies of that thread, whatever list they were for.
class TaskListDecoder final {
public:
    static TaskListDecoder &forThisThread();

    QList<TaskDTO> decode(json::PaddedReply reply);

    // For a list this decoder handed out and still keeps: by position, the
    // address of the record it was copied from, a record of another list
    // handed out and still kept here, or 0. A record whose address that is
    // equals it without comparing them. None for any other list.
    const QList<quintptr> *copiedFrom(const QList<TaskDTO> &tasks) const;

    // Replies kept.
    static constexpr qsizetype keptReplies = 3;
    // Changed tasks beyond this share of the list (a first load, another
    // list) are decoded with the whole reply, which is faster then.
    static constexpr qsizetype wholeReplyShare = 4;
    static constexpr qsizetype fewChangedTasks = 64;
    // Tasks not where they were, up to which each is looked for by a scan.
    static constexpr qsizetype fewMovedTasks = 16;

private:
    struct Reply {
        json::PaddedReply body;
        QList<QByteArrayView> items; // into body
        QList<TaskDTO> tasks;        // one per item
        // By item: the address of the kept record it was copied from, or 0.
        // Only compared with the address of a record still alive, never
        // followed.
        QList<quintptr> sources;
    };

    static QList<TaskDTO> decodeWhole(const json::PaddedReply &reply);
    void keep(Reply reply);

    std::list<Reply> m_replies; // most recent first
};

// The list reply, decoded by the decoder of the thread that reads it.
struct TaskListReply {
    QList<TaskDTO> tasks;
};

template <>
struct JSONCodec<TaskListReply> {
    static TaskListReply decode(QByteArrayView data)
    {
        return TaskListReply{TaskListDecoder::forThisThread().decode(json::PaddedReply(data))};
    }
    // A reply as APIClient hands it over, padded already.
    static TaskListReply decodeReply(const QByteArray &zeroPadded)
    {
        return TaskListReply{TaskListDecoder::forThisThread().decode(json::PaddedReply::sharing(zeroPadded))};
    }
};

} // namespace corvane
