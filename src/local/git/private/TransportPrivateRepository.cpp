/*
 * Supplies the pieces that a transport run is built from: the temporary folder, the strict reading
 * of arguments, and the git sequences for clone, fetch and push. In each sequence the private bare
 * repository talks to the given URL under the credential environment, while the local steps get
 * the isolated one. For a fetch or push, borrowObjects() first makes the caller's objects visible
 * there. initialise() has to run before any sequence, since they rely on the repository and
 * askpass script it creates. runStep() turns a non-zero status into an exception, so a sequence
 * stops at its first failing step.
 */
#include "local/git/private/TransportPrivateRepository.h"

#include "local/git/GitHardening.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace corvane::gittransport {

using namespace Qt::Literals::StringLiterals;

namespace {

// The range covers line feed, vertical tab, form feed and carriage return; the others are
// Unicode's next line, line separator and paragraph separator.
bool isLineBreak(QChar character)
{
    const char16_t code = character.unicode();
    return (code >= 0x000A && code <= 0x000D) || code == 0x0085 || code == 0x2028 || code == 0x2029;
}

// Narrower than isLineBreak(): a path holding U+2028 is still one line of the alternates file,
// whereas a line feed would split it in two.
bool containsLineFeedOrReturn(const QString &text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

// A path that git reported, taken relative to the caller's folder unless
// absolute, without "." and ".." parts.
QString standardisedPath(const QString &reported, const QString &caller)
{
    // With caller "/a/b", ".git/objects" becomes "/a/b/.git/objects" and "../x" becomes "/a/x".
    const QString absolute = QDir::isAbsolutePath(reported) ? reported : caller + u'/' + reported;
    return QDir::cleanPath(absolute);
}

void writePlainFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as a failure, and flushing here brings out errors, such as a full disk,
    // that closing in the destructor would swallow.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush())
        throw FileSystemError(FileSystemError::Operation::writeFile, path, file.errorString());
}

// A push needs something to send, so a branch without a commit ends the run here through
// runStep(). The "^{commit}" suffix makes git insist on a commit rather than another kind of
// object.
QCoro::Task<QString> headCommit(const Runner &runner, QString caller, ProcessEnvironment isolated)
{
    const QStringList query{u"rev-parse"_s, u"--verify"_s, u"HEAD^{commit}"_s};
    const Result result = co_await runStep(runner, query, caller, isolated);
    const QString head = result.standardOutput.trimmed();
    if (!isCommitId(head))
        throw Failure(Failure::Kind::invalidMetadata);
    co_return head;
}

// The fetch's head query: a repository without a commit (or a query that
// could not run) simply has no head to offer GitHub.
QCoro::Task<QString> optionalHeadCommit(const Runner &runner, QString caller, ProcessEnvironment isolated)
{
    // Calls the runner directly, because runStep() would throw for the non-zero status that is an
    // ordinary answer here.
    QStringList arguments = gitHardeningArguments();
    arguments << u"rev-parse"_s << u"--verify"_s << u"HEAD^{commit}"_s;
    Result result;
    try {
        result = co_await runner(arguments, caller, isolated);
    } catch (const CancellationError &) {
        // Cancellation must get past the catch-all below, or a stopped fetch would go on to its
        // download.
        throw;
    } catch (...) {
        co_return QString();
    }
    if (result.status != 0)
        co_return QString();
    const QString head = result.standardOutput.trimmed();
    // Success with something other than an id is an error, not a missing head.
    if (!isCommitId(head))
        throw Failure(Failure::Kind::invalidMetadata);
    co_return head;
}

} // namespace

QByteArray askpassScript()
{
    // Git passes its prompt as the first argument. "*sername*" matches "Username" and "username"
    // alike, and every other prompt gets the token. The script holds only the variable's name, so
    // the token itself is not written to disk; printf prints backslashes unchanged, which echo may
    // not.
    return QByteArrayLiteral("#!/bin/sh\n"
                             "case \"$1\" in *sername*) printf '%s\\n' x-access-token ;; "
                             "*) printf '%s\\n' \"$CORVANE_GIT_TOKEN\" ;; esac\n");
}

