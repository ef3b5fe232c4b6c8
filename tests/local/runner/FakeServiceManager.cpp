/*
 * Puts shell scripts in temporary folders to take the place of systemctl, launchctl, codesign and
 * the runner's launcher, and reads back what was done to them. The C++ side and the scripts share
 * nothing but files: tests write answers and state, and the scripts append each call to a record.
 * A service tool records its call first, then gives a set answer if there is one, and otherwise
 * acts on the shared running state. The launcher numbers its runs and saves arguments, environment
 * and standard input for each before it runs the test's own body.
 */
#include "FakeServiceManager.h"
#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace corvane::testing {

namespace {

// Makes the text one single-quoted shell word. A quote inside closes the word, adds an escaped
// quote and opens it again, so it's becomes 'it'\''s'. The scripts need this because the temporary
// folder's path is written into them.
QByteArray shellQuoted(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('\'', "'\\''");
    return '\'' + bytes + '\'';
}

void makeExecutable(const QString &path)
{
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A key becomes a folder name below "answers", and removing an answer deletes that folder with its
// contents. An empty key would name "answers" itself, a slash would reach into another level, and
// a leading dot covers "." and "..".
bool isValidKey(const QString &key)
{
    return !key.isEmpty() && !key.contains(QLatin1Char('/')) && !key.startsWith(QLatin1Char('.'));
}

// Shared by the scripts: `record TOOL ARGS...` appends one call; `answer KEY`
// prints a set answer and sets $status, or fails when none is set;
// `probe_running` succeeds while the probe is to report a running service.
const QByteArray commonFunctions = R"SH(
record() {
    tool=$1
    shift
    printf '%s\0' "$#" "$tool" "$@" >> "$F/calls.rec"
}
answer() {
    d="$F/answers/$1"
    [ -d "$d" ] || return 1
    cat "$d/out"
    cat "$d/err" >&2
    status=$(cat "$d/status")
    return 0
}
probe_running() {
    n=$(cat "$F/state/checks" 2>/dev/null || echo 0)
    if [ "$n" -gt 0 ]; then
        echo $((n - 1)) > "$F/state/checks"
        return 0
    fi
    [ -f "$F/state/running" ]
}
)SH";

// The call is recorded before --user is dropped, so the record shows it while the answer key does
// not: "--user stop x" looks up "systemctl:stop". A set answer exits before the case, so it leaves
// the running state untouched. Once the start limit is hit, start and restart fail until
// reset-failed removes the mark.
const QByteArray systemctlBody = R"SH(
record systemctl "$@"
[ "$1" = --user ] && shift
sub=$1
unit=$2
if answer "systemctl:$sub"; then exit "$status"; fi
case "$sub" in
stop)
    if [ -f "$F/state/running" ]; then
        rm -f "$F/state/running"
        exit 0
    fi
    echo "Failed to stop $unit: Unit $unit not loaded." >&2
    exit 5
    ;;
is-active)
    if probe_running; then
        echo active
        exit 0
    fi
    echo inactive
    exit 3
    ;;
start|restart)
    if [ -f "$F/state/start-limit-hit" ]; then
        echo "Job for $unit failed because the start of the service was attempted too often." >&2
        exit 1
    fi
    : > "$F/state/running"
    ;;
reset-failed)
    rm -f "$F/state/start-limit-hit"
    ;;
esac
exit 0
)SH";

const QByteArray launchctlBody = R"SH(
record launchctl "$@"
sub=$1
if answer "launchctl:$sub"; then exit "$status"; fi
case "$sub" in
bootout)
    if [ -f "$F/state/running" ]; then
        rm -f "$F/state/running"
        exit 0
    fi
    echo "Boot-out failed: 3: No such process" >&2
    exit 3
    ;;
print)
    if probe_running; then
        printf '%s = {\n\tactive count = 1\n\tstate = running\n}\n' "$2"
        exit 0
    fi
    echo "Could not find service \"${2##*/}\" in domain for user gui: ${2#gui/}" >&2
    exit 113
    ;;
