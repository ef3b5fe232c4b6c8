#pragma once

#include "features/review/NativeDiffLine.h"
#include "platform/Generation.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QString>

namespace corvane {

// The parsed form of one patch for one diff view, prepared off the main
// thread. Lives on the main thread and is touched only there. `prepare`
// supersedes any preparation still running: its result is dropped when it
// arrives, and so is a result that arrives after the model is gone. While a
// new patch is prepared the previous preparation stays published; one that
// fails leaves it published, ends isPreparing and is logged.
class NativeDiffModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NativeDiffModel)

public:
    // Starts preparing `patch` at once, so a new model is already preparing.
    explicit NativeDiffModel(const QString &patch, QObject *parent = nullptr);
    ~NativeDiffModel() override;

    // The last finished preparation; the empty one before the first.
    const NativeDiffPreparation &preparation() const { return m_preparation; }
    // True from a `prepare` call until its result is published.
    bool isPreparing() const { return m_isPreparing; }

    // Main thread only; returns at once.
    void prepare(const QString &patch);

Q_SIGNALS:
    void preparationChanged();
    void isPreparingChanged();

private:
    QCoro::Task<void> runPreparation(QString patch);
    void setPreparing(bool preparing);

    NativeDiffPreparation m_preparation;
    bool m_isPreparing = false;
    // Advanced by each `prepare`: the preparations before it are dropped.
    Generation m_generation;
};

} // namespace corvane
