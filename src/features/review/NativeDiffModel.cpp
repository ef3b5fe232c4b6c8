#include "features/review/NativeDiffModel.h"

#include "platform/ChangeNotification.h"
#include "platform/DetachedTask.h"
#include "platform/Fence.h"
#include "platform/Settle.h"
#include "platform/Sleep.h"
#include "platform/SystemLog.h"

#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

namespace corvane {

namespace {

const Logger &diffLogger()
{
    static const Logger instance(QStringLiteral("com.corvane.Corvane"), QStringLiteral("reviews"));
    return instance;
}

} // namespace

NativeDiffModel::NativeDiffModel(const QString &patch, QObject *parent)
    : QObject(parent), m_preparation(NativeDiffPreparation::empty())
{
    prepare(patch);
}

// A preparation still running finds the model gone and drops its result.
NativeDiffModel::~NativeDiffModel() = default;

void NativeDiffModel::prepare(const QString &patch)
{
    m_generation.advance();
    setPreparing(true);
    startDetached(runPreparation(patch), QStringLiteral("prepareDiff"), diffLogger());
}

QCoro::Task<void> NativeDiffModel::runPreparation(QString patch)
{
    const Fence guard(this, m_generation);
    // Named: g++ 12 may destroy a temporary inside co_await twice.
    QFuture<NativeDiffPreparation> future = QtConcurrent::run([patch] { return NativeDiffPreparation::make(patch); });
    QCoro::Task<NativeDiffPreparation> waiting = qCoro(future).waitForFinished();
    Settled<NativeDiffPreparation> prepared = co_await settle(std::move(waiting));
    // A small patch can be ready before the await, which then resumes inside
    // `prepare`: the result is always published from the event loop instead.
    co_await sleepFor(std::chrono::nanoseconds::zero());
    // Dropped when a later `prepare` superseded it (that one keeps
    // `isPreparing` set) or the model is gone.
    if (guard.holds()) {
        // After a failure the model keeps what it shows.
        if (prepared.ok()) {
            m_preparation = prepared.take();
            Q_EMIT preparationChanged();
        }
        setPreparing(false);
    }
    // A failure goes on to the log.
    prepared.rethrowIfFailed();
}

void NativeDiffModel::setPreparing(bool preparing)
{
    assign(this, m_isPreparing, preparing, &NativeDiffModel::isPreparingChanged);
}

} // namespace corvane