PrivateFolder::PrivateFolder()
{
    // Needs writable bytes: mkdtemp replaces the six X with the name it chose and creates the
    // folder with mode 0700.
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + u"/corvane-git-XXXXXX"_s);
    if (::mkdtemp(pattern.data()) == nullptr)
        throw Failure(Failure::Kind::invalidMetadata);
    m_path = QFile::decodeName(pattern);
    if (!QDir(m_path).mkdir(u"empty"_s)) {
        // Read before the clean-up, whose own system calls could overwrite errno.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        // The destructor does not run for an object whose constructor throws, so the folder has to
        // be removed here.
        QDir(m_path).removeRecursively();
        throw FileSystemError(FileSystemError::Operation::createFolder, templatePath(), reason);
    }
}

PrivateFolder::~PrivateFolder()
{
    // A failure to remove it cannot change the run's outcome.
    QDir(m_path).removeRecursively();
}

// After construction only the template folder exists; the repository and the script appear with
// initialise().
QString PrivateFolder::repositoryPath() const { return m_path + u"/transport.git"_s; }
QString PrivateFolder::templatePath() const { return m_path + u"/empty"_s; }
QString PrivateFolder::askpassPath() const { return m_path + u"/askpass"_s; }

void writeAskpass(const QString &path)
{
    const QByteArray script = askpassScript();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(script) != script.size() || !file.commit())
        throw FileSystemError(FileSystemError::Operation::writeFile, path, file.errorString());
    // Git starts the script as a program, so it needs the owner's execute bit.
    if (!QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        throw FileSystemError(FileSystemError::Operation::setPermissions, path, u"the system refused the change"_s);
}

// Empty lines are dropped, so "a\r\n\nb" gives "a" and "b", and a text of nothing but breaks gives
// an empty list.
QStringList splitLines(QStringView text)
{
    QStringList lines;
    qsizetype start = 0;
    // Runs one step past the last character so that a final line without a break is stored too;
    // the size test comes first to keep the index in range.
    for (qsizetype index = 0; index <= text.size(); ++index) {
        if (index == text.size() || isLineBreak(text[index])) {
            if (index > start)
                lines.append(text.mid(start, index - start).toString());
            start = index + 1;
        }
    }
    return lines;
}

// Spaces stay, since a path may begin or end with them. In a text of breaks alone, begin meets end
// and the result is empty.
QString trimLineBreaks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isLineBreak(text[begin]))
        ++begin;
    while (end > begin && isLineBreak(text[end - 1]))
        --end;
    return text.mid(begin, end - begin).toString();
}

// Full 40-digit ids only, in either case; abbreviated ids and the 64-digit ids of SHA-256
// repositories do not pass.
bool isCommitId(QStringView text)
{
    return text.size() == 40 && std::all_of(text.begin(), text.end(), [](QChar character) {
               const char16_t code = character.unicode();
               return (code >= u'0' && code <= u'9') || (code >= u'a' && code <= u'f') || (code >= u'A' && code <= u'F');
           });
}

