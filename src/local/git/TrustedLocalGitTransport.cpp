/*
 * Runs one clone, fetch or push against GitHub for a checkout. Control stays in run(): it settles
 * the address, turns away unsuitable arguments before any process starts, compares the caller's
 * origin for a fetch or push, prepares a private repository, parses the command, checks its refs
 * and hands over to the step sequence for that command. Two environments come from one base:
 * originEnvironment() opens it to the user's configuration for the origin check, and
 * credentialEnvironment() adds the token once parsing has accepted the command. Failures are
 * exceptions, so a step that throws ends the run.
 */
#include "local/git/TrustedLocalGitTransport.h"

#include "local/git/private/TransportPrivateRepository.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace corvane {

using namespace Qt::Literals::StringLiterals;
using namespace gittransport;

namespace {

const QString githubPrefix = u"https://github.com/"_s;
// GitHub's SSH address in scp form; no other host's scp form is recognised.
const QString githubScpPrefix = u"git@github.com:"_s;

// Compares code units because QChar's own letter and digit tests would also admit characters of
// other scripts.
bool isNameCharacter(QChar character)
{
    const char16_t code = character.unicode();
    return (code >= u'a' && code <= u'z') || (code >= u'A' && code <= u'Z') || (code >= u'0' && code <= u'9')
           || code == u'.' || code == u'_' || code == u'-';
}

bool isRepositoryName(const QString &text)
{
    // Keeping empty parts makes stray slashes count: "a/b/" gives three pieces and "/b" an empty
    // first one, so both are refused.
    const QStringList pieces = text.split(u'/', Qt::KeepEmptyParts);
    if (pieces.size() != 2)
        return false;
    for (const QString &piece : pieces) {
        // "." and ".." consist of permitted characters, so the character test below would let them
        // through as path segments.
        if (piece.isEmpty() || piece == u"."_s || piece == u".."_s)
            return false;
        if (!std::all_of(piece.cbegin(), piece.cend(), isNameCharacter))
            return false;
    }
    return true;
}

// For reading the caller's `origin` only: the user's own git configuration
// applies (URL rewrites, for one), so the check sees what git would use.
ProcessEnvironment originEnvironment(ProcessEnvironment isolated)
{
    // With the real HOME back and XDG_CONFIG_HOME unset, git finds the user's configuration in its
    // usual places. The other entries, such as PATH and the disabled prompt, stay as
    // isolatedEnvironment() set them.
    isolated.insert(u"HOME"_s, QDir::homePath());
    isolated.remove(u"XDG_CONFIG_HOME"_s);
    isolated.remove(u"GIT_CONFIG_GLOBAL"_s);
    isolated.remove(u"GIT_CONFIG_SYSTEM"_s);
    isolated.remove(u"GIT_CONFIG_NOSYSTEM"_s);
    return isolated;
}

// Every fetch and every push URL of the caller's `origin` must designate
// the repository; a folder without `origin` fails the query.
QCoro::Task<void> checkOrigin(const Runner &runner, QString caller, QString expectedRepository,
                              ProcessEnvironment environment)
{
    // Git can hold push URLs apart from the fetch ones, so a matching fetch URL alone says nothing
    // about where a push would go.
    const QList<QStringList> queries{
        {u"remote"_s, u"get-url"_s, u"--all"_s, u"origin"_s},
        {u"remote"_s, u"get-url"_s, u"--push"_s, u"--all"_s, u"origin"_s},
    };
    for (const QStringList &query : queries) {
        const Result result = co_await runStep(runner, query, caller, environment);
        const QStringList urls = splitLines(result.standardOutput);
        // Without this test, a query that succeeds but prints nothing would pass the loop below
        // with no URL compared.
        if (urls.isEmpty())
            throw Failure(Failure::Kind::remoteMismatch);
        for (const QString &url : urls) {
            if (!TrustedLocalGitTransport::remoteMatches(url, expectedRepository))
                throw Failure(Failure::Kind::remoteMismatch);
        }
    }
}

bool isSubcommand(const QString &argument)
{
    return argument == u"clone"_s || argument == u"fetch"_s || argument == u"push"_s;
}

} // namespace

QString TrustedLocalGitTransport::Failure::errorDescription() const
{
    switch (m_kind) {
    case Kind::invalidRepository:
    case Kind::remoteMismatch:
        return u"Git fetch and push destinations must match this task's GitHub repository. Check the repository "
               u"mapping and origin URLs."_s;
    case Kind::unsupportedOperation:
        return u"This Git operation is not supported by the authenticated transport. No credential was supplied "
               u"to local Git."_s;
    case Kind::invalidMetadata:
        return u"The trusted Git transport could not be established. No host fallback was attempted."_s;
    case Kind::commandFailed:
        return u"The trusted Git transport could not complete the operation."_s;
    }
    // The switch has no default, which lets a compiler warn about a kind without a text; this line
    // serves values outside the enumeration.
    return {};
}

QString TrustedLocalGitTransport::canonicalRemoteURL(const QString &expectedRepository)
{
    if (!isRepositoryName(expectedRepository))
        throw Failure(Failure::Kind::invalidRepository);
    return githubPrefix + expectedRepository + u".git"_s;
}