bootstrap)
    : > "$F/state/running"
    ;;
kickstart)
    [ -f "$F/state/running" ] && exit 0
    echo "Could not find service" >&2
    exit 113
    ;;
esac
exit 0
)SH";

// The empty loop leaves the last argument in $last. For /a/b/node the script tries the key
// "codesign:node" first, then the general "codesign", and succeeds silently if neither is set.
const QByteArray codesignBody = R"SH(
record codesign "$@"
for last; do :; done
if answer "codesign:${last##*/}"; then exit "$status"; fi
if answer codesign; then exit "$status"; fi
exit 0
)SH";

// Runs with whatever environment it is given, PATH included or not, so it
// names every outside program by its path.
const QByteArray launcherScript = R"SH(
read n < "$F/count"
n=$((n + 1))
echo "$n" > "$F/count"
printf '%s\0' "$#" "$@" > "$F/runs/$n.args"
/usr/bin/env -0 > "$F/runs/$n.env"
/usr/bin/readlink /proc/self/fd/0 > "$F/runs/$n.stdin"
. "$F/body.sh"
)SH";

} // namespace

FakeServiceManager::FakeServiceManager()
{
    if (!m_folder.isValid())
        throw std::runtime_error("fake service manager: no temporary folder");
    QDir(m_folder.path()).mkpath(QStringLiteral("answers"));
    QDir(m_folder.path()).mkpath(QStringLiteral("state"));
    // An empty record lets calls() be read before a tool has run.
    writeFile(m_folder.filePath(QStringLiteral("calls.rec")), {});
    writeScript(QStringLiteral("systemctl"), systemctlBody);
    writeScript(QStringLiteral("launchctl"), launchctlBody);
}

// The order matters: F comes first because the shared functions and the body both find their files
// through it, and the functions must be defined before the body calls them.
void FakeServiceManager::writeScript(const QString &name, const QByteArray &body) const
{
    const QString path = m_folder.filePath(name);
    writeFile(path, "#!/bin/sh\nF=" + shellQuoted(m_folder.path()) + "\n" + commonFunctions + body);
    makeExecutable(path);
}

// The codesign path is handed out even before installCodesign() has written a script there, so
// until then it names a file that does not exist.
PersonalRunnerTools FakeServiceManager::tools() const
{
    return PersonalRunnerTools{
        .systemctl = m_folder.filePath(QStringLiteral("systemctl")),
        .launchctl = m_folder.filePath(QStringLiteral("launchctl")),
        .codesign = m_folder.filePath(QStringLiteral("codesign")),
    };
}

// The answer stays in force for every matching call until it is removed, ahead of the running
// state. The status is stored as decimal text because the script passes it straight to exit.
void FakeServiceManager::setAnswer(const QString &key, const FakeServiceAnswer &answer)
{
    if (!isValidKey(key))
        throw std::invalid_argument("fake service manager: bad answer key " + key.toStdString());
    const QString folder = m_folder.filePath(QStringLiteral("answers/") + key);
    writeFile(folder + QStringLiteral("/out"), answer.standardOutput);
    writeFile(folder + QStringLiteral("/err"), answer.standardError);
    writeFile(folder + QStringLiteral("/status"), QByteArray::number(answer.status));
}

// An invalid key is ignored here, whereas setAnswer() throws, since no answer can have been stored
// under it.
void FakeServiceManager::removeAnswer(const QString &key)
{
    if (isValidKey(key))
        QDir(m_folder.filePath(QStringLiteral("answers/") + key)).removeRecursively();
}

void FakeServiceManager::setStartLimitHit()
{
    writeFile(m_folder.filePath(QStringLiteral("state/start-limit-hit")), {});
}

bool FakeServiceManager::isStartLimitHit() const
{
    return QFileInfo::exists(m_folder.filePath(QStringLiteral("state/start-limit-hit")));
}

