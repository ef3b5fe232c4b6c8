/*
 * Keeps bare repositories in a temporary folder and tells a copied git wrapper about them through
 * a JSON file beside it. Data goes out through writeConfiguration(), which must run after each
 * change to m_repositories because the wrapper knows only what that file says, and comes back
 * through the calls log, which calls() parses. The wrapper reads its configuration anew at each
 * start, so a change takes effect from the next git command. Setup errors end in a
 * std::runtime_error from fail().
 */
#include "support/FakeGitHub.h"

#include "support/GitRepository.h"
#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

#include <stdexcept>

namespace corvane::testing {

namespace {

[[noreturn]] void fail(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

// Outside TMPDIR where the test program has one of its own, so that a test
// looking for leftovers or a leaked token in the temporary folder sees only
// what the code under test wrote there (the calls log holds environments).
QString folderTemplate()
{
    const QString root = TestEnvironment::rootPath();
    const QString parent = root.isEmpty() ? QDir::tempPath() : root;
    return parent + QStringLiteral("/fake-github-XXXXXX");
}

// Checks validity first, since canonicalPath() gives an empty string for a folder that does not
// exist. It runs in the constructor's initialiser list, so m_folder must stay declared before
// m_path.
QString canonicalFolder(const QTemporaryDir &folder)
{
    if (!folder.isValid())
        fail(QStringLiteral("FakeGitHub: cannot create a temporary folder: %1").arg(folder.errorString()));
    return QDir(folder.path()).canonicalPath();
}

} // namespace

FakeGitHub::FakeGitHub() : m_folder(folderTemplate()), m_path(canonicalFolder(m_folder))
{
    // A copy of the wrapper of its own, beside this fake's configuration,
    // which the wrapper finds through its own program path.
    const QString program = gitPath();
    // The order matters: QFile::copy() does not create missing folders, and the copy must exist
    // before it can be made executable.
    if (!QDir().mkpath(m_path + QStringLiteral("/bin"))
        || !QFile::copy(QStringLiteral(CORVANE_FAKE_GITHUB_GIT), program)
        || !QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        fail(QStringLiteral("FakeGitHub: cannot copy the wrapper %1").arg(QStringLiteral(CORVANE_FAKE_GITHUB_GIT)));
    }
    // Written even with no repositories yet, because the wrapper exits with an error when it
    // cannot read its configuration.
    writeConfiguration();
}

QString FakeGitHub::gitPath() const
{
    return m_path + QStringLiteral("/bin/git");
}

QString FakeGitHub::callsLogPath() const
{
    return m_path + QStringLiteral("/calls.jsonl");
}

QString FakeGitHub::url(const QString &fullName)
{
    return QStringLiteral("https://github.com/") + fullName + QStringLiteral(".git");
}

QString FakeGitHub::addRepository(const QString &fullName, const std::optional<QString> &token)
{
    // Exactly one slash, and neither part may begin with a dot, so "../x" is refused and the path
    // built below stays inside the fake's folder. A name ending in ".git" is refused because the
    // wrapper takes that ending off an address: "a/b.git" would be looked up as "a/b".
    static const QRegularExpression namePattern(
        QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]*/[A-Za-z0-9_-][A-Za-z0-9._-]*$"));
    if (!namePattern.match(fullName).hasMatch() || fullName.endsWith(QLatin1String(".git")))
        fail(QStringLiteral("FakeGitHub: %1 is not an owner and a name").arg(fullName));
    // Letter case is ignored because lookups also accept the lower-case name: "Acme/App" and
    // "acme/app" would both answer to "acme/app".
    for (const Repository &repository : m_repositories) {
        if (repository.fullName.compare(fullName, Qt::CaseInsensitive) == 0)
            fail(QStringLiteral("FakeGitHub: %1 exists already").arg(fullName));
    }

    const QString path = m_path + QStringLiteral("/repositories/") + fullName + QStringLiteral(".git");
    if (!QDir().mkpath(path))
        fail(QStringLiteral("FakeGitHub: cannot create %1").arg(path));
    GitRepository::gitIn(path, {QStringLiteral("init"), QStringLiteral("--quiet"), QStringLiteral("--bare")});
    // As GitHub does: a fetch may ask for any commit it can reach by id.
    GitRepository::gitIn(path, {QStringLiteral("config"), QStringLiteral("uploadpack.allowReachableSHA1InWant"),
                                QStringLiteral("true")});
    m_repositories.append(Repository{.fullName = fullName, .path = path, .token = token});
    writeConfiguration();
    return path;
}

void FakeGitHub::refuseFetchesByCommitID(const QString &fullName)
{
    for (Repository &repository : m_repositories) {
        if (repository.fullName.compare(fullName, Qt::CaseInsensitive) == 0) {
            // Stays set for the fake's lifetime, and reaches the wrapper only through the rewrite
            // that follows.
            repository.refusesCommitIDs = true;
            writeConfiguration();
            return;
        }
    }
    fail(QStringLiteral("FakeGitHub: no repository %1").arg(fullName));
}

QString FakeGitHub::repositoryPath(const QString &fullName) const
{
    for (const Repository &repository : m_repositories) {
        // The same rule as the wrapper's own lookup: "Acme/App" is found as "Acme/App" or
        // "acme/app", but not as "ACME/App".
        if (repository.fullName == fullName || repository.fullName.toLower() == fullName)
            return repository.path;
    }
    fail(QStringLiteral("FakeGitHub: no repository %1").arg(fullName));
}

void FakeGitHub::publish(const QString &fullName, const QString &localRepository, const QString &revision,
                         const QString &ref) const
{
    // The leading "+" forces the update, so a ref can be moved to a commit that does not descend
    // from its present one. For example, "HEAD" and "refs/heads/main" give
    // "+HEAD:refs/heads/main".
    GitRepository::gitIn(localRepository, {QStringLiteral("push"), QStringLiteral("--quiet"), repositoryPath(fullName),
                                           QStringLiteral("+%1:%2").arg(revision, ref)});
}

QString FakeGitHub::refTarget(const QString &fullName, const QString &ref) const
{
    QByteArray output;
    // The "^{commit}" suffix follows an annotated tag to its commit. A missing ref only gives a
    // non-zero status, hence an empty result, whereas an unknown repository throws in
    // repositoryPath().
    const int status = GitRepository::tryGitIn(repositoryPath(fullName),
                                               {QStringLiteral("rev-parse"), QStringLiteral("--verify"),
                                                QStringLiteral("--quiet"), ref + QStringLiteral("^{commit}")},
                                               &output);
    return status == 0 ? QString::fromUtf8(output.trimmed()) : QString();
}

QList<RecordedGitCall> FakeGitHub::calls() const
{
    QList<RecordedGitCall> calls;
    QFile file(callsLogPath());
    // The wrapper creates the log with its first record, so a missing file means no calls yet.
    if (!file.exists())
        return calls;
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("FakeGitHub: cannot read %1").arg(file.fileName()));
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Each record ends in a newline, so the split leaves an empty last piece.
        if (line.isEmpty())
            continue;
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        RecordedGitCall call;
        for (const QJsonValue &argument : object.value(u"arguments").toArray())
            call.arguments.append(argument.toString());
        call.workingDirectory = object.value(u"workingDirectory").toString();
        const QJsonObject environment = object.value(u"environment").toObject();
        for (auto it = environment.begin(); it != environment.end(); ++it)
            call.environment.insert(it.key(), it.value().toString());
        call.askedForCredentials = object.value(u"askedForCredentials").toBool();
        calls.append(call);
    }
    return calls;
}