bool TrustedLocalGitTransport::remoteMatches(const QString &url, const QString &expectedRepository)
{
    // Runs first, so an invalid expected repository throws whatever the URL looks like.
    const QString expected = canonicalRemoteURL(expectedRepository).toLower();

    QString text = url;
    if (text.startsWith(githubScpPrefix))
        text = githubPrefix + text.mid(githubScpPrefix.size());

    const QUrl parsed(text, QUrl::StrictMode);
    if (!parsed.isValid())
        return false;
    // QUrl folds the scheme to lower case; the user-name rule needs it as
    // written.
    const QString writtenScheme = text.left(text.indexOf(u':'));
    const QString scheme = parsed.scheme().toLower();
    if (scheme != u"https"_s && scheme != u"ssh"_s)
        return false;
    if (parsed.host().isEmpty() || parsed.host().toLower() != u"github.com"_s)
        return false;
    // A port of -1 means that none was written; even an explicit ":443" is refused.
    if (parsed.port() != -1 || !parsed.password().isEmpty() || parsed.hasQuery() || parsed.hasFragment())
        return false;
    if (!parsed.userName().isEmpty() && (writtenScheme != u"ssh"_s || parsed.userName() != u"git"_s))
        return false;
    // QUrl decodes escapes of unreserved characters ("%61" is read as "a"),
    // so an escape is looked for in the text as written.
    if (text.contains(u'%'))
        return false;
    // The whole path is compared: "/ab/c" becomes "/ab/c.git" and matches "ab/c", while "/ab/c/"
    // becomes "/ab/c/.git" and does not.
    QString path = parsed.path(QUrl::FullyEncoded);
    if (!path.endsWith(u".git"_s))
        path += u".git"_s;
    return (u"https://github.com"_s + path).toLower() == expected;
}

ProcessEnvironment TrustedLocalGitTransport::isolatedEnvironment(const QString &privateFolder)
{
    return {
        {u"PATH"_s, u"/usr/bin:/bin:/usr/sbin:/sbin"_s},
        {u"HOME"_s, privateFolder},
        {u"XDG_CONFIG_HOME"_s, privateFolder},
        {u"GIT_CONFIG_NOSYSTEM"_s, u"1"_s},
        {u"GIT_CONFIG_GLOBAL"_s, u"/dev/null"_s},
        {u"GIT_CONFIG_SYSTEM"_s, u"/dev/null"_s},
        {u"GIT_ATTR_NOSYSTEM"_s, u"1"_s},
        {u"GIT_TERMINAL_PROMPT"_s, u"0"_s},
        {u"LC_ALL"_s, u"C"_s},
    };
}

// The parameters are taken by value because the coroutine suspends, and references to a caller's
// temporaries could dangle by the time it resumes.
QCoro::Task<TrustedLocalGitTransport::Result> TrustedLocalGitTransport::run(QStringList arguments, QString directory,
                                                                             QString expectedRepository,
                                                                             QString token, Runner runner)
{
    const QString url = canonicalRemoteURL(expectedRepository);
    // The emptiness test has to stand before first(), which needs a list with at least one item.
    if (token.isEmpty() || arguments.isEmpty() || !isSubcommand(arguments.first()))
        throw Failure(Failure::Kind::unsupportedOperation);
    // A relative destination would be checked against this process's folder
    // but cloned from the private folder: refuse it before anything runs.
    if (arguments.first() == u"clone"_s && !QDir::isAbsolutePath(arguments.last()))
        throw Failure(Failure::Kind::unsupportedOperation);
    // Made absolute now, since this path becomes the working directory of later steps and the base
    // for relative paths that git reports.
    const QString caller = QDir::cleanPath(QFileInfo(directory).absoluteFilePath());

    // Lives in the coroutine's frame, so the references handed to the awaited helpers stay valid
    // until the last step has ended.
    const PrivateFolder folder;
    const ProcessEnvironment isolated = isolatedEnvironment(folder.path());
    // A clone has no checkout yet whose origin could be asked.
    if (arguments.first() != u"clone"_s)
        co_await checkOrigin(runner, caller, expectedRepository, originEnvironment(isolated));
    co_await initialise(runner, folder, isolated);

    // Throws for a shape it does not know, at a point where the token is not yet in any
    // environment.
    const Command command = parseCommand(arguments, expectedRepository);
    const ProcessEnvironment credential = credentialEnvironment(folder, isolated, token);
    if (const auto *clone = std::get_if<CloneCommand>(&command)) {
        co_await checkRef(runner, folder, isolated, u"refs/heads/"_s + clone->branch);
        co_return co_await cloneSteps(runner, folder, isolated, credential, url, *clone);
    }
    if (const auto *fetch = std::get_if<FetchCommand>(&command)) {
        // An empty sourceRef stands for a commit id, which has no slash and would fail the ref
        // name check.
        if (!fetch->sourceRef.isEmpty())
            co_await checkRef(runner, folder, isolated, fetch->sourceRef);
        co_await checkRef(runner, folder, isolated, fetch->destination);
        co_return co_await fetchSteps(runner, folder, isolated, credential, url, caller, *fetch);
    }
    const auto &push = std::get<PushCommand>(command);
    co_await checkRef(runner, folder, isolated, push.destination);
    co_return co_await pushSteps(runner, folder, isolated, credential, url, caller, push);
}

} // namespace corvane
