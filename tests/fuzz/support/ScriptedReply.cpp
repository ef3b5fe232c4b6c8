/*
 * Replays a network reply from memory: delivered bytes gather in one buffer, and reads copy from
 * it and move a position forward. Both a normal end and abort go through finish, which takes
 * effect once and makes later deliveries do nothing.
 */
#include "ScriptedReply.h"

#include <QTimer>

#include <cstring>

namespace corvane::fuzz {

ScriptedReply::ScriptedReply(const QNetworkRequest &request, QObject *parent) : QNetworkReply(parent)
{
    setRequest(request);
    setUrl(request.url());
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void ScriptedReply::setStatus(int status)
{
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
    Q_EMIT metaDataChanged();
}

void ScriptedReply::deliver(const QByteArray &bytes)
{
    if (isFinished())
        return;
    m_data.append(bytes);
    Q_EMIT readyRead();
}

void ScriptedReply::finish(NetworkError error)
{
    if (isFinished())
        return;
    if (error != NoError) {
        setError(error, QStringLiteral("The connection was closed."));
        Q_EMIT errorOccurred(error);
    }
    setFinished(true);
    Q_EMIT finished();
}

void ScriptedReply::abort()
{
    finish(OperationCanceledError);
}

qint64 ScriptedReply::bytesAvailable() const
{
    return (m_data.size() - m_position) + QNetworkReply::bytesAvailable();
}

qint64 ScriptedReply::readData(char *data, qint64 maxSize)
{
    const qint64 count = qMin<qint64>(maxSize, m_data.size() - m_position);
    // 0 means that more may still come; -1 marks the end, given only once the buffer is drained.
    if (count <= 0)
        return isFinished() ? -1 : 0;
    std::memcpy(data, m_data.constData() + m_position, size_t(count));
    m_position += count;
    return count;
}

QNetworkReply *ScriptedNetwork::createRequest(Operation, const QNetworkRequest &request, QIODevice *outgoingData)
{
    requests.append({request, outgoingData ? outgoingData->readAll() : QByteArray()});
    auto *reply = new ScriptedReply(request, this);
    // Answering waits for the event loop, so the caller can connect to the reply first. With the
    // reply as context, deleting it cancels the call.
    QTimer::singleShot(0, reply, [this, reply] {
        if (answer)
            answer(*reply);
        reply->finish();
    });
    return reply;
}

} // namespace corvane::fuzz
