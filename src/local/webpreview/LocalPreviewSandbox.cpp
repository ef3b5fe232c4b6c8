/*
 * Builds the command lines that confine a web preview's commands, and opens the sockets through
 * which the app reaches their server. configure() is the way in for bubblewrap: it resolves and
 * checks the paths, waits for a trial run, creates placeholders in the checkout and returns a
 * request whose empty environment the caller fills. LocalPreviewRelayChannel opens its sockets
 * beforehand, lends two of them to the child across the fork in start(), and later sends the
 * server's port to the relay inside. Separate functions build the profile and arguments for
 * sandbox-exec on macOS from a canonical root.
 */
#include "local/webpreview/LocalPreviewSandbox.h"

#include "local/common/LocalSecretRedactor.h"
#include "local/webpreview/LocalWebPreviewError.h"
#include "platform/FileSystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <limits.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

using namespace Qt::StringLiterals;

namespace {

constexpr std::chrono::seconds probeTimeout{10};

// 22 lines, 1,086 bytes, no line feed after the last.
const QString baseProfile = uR"((version 1)
(deny default)
(allow process-exec process-fork)
(allow signal (target self))
(allow sysctl-read)
(allow file-read-metadata)
(allow file-read* (literal "/") (literal "/System/Volumes/Preboot/Cryptexes/OS")
  (subpath "/System/Volumes/Preboot/Cryptexes/OS/usr/lib")
  (subpath "/System/Library") (subpath "/usr/lib")
  (subpath "/usr/bin") (subpath "/usr/share") (subpath "/bin")
  (subpath "/usr/sbin") (subpath "/sbin")
  (subpath "/opt/homebrew/Cellar") (subpath "/opt/homebrew/opt")
  (subpath "/opt/homebrew/bin") (subpath "/opt/homebrew/lib")
  (subpath "/usr/local/Cellar") (subpath "/usr/local/opt")
  (subpath "/usr/local/bin") (subpath "/usr/local/lib")
  (literal "/private/etc/localtime") (literal "/dev/urandom") (literal "/dev/random"))
(allow file-read* file-write* (literal "/dev/null"))
(allow file-read* file-write* (subpath (param "PREVIEW_ROOT")))
(deny file-write* (subpath (param "PREVIEW_GIT")))
(deny file-write* (literal (param "PREVIEW_SESSION")))
(allow network-inbound (local tcp "localhost:*"))
(allow network-outbound (remote tcp "localhost:*")))"_s;

// The top-level links of a merged /usr and the /etc files that name
// resolution of localhost and the local time need.
constexpr std::array systemLinks{"/bin", "/lib", "/lib64", "/sbin"};
constexpr std::array etcFiles{"/etc/hosts",     "/etc/nsswitch.conf", "/etc/host.conf",
                              "/etc/gai.conf",  "/etc/localtime",     "/etc/timezone"};

LocalWebPreviewError checkoutUnavailable()
{
    return LocalWebPreviewError::unavailable(LocalPreviewSandbox::checkoutUnavailableMessage);
}

// Stands for refused paths, missing tools, a failed trial run and failed sockets alike, so the
// message does not tell them apart.
LocalWebPreviewError environmentUnavailable()
{
    return LocalWebPreviewError::unavailable(LocalPreviewSandbox::environmentUnavailableMessage);
}

// Equal to the folder or below it.
bool isWithin(const QString &path, const QString &folder)
{
    // Compares text only, so both paths must be canonical already. The added slash keeps "/a/bc"
    // from counting as inside "/a/b"; the root is handled apart because it would become "//".
    if (folder == u"/"_s)
        return path.startsWith(u'/');
    return path == folder || path.startsWith(folder + u'/');
}

// "/a/b" gives "/a", "/a" gives "/", and "/" gives itself, so a walk upwards has to stop there by
// its own check.
QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? u"/"_s : path.left(slash);
}

