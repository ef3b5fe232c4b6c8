#include "QtKeychainStore.h"

#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QScopeGuard>
#include <QStringList>

#include <qt6keychain/keychain.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

namespace corvane {

namespace {

// The bus names of the keychain services QtKeychain can use.
const QStringList keychainServiceNames = {
    QStringLiteral("org.freedesktop.secrets"),
    QStringLiteral("org.kde.kwalletd6"),
    QStringLiteral("org.kde.kwalletd5"),
};

struct DeleteLater {
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};

template <typename JobType>
using JobPointer = std::unique_ptr<JobType, DeleteLater>;

template <typename JobType>
JobPointer<JobType> makeJob(const KeychainItem &item)
{
    JobPointer<JobType> job(new JobType(item.service));
    job->setAutoDelete(false);
    // Never let QtKeychain keep the secret in a plain settings file.
    job->setInsecureFallback(false);
    job->setKey(item.account);
    return job;
}

// Starts the job and waits for its end, at most `limit`; false when it did
// not end in time. A job may finish inside start().
QCoro::Task<bool> run(QKeychain::Job *job, std::chrono::milliseconds limit)
{
    bool finished = false;
    const QMetaObject::Connection connection =
        QObject::connect(job, &QKeychain::Job::finished, job, [&finished] { finished = true; });
    job->start();
    if (!finished)
        co_await qCoro(job, &QKeychain::Job::finished, limit);
    QObject::disconnect(connection);
    co_return finished;
}

// A job that did not end in time: QtKeychain still holds it and will finish
// it some day, so it deletes itself then instead of now.
template <typename JobType>
void abandon(JobPointer<JobType> job)
{
    job.release()->setAutoDelete(true);
}

// Carries the answer of the bus question back to the thread that asked.
class BusAnswer final : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void answered(bool reachable);
};

// Asks the bus, blocking this thread for at most about `timeout` per call.
bool keychainServiceOnBus(const QString &busAddress, int timeout)
{
    static std::atomic<int> probes{0};
    const QString connectionName = QStringLiteral("corvane-keychain-probe-%1").arg(++probes);
    QDBusConnection bus =
        busAddress.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection::connectToBus(busAddress, connectionName);
    const auto closeConnection = qScopeGuard([&busAddress, &connectionName] {
        if (!busAddress.isEmpty())
            QDBusConnection::disconnectFromBus(connectionName);
    });
    if (!bus.isConnected())
        return false;
    const auto askDaemon = [&bus, timeout](const QString &method, const QVariantList &arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                           QStringLiteral("/org/freedesktop/DBus"),
                                                           QStringLiteral("org.freedesktop.DBus"), method);
        call.setArguments(arguments);
        const QDBusMessage reply = bus.call(call, QDBus::Block, timeout);
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() ? reply.arguments().first()
                                                                                           : QVariant();
    };
    for (const QString &name : keychainServiceNames) {
        if (askDaemon(QStringLiteral("NameHasOwner"), {name}).toBool())
            return true;
    }
    const QStringList activatable = askDaemon(QStringLiteral("ListActivatableNames"), {}).toStringList();
    return std::any_of(keychainServiceNames.cbegin(), keychainServiceNames.cend(),
                       [&activatable](const QString &name) { return activatable.contains(name); });
}

bool speaksOfMissingService(const QString &errorString)
{
    // libsecret reports a missing Secret Service as a D-Bus failure.
    return errorString.contains(u"org.freedesktop.secrets") || errorString.contains(u"ServiceUnknown")
        || errorString.contains(u"autolaunch", Qt::CaseInsensitive)
        || errorString.contains(u"not provided by any", Qt::CaseInsensitive);
}

KeychainStatus statusOf(const QKeychain::Job &job)
{
    switch (job.error()) {
    case QKeychain::NoError:
        return KeychainStatus::success;
    case QKeychain::EntryNotFound:
        return KeychainStatus::itemNotFound;
    case QKeychain::AccessDeniedByUser:
        return KeychainStatus::userCanceled;
    case QKeychain::AccessDenied:
        // A locked collection that could not be unlocked without a prompt.
        return KeychainStatus::interactionNotAllowed;
    case QKeychain::NoBackendAvailable:
        return KeychainStatus::notAvailable;
    case QKeychain::NotImplemented:
        return KeychainStatus::unimplemented;
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::OtherError:
        break;
    }
    return speaksOfMissingService(job.errorString()) ? KeychainStatus::notAvailable
                                                     : KeychainStatus::internalComponent;
}

} // namespace