// The next count probes report a running service whatever the real state is, each lowering the
// number by one. With 2 and no running file, the third is-active says inactive, as for a service
// that takes a while to stop.
void FakeServiceManager::setRunningChecks(int count)
{
    writeFile(m_folder.filePath(QStringLiteral("state/checks")), QByteArray::number(count));
}

// Changes the state behind the tools' backs, so no call is recorded. Checks still to be counted
// down are left alone and can make a stopped service look alive to a probe.
void FakeServiceManager::setRunning(bool running)
{
    const QString path = m_folder.filePath(QStringLiteral("state/running"));
    if (running)
        writeFile(path, {});
    else
        QFile::remove(path);
}

bool FakeServiceManager::isRunning() const
{
    return QFileInfo::exists(m_folder.filePath(QStringLiteral("state/running")));
}

// Sets the general answer, which applies to files without one of their own. An answer set under
// "codesign:" and a file name still wins.
void FakeServiceManager::installCodesign(const FakeServiceAnswer &answer)
{
    setAnswer(QStringLiteral("codesign"), answer);
    writeScript(QStringLiteral("codesign"), codesignBody);
}

QList<FakeServiceCall> FakeServiceManager::calls() const
{
    // The count leaves out the tool, so "systemctl --user stop x" is stored as 3, systemctl,
    // --user, stop, x and moves the index by five. An empty record splits into one empty part, and
    // the loop is not entered.
    const QList<QByteArray> parts = readFile(m_folder.filePath(QStringLiteral("calls.rec"))).split('\0');
    QList<FakeServiceCall> result;
    qsizetype index = 0;
    // Each record: argument count, tool, the arguments; the final NUL leaves
    // one empty part at the end.
    while (index + 2 <= parts.size() - 1) {
        bool ok = false;
        const int count = parts[index].toInt(&ok);
        // A malformed or incomplete record ends the reading, since without a usable count there is
        // no telling where the next one begins. The calls read so far are still returned.
        if (!ok || count < 0 || index + 2 + count > parts.size() - 1)
            break;
        FakeServiceCall call{.tool = QString::fromUtf8(parts[index + 1]), .arguments = {}};
        for (int i = 0; i < count; ++i)
            call.arguments.append(QString::fromUtf8(parts[index + 2 + i]));
        result.append(call);
        index += 2 + count;
    }
    return result;
}

// Joining with spaces hides where an argument begins and ends; a test that cares about an argument
// holding a space should use calls().
QStringList FakeServiceManager::commandLines() const
{
    QStringList lines;
    for (const FakeServiceCall &call : calls())
        lines.append((QStringList{call.tool} + call.arguments).join(QLatin1Char(' ')));
    return lines;
}

// Forgets the calls only. Answers and the service's state stay as they are.
void FakeServiceManager::clearCalls()
{
    writeFile(m_folder.filePath(QStringLiteral("calls.rec")), {});
}

FakeRunnerLauncher::FakeRunnerLauncher(const QByteArray &body)
{
    if (!m_folder.isValid())
        throw std::runtime_error("fake runner launcher: no temporary folder");
    const QString record = m_folder.filePath(QStringLiteral("record"));
    QDir().mkpath(record + QStringLiteral("/runs"));
    // The launcher reads this number and adds one before saving anything, so the first run is
    // number 1 and a count of 0 means it was never started.
    writeFile(record + QStringLiteral("/count"), "0\n");
    setBody(body);
    writeFile(launcherPath(), "#!/bin/sh\nF=" + shellQuoted(record) + "\n" + launcherScript);
    makeExecutable(launcherPath());
    installRuntime(bundleRoot());
}

// Takes the root as a parameter so that another bundle can be filled too. It adds the runtime
// script and an executable node, but no launcher.
void FakeRunnerLauncher::installRuntime(const QString &bundleRoot)
{
    const QString script = bundleRoot + QStringLiteral("/") + PersonalRunnerLaunchAgent::runtimeScriptRelativePath;
    const QString node = bundleRoot + QStringLiteral("/") + PersonalRunnerLaunchAgent::nodeRelativePath;
    QDir().mkpath(QFileInfo(script).absolutePath());
    QDir().mkpath(QFileInfo(node).absolutePath());
    writeFile(script, "// stand-in\n");
    writeFile(node, "#!/bin/sh\nexit 0\n");
    makeExecutable(node);
}

