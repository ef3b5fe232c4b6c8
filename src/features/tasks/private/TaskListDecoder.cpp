#include "TaskListDecoder.h"

#include "TaskServiceReplies.h"

#include "platform/Error.h"

#include <QHash>

#include <algorithm>

namespace corvane {

namespace {

constexpr std::string_view tasksKey = "tasks";

} // namespace

QList<TaskDTO> TaskListDecoder::decodeWhole(const json::PaddedReply &reply)
{
    return JSONCodec<TaskListResponse>::decode(reply.bytes()).tasks;
}

TaskListDecoder &TaskListDecoder::forThisThread()
{
    thread_local TaskListDecoder decoder;
    return decoder;
}

void TaskListDecoder::keep(Reply reply)
{
    m_replies.push_front(std::move(reply));
    while (qsizetype(m_replies.size()) > keptReplies) {
        // Records copied from the reply that goes are no longer known as
        // copies: its records may go with it, and their addresses be reused.
        const Reply &gone = m_replies.back();
        const auto first = reinterpret_cast<quintptr>(gone.tasks.constData());
        const auto end = reinterpret_cast<quintptr>(gone.tasks.constData() + gone.tasks.size());
        for (Reply &kept : m_replies) {
            for (quintptr &source : kept.sources) {
                if (source >= first && source < end)
                    source = 0;
            }
        }
        m_replies.pop_back();
    }
}

QList<TaskDTO> TaskListDecoder::decode(json::PaddedReply reply)
{
    for (auto kept = m_replies.begin(); kept != m_replies.end(); ++kept) {
        if (kept->body.bytes() == reply.bytes()) {
            m_replies.splice(m_replies.begin(), m_replies, kept);
            return m_replies.front().tasks;
        }
    }

    std::optional<QList<QByteArrayView>> items = json::listItemTexts(reply, tasksKey);
    if (!items) {
        // Not of the plain shape: the whole-reply decoder fails it with its
        // key path, or repairs what it may.
        return decodeWhole(reply);
    }

    // The kept reply most like this one: as many tasks, or the most recent.
    auto previous = m_replies.end();
    for (auto kept = m_replies.begin(); kept != m_replies.end(); ++kept) {
        if (previous == m_replies.end()
            || std::abs(kept->items.size() - items->size()) < std::abs(previous->items.size() - items->size()))
            previous = kept;
    }

    // For each item, the record of the same text in a kept reply, if any.
    QList<const TaskDTO *> reused(items->size(), nullptr);
    if (previous != m_replies.end()) {
        const Reply &before = *previous;
        // Most polls find every task where it was.
        QList<qsizetype> moved;
        for (qsizetype i = 0; i < items->size(); ++i) {
            if (i < before.items.size() && before.items[i] == (*items)[i])
                reused[i] = &before.tasks[i];
            else
                moved.append(i);
        }
        if (moved.size() <= fewMovedTasks) {
            // A few tasks changed in place or moved: a scan that mostly
            // compares sizes finds them faster than building a look-up.
            for (const qsizetype i : std::as_const(moved)) {
                for (auto kept = m_replies.cbegin(); kept != m_replies.cend() && !reused[i]; ++kept) {
                    for (qsizetype j = 0; j < kept->items.size(); ++j) {
                        if (kept->items[j] == (*items)[i]) {
                            reused[i] = &kept->tasks[j];
                            break;
                        }
                    }
                }
            }
        } else {
            QMultiHash<size_t, const TaskDTO *> byText;
            QHash<const TaskDTO *, QByteArrayView> textOf;
            for (const Reply &kept : m_replies) {
                for (qsizetype j = 0; j < kept.items.size(); ++j) {
                    byText.insert(qHash(kept.items[j]), &kept.tasks[j]);
                    textOf.insert(&kept.tasks[j], kept.items[j]);
                }
            }
            for (const qsizetype i : std::as_const(moved)) {
                const auto [first, last] = byText.equal_range(qHash((*items)[i]));
                for (auto found = first; found != last && !reused[i]; ++found) {
                    if (textOf.value(*found) == (*items)[i])
                        reused[i] = *found;
                }
            }
        }
    }
    const qsizetype changedCount = std::count(reused.cbegin(), reused.cend(), nullptr);
    const bool decodesWhole = changedCount > std::max(fewChangedTasks, items->size() / wholeReplyShare);

    QList<TaskDTO> tasks;
    if (decodesWhole) {
        tasks = decodeWhole(reply);
    } else {
        tasks.reserve(items->size());
        try {
            for (qsizetype i = 0; i < items->size(); ++i) {
                if (reused[i])
                    tasks.append(*reused[i]);
                else
                    tasks.append(json::decodeListItem<TaskDTO>((*items)[i], tasksKey, i));
            }
        } catch (const Error &) {
            // A reply that fails fails as the whole-reply decoder fails it:
            // an item read alone may meet a wrong type before a later item's
            // broken syntax, which the whole reply reports first.
            return decodeWhole(reply);
        }
    }
    if (tasks.size() != items->size()) {
        // Cannot happen for a list the scan accepted; kept out of the cache
        // all the same, since its records would not pair with the texts.
        return tasks;
    }
    QList<quintptr> sources(tasks.size(), 0);
    if (!decodesWhole) {
        for (qsizetype i = 0; i < reused.size(); ++i)
            sources[i] = reinterpret_cast<quintptr>(reused[i]);
    }
    QList<QByteArrayView> texts = std::move(*items);
    keep(Reply{.body = std::move(reply), .items = std::move(texts), .tasks = tasks, .sources = std::move(sources)});
    return tasks;
}

const QList<quintptr> *TaskListDecoder::copiedFrom(const QList<TaskDTO> &tasks) const
{
    for (const Reply &kept : m_replies) {
        if (kept.tasks.constData() == tasks.constData() && kept.tasks.size() == tasks.size())
            return &kept.sources;
    }
    return nullptr;
}

} // namespace corvane
