#include "features/review/NativeDiffModel.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

namespace corvane {

namespace {

// Started without an awaiter: it holds the model only weakly and catches
// everything, since nobody would see what it throws.
QCoro::Task<> runPreparation(QPointer<NativeDiffModel> model, quint64 generation, QString patch,
                             void (NativeDiffModel::*publish)(quint64, NativeDiffPreparation))
{
    try {
        // A named future: g++ 12 may destroy a temporary inside co_await twice.
        QFuture<NativeDiffPreparation> future =
            QtConcurrent::run([patch] { return NativeDiffPreparation::make(patch); });
        NativeDiffPreparation prepared = co_await future;
        // A small patch can be ready before the await, which then resumes
        // inside `prepare`; the result is always published from the event
        // loop instead, and dropped there if the model is gone by then.
        if (model) {
            QMetaObject::invokeMethod(
                model.data(),
                [model, generation, publish, prepared = std::move(prepared)]() mutable {
                    if (model)
                        ((*model).*publish)(generation, std::move(prepared));
                },
                Qt::QueuedConnection);
        }
    } catch (...) {
        // Parsing does not throw; only an allocation failure could land here,
        // and then the model keeps what it shows.
    }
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
    const quint64 generation = ++m_generation;
    setPreparing(true);
    runPreparation(QPointer<NativeDiffModel>(this), generation, patch, &NativeDiffModel::publish);
}

void NativeDiffModel::publish(quint64 generation, NativeDiffPreparation preparation)
{
    // A later `prepare` superseded this one; it keeps `isPreparing` set.
    if (generation != m_generation)
        return;
    m_preparation = std::move(preparation);
    Q_EMIT preparationChanged();
    setPreparing(false);
}

void NativeDiffModel::setPreparing(bool preparing)
{
    if (m_isPreparing == preparing)
        return;
    m_isPreparing = preparing;
    Q_EMIT isPreparingChanged();
}

} // namespace corvane