bool isExecutableFile(const QString &path)
{
    // Folders carry the executable bit too, hence the test for a file.
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// The system part of every sandbox: read-only system folders, private /proc,
// /dev and /tmp, own namespaces, no capabilities.
QStringList systemArguments()
{
    // Bubblewrap carries out its file system arguments in order, and a later bind lies on top of
    // an earlier one, so callers append theirs behind these. The separate network has a loopback
    // of its own: the host's localhost is not reachable from it, which is why the relay is given
    // sockets opened outside.
    QStringList arguments{u"--unshare-pid"_s, u"--unshare-net"_s, u"--unshare-ipc"_s,
                          u"--cap-drop"_s,    u"ALL"_s,           u"--ro-bind"_s,
                          u"/usr"_s,          u"/usr"_s};
    // A link is made again as the same link (a relative "usr/bin" stays
    // relative), anything else is bound read-only; what is missing is left out.
    const auto bindAsFound = [&arguments](const QString &path) {
        const QByteArray name = QFile::encodeName(path);
        char text[PATH_MAX];
        // readlink fails for anything that is not a link, which leads to the second branch. With
        // "/bin" linked to "usr/bin" the arguments are --symlink usr/bin /bin; with a real folder
        // they are --ro-bind /bin /bin. The text has no terminating zero, so its length is passed
        // along.
        const ssize_t length = ::readlink(name.constData(), text, sizeof text - 1);
        if (length > 0)
            arguments << u"--symlink"_s << QFile::decodeName(QByteArray(text, length)) << path;
        else if (QFileInfo::exists(path))
            arguments << u"--ro-bind"_s << path << path;
    };
    for (const char *link : systemLinks)
        bindAsFound(QString::fromLatin1(link));
    // Checked first, because bubblewrap refuses to start when the source of a bind is missing.
    if (QFileInfo(u"/opt"_s).isDir())
        arguments << u"--ro-bind"_s << u"/opt"_s << u"/opt"_s;
    for (const char *file : etcFiles)
        bindAsFound(QString::fromLatin1(file));
    // The new /tmp hides the host's. A checkout below /tmp still appears, since its bind comes
    // later.
    arguments << u"--proc"_s << u"/proc"_s << u"--dev"_s << u"/dev"_s << u"--tmpfs"_s << u"/tmp"_s;
    return arguments;
}

// An empty folder or file to bind read-only over, where the checkout has
// none yet: a command must not create one either.
void ensurePlaceholder(const QString &path, bool folder)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    // lstat does not follow links, so even a dangling one counts as present. Whatever is there
    // already stays untouched.
    if (::lstat(name.constData(), &status) == 0)
        return;
    if (folder) {
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
            throw environmentUnavailable();
        return;
    }
    // O_EXCL creates a new file or fails, so a file that appeared since the check is neither
    // opened nor emptied; that case is accepted below.
    const int descriptor = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0 && errno != EEXIST)
        throw environmentUnavailable();
    if (descriptor >= 0)
        ::close(descriptor);
}

void makeFolder(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0) {
        // Kept at once, because the check of the path may overwrite errno before the message is
        // built.
        const int error = errno;
        // A folder that exists already is accepted with the mode it has.
        if (error == EEXIST && QFileInfo(path).isDir())
            return;
        throw FileSystemError(FileSystemError::Operation::createFolder, path, QString::fromLocal8Bit(std::strerror(error)));
    }
    // The umask may have taken bits away.
    if (::chmod(name.constData(), 0700) != 0)
        throw FileSystemError(FileSystemError::Operation::setPermissions, path,
                              QString::fromLocal8Bit(std::strerror(errno)));
}

// Creates the folder and its missing parents, each with mode 0700.
void makeFolderWithParents(const QString &path)
{
    if (QFileInfo(path).isDir())
        return;
    // Works from the top down: for "/c/home/tmp" with only "/c" present, it makes "/c/home" first,
    // then "/c/home/tmp". The comparison with the path itself ends the recursion at the root.
    const QString parent = parentOf(path);
    if (parent != path && !QFileInfo::exists(parent))
        makeFolderWithParents(parent);
    makeFolder(path);
}

