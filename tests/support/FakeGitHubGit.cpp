// The git wrapper of FakeGitHub (see FakeGitHub.h). FakeGitHub copies this
// program into its folder, beside its configuration "fake-github.json", and
// hands the copy out as the git tool. For each command it:
//   1. finds whether the command talks to GitHub (a fetch, push, clone,
//      ls-remote or pull whose remote is an "https://github.com/<owner>/<name>"
//      address, given on the command line or as a remote's URL);
//   2. for such a command, plays GitHub's part: an unknown repository is not
//      found, and a private repository or a push takes credentials as git
//      would: from the credential helpers of the command's configuration,
//      else by asking GIT_ASKPASS;
//   3. appends the command, its working folder and the environment exactly as
//      received to the calls log, as one JSON line;
//   4. replaces itself with /usr/bin/git, arguments unchanged; for a GitHub
//      command the environment gains configuration that points every served
//      address at its bare repository for this one command.
// It finds its configuration through /proc/self/exe rather than through a
// shell script or a variable, so that the environment it records is exactly
// the one the code under test built.

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

const char *const realGit = "/usr/bin/git";
constexpr int gitFailureStatus = 128;
constexpr int wrapperFailureStatus = 2;

struct Repository {
    QString name;
    QString path;
    std::optional<QByteArray> tokenDigest; // SHA-256, hex; none: public
    bool refusesCommitIDs = false;         // a fetch may name branches only
};

struct Configuration {
    QString callsLog;
    QList<Repository> repositories;
};

QString errorText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

[[noreturn]] void wrapperFailure(const QString &message)
{
    std::fprintf(stderr, "fake GitHub git: %s\n", qPrintable(message));
    std::exit(wrapperFailureStatus);
}

[[noreturn]] void gitFailure(const QByteArray &message)
{
    std::fwrite(message.constData(), 1, static_cast<size_t>(message.size()), stderr);
    std::exit(gitFailureStatus);
}

Configuration readConfiguration()
{
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        wrapperFailure(QStringLiteral("cannot find its own program: %1").arg(errorText()));
    const QString program = QFile::decodeName(QByteArray(buffer, static_cast<int>(length)));
    const QString path = QFileInfo(program).absolutePath() + QStringLiteral("/fake-github.json");

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        wrapperFailure(QStringLiteral("cannot read %1 (run the copy that FakeGitHub makes)").arg(path));
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();

    Configuration configuration;
    configuration.callsLog = object.value(u"calls").toString();
    for (const QJsonValue &value : object.value(u"repositories").toArray()) {
        const QJsonObject entry = value.toObject();
        Repository repository{.name = entry.value(u"name").toString(), .path = entry.value(u"path").toString()};
        if (entry.contains(u"tokenSha256"))
            repository.tokenDigest = entry.value(u"tokenSha256").toString().toLatin1();
        repository.refusesCommitIDs = entry.value(u"refusesCommitIds").toBool();
        configuration.repositories.append(repository);
    }
    if (configuration.callsLog.isEmpty())
        wrapperFailure(QStringLiteral("%1 names no calls log").arg(path));
    return configuration;
}

// The repository name of a GitHub HTTPS address ("owner/name", ".git" taken
// off), or none for any other address.
std::optional<QString> gitHubName(const QString &url)
{
    static const QRegularExpression pattern(
        QStringLiteral("^https://github\\.com/([A-Za-z0-9._-]+/[A-Za-z0-9._-]+?)(?:\\.git)?$"));
    const QRegularExpressionMatch match = pattern.match(url);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

// Any other address of GitHub's host (SSH, another scheme, a port, other
// letter cases...): the fake serves none of them, and must not let git try
// the real host.
bool isOtherGitHubAddress(const QString &url)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(?:[a-z][a-z0-9+.-]*://)?(?:[^@/]*@)?github\\.com(?:[:/]|$)"),
        QRegularExpression::CaseInsensitiveOption);
    return !gitHubName(url) && pattern.match(url).hasMatch();
}

