#pragma once

#include "records/LocalWebPreviewStates.h"
#include "records/RepositorySummaryDTO.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>
#include <QVariantMap>

#include <optional>

namespace corvane {

// The plain values the web preview passes between the application model, its
// controller, its service and the built-in static server. Folders are
// absolute paths (compared as text, standardised by whoever makes them);
// addresses a browser opens are loopback QUrls. None of these travel over
// the network; only the process identity and the dependency state are
// written to disk.

// What the controller hands the service for one start.
struct LocalWebPreviewRequest {
    // The user's verified local checkout, the managed checkout's local source.
    std::optional<QString> sourceRepository;
    // A local checkout the preview worktree is added from and whose installed
    // dependencies may be reused; when present no managed checkout is made.
    std::optional<QString> dependencySourceRepository;
    QString repositoryID;
    // "owner/name".
    QString repositoryFullName;
    // Keys every controller decision.
    QString taskID;
    // 0 for a task change without a pull request.
    int pullRequestNumber = 0;
    // Empty when unknown.
    QString branch;
    // Empty when unknown.
    QString headSha;
    // "owner/name" of a fork holding the head.
    std::optional<QString> headRepository;
    // Repository-relative paths the change touches.
    QStringList changedPaths;
    // A unified diff applied on top of the checkout.
    std::optional<QString> patch;

    friend bool operator==(const LocalWebPreviewRequest &, const LocalWebPreviewRequest &) = default;
};

// What the application model prepares before the controller makes a request.
// A pull request: its number, head branch, head commit, head repository and
// files, no patch. A task change without one: number 0, empty branch, the
// change's head commit (empty when unknown), no head repository, its files
// and its patch.
struct LocalWebPreviewSource {
    // Only `id` and `fullName` are used.
    RepositorySummaryDTO repository;
    int pullRequestNumber = 0;
    QString branch;
    QString headSha;
    std::optional<QString> headRepository;
    QStringList changedPaths;
    std::optional<QString> patch;

    friend bool operator==(const LocalWebPreviewSource &, const LocalWebPreviewSource &) = default;
};

// What runs inside a checkout.
struct LocalWebPreviewTarget {
    // The folder to run in, or to serve.
    QString root;
    // The package script to run.
    std::optional<QString> scriptName;
    // "npm", "pnpm", "yarn" or "bun".
    std::optional<QString> packageManager;
    // `root` is served by the built-in static server; no script runs.
    bool isStatic = false;

    friend bool operator==(const LocalWebPreviewTarget &, const LocalWebPreviewTarget &) = default;
};

// Who a process is beyond its id, as the operating system reports it; kept
// in the ownership lock file so that a recycled process id is never taken
// for the preview. The JSON keys are the field names.
struct LocalPreviewProcessIdentity {
    qint32 processIdentifier = 0;
    // Start time: whole seconds since the Unix epoch, and the microseconds.
    qint64 startTimeSeconds = 0;
    qint64 startTimeMicroseconds = 0;
    quint32 userIdentifier = 0;

    // One compact JSON object.
    QByteArray toJSON() const;
    // None for anything but an object holding all four keys as integers in
    // range (not null); other keys are ignored.
    static std::optional<LocalPreviewProcessIdentity> fromJSON(QByteArrayView data);
    // The same, for an identity embedded in a larger record (the ownership
    // lock file).
    QJsonObject toJSONObject() const;
    static std::optional<LocalPreviewProcessIdentity> fromJSONValue(const QJsonValue &value);

    friend bool operator==(const LocalPreviewProcessIdentity &, const LocalPreviewProcessIdentity &) = default;
};

// ".corvane-web-preview-dependencies.json" in a checkout: which manifests the
// installed dependencies of a package folder were set up from.
struct PreviewDependencyState {
    // The name of the file in the checkout folder.
    static constexpr QStringView fileName = u".corvane-web-preview-dependencies.json";

    // The package folder relative to the checkout; empty for the checkout
    // itself.
    QString packageRoot;
    // Manifest path (relative to the package folder) to the fingerprint of
    // its bytes.
    QMap<QString, QString> manifests;

    // One compact JSON object.
    QByteArray toJSON() const;
    // None unless an object with `packageRoot` a string and `manifests` an
    // object of strings (neither null); other keys are ignored.
    static std::optional<PreviewDependencyState> fromJSON(QByteArrayView data);

    // The file read and decoded; none when it is missing, unreadable or
    // undecodable.
    static std::optional<PreviewDependencyState> read(const QString &path);
    // Writes the file whole (a crash leaves the old file or the new one);
    // false when that fails.
    bool write(const QString &path) const;

    friend bool operator==(const PreviewDependencyState &, const PreviewDependencyState &) = default;
};

// The in-process notification that a preview ended by itself, or that a
// start failed after it registered its run (never for a user's stop):
// "corvane.localWebPreviewDidExit" with the user info {"taskID": <text>}.
// Poster and observer share defaultCenter(); tests may make their own.
// Posts may come from any thread: an observer on the main thread connected
// the default way receives them queued on the main thread.
class LocalWebPreviewNotifications final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalWebPreviewNotifications)

public:
    static constexpr QStringView didExitName = u"corvane.localWebPreviewDidExit";
    static constexpr QStringView taskIDKey = u"taskID";

    explicit LocalWebPreviewNotifications(QObject *parent = nullptr);

    // The program's one instance, created on first use; it lives until the
    // program ends.
    static LocalWebPreviewNotifications &defaultCenter();

    void postDidExit(const QString &taskID);

Q_SIGNALS:
    // userInfo holds taskIDKey with the task id of the preview that ended.
    void localWebPreviewDidExit(const QVariantMap &userInfo);
};

} // namespace corvane