// The home folder with its links resolved, as the checks compare it.
QString resolvedHome()
{
    const QString home = QDir::homePath();
    const QByteArray name = QFile::encodeName(home);
    // Given a null buffer, realpath allocates the result, which has to be released with free. If
    // the home folder cannot be resolved, its plain path is used.
    char *resolved = ::realpath(name.constData(), nullptr);
    if (resolved == nullptr)
        return home;
    const QString path = QFile::decodeName(resolved);
    std::free(resolved);
    return path;
}

void setCloseOnExec(int descriptor, bool closeOnExec)
{
    if (descriptor < 0)
        return;
    // Reads the present flags first, so that only this one bit changes.
    const int flags = ::fcntl(descriptor, F_GETFD);
    if (flags >= 0)
        ::fcntl(descriptor, F_SETFD, closeOnExec ? (flags | FD_CLOEXEC) : (flags & ~FD_CLOEXEC));
}

void closeDescriptor(int &descriptor)
{
    if (descriptor >= 0)
        ::close(descriptor);
    // Marks the descriptor as closed, so a second call does nothing. The destructor relies on this
    // after releaseSandboxEnds(), as the number may belong to another file by then.
    descriptor = -1;
}

} // namespace

const QString LocalPreviewSandbox::checkoutUnavailableMessage =
    u"The preview checkout is unavailable. Preview commands were not run."_s;
const QString LocalPreviewSandbox::environmentUnavailableMessage =
    u"The isolated Web Preview environment could not be established. Preview commands were not run."_s;

LocalPreviewRelayChannel::LocalPreviewRelayChannel()
{
    // Close-on-exec from the moment of creation, so that a child started elsewhere in the app does
    // not inherit the socket.
    m_listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int pair[2] = {-1, -1};
    if (m_listening < 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        closeDescriptor(m_listening);
        throw environmentUnavailable();
    }
    // The first end goes to the relay, the second stays with the app.
    m_portReading = pair[0];
    m_portWriting = pair[1];
    // One way only: the relay never answers.
    ::shutdown(m_portReading, SHUT_WR);
    ::shutdown(m_portWriting, SHUT_RD);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 lets the kernel pick a free one, which getsockname then writes back into the address.
    // Binding to loopback keeps other machines out.
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_listening, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listening, SOMAXCONN) != 0
        || ::getsockname(m_listening, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        // The destructor does not run when the constructor throws, so everything opened so far is
        // closed here.
        closeDescriptor(m_listening);
        closeDescriptor(m_portReading);
        closeDescriptor(m_portWriting);
        throw environmentUnavailable();
    }
    m_hostPort = ntohs(address.sin_port);
}

LocalPreviewRelayChannel::~LocalPreviewRelayChannel()
{
    closeDescriptor(m_listening);
    closeDescriptor(m_portReading);
    closeDescriptor(m_portWriting);
}

QCoro::Task<std::unique_ptr<RunningProcess>> LocalPreviewRelayChannel::start(const ProcessRunner &runner,
                                                                             ProcessRequest request)
{
    // The runner forks before its first suspension, so the ends are
    // inheritable only for that fork; no other child of the app gets them.
    setInheritable(true);
    QCoro::Task<std::unique_ptr<RunningProcess>> starting = runner.start(std::move(request));
    // Withdrawn before the wait below: while this coroutine is suspended, the app may start other
    // children.
    setInheritable(false);
    std::unique_ptr<RunningProcess> running = co_await std::move(starting);
    // The child has its own copies by now. With the app's reading end closed, a send to a relay
    // that has ended fails instead of filling a buffer nobody reads. It also means that a channel
    // serves one successful start; if starting throws, the destructor closes the ends.
    releaseSandboxEnds();
    co_return running;
}

