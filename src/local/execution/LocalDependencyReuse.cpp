#include "local/execution/LocalDependencyReuse.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <coroutine>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

using namespace Qt::StringLiterals;

namespace corvane::LocalDependencyReuse {

namespace {

std::filesystem::path nativePath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString standardized(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool isAtOrInside(const QString &path, const QString &root)
{
    if (path == root)
        return true;
    const QString rootPrefix = root.endsWith(u'/') ? root : root + u'/';
    return path.startsWith(rootPrefix);
}

// Runs `work` on the shared thread pool and resumes the awaiting coroutine
// on its own thread's event loop with the answer. `work` must not throw.
// Copies share one state, owned on the awaiting thread: the pool's job
// leaves it once the resume is queued, and Qt does not touch the receiver
// after queuing, so the state is only ever destroyed on its own thread.
template <class Result>
class PoolWork final {
public:
    explicit PoolWork(std::function<Result()> work) : m_state(std::make_shared<State>())
    {
        m_state->work = std::move(work);
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) const
    {
        State *state = m_state.get();
        QThreadPool::globalInstance()->start([state, waiting] {
            state->result = state->work();
            QMetaObject::invokeMethod(&state->context, [waiting] { waiting.resume(); }, Qt::QueuedConnection);
        });
    }
    Result await_resume() const { return std::move(*m_state->result); }

private:
    struct State {
        std::function<Result()> work;
        std::optional<Result> result;
        // Made on the awaiting thread, so the resume is queued there.
        QObject context;
    };
    std::shared_ptr<State> m_state;
};

// What the file checks decided, with the two "node_modules" paths.
struct ReuseDecision {
    bool copy = false;
    QString sourceModules;
    QString targetModules;
};

ReuseDecision decideReuse(const QString &sourceFolder, const QString &sourceRoot, const QString &targetFolder,
                          const QString &targetRoot)
{
    ReuseDecision decision{
        .copy = false,
        // Absolute, so the copy tool can never take a path for an option.
        .sourceModules = standardized(sourceFolder) + u"/node_modules"_s,
        .targetModules = standardized(targetFolder) + u"/node_modules"_s,
    };
    std::error_code error;
    // Not following a link: a linked "node_modules" is never copied.
    const auto source = std::filesystem::symlink_status(nativePath(decision.sourceModules), error);
    if (error || source.type() != std::filesystem::file_type::directory)
        return decision;
    // Whatever is at the target, a dangling link included, is left alone.
    const auto target = std::filesystem::symlink_status(nativePath(decision.targetModules), error);
    if (error && error != std::errc::no_such_file_or_directory)
        return decision;
    if (std::filesystem::exists(target))
        return decision;
    decision.copy = manifestsMatch(sourceFolder, sourceRoot, targetFolder, targetRoot);
    return decision;
}

// remove_all removes a symbolic link itself and never descends through one.
bool removeWithoutFollowingLinks(const QString &path)
{
    std::error_code ignored;
    std::filesystem::remove_all(nativePath(path), ignored);
    return true;
}

} // namespace

const QStringList &manifestNames()
{
    static const QStringList names{
        u"package.json"_s, u"package-lock.json"_s, u"npm-shrinkwrap.json"_s, u"pnpm-lock.yaml"_s,
        u"yarn.lock"_s,    u"bun.lock"_s,          u"bun.lockb"_s,
    };
    return names;
}

std::optional<ManifestFingerprint> manifestFingerprints(const QString &folder, const QString &root)
{
    const QString start = standardized(folder);
    const QString top = standardized(root);
    if (!isAtOrInside(start, top))
        return std::nullopt;
    ManifestFingerprint fingerprint;
    QString level = start;
    QString prefix;
    while (true) {
        if (!isAtOrInside(level, top))
            return std::nullopt;
        for (const QString &name : manifestNames()) {
            const QString path = QDir(level).filePath(name);
            if (!QFileInfo::exists(path))
                continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return std::nullopt;
            const QByteArray bytes = file.readAll();
            if (file.error() != QFileDevice::NoError)
                return std::nullopt;
            fingerprint.insert(prefix.isEmpty() ? name : prefix + u'/' + name, QString::fromLatin1(bytes.toBase64()));
        }
        if (level == top)
            break;
        const QString parent = QFileInfo(level).path();
        if (parent == level)
            return std::nullopt;
        level = parent;
        prefix = prefix.isEmpty() ? u".."_s : u"../"_s + prefix;
    }
    return fingerprint;
}

bool manifestsMatch(const QString &sourceFolder, const QString &sourceRoot, const QString &targetFolder,
                    const QString &targetRoot)
{
    const std::optional<ManifestFingerprint> source = manifestFingerprints(sourceFolder, sourceRoot);
    if (!source)
        return false;
    const std::optional<ManifestFingerprint> target = manifestFingerprints(targetFolder, targetRoot);
    return target && *source == *target;
}

QStringList copyArguments(const QString &sourceModules, const QString &targetModules)
{
    // GNU cp has no "-c": "--reflink=auto" clones where the file system can
    // and copies the bytes elsewhere; "-R" copies links as links.
    return {u"-R"_s, u"--reflink=auto"_s, sourceModules, targetModules};
}

QCoro::Task<bool> reuseNodeModules(QString sourceFolder, QString sourceRoot, QString targetFolder, QString targetRoot,
                                   Copier copier)
{
    PoolWork<ReuseDecision> checks(
        [sourceFolder, sourceRoot, targetFolder, targetRoot] {
            return decideReuse(sourceFolder, sourceRoot, targetFolder, targetRoot);
        });
    const ReuseDecision decision = co_await checks;
    if (!decision.copy)
        co_return false;

    bool copied = false;
    try {
        const QStringList arguments = copyArguments(decision.sourceModules, decision.targetModules);
        copied = co_await copier(arguments);
    } catch (...) {
        // A failed copy, cancelled or not, only means the packages are not
        // reused; the caller installs them or goes on without them.
        copied = false;
    }
    if (copied)
        co_return true;

    // A partial copy must not pass for installed packages.
    const QString partial = decision.targetModules;
    PoolWork<bool> removal([partial] { return removeWithoutFollowingLinks(partial); });
    co_await removal;
    co_return false;
}

} // namespace corvane::LocalDependencyReuse
