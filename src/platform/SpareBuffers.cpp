#include "platform/SpareBuffers.h"

#include <QList>

namespace corvane::spareBuffers {

namespace {

constexpr qsizetype keptBuffers = 3;
constexpr qsizetype smallestKeptBuffer = qsizetype(64) * 1024;
constexpr qsizetype largestKeptBuffer = qsizetype(32) * 1024 * 1024;

// The thread's spare buffers, or none once the thread's own objects are
// being destroyed: buffers held by another of the thread's objects (the task
// list decoder keeps its last replies) may be given back after the pool has
// gone, and must not touch it then. The pointer and the flag have no
// destructor, so they can be read until the thread ends.
thread_local QList<QByteArray> *spare = nullptr;
thread_local bool spareGone = false;

struct Owner {
    ~Owner()
    {
        delete spare;
        spare = nullptr;
        spareGone = true;
    }
};

QList<QByteArray> *pool()
{
    if (spareGone)
        return nullptr;
    if (!spare) {
        thread_local Owner owner;
        spare = new QList<QByteArray>;
    }
    return spare;
}

} // namespace

QByteArray take(qsizetype size)
{
    if (size >= smallestKeptBuffer) {
        if (QList<QByteArray> *buffers = pool()) {
            for (qsizetype i = 0; i < buffers->size(); ++i) {
                if ((*buffers)[i].capacity() >= size) {
                    QByteArray buffer = buffers->takeAt(i);
                    buffer.resize(size);
                    return buffer;
                }
            }
        }
    }
    QByteArray buffer;
    buffer.resize(size);
    return buffer;
}

void giveBack(QByteArray &&buffer)
{
    QByteArray given = std::move(buffer);
    if (!given.isDetached() || given.capacity() < smallestKeptBuffer || given.capacity() > largestKeptBuffer)
        return;
    QList<QByteArray> *buffers = pool();
    if (!buffers)
        return;
    if (buffers->size() >= keptBuffers)
        buffers->removeFirst();
    buffers->append(std::move(given));
}

} // namespace corvane::spareBuffers