// Needs a non-empty list, which run() has made sure of. The sequences build their own git commands
// from the returned parts; of the caller's list, only a fetch's options and refspec are passed on
// unchanged.
Command parseCommand(const QStringList &arguments, const QString &expectedRepository)
{
    const auto unsupported = [] { return Failure(Failure::Kind::unsupportedOperation); };
    const QString &subcommand = arguments.first();

    if (subcommand == u"clone"_s) {
        // Seven fixed items are followed by branch, URL and destination at indexes 7, 8 and 9,
        // hence the size of ten.
        const QStringList fixed{u"clone"_s,  u"--no-checkout"_s,   u"--no-tags"_s, u"--depth"_s,
                                u"1"_s,      u"--single-branch"_s, u"--branch"_s};
        if (arguments.size() != 10 || arguments.mid(0, 7) != fixed)
            throw unsupported();
        // The URL is only compared; cloneSteps() downloads from the canonical one.
        if (!TrustedLocalGitTransport::remoteMatches(arguments[8], expectedRepository))
            throw unsupported();
        const QString &destination = arguments[9];
        if (!QDir::isAbsolutePath(destination))
            throw unsupported();
        const QFileInfo existing(destination);
        // A dangling symbolic link counts as something in the way.
        if (existing.exists() || existing.isSymLink())
            throw unsupported();
        return CloneCommand{.branch = arguments[7], .destination = QDir::cleanPath(destination)};
    }

    if (subcommand == u"fetch"_s) {
        const qsizetype origin = arguments.indexOf(u"origin"_s);
        // Exactly one item, the refspec, may follow "origin". In "fetch --no-tags origin
        // +refs/heads/a:refs/x/a" it stands at index 2 of 4 items, and the options are the single
        // item between.
        if (origin < 0 || origin != arguments.size() - 2)
            throw unsupported();
        const QStringList options = arguments.mid(1, origin - 1);
        // Compared as whole lists, so a different order or depth, or any further option, is
        // refused.
        if (options != QStringList{u"--no-tags"_s} && options != QStringList{u"--depth"_s, u"1"_s, u"--no-tags"_s})
            throw unsupported();
        const QString &refspec = arguments.last();
        const QStringList parts = refspec.split(u':', Qt::KeepEmptyParts);
        // The plus is compulsory and there must be exactly one colon: "+a:b:c" splits into three
        // parts and fails.
        if (parts.size() != 2 || !refspec.startsWith(u'+') || !parts[1].startsWith(u"refs/"_s)
            || refspec.contains(u'\n'))
            throw Failure(Failure::Kind::invalidMetadata);
        // Drops the plus, so "+refs/heads/a:refs/x/a" has the source "refs/heads/a".
        const QString source = parts[0].mid(1);
        const bool sourceIsCommit = isCommitId(source);
        if (!sourceIsCommit && !source.startsWith(u"refs/"_s))
            throw Failure(Failure::Kind::invalidMetadata);
        return FetchCommand{.options = options,
                            .refspec = refspec,
                            .sourceRef = sourceIsCommit ? QString() : source,
                            .destination = parts[1]};
    }

    // Only push is left, as run() admits three subcommands. Cutting the five characters of "HEAD:"
    // leaves "refs/heads/..."; the source is not kept because pushSteps() looks up the commit
    // itself.
    if (arguments.size() != 3 || arguments[1] != u"origin"_s || !arguments[2].startsWith(u"HEAD:refs/heads/"_s))
        throw unsupported();
    return PushCommand{.destination = arguments[2].mid(5)};
}

QCoro::Task<Result> runStep(const Runner &runner, QStringList arguments, QString directory,
                            ProcessEnvironment environment)
{
    // The prefix comes before everything, including the --git-dir and -c options that some callers
    // put ahead of the subcommand.
    QStringList command = gitHardeningArguments() + arguments;
    Result result = co_await runner(command, directory, environment);
    if (result.status != 0)
        throw Failure(Failure::Kind::commandFailed);
    co_return result;
}

QCoro::Task<void> initialise(const Runner &runner, const PrivateFolder &folder, ProcessEnvironment isolated)
{
    // The template folder is empty, so git copies no hooks or other files from an installed
    // template into the repository.
    const QStringList init{u"init"_s, u"--bare"_s, u"--template="_s + folder.templatePath(), folder.repositoryPath()};
    co_await runStep(runner, init, folder.path(), isolated);
    writeAskpass(folder.askpassPath());
}

QCoro::Task<void> checkRef(const Runner &runner, const PrivateFolder &folder, ProcessEnvironment isolated,
                           QString ref)
{
    // The exit status is the answer: "refs/heads/a..b" ends in commandFailed. Git also refuses "*"
    // here, so a wildcard refspec does not get as far as the download.
    const QStringList check{u"check-ref-format"_s, ref};
    co_await runStep(runner, check, folder.path(), isolated);
}