bool LocalPreviewRelayChannel::tellServerPort(quint16 port)
{
    if (m_portWriting < 0 || port == 0)
        return false;
    // The line feed marks the end of the number, since a stream keeps no message borders: port
    // 5173 goes out as five bytes.
    const QByteArray line = QByteArray::number(port) + '\n';
    qsizetype written = 0;
    while (written < line.size()) {
        // MSG_NOSIGNAL turns a relay that is gone into an error code; otherwise SIGPIPE would by
        // default end the app. A send may take only part of the line, so the loop carries on from
        // what was written.
        const ssize_t count = ::send(m_portWriting, line.constData() + written,
                                     static_cast<size_t>(line.size() - written), MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += count;
    }
    return true;
}

// The writing end is left out on purpose: if the child held a copy of it, the relay would not see
// the end of input when the app closes its own.
void LocalPreviewRelayChannel::setInheritable(bool inheritable)
{
    setCloseOnExec(m_listening, !inheritable);
    setCloseOnExec(m_portReading, !inheritable);
}

void LocalPreviewRelayChannel::releaseSandboxEnds()
{
    closeDescriptor(m_listening);
    closeDescriptor(m_portReading);
}

LocalPreviewSandbox::LocalPreviewSandbox(ToolPaths tools, ProcessRunner runner)
    : m_tools(std::move(tools))
    , m_runner(runner)
{
}

QString LocalPreviewSandbox::canonicalPath(const QString &folder)
{
    if (folder.isEmpty())
        throw checkoutUnavailable();
    const QByteArray name = QFile::encodeName(folder);
    // Resolves links and ".." and fails for a missing path. The text comparisons in isWithin and
    // the binds depend on this form.
    char *resolved = ::realpath(name.constData(), nullptr);
    if (resolved == nullptr)
        throw checkoutUnavailable();
    const QString path = QFile::decodeName(resolved);
    std::free(resolved);
    if (!QFileInfo(path).isDir())
        throw checkoutUnavailable();
    return path;
}

// Nearest first and without the root: "/home/u/p" gives "/home/u" and "/home". The position in
// this list is the number n of ANCESTOR_n, so profile() and sandboxExecArguments() have to use the
// same order.
QStringList LocalPreviewSandbox::ancestorFolders(const QString &canonicalRoot)
{
    QStringList folders;
    QString folder = parentOf(canonicalRoot);
    while (folder != u"/"_s && !folder.isEmpty()) {
        folders << folder;
        folder = parentOf(folder);
    }
    return folders;
}

QString LocalPreviewSandbox::profile(const QString &canonicalRoot)
{
    QString text = baseProfile;
    const qsizetype count = ancestorFolders(canonicalRoot).size();
    // Adds one rule for each folder above the root. "literal" covers the folder itself, so it can
    // be listed, but not the files beside the checkout.
    for (qsizetype index = 0; index < count; ++index)
        text += u"\n(allow file-read-data (literal (param \"ANCESTOR_"_s + QString::number(index) + u"\")))"_s;
    return text;
}

QStringList LocalPreviewSandbox::sandboxExecArguments(const QString &canonicalRoot, const QStringList &command)
{
    // Empty for the root folder, so that the paths below begin with one slash and not two.
    const QString base = canonicalRoot == u"/"_s ? QString() : canonicalRoot;
    // The paths travel as parameters and not inside the profile's text, where a quote or
    // parenthesis in a folder's name would be read as syntax.
    QStringList arguments{u"-D"_s, u"PREVIEW_ROOT="_s + canonicalRoot,
                          u"-D"_s, u"PREVIEW_GIT="_s + base + u"/.git"_s,
                          u"-D"_s, u"PREVIEW_SESSION="_s + base + u'/' + QLatin1String(sessionFileName)};
    const QStringList ancestors = ancestorFolders(canonicalRoot);
    // Defines each ANCESTOR_n that the profile refers to.
    for (qsizetype index = 0; index < ancestors.size(); ++index)
        arguments << u"-D"_s << u"ANCESTOR_"_s + QString::number(index) + u'=' + ancestors[index];
    arguments << u"-p"_s << profile(canonicalRoot) << u"/usr/bin/env"_s;
    arguments << command;
    return arguments;
}

QCoro::Task<bool> LocalPreviewSandbox::probe() const
{
    if (!isExecutableFile(m_tools.bwrap))
        co_return false;
    ProcessRequest request;
    request.program = m_tools.bwrap;
    // The same system arguments as in a real call, so a host that does not permit these namespaces
    // or binds is found out before a checkout is touched.
    request.arguments = systemArguments();
    request.arguments << u"--remount-ro"_s << u"/"_s << u"--"_s << u"/usr/bin/true"_s;
    request.environment = ProcessEnvironment();
    request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(probeTimeout);
    try {
        const ProcessResult result = co_await m_runner.run(std::move(request));
        co_return result.succeeded();
    } catch (const Error &) {
        // An error of the runner counts as "not available" and is not passed on; configure() turns
        // it into its own message.
        co_return false;
    }
}

// The parameters are taken by value because the coroutine can suspend at the trial run, when the
// caller's arguments may be gone. The order matters too: the placeholders come after every check,
// so a refused call leaves nothing behind in the checkout.
QCoro::Task<ProcessRequest> LocalPreviewSandbox::configure(QStringList command, QString workingFolder,
                                                           QString checkoutFolder, LocalPreviewSandboxAccess access)
{
    const QString root = canonicalPath(checkoutFolder);
    const QString working = canonicalPath(workingFolder);

    // With the home folder at "/home/u", the roots "/home" and "/home/u" are refused and
    // "/home/u/p" is accepted. The working folder has to lie inside the root, as it may not exist
    // in the sandbox otherwise.
    const QString home = resolvedHome();
    // A root that holds the home folder would hand the command all of it.
    if (!isExecutableFile(m_tools.bwrap) || !isExecutableFile(m_tools.previewRelay) || root == u"/"_s
        || isWithin(home, root) || !isWithin(working, root) || command.isEmpty())
        throw environmentUnavailable();
    // Catches a channel whose ends were released already, which leaves them at -1.
    if (access.relay && (access.relay->listeningDescriptor < 0 || access.relay->portDescriptor < 0))
        throw environmentUnavailable();

    // The first call starts the trial run; calls that come later wait for that same result, a
    // negative one included, instead of starting another.
    if (!m_availability)
        m_availability.emplace(probe());
    const bool available = co_await m_availability->wait();
    if (!available)
        throw environmentUnavailable();

    // bubblewrapArguments() binds both paths read-only, and a bind needs something to bind.
    ensurePlaceholder(root + u"/.git"_s, true);
    ensurePlaceholder(root + u'/' + QLatin1String(sessionFileName), false);

    ProcessRequest request;
    request.program = m_tools.bwrap;
    request.arguments = bubblewrapArguments(root, working, command, access);
    request.workingDirectory = working;
    // Never the app's; the caller sets the built one.
    request.environment = ProcessEnvironment();
    request.standardInput.reset();
    co_return request;
}

QStringList LocalPreviewSandbox::bubblewrapArguments(const QString &root, const QString &working,
                                                     const QStringList &command,
                                                     const LocalPreviewSandboxAccess &access) const
{
    // The order of what follows is part of the result: system folders, Node.js, relay, checkout,
    // the read-only parts of the checkout, and last the root.
    QStringList arguments = systemArguments();

    const QString home = resolvedHome();
    // Binds of the Node.js installation come before the checkout's, which
    // must stay on top.
    QStringList bound;
    for (const QString &folder : access.nodeFolders) {
        const QByteArray name = QFile::encodeName(folder);
        char *resolved = ::realpath(name.constData(), nullptr);
        if (resolved == nullptr)
            continue;
        const QString path = QFile::decodeName(resolved);
        std::free(resolved);
        // Visible already, through the system folders or the checkout's own bind.
        if (isWithin(path, u"/usr"_s) || isWithin(path, u"/opt"_s) || isWithin(path, root))
            continue;
        const auto exposesTooMuch = [&](const QString &candidate) {
            return candidate == u"/"_s || isWithin(home, candidate) || isWithin(root, candidate);
        };
        QString installation = path;
        // For "/home/u/node/bin" the parent is bound, so that the libraries beside "bin" come
        // along. For "/home/u/bin" the parent would be the whole home folder, so only "bin" itself
        // is bound.
        if (QFileInfo(path).fileName() == u"bin"_s && !exposesTooMuch(parentOf(path)))
            installation = parentOf(path);
        // Two folders may lead to the same installation, which needs one bind only.
        if (exposesTooMuch(installation) || bound.contains(installation))
            continue;
        bound << installation;
        arguments << u"--ro-bind"_s << installation << installation;
    }

    arguments << u"--ro-bind"_s << m_tools.previewRelay << QLatin1String(relayPathInside);
    arguments << u"--bind"_s << root << root;
    const QString git = root + u"/.git"_s;
    const QString session = root + u'/' + QLatin1String(sessionFileName);
    // Has to follow the writable bind of the root: placed before it, these two would be covered
    // and could be written to.
    arguments << u"--ro-bind"_s << git << git;
    arguments << u"--ro-bind"_s << session << session;
    // Comes after the binds because bubblewrap creates their mount points in this root, which it
    // could not do once it is read-only. The remount covers this one mount, so the checkout stays
    // writable.
    arguments << u"--remount-ro"_s << u"/"_s;
    arguments << u"--chdir"_s << working;
    // The relay is the program bubblewrap starts, with or without sockets; the command stands
    // behind the second "--" as its arguments.
    arguments << u"--"_s << QLatin1String(relayPathInside);
    if (access.relay) {
        // Fork and exec keep descriptor numbers, so they hold in the child too, provided the
        // process is started through the channel's start(), which makes them inheritable.
        arguments << u"--listen-fd"_s << QString::number(access.relay->listeningDescriptor) << u"--port-fd"_s
                  << QString::number(access.relay->portDescriptor);
    }
    arguments << u"--"_s << u"/usr/bin/env"_s;
    arguments << command;
    return arguments;
}

ProcessEnvironment LocalPreviewSandbox::preparePrivateHome(const QString &checkoutFolder)
{
    // Lies in the checkout because that is the host folder the sandbox can write to. The random
    // part gives each call a home of its own. The folder's path is used as given, so pass the
    // canonical one, under which the sandbox shows the checkout.
    const QString home =
        checkoutFolder + u"/.corvane-preview-home-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString tmp = home + u"/tmp"_s;
    // Creates the home folder as well, as the missing parent of "tmp", both with mode 0700.
    makeFolderWithParents(tmp);
    return makeSandboxEnvironment(home, tmp);
}

ProcessEnvironment LocalPreviewSandbox::makeSandboxEnvironment(const QString &home, const QString &tmp)
{
    // Shared by npm, Yarn, pnpm and Bun. It is only named here, not created.
    const QString packageCache = home + u"/package-cache"_s;
    // The complete environment, with nothing taken over from the app's own. The npm settings point
    // into the new home, so the user's own npmrc files are not read, and the offline switches make
    // package managers fail at once instead of waiting for a network that is not there. HOST and
    // HOSTNAME keep servers that heed them on loopback.
    return ProcessEnvironment{
        {u"PATH"_s, QLatin1String(defaultSearchPath)},
        {u"HOME"_s, home},
        {u"TMPDIR"_s, tmp},
        {u"XDG_CONFIG_HOME"_s, home},
        {u"XDG_CACHE_HOME"_s, home + u"/cache"_s},
        {u"LANG"_s, u"en_US.UTF-8"_s},
        {u"OPENSSL_CONF"_s, u"/dev/null"_s},
        {u"npm_config_userconfig"_s, home + u"/user.npmrc"_s},
        {u"npm_config_globalconfig"_s, home + u"/global.npmrc"_s},
        {u"npm_config_offline"_s, u"true"_s},
        {u"npm_config_fetch_retries"_s, u"0"_s},
        {u"YARN_ENABLE_NETWORK"_s, u"0"_s},
        {u"HOST"_s, u"127.0.0.1"_s},
        {u"HOSTNAME"_s, u"127.0.0.1"_s},
        {u"BROWSER"_s, u"none"_s},
        {u"CI"_s, u"true"_s},
        {u"npm_config_cache"_s, packageCache},
        {u"YARN_CACHE_FOLDER"_s, packageCache},
        {u"PNPM_HOME"_s, packageCache},
        {u"BUN_INSTALL_CACHE_DIR"_s, packageCache},
    };
}

QString LocalPreviewSandbox::redact(const QString &text)
{
    return LocalSecretRedactor::redactText(text);
}

} // namespace corvane
