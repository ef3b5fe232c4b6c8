#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace corvane {

// Lets a new checkout borrow the installed "node_modules" folder of another
// checkout of the same repository, when both declare the same dependencies:
// every manifest found between each folder and its root is found on the
// other side at the same relative place with identical bytes.
namespace LocalDependencyReuse {

// A manifest's path relative to the folder the walk started in ("yarn.lock",
// "../package.json", "../../bun.lock") to its bytes in standard Base64.
using ManifestFingerprint = QMap<QString, QString>;

// Runs the copy with these arguments and answers whether it succeeded; may
// throw. The execution service's copier runs the system copy tool under the
// run's task, so cancelling the run stops the copy.
using Copier = std::function<QCoro::Task<bool>(QStringList arguments)>;

// "package.json", "package-lock.json", "npm-shrinkwrap.json",
// "pnpm-lock.yaml", "yarn.lock", "bun.lock", "bun.lockb", in this order.
const QStringList &manifestNames();

// The manifests in `folder` and each folder above it up to and including
// `root`. None when the folder (made absolute, "." and ".." taken out) is
// neither the root nor inside it, or when a manifest that exists cannot be
// read. Reads files; any thread.
std::optional<ManifestFingerprint> manifestFingerprints(const QString &folder, const QString &root);

// Whether both fingerprints exist and are equal; the target's is not read
// when the source's does not exist.
bool manifestsMatch(const QString &sourceFolder, const QString &sourceRoot, const QString &targetFolder,
                    const QString &targetRoot);

// The copy tool's arguments for one "node_modules" folder: "-R",
// "--reflink=auto", the source and the target. Recursive, links copied as
// links, and cloned where the file system can.
QStringList copyArguments(const QString &sourceModules, const QString &targetModules);

// Copies the source folder's "node_modules" into the target folder when it
// is a real folder (not a symbolic link), the target has none (of any kind)
// and the manifests match; calls the copier at most once. When the copier
// answers false or throws, whatever it left at the target is removed
// (never through a link). Answers whether the packages were reused; never
// throws, not even for a cancelled copy. The file checks run on the shared
// thread pool; the copier is awaited on the calling thread, which must run
// an event loop.
QCoro::Task<bool> reuseNodeModules(QString sourceFolder, QString sourceRoot, QString targetFolder, QString targetRoot,
                                   Copier copier);

} // namespace LocalDependencyReuse

} // namespace corvane