// Leaves node and the launcher in place, which makes a bundle that lacks just its script.
void FakeRunnerLauncher::removeRuntime()
{
    QFile::remove(bundleRoot() + QStringLiteral("/") + PersonalRunnerLaunchAgent::runtimeScriptRelativePath);
}

QString FakeRunnerLauncher::bundleRoot() const
{
    return m_folder.filePath(QStringLiteral("lib/corvane"));
}

QString FakeRunnerLauncher::launcherPath() const
{
    return bundleRoot() + QStringLiteral("/") + PersonalRunnerLaunchAgent::helperRelativePath;
}

// The launcher sources this file at the end of each run, so a new body applies from the next start
// without rewriting the launcher. The body sees the launcher's arguments and its $n, and its exit
// status becomes the launcher's.
void FakeRunnerLauncher::setBody(const QByteArray &body)
{
    writeFile(m_folder.filePath(QStringLiteral("record/body.sh")), body);
}

void FakeRunnerLauncher::remove()
{
    QFile::remove(launcherPath());
}

void FakeRunnerLauncher::makeNotExecutable()
{
    // This call replaces the whole set of permissions, so leaving out the execute flag takes it
    // away.
    QFile::setPermissions(launcherPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QList<QStringList> FakeRunnerLauncher::runs() const
{
    const QString folder = m_folder.filePath(QStringLiteral("record/runs/"));
    const int count = readFile(m_folder.filePath(QStringLiteral("record/count"))).trimmed().toInt();
    QList<QStringList> result;
    for (int index = 1; index <= count; ++index) {
        // The argument count, then the arguments, each ended by a NUL.
        const QList<QByteArray> parts = readFile(folder + QString::number(index) + QStringLiteral(".args")).split('\0');
        // The count is raised before the arguments are saved, so a run may be listed early. An
        // empty file splits into one empty part, which reads as 0 and gives a run without
        // arguments, and the loop's second bound stops at the end of a half-written file.
        const int arguments = parts.first().toInt();
        QStringList run;
        for (int i = 1; i <= arguments && i < parts.size(); ++i)
            run.append(QString::fromUtf8(parts[i]));
        result.append(run);
    }
    return result;
}

// Gives nothing when the launcher has not run. The variables are those seen inside the shell,
// which may have added a few of its own, such as PWD.
std::optional<ProcessEnvironment> FakeRunnerLauncher::lastEnvironment() const
{
    const int count = readFile(m_folder.filePath(QStringLiteral("record/count"))).trimmed().toInt();
    if (count == 0)
        return std::nullopt;
    QList<QByteArray> entries =
        readFile(m_folder.filePath(QStringLiteral("record/runs/%1.env").arg(count))).split('\0');
    // Each entry ends in a NUL, so the split leaves an empty part after the last one.
    entries.removeLast();
    ProcessEnvironment environment;
    for (const QByteArray &entry : entries) {
        // Only the first equals sign separates name and value, so A=b=c gives A the value "b=c".
        // Entries without a name or without a sign are skipped.
        const qsizetype equals = entry.indexOf('=');
        if (equals > 0)
            environment.insert(QString::fromUtf8(entry.left(equals)), QString::fromUtf8(entry.mid(equals + 1)));
    }
    return environment;
}

// Returns what descriptor 0 pointed to, for example /dev/null, not the text that was read from it.
// It relies on Linux's /proc and expects at least one run, because runs are numbered from 1.
QString FakeRunnerLauncher::lastStandardInput() const
{
    const int count = readFile(m_folder.filePath(QStringLiteral("record/count"))).trimmed().toInt();
    return QString::fromUtf8(readFile(m_folder.filePath(QStringLiteral("record/runs/%1.stdin").arg(count)))).trimmed();
}

} // namespace corvane::testing