void FakeGitHub::clearCalls()
{
    // The wrapper opens the log with O_CREAT for each record, so the next command starts a new
    // one.
    QFile::remove(callsLogPath());
}

void FakeGitHub::writeConfiguration() const
{
    QJsonArray repositories;
    for (const Repository &repository : m_repositories) {
        QJsonObject entry{{QStringLiteral("name"), repository.fullName}, {QStringLiteral("path"), repository.path}};
        // Only a digest, so no file of the fake holds a token in the clear.
        if (repository.token) {
            // The wrapper compares this text with its own lower-case hex digest, so both sides
            // must keep the same form. Without the key it treats the repository as public.
            entry.insert(QStringLiteral("tokenSha256"),
                         QString::fromLatin1(
                             QCryptographicHash::hash(repository.token->toUtf8(), QCryptographicHash::Sha256).toHex()));
        }
        if (repository.refusesCommitIDs)
            entry.insert(QStringLiteral("refusesCommitIds"), true);
        repositories.append(entry);
    }
    const QJsonObject configuration{{QStringLiteral("calls"), callsLogPath()},
                                    {QStringLiteral("repositories"), repositories}};

    // QSaveFile replaces the old file only on commit(), so a wrapper starting meanwhile reads
    // either the old configuration or the new one, not a partial one.
    QSaveFile file(m_path + QStringLiteral("/bin/fake-github.json"));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(configuration).toJson()) < 0 || !file.commit())
        fail(QStringLiteral("FakeGitHub: cannot write %1").arg(file.fileName()));
}

} // namespace corvane::testing
