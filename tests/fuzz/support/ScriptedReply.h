#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <functional>

namespace corvane::fuzz {

// A network reply whose bytes, head and end are handed in by the target, so
// that code reading replies runs without a socket, in exactly the order the
// input chooses.
class ScriptedReply final : public QNetworkReply {
public:
    explicit ScriptedReply(const QNetworkRequest &request = QNetworkRequest(), QObject *parent = nullptr);

    void setStatus(int status);
    // Appends bytes and tells the reader.
    void deliver(const QByteArray &bytes);
    // Ends the reply, with a transfer failure when `error` is not NoError.
    void finish(NetworkError error = NoError);

    void abort() override;
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qsizetype m_position = 0;
};

// A network manager that sends nothing: every request is recorded and
// answered by `answer`, which returns the reply (finished later from the
// event loop, like a real one).
class ScriptedNetwork final : public QNetworkAccessManager {
public:
    struct Request {
        QNetworkRequest request;
        QByteArray body;
    };
    QList<Request> requests;
    std::function<void(ScriptedReply &)> answer;

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;
};

} // namespace corvane::fuzz