QtKeychainStore::QtKeychainStore(QString busAddress, std::chrono::milliseconds timeLimit)
    : m_busAddress(std::move(busAddress))
    , m_timeLimit(timeLimit)
{
}

QCoro::Task<bool> QtKeychainStore::isServiceReachable()
{
    if (m_serviceSeen)
        co_return true;
    // A bus that does not answer blocks the thread that asks it, so the
    // question goes to a thread of its own, which ends once the bus answers
    // or its calls time out. The answer object outlives whichever side is
    // done first.
    const auto answer = std::make_shared<BusAnswer>();
    std::thread([answer, busAddress = m_busAddress, timeout = static_cast<int>(m_timeLimit.count())]() mutable {
        const bool reachable = keychainServiceOnBus(busAddress, timeout);
        BusAnswer *receiver = answer.get();
        QMetaObject::invokeMethod(
            receiver, [answer = std::move(answer), reachable] { Q_EMIT answer->answered(reachable); },
            Qt::QueuedConnection);
    }).detach();
    const std::optional<bool> reachable = co_await qCoro(answer.get(), &BusAnswer::answered, m_timeLimit);
    if (reachable.value_or(false))
        m_serviceSeen = true;
    co_return reachable.value_or(false);
}

QCoro::Task<KeychainReadResult> QtKeychainStore::read(KeychainItem item)
{
    if (!co_await isServiceReachable())
        co_return KeychainReadResult{.status = KeychainStatus::notAvailable};
    JobPointer<QKeychain::ReadPasswordJob> job = makeJob<QKeychain::ReadPasswordJob>(item);
    if (!co_await run(job.get(), m_timeLimit)) {
        abandon(std::move(job));
        co_return KeychainReadResult{.status = KeychainStatus::notAvailable};
    }
    const KeychainStatus status = statusOf(*job);
    if (status != KeychainStatus::success)
        co_return KeychainReadResult{.status = status};
    co_return KeychainReadResult{.status = status, .data = job->binaryData()};
}

QCoro::Task<KeychainStatus> QtKeychainStore::write(KeychainItem item, QByteArray data)
{
    JobPointer<QKeychain::WritePasswordJob> job = makeJob<QKeychain::WritePasswordJob>(item);
    job->setBinaryData(data);
    if (!co_await run(job.get(), m_timeLimit)) {
        abandon(std::move(job));
        co_return KeychainStatus::notAvailable;
    }
    co_return statusOf(*job);
}

// QtKeychain writes replace an existing item, so the add and update rules are
// checked with a read first. Calls come one at a time from the session store,
// so nothing changes the item between the read and the write.
QCoro::Task<KeychainStatus> QtKeychainStore::add(KeychainItem item, QByteArray data)
{
    const KeychainReadResult existing = co_await read(item);
    if (existing.status == KeychainStatus::success)
        co_return KeychainStatus::duplicateItem;
    if (existing.status != KeychainStatus::itemNotFound)
        co_return existing.status;
    co_return co_await write(std::move(item), std::move(data));
}

QCoro::Task<KeychainStatus> QtKeychainStore::update(KeychainItem item, QByteArray data)
{
    const KeychainReadResult existing = co_await read(item);
    if (existing.status != KeychainStatus::success)
        co_return existing.status;
    co_return co_await write(std::move(item), std::move(data));
}

QCoro::Task<KeychainStatus> QtKeychainStore::remove(KeychainItem item)
{
    const KeychainReadResult existing = co_await read(item);
    if (existing.status != KeychainStatus::success)
        co_return existing.status;
    JobPointer<QKeychain::DeletePasswordJob> job = makeJob<QKeychain::DeletePasswordJob>(item);
    if (!co_await run(job.get(), m_timeLimit)) {
        abandon(std::move(job));
        co_return KeychainStatus::notAvailable;
    }
    co_return statusOf(*job);
}

} // namespace corvane

#include "QtKeychainStore.moc"
