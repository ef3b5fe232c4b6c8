#include "QtKeychainStore.h"

#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QStringList>

#include <qt6keychain/keychain.h>

#include <memory>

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

// Starts the job and waits for its end; a job may finish inside start().
QCoro::Task<void> run(QKeychain::Job *job)
{
    bool finished = false;
    const QMetaObject::Connection connection =
        QObject::connect(job, &QKeychain::Job::finished, job, [&finished] { finished = true; });
    job->start();
    if (!finished)
        co_await qCoro(job, &QKeychain::Job::finished);
    QObject::disconnect(connection);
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

QtKeychainStore::QtKeychainStore(QString busAddress) : m_busAddress(std::move(busAddress)) {}

bool QtKeychainStore::isServiceReachable() const
{
    QDBusConnection bus = m_busAddress.isEmpty()
        ? QDBusConnection::sessionBus()
        : QDBusConnection::connectToBus(m_busAddress, QStringLiteral("corvane-keychain-probe"));
    if (!bus.isConnected())
        return false;
    QDBusConnectionInterface *daemon = bus.interface();
    if (!daemon)
        return false;
    for (const QString &name : keychainServiceNames) {
        const QDBusReply<bool> registered = daemon->isServiceRegistered(name);
        if (registered.isValid() && registered.value())
            return true;
    }
    const QDBusReply<QStringList> activatable = daemon->activatableServiceNames();
    if (!activatable.isValid())
        return false;
    for (const QString &name : keychainServiceNames) {
        if (activatable.value().contains(name))
            return true;
    }
    return false;
}

QCoro::Task<KeychainReadResult> QtKeychainStore::read(KeychainItem item)
{
    if (!isServiceReachable())
        co_return KeychainReadResult{.status = KeychainStatus::notAvailable};
    const JobPointer<QKeychain::ReadPasswordJob> job = makeJob<QKeychain::ReadPasswordJob>(item);
    co_await run(job.get());
    const KeychainStatus status = statusOf(*job);
    if (status != KeychainStatus::success)
        co_return KeychainReadResult{.status = status};
    co_return KeychainReadResult{.status = status, .data = job->binaryData()};
}

QCoro::Task<KeychainStatus> QtKeychainStore::write(KeychainItem item, QByteArray data)
{
    const JobPointer<QKeychain::WritePasswordJob> job = makeJob<QKeychain::WritePasswordJob>(item);
    job->setBinaryData(data);
    co_await run(job.get());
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
    const JobPointer<QKeychain::DeletePasswordJob> job = makeJob<QKeychain::DeletePasswordJob>(item);
    co_await run(job.get());
    co_return statusOf(*job);
}

} // namespace corvane