ProcessEnvironment credentialEnvironment(const PrivateFolder &folder, const ProcessEnvironment &isolated,
                                         const QString &token)
{
    // Works on a copy, so steps that are given the isolated environment do not see the token.
    ProcessEnvironment environment = isolated;
    environment.insert(u"GIT_ASKPASS"_s, folder.askpassPath());
    environment.insert(u"CORVANE_GIT_TOKEN"_s, token);
    return environment;
}

QCoro::Task<Result> cloneSteps(const Runner &runner, const PrivateFolder &folder, ProcessEnvironment isolated,
                               ProcessEnvironment credential, QString url, CloneCommand command)
{
    const QString gitDir = u"--git-dir="_s + folder.repositoryPath();
    const QString ref = u"refs/heads/"_s + command.branch;

    // Fetches the tip of the one branch into a ref of the same name, so the local clone below
    // finds it as an ordinary branch.
    const QStringList download{gitDir, u"fetch"_s, u"--no-tags"_s, u"--depth"_s, u"1"_s, url,
                               u"+"_s + ref + u":"_s + ref};
    co_await runStep(runner, download, folder.path(), credential);
    // A new bare repository's HEAD names git's default branch, which may not be the one fetched.
    // The clone follows HEAD, so it has to be set first.
    const QStringList head{gitDir, u"symbolic-ref"_s, u"HEAD"_s, ref};
    co_await runStep(runner, head, folder.path(), isolated);
    // The file protocol is allowed for this one command. --no-hardlinks asks for real copies, as
    // the source folder is removed after the run.
    const QStringList clone{u"-c"_s,
                            u"protocol.file.allow=always"_s,
                            u"clone"_s,
                            u"--no-checkout"_s,
                            u"--no-hardlinks"_s,
                            u"--template="_s + folder.templatePath(),
                            folder.repositoryPath(),
                            command.destination};
    const Result cloned = co_await runStep(runner, clone, folder.path(), isolated);
    // The clone has recorded the private folder as its origin; left so, later fetches would point
    // at a removed path and fail checkOrigin().
    const QStringList origin{u"remote"_s, u"set-url"_s, u"origin"_s, url};
    co_await runStep(runner, origin, command.destination, isolated);
    co_return cloned;
}

QCoro::Task<Result> fetchSteps(const Runner &runner, const PrivateFolder &folder, ProcessEnvironment isolated,
                               ProcessEnvironment credential, QString url, QString caller, FetchCommand command)
{
    const QString gitDir = u"--git-dir="_s + folder.repositoryPath();
    // Has to come before update-ref, which can find the caller's head in the private repository
    // only through the borrowed objects.
    co_await TrustedLocalGitTransport::borrowObjects(runner, caller, isolated, folder.repositoryPath());

    const QString head = co_await optionalHeadCommit(runner, caller, isolated);
    if (!head.isEmpty()) {
        // GitHub is offered the caller's commit as one it already has.
        const QStringList negotiation{gitDir, u"update-ref"_s, u"refs/corvane/negotiation"_s, head};
        co_await runStep(runner, negotiation, folder.path(), isolated);
    }

    QStringList download{gitDir, u"fetch"_s};
    // The refspec stores the result under the destination ref in the private repository, where the
    // next step picks it up.
    download << command.options << url << command.refspec;
    co_await runStep(runner, download, folder.path(), credential);

    // The same name on both sides: a destination of "refs/x/a" gives "+refs/x/a:refs/x/a".
    const QString backspec = u"+"_s + command.destination + u":"_s + command.destination;
    // Runs in the caller's folder without the token and with https forbidden, so it can only take
    // from the private repository. --update-shallow accepts refs that change the caller's shallow
    // boundary, as after a fetch with depth 1; git would otherwise reject them.
    const QStringList back{u"-c"_s,          u"protocol.https.allow=never"_s, u"-c"_s, u"protocol.file.allow=always"_s,
                           u"fetch"_s,       u"--no-tags"_s, u"--update-shallow"_s, folder.repositoryPath(),
                           backspec};
    co_return co_await runStep(runner, back, caller, isolated);
}