const Repository *findRepository(const Configuration &configuration, const QString &name)
{
    for (const Repository &repository : configuration.repositories) {
        if (name == repository.name || name == repository.name.toLower())
            return &repository;
    }
    return nullptr;
}

struct Output {
    int status = -1;
    QByteArray standardOutput;
};

std::vector<char *> argumentVector(const QList<QByteArray> &arguments)
{
    std::vector<char *> vector;
    for (const QByteArray &argument : arguments)
        vector.push_back(const_cast<char *>(argument.constData()));
    vector.push_back(nullptr);
    return vector;
}

// Runs a program (looked up in PATH when it has no slash, as git does for its
// askpass) in this process's environment and folder, and collects its
// standard output. Standard input reads `input`, a few bytes (none: from
// /dev/null).
Output capture(const QList<QByteArray> &arguments, bool quiet, const std::optional<QByteArray> &input = std::nullopt)
{
    int pipeEnds[2];
    int inputEnds[2] = {-1, -1};
    if (pipe2(pipeEnds, O_CLOEXEC) != 0 || (input && pipe2(inputEnds, O_CLOEXEC) != 0))
        wrapperFailure(QStringLiteral("cannot make a pipe"));
    const pid_t child = fork();
    if (child < 0)
        wrapperFailure(QStringLiteral("cannot fork"));
    if (child == 0) {
        const int in = input ? inputEnds[0] : open("/dev/null", O_RDONLY);
        dup2(in, STDIN_FILENO);
        dup2(pipeEnds[1], STDOUT_FILENO);
        if (quiet) {
            const int output = open("/dev/null", O_WRONLY);
            dup2(output, STDERR_FILENO);
        }
        std::vector<char *> vector = argumentVector(arguments);
        execvp(vector[0], vector.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    if (input) {
        // Far less than a pipe holds: written whole before the output is read.
        close(inputEnds[0]);
        if (::write(inputEnds[1], input->constData(), static_cast<size_t>(input->size())) != input->size())
            wrapperFailure(QStringLiteral("cannot write to %1").arg(QString::fromUtf8(arguments.constFirst())));
        close(inputEnds[1]);
    }
    Output output;
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(pipeEnds[0], buffer, sizeof buffer);
        if (count > 0)
            output.standardOutput.append(buffer, static_cast<int>(count));
        else if (count == 0 || errno != EINTR)
            break;
    }
    close(pipeEnds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    output.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

bool isOneOf(const QString &text, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        if (text == QLatin1String(name))
            return true;
    }
    return false;
}

// git's own options before the subcommand that take the next argument as
// their value.
bool globalOptionTakesValue(const QString &option)
{
    return isOneOf(option, {"-c", "-C", "--git-dir", "--work-tree", "--namespace", "--super-prefix", "--config-env",
                            "--list-cmds"});
}

// The subcommands' options that take the next argument as their value (their
// "--name=value" forms need nothing).
bool subcommandOptionTakesValue(const QString &subcommand, const QString &option)
{
    if (subcommand == QLatin1String("clone")) {
        return isOneOf(option, {"-o", "--origin", "-b", "--branch", "-u", "--upload-pack", "--reference",
                                "--reference-if-able", "--separate-git-dir", "--depth", "--shallow-since",
                                "--shallow-exclude", "-c", "--config", "--template", "--server-option", "--filter",
                                "-j", "--jobs", "--bundle-uri"});
    }
    if (subcommand == QLatin1String("push"))
        return isOneOf(option, {"--receive-pack", "--exec", "-o", "--push-option", "--repo"});
    if (subcommand == QLatin1String("ls-remote"))
        return isOneOf(option, {"--upload-pack", "--sort", "-o", "--server-option"});
    // fetch and pull
    return isOneOf(option, {"--depth", "--deepen", "--shallow-since", "--shallow-exclude", "-j", "--jobs",
                            "--upload-pack", "--refmap", "-o", "--server-option", "--negotiation-tip", "--filter",
                            "--recurse-submodules-default", "--submodule-prefix", "-X", "--strategy-option", "-s",
                            "--strategy"});
}

struct Command {
    QStringList globalOptions; // everything before the subcommand
    QString subcommand;
    std::optional<QString> remote; // the first operand after the subcommand
};

Command parse(const QStringList &arguments)
{
    Command command;
    qsizetype index = 0;
    for (; index < arguments.size(); ++index) {
        const QString &argument = arguments[index];
        if (!argument.startsWith(u'-'))
            break;
        command.globalOptions.append(argument);
        if (globalOptionTakesValue(argument) && index + 1 < arguments.size())
            command.globalOptions.append(arguments[++index]);
    }
    if (index >= arguments.size())
        return command;
    command.subcommand = arguments[index++];
    bool operandsOnly = false;
    for (; index < arguments.size(); ++index) {
        const QString &argument = arguments[index];
        if (!operandsOnly && argument == QLatin1String("--")) {
            operandsOnly = true;
            continue;
        }
        if (!operandsOnly && argument.startsWith(u'-') && argument.size() > 1) {
            if (subcommandOptionTakesValue(command.subcommand, argument))
                ++index;
            continue;
        }
        command.remote = argument;
        break;
    }
    return command;
}

// The URL git would use for a remote name, read with the caller's own
// options (--git-dir, -C, -c) in the caller's folder and environment.
std::optional<QString> remoteURL(const Command &command, const QString &remote)
{
    const QStringList keys = command.subcommand == QLatin1String("push")
                                 ? QStringList{QStringLiteral("remote.%1.pushurl").arg(remote),
                                               QStringLiteral("remote.%1.url").arg(remote)}
                                 : QStringList{QStringLiteral("remote.%1.url").arg(remote)};
    for (const QString &key : keys) {
        QList<QByteArray> arguments{QByteArray(realGit)};
        for (const QString &option : command.globalOptions)
            arguments.append(option.toUtf8());
        arguments << "config" << "--get-all" << key.toUtf8();
        const Output output = capture(arguments, true);
        if (output.status == 0) {
            const QByteArray first = output.standardOutput.split('\n').constFirst();
            return QString::fromUtf8(first);
        }
    }
    return std::nullopt;
}

// The address the command talks to, when it is one that reaches GitHub.
std::optional<QString> gitHubAddress(const Command &command)
{
    if (!isOneOf(command.subcommand, {"fetch", "push", "clone", "ls-remote", "pull"}))
        return std::nullopt;
    QString remote;
    if (command.remote) {
        remote = *command.remote;
    } else {
        if (command.subcommand == QLatin1String("clone"))
            return std::nullopt;
        remote = QStringLiteral("origin");
    }
    if (gitHubName(remote) || isOtherGitHubAddress(remote))
        return remote;
    if (command.subcommand == QLatin1String("clone") || remote.contains(u'/') || remote.contains(u':'))
        return std::nullopt;
    const std::optional<QString> url = remoteURL(command, remote);
    if (url && (gitHubName(*url) || isOtherGitHubAddress(*url)))
        return url;
    return std::nullopt;
}

QString environmentValue(const char *name)
{
    const char *value = std::getenv(name);
    return value ? QString::fromUtf8(value) : QString();
}

// The first line of the askpass's answer to one prompt, or none when there is
// no askpass or it fails.
std::optional<QString> ask(const QString &prompt)
{
    const QString askpass = environmentValue("GIT_ASKPASS");
    if (askpass.isEmpty())
        return std::nullopt;
    const Output output = capture({askpass.toUtf8(), prompt.toUtf8()}, false);
    if (output.status != 0) {
        std::fprintf(stderr, "error: unable to read askpass response from '%s'\n", qPrintable(askpass));
        return std::nullopt;
    }
    const QByteArray &answer = output.standardOutput;
    qsizetype end = 0;
    while (end < answer.size() && answer[end] != '\n' && answer[end] != '\r')
        ++end;
    return QString::fromUtf8(answer.left(end));
}

struct Credentials {
    QString user;
    QString password;
};

// What the credential helpers of the command's configuration (its folder's
// and its own -c options) give for GitHub, as git asks them before any
// prompt; none when no helper answers.
std::optional<Credentials> helperCredentials(const QStringList &globalOptions)
{
    QList<QByteArray> arguments{"/usr/bin/env", "-u", "GIT_ASKPASS", "-u", "SSH_ASKPASS", "GIT_TERMINAL_PROMPT=0",
                                realGit};
    for (const QString &option : globalOptions)
        arguments.append(option.toUtf8());
    arguments << "-c" << "core.askPass=" << "credential" << "fill";
    const Output output = capture(arguments, true, QByteArray("protocol=https\nhost=github.com\n\n"));
    if (output.status != 0)
        return std::nullopt;
    Credentials credentials;
    for (const QByteArray &line : output.standardOutput.split('\n')) {
        if (line.startsWith("username="))
            credentials.user = QString::fromUtf8(line.mid(9));
        else if (line.startsWith("password="))
            credentials.password = QString::fromUtf8(line.mid(9));
    }
    if (credentials.user.isEmpty() || credentials.password.isEmpty())
        return std::nullopt;
    return credentials;
}

enum class Authentication { granted, noPrompt, refused };

Authentication authenticate(const Repository &repository, const QStringList &globalOptions)
{
    std::optional<QString> user;
    std::optional<QString> password;
    if (const std::optional<Credentials> stored = helperCredentials(globalOptions)) {
        user = stored->user;
        password = stored->password;
    } else {
        user = ask(QStringLiteral("Username for 'https://github.com': "));
        if (!user)
            return Authentication::noPrompt;
        password = ask(QStringLiteral("Password for 'https://%1@github.com': ").arg(*user));
        if (!password)
            return Authentication::noPrompt;
    }
    if (*user != QLatin1String("x-access-token") || !repository.tokenDigest)
        return Authentication::refused;
    const QByteArray digest = QCryptographicHash::hash(password->toUtf8(), QCryptographicHash::Sha256).toHex();
    return digest == *repository.tokenDigest ? Authentication::granted : Authentication::refused;
}

QJsonObject receivedEnvironment()
{
    QJsonObject environment;
    for (char **entry = environ; *entry; ++entry) {
        const QByteArray text(*entry);
        const qsizetype equals = text.indexOf('=');
        if (equals <= 0)
            continue;
        environment.insert(QString::fromUtf8(text.left(equals)), QString::fromUtf8(text.mid(equals + 1)));
    }
    return environment;
}

void record(const Configuration &configuration, const QStringList &arguments, const QJsonObject &environment,
            bool askedForCredentials)
{
    char folder[4096];
    const QString workingDirectory = getcwd(folder, sizeof folder) ? QFile::decodeName(folder) : QString();
    const QJsonObject call{
        {QStringLiteral("arguments"), QJsonArray::fromStringList(arguments)},
        {QStringLiteral("workingDirectory"), workingDirectory},
        {QStringLiteral("environment"), environment},
        {QStringLiteral("askedForCredentials"), askedForCredentials},
    };
    const QByteArray line = QJsonDocument(call).toJson(QJsonDocument::Compact) + '\n';
    // One append of the whole line, so that commands run side by side do not
    // interleave their records.
    const int file = open(QFile::encodeName(configuration.callsLog).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0 || ::write(file, line.constData(), static_cast<size_t>(line.size())) != line.size())
        wrapperFailure(QStringLiteral("cannot append to %1").arg(configuration.callsLog));
    close(file);
}

// Adds configuration for this one command after any the caller set through
// the same variables: every served address leads to its bare repository, and
// the file protocol is allowed even when the command line disallows others.
void addServingConfiguration(const Configuration &configuration)
{
    QList<QPair<QString, QString>> entries;
    for (const Repository &repository : configuration.repositories) {
        const QString target = QStringLiteral("file://") + repository.path;
        QStringList names{repository.name};
        if (repository.name.toLower() != repository.name)
            names.append(repository.name.toLower());
        for (const QString &name : names) {
            const QString address = QStringLiteral("https://github.com/") + name;
            entries.append({QStringLiteral("url.%1.insteadOf").arg(target), address + QStringLiteral(".git")});
            entries.append({QStringLiteral("url.%1.insteadOf").arg(target), address});
        }
    }
    entries.append({QStringLiteral("protocol.file.allow"), QStringLiteral("always")});

    int count = 0;
    const QString existing = environmentValue("GIT_CONFIG_COUNT");
    if (!existing.isEmpty()) {
        bool valid = false;
        count = existing.toInt(&valid);
        if (!valid || count < 0)
            gitFailure("fatal: bogus count in GIT_CONFIG_COUNT\n");
    }
    for (const auto &[key, value] : entries) {
        setenv(QStringLiteral("GIT_CONFIG_KEY_%1").arg(count).toUtf8().constData(), key.toUtf8().constData(), 1);
        setenv(QStringLiteral("GIT_CONFIG_VALUE_%1").arg(count).toUtf8().constData(), value.toUtf8().constData(), 1);
        ++count;
    }
    setenv("GIT_CONFIG_COUNT", QByteArray::number(count).constData(), 1);
}

[[noreturn]] void runGit(char **argv)
{
    argv[0] = const_cast<char *>(realGit);
    execv(realGit, argv);
    wrapperFailure(QStringLiteral("cannot run %1: %2").arg(QLatin1String(realGit), errorText()));
}

} // namespace

int main(int argc, char **argv)
{
    const Configuration configuration = readConfiguration();
    QStringList arguments;
    for (int index = 1; index < argc; ++index)
        arguments.append(QString::fromUtf8(argv[index]));
    const QJsonObject environment = receivedEnvironment();

    const Command command = parse(arguments);
    const std::optional<QString> address = gitHubAddress(command);
    if (!address) {
        record(configuration, arguments, environment, false);
        runGit(argv);
    }

    if (isOtherGitHubAddress(*address)) {
        record(configuration, arguments, environment, false);
        gitFailure("fatal: unable to access '" + address->toUtf8() + "': Could not resolve host: github.com\n");
    }

    const QString name = *gitHubName(*address);
    const QByteArray failingAddress = QStringLiteral("https://github.com/%1.git/").arg(name).toUtf8();
    const Repository *repository = findRepository(configuration, name);
    if (!repository) {
        record(configuration, arguments, environment, false);
        gitFailure("remote: Repository not found.\nfatal: repository '" + failingAddress + "' not found\n");
    }

    const bool needsCredentials = repository->tokenDigest || command.subcommand == QLatin1String("push");
    const Authentication authentication =
        needsCredentials ? authenticate(*repository, command.globalOptions) : Authentication::granted;
    record(configuration, arguments, environment, needsCredentials);
    if (authentication == Authentication::noPrompt)
        gitFailure("fatal: could not read Username for 'https://github.com': terminal prompts disabled\n");
    if (authentication == Authentication::refused) {
        gitFailure("remote: Invalid username or password.\nfatal: Authentication failed for '" + failingAddress
                   + "'\n");
    }

    if (repository->refusesCommitIDs && command.subcommand == QLatin1String("fetch")) {
        static const QRegularExpression byID(QStringLiteral("^\\+?([0-9A-Fa-f]{40})(:|$)"));
        for (const QString &argument : arguments) {
            const QRegularExpressionMatch match = byID.match(argument);
            if (match.hasMatch())
                gitFailure("fatal: remote error: upload-pack: not our ref " + match.captured(1).toUtf8() + "\n");
        }
    }

    addServingConfiguration(configuration);
    runGit(argv);
}
