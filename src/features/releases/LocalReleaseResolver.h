#pragma once

#include "records/LocalReleaseResolutionManifest.h"
#include "records/LocalReleaseResolutionProgress.h"

#include <QObject>
#include <QString>

#include <optional>

namespace corvane {

// The road from the "Ship together" sheet to the resolution of its batch on
// this machine, which the release side of the local execution engine does
// and the application model hands in (through ReleaseService).
//
// One attempt per manifest, named by its execution id: resolve() starts one
// only for an execution id that has had none, or, when `again` is true (the
// user's retry), for one whose attempt has ended. So the sheet may hand over
// every batch it reads after the user chose to resolve it.
//
// Lives on the main thread.
class LocalReleaseResolver : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalReleaseResolver)

public:
    using QObject::QObject;
    ~LocalReleaseResolver() override = default;

    // Returns at once; the attempt's start and run go on in the background.
    virtual void resolve(const LocalReleaseResolutionManifest &manifest, bool again) = 0;
    // Stops the release's attempt here, whatever step it is at: nothing is
    // pushed after it and its worktree goes. Does nothing when none runs.
    virtual void cancel(const QString &releaseID) = 0;
    // The release's last attempt here; none before one started.
    virtual std::optional<LocalReleaseResolutionProgress> progress(const QString &releaseID) const = 0;

Q_SIGNALS:
    void progressChanged(const QString &releaseID);
};

} // namespace corvane
