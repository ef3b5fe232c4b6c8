#pragma once

#include "features/review/NativeDiffLine.h"

#include <QObject>
#include <QString>

namespace corvane {

// The parsed form of one patch for one diff view, prepared off the main
// thread. Lives on the main thread and is touched only there. `prepare`
// supersedes any preparation still running: its result is dropped when it
// arrives (a generation counter), and a result that arrives after the model
// is gone is dropped too (the background work holds the model weakly). While
// a new patch is prepared the previous preparation stays published.
class NativeDiffModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NativeDiffModel)
    Q_PROPERTY(bool isPreparing READ isPreparing NOTIFY isPreparingChanged)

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
    void publish(quint64 generation, NativeDiffPreparation preparation);
    void setPreparing(bool preparing);

    NativeDiffPreparation m_preparation;
    bool m_isPreparing = false;
    quint64 m_generation = 0;
};

} // namespace corvane