QCoro::Task<Result> pushSteps(const Runner &runner, const PrivateFolder &folder, ProcessEnvironment isolated,
                              ProcessEnvironment credential, QString url, QString caller, PushCommand command)
{
    // Resolved in the caller's folder and sent as an id, since HEAD in the private repository
    // names something else.
    const QString head = co_await headCommit(runner, caller, isolated);
    co_await TrustedLocalGitTransport::borrowObjects(runner, caller, isolated, folder.repositoryPath());
    // Never forced: the push spec has no "+".
    const QStringList upload{u"--git-dir="_s + folder.repositoryPath(), u"push"_s, url,
                             head + u":"_s + command.destination};
    co_return co_await runStep(runner, upload, folder.path(), credential);
}

} // namespace corvane::gittransport

namespace corvane {

using namespace Qt::Literals::StringLiterals;

QCoro::Task<void> TrustedLocalGitTransport::borrowObjects(Runner runner, QString callerDirectory,
                                                          ProcessEnvironment environment, QString privateRepository)
{
    using namespace gittransport;

    // Git is asked because the place varies: in a linked worktree ".git" is a file, not a folder.
    const QStringList objectsQuery{u"rev-parse"_s, u"--git-path"_s, u"objects"_s};
    const Result objects = co_await runStep(runner, objectsQuery, callerDirectory, environment);
    const QString reportedObjects = trimLineBreaks(objects.standardOutput);
    if (reportedObjects.isEmpty() || containsLineFeedOrReturn(reportedObjects))
        throw Failure(Failure::Kind::invalidMetadata);
    const QString objectsPath = standardisedPath(reportedObjects, callerDirectory);
    // A linked worktree's answer leads through links to the main
    // repository's object folder; git must read the real one.
    const QString canonicalObjects = QFileInfo(objectsPath).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist; the reported path is used then.
    const QString alternate = canonicalObjects.isEmpty() ? objectsPath : canonicalObjects;
    // Tested again, as following links may have led to a folder with a different name.
    if (containsLineFeedOrReturn(alternate))
        throw Failure(Failure::Kind::invalidMetadata);
    // Needs the repository from initialise(), because opening the file does not create
    // objects/info.
    writePlainFile(privateRepository + u"/objects/info/alternates"_s, (alternate + u'\n').toUtf8());

    const QStringList shallowQuery{u"rev-parse"_s, u"--git-path"_s, u"shallow"_s};
    const Result shallow = co_await runStep(runner, shallowQuery, callerDirectory, environment);
    const QString shallowPath = standardisedPath(trimLineBreaks(shallow.standardOutput), callerDirectory);
    // Git names the path whether or not the file exists. Without it the caller's history is
    // complete and there is no boundary to pass on.
    if (!QFileInfo::exists(shallowPath))
        co_return;

    QFile file(shallowPath);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(FileSystemError::Operation::readFile, shallowPath, file.errorString());
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got even after an error, so the error has to be asked for
    // separately.
    if (file.error() != QFileDevice::NoError)
        throw FileSystemError(FileSystemError::Operation::readFile, shallowPath, file.errorString());
    // Stateless makes a sequence cut off at the end an error instead of holding it back for a
    // further call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        throw Failure(Failure::Kind::invalidMetadata);
    const QStringList lines = splitLines(text);
    // One line that is no commit id rejects the whole file; an empty file passes.
    if (!std::all_of(lines.cbegin(), lines.cend(), [](const QString &line) { return isCommitId(line); }))
        throw Failure(Failure::Kind::invalidMetadata);
    // Copies the bytes as read. Without this boundary git would look for parent commits that the
    // caller's shallow repository does not have.
    writePlainFile(privateRepository + u"/shallow"_s, bytes);
}

} // namespace corvane
