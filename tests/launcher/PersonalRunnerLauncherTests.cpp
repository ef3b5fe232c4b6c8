// The runner's launcher, run as a real program from a temporary installation
// whose Node runtime is a fake that records what it was given.
//
// A program started with no arguments at all (not even its name) is not
// tested: Linux gives such a program an empty name, so it is the same start
// as one with no arguments.

#include "support/Files.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <optional>
#include <ostream>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Table rows by their names in failure messages.
template <typename Row>
    requires requires(const Row &row) { row.name; }
void PrintTo(const Row &row, std::ostream *out)
{
    *out << row.name;
}

const QString launcherName = QStringLiteral("corvane-personal-runner");
const QByteArray failureLine = QByteArrayLiteral("Unable to start Corvane Personal Runner: ");

using corvane::testing::writeFile;

// What the fake runtime saw, in the order it writes the fields.
struct RuntimeRecord {
    // The shell's own id. It equals the id of the started launcher only if the launcher replaced
    // itself with the runtime, not if it started a child.
    qint64 processId = 0;
    QString workingFolder;
    std::optional<QString> path;     // none: unset
    std::optional<QString> nodePath; // none: unset
    std::optional<QString> probe;    // CORVANE_LAUNCHER_PROBE, passed through
    QString programFile;             // the file the runtime was executed as
    QStringList arguments;           // after the program
    QString input;                   // the first line of its standard input
};

// The fake runtime: records, echoes its input's first line on standard
// output and ends with FAKE_NODE_STATUS. Only shell builtins, since the
// launcher changes PATH.
const QByteArray fakeNodeScript = R"SH(#!/bin/sh
IFS= read -r line || line=
{
    printf '%s\0' "$$" "$(pwd -P)"
    if [ "${PATH+set}" ]; then printf 'set\0%s\0' "$PATH"; else printf 'unset\0\0'; fi
    if [ "${NODE_PATH+set}" ]; then printf 'set\0%s\0' "$NODE_PATH"; else printf 'unset\0\0'; fi
    if [ "${CORVANE_LAUNCHER_PROBE+set}" ]; then printf 'set\0%s\0' "$CORVANE_LAUNCHER_PROBE"; else printf 'unset\0\0'; fi
    printf '%s\0' "$line" "$0" "$#"
    for argument in "$@"; do printf '%s\0' "$argument"; done
} > RECORD
printf 'runtime read: %s\n' "$line"
exit "${FAKE_NODE_STATUS:-0}"
)SH";

// Result of one launcher start. exitCode stays -1 when the program did not start or did not end
// normally, a value that none of the expected statuses equals, so the test's own check fails too.
struct LauncherRun {
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
    qint64 processId = 0;
};

// <root>/[below/]lib/corvane/{Helpers/{corvane-personal-runner, node},
// Resources/PersonalRunner/runtime/}, as the app is installed.
class Installation {
public:
    // The optional folder goes between the root and lib, without a leading slash; the long path
    // test uses it to lengthen the composed paths. The record stays directly in the root, so its
    // path remains short whatever the depth.
    explicit Installation(const QString &below = {})
    {
        // Canonical because the launcher learns its place from /proc/self/exe, where links are
        // already resolved. If the temporary folder were reached through a link, the expected
        // paths would differ from the recorded ones as text.
        const QString root = QFileInfo(m_root.path()).canonicalFilePath();
        m_record = root + QStringLiteral("/runtime-record");
        const QString prefix = below.isEmpty() ? root : root + u'/' + below;
        m_private = prefix + QStringLiteral("/lib/corvane");
        m_helpers = m_private + QStringLiteral("/Helpers");
        QDir().mkpath(m_helpers);
        // Only the folders are made. personal-runner.mjs itself is left out, as the fake runtime
        // records the script's path and never opens it.
        QDir().mkpath(m_private + QStringLiteral("/Resources/PersonalRunner/runtime/node_modules"));
        // A copy, so that /proc/self/exe names the installation, not the build tree.
        QFile::copy(QStringLiteral(CORVANE_PERSONAL_RUNNER_LAUNCHER), launcher());
        writeNode(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QString rootPath() const { return QFileInfo(m_root.path()).canonicalFilePath(); }
    QString privateFolder() const { return m_private; }
    QString helpers() const { return m_helpers; }
    QString launcher() const { return m_helpers + u'/' + launcherName; }
    QString runtime() const { return m_helpers + QStringLiteral("/node"); }
    // The parent step is part of the expected text: the launcher is to append to its Helpers
    // folder without tidying the result, and the tests compare strings. Cleaning the path here
    // would break the comparison though both forms name the same file.
    QString script() const
    {
        return m_helpers + QStringLiteral("/../Resources/PersonalRunner/runtime/personal-runner.mjs");
    }
    QString modules() const { return m_helpers + QStringLiteral("/../Resources/PersonalRunner/runtime/node_modules"); }
    QString tools() const { return m_helpers + QStringLiteral("/codex-vendor/bin"); }

    // Puts the record's path into the script and writes it as node, in place of what is there. The
    // single quotes keep the shell from splitting or expanding the path, so the path itself must
    // hold none. The failure test calls this again for other permissions.
    void writeNode(QFileDevice::Permissions permissions) const
    {
        QByteArray script = fakeNodeScript;
        script.replace("RECORD", '\'' + m_record.toUtf8() + '\'');
        writeFile(runtime(), script, permissions);
    }

    // The environment of the test program with PATH and NODE_PATH as given
    // (none: unset) and a probe variable that must pass unchanged.
    static QProcessEnvironment environment(std::optional<QString> path, std::optional<QString> nodePath)
    {
        // Both variables are removed first, so that none really means unset and not the value from
        // the test program's own environment. An empty string is different: the variable is then
        // set to nothing.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("PATH"));
        environment.remove(QStringLiteral("NODE_PATH"));
        if (path)
            environment.insert(QStringLiteral("PATH"), *path);
        if (nodePath)
            environment.insert(QStringLiteral("NODE_PATH"), *nodePath);
        environment.insert(QStringLiteral("CORVANE_LAUNCHER_PROBE"), QStringLiteral("kept as it is"));
        return environment;
    }

    // An empty program means the installed launcher and an empty working folder means the root. A
    // failure to start or to end is reported here as a test failure, and a result is returned all
    // the same.
    LauncherRun run(const QStringList &arguments = {},
                    const QProcessEnvironment &environment = Installation::environment(QStringLiteral("/usr/bin:/bin"),
                                                                                      std::nullopt),
                    QString program = {}, QString workingFolder = {}, const QByteArray &input = {}) const
    {
        QProcess process;
        process.setProgram(program.isEmpty() ? launcher() : program);
        process.setArguments(arguments);
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(workingFolder.isEmpty() ? rootPath() : workingFolder);
        process.start();
        LauncherRun result;
        if (!process.waitForStarted(10'000)) {
            ADD_FAILURE() << "the launcher did not start: " << process.errorString().toStdString();
            return result;
        }
        // Taken while the process runs, since QProcess gives 0 once it has ended.
        result.processId = process.processId();
        process.write(input);
        // Closing ends the fake's read when there is no input; left open, that read would wait
        // until the time limit below. The fake keeps only a complete line: hello runner with a
        // newline is recorded, the same text without one becomes empty.
        process.closeWriteChannel();
        if (!process.waitForFinished(30'000) || process.exitStatus() != QProcess::NormalExit) {
            ADD_FAILURE() << "the launcher did not end normally";
            process.kill();
            process.waitForFinished();
            return result;
        }
        result.exitCode = process.exitCode();
        result.output = process.readAllStandardOutput();
        result.errors = process.readAllStandardError();
        return result;
    }

    bool hasRecord() const { return QFileInfo::exists(m_record); }

    RuntimeRecord record() const
    {
        QFile file(m_record);
        RuntimeRecord record;
        if (!file.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "the runtime did not run";
            return record;
        }
        // Every field ends with a NUL, so the split yields one empty piece too many. The arguments
        // a and an empty one are stored as a, NUL, NUL and split into a, empty, empty; dropping
        // the last piece leaves exactly the two, which is how empty arguments at the end survive.
        QByteArrayList fields = file.readAll().split('\0');
        fields.removeLast(); // after the last terminator
        // Indexes 0 to 10 are fixed fields, ending with the argument count, and at least the
        // script's path must follow at 11.
        if (fields.size() < 12) {
            ADD_FAILURE() << "a short record";
            return record;
        }
        const auto text = [&fields](qsizetype index) { return QString::fromUtf8(fields.at(index)); };
        // A variable takes two fields, a marker and its value. An unset one still writes an empty
        // value, which keeps the later indexes fixed: PATH at 2 and 3, NODE_PATH at 4 and 5, the
        // probe at 6 and 7.
        const auto optionalText = [&](qsizetype index) {
            return fields.at(index) == "set" ? std::optional<QString>(text(index + 1)) : std::nullopt;
        };
        record.processId = fields.at(0).toLongLong();
        record.workingFolder = text(1);
        record.path = optionalText(2);
        record.nodePath = optionalText(4);
        record.probe = optionalText(6);
        record.input = text(8);
        record.programFile = text(9);
        const int count = fields.at(10).toInt();
        for (qsizetype index = 11; index < fields.size(); ++index)
            record.arguments.append(text(index));
        EXPECT_EQ(record.arguments.size(), count);
        return record;
    }

private:
    QTemporaryDir m_root;
    QString m_record;
    QString m_private;
    QString m_helpers;
};

// --- Arguments -------------------------------------------------------------

struct ArgumentsCase {
    const char *name;
    QStringList arguments;
};

class LauncherArgumentsTest : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(LauncherArgumentsTest, RunsTheScriptWithTheArgumentsUnchanged)
{
    const Installation installation;

    const LauncherRun run = installation.run(GetParam().arguments);

    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const RuntimeRecord record = installation.record();
    EXPECT_EQ(record.programFile, installation.runtime());
    EXPECT_EQ(record.arguments, QStringList{installation.script()} + GetParam().arguments);
}

// The rows hold what a launcher could lose or interpret: empty arguments at both ends, blanks and
// quotes, and options that look like its own but have to reach the script.
INSTANTIATE_TEST_SUITE_P(
    Launcher, LauncherArgumentsTest,
    ::testing::Values(ArgumentsCase{"None", {}},
                      ArgumentsCase{"ConnectChatGPT", {QStringLiteral("--connect-chatgpt")}},
                      ArgumentsCase{"EmptyAndBlank",
                                    {QString(), QStringLiteral("two words"), QStringLiteral(" "),
                                     QStringLiteral("--flag=a \"b\" 'c'"), QString()}},
                      ArgumentsCase{"NotOptionsOfItsOwn",
                                    {QStringLiteral("--help"), QStringLiteral("--"), QStringLiteral("-v")}}),
    [](const auto &info) { return std::string(info.param.name); });

// --- Environment -----------------------------------------------------------

struct EnvironmentCase {
    const char *name;
    std::optional<QString> path;
    std::optional<QString> nodePath;
    QString inheritedPart; // what follows the tools folder and D
};

class LauncherEnvironmentTest : public ::testing::TestWithParam<EnvironmentCase> {};

// The inherited PATH follows the tools and Helpers folders, while NODE_PATH is replaced whatever
// it held. The working folder must stay the one the launcher was started in, here the root, which
// run picks when none is given.
TEST_P(LauncherEnvironmentTest, PutsItsToolsFirstAndReplacesTheModulePath)
{
    const EnvironmentCase &row = GetParam();
    const Installation installation;

    const LauncherRun run = installation.run({}, Installation::environment(row.path, row.nodePath));

    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const RuntimeRecord record = installation.record();
    EXPECT_EQ(record.path, installation.tools() + u':' + installation.helpers() + u':' + row.inheritedPart);
    EXPECT_EQ(record.nodePath, installation.modules());
    EXPECT_EQ(record.probe, QStringLiteral("kept as it is"));
    EXPECT_EQ(record.workingFolder, installation.rootPath());
}

// An unset PATH gets /usr/bin:/bin as the inherited part, but an empty one counts as set: the
// result then ends with a colon and nothing after it. The empty element and the blank in PathSet
// must come through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Launcher, LauncherEnvironmentTest,
    ::testing::Values(
        EnvironmentCase{"PathUnset", std::nullopt, std::nullopt, QStringLiteral("/usr/bin:/bin")},
        EnvironmentCase{"PathEmpty", QString(), QStringLiteral("/earlier/node_modules"), QString()},
        EnvironmentCase{"PathSet", QStringLiteral("/opt/a b/bin::/usr/bin"), QString(),
                        QStringLiteral("/opt/a b/bin::/usr/bin")},
        EnvironmentCase{"ModulePathExtendedBefore", QStringLiteral("/bin"),
                        QStringLiteral("/one/node_modules:/two/node_modules"), QStringLiteral("/bin")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Launcher, BecomesTheRuntimeInItsOwnProcess)
{
    const Installation installation;
    QProcessEnvironment environment = Installation::environment(QStringLiteral("/usr/bin:/bin"), std::nullopt);
    environment.insert(QStringLiteral("FAKE_NODE_STATUS"), QStringLiteral("9"));

    const LauncherRun run = installation.run({}, environment, {}, {}, QByteArrayLiteral("hello runner\n"));

    // Same process, the runtime's status, and the launcher's standard streams.
    EXPECT_EQ(run.exitCode, 9);
    const RuntimeRecord record = installation.record();
    EXPECT_EQ(record.processId, run.processId);
    EXPECT_EQ(record.input, QStringLiteral("hello runner"));
    EXPECT_EQ(run.output, QByteArrayLiteral("runtime read: hello runner\n"));
    EXPECT_TRUE(run.errors.isEmpty()) << run.errors.toStdString();
}

// --- Where it finds the installation ---------------------------------------

enum class StartedAs { symbolicLinkElsewhere, relativeSymbolicLink, relativePath, pathWithParentSteps };

struct StartCase {
    const char *name;
    StartedAs startedAs;
};

// Starts the launcher by a route other than its plain absolute path. The expected values are the
// same as for a direct start, so it must work from the resolved program file and not from the name
// it was called by.
class LauncherStartTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(LauncherStartTest, FindsTheInstallationFromItsOwnFile)
{
    const Installation installation;
    // Outside lib/corvane and with no node beside it, so a launcher that looked next to the link
    // would find no runtime.
    const QString elsewhere = installation.rootPath() + QStringLiteral("/elsewhere/bin");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    QString program;
    QString workingFolder;
    switch (GetParam().startedAs) {
    case StartedAs::symbolicLinkElsewhere:
        program = elsewhere + QStringLiteral("/runner");
        ASSERT_TRUE(QFile::link(installation.launcher(), program));
        break;
    case StartedAs::relativeSymbolicLink:
        program = elsewhere + QStringLiteral("/runner");
        // A relative target is read from the folder of the link: two steps up from elsewhere/bin
        // is the root, where lib lies because this installation was made without a folder in
        // between.
        ASSERT_EQ(::symlink("../../lib/corvane/Helpers/corvane-personal-runner", program.toUtf8().constData()), 0);
        break;
    case StartedAs::relativePath:
        // Leads to the launcher only from the private folder, hence the working folder set with
        // it.
        program = QStringLiteral("./Helpers/") + launcherName;
        workingFolder = installation.privateFolder();
        break;
    case StartedAs::pathWithParentSteps:
        program = installation.privateFolder() + QStringLiteral("/Resources/../Helpers/") + launcherName;
        break;
    }

    const LauncherRun run = installation.run({QStringLiteral("--connect-chatgpt")},
                                             Installation::environment(QStringLiteral("/bin"), std::nullopt),
                                             program, workingFolder);

    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const RuntimeRecord record = installation.record();
    EXPECT_EQ(record.programFile, installation.runtime());
    EXPECT_EQ(record.arguments, (QStringList{installation.script(), QStringLiteral("--connect-chatgpt")}));
    EXPECT_EQ(record.path, installation.tools() + u':' + installation.helpers() + QStringLiteral(":/bin"));
    EXPECT_EQ(record.nodePath, installation.modules());
}

INSTANTIATE_TEST_SUITE_P(Launcher, LauncherStartTest,
                         ::testing::Values(StartCase{"SymbolicLinkElsewhere", StartedAs::symbolicLinkElsewhere},
                                           StartCase{"RelativeSymbolicLink", StartedAs::relativeSymbolicLink},
                                           StartCase{"RelativePath", StartedAs::relativePath},
                                           StartCase{"PathWithParentSteps", StartedAs::pathWithParentSteps}),
                         [](const auto &info) { return std::string(info.param.name); });

// Every composed value is longer than the fixed buffers an earlier launcher
// cut them to (1023 bytes for paths, 2047 for PATH): nothing may be cut.
TEST(Launcher, ComposesLongPathsWhole)
{
    // Six folders of 200 characters and five slashes make 1205. One long name would not do, as
    // Linux file systems commonly limit a single name to 255 bytes.
    QString below;
    for (int level = 0; level < 6; ++level)
        below += (level == 0 ? QString() : QStringLiteral("/")) + QString(200, QChar(u'a' + level));
    const Installation installation(below);
    ASSERT_GT(installation.helpers().size(), 1200);
    // 9 + 1500 + 5 = 1514 characters. With two folders of more than 1200 each in front, PATH comes
    // to more than 3900.
    const QString inherited = QStringLiteral("/usr/bin:") + QString(1500, u'p') + QStringLiteral(":/bin");

    const LauncherRun run = installation.run({QStringLiteral("--connect-chatgpt")},
                                             Installation::environment(inherited, std::nullopt));

    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const RuntimeRecord record = installation.record();
    EXPECT_EQ(record.programFile, installation.runtime());
    EXPECT_EQ(record.arguments, (QStringList{installation.script(), QStringLiteral("--connect-chatgpt")}));
    EXPECT_EQ(record.path, installation.tools() + u':' + installation.helpers() + u':' + inherited);
    EXPECT_EQ(record.nodePath, installation.modules());
}

// --- Its own failures ------------------------------------------------------

struct RuntimeFailureCase {
    const char *name;
    bool nodePresent;
    QFileDevice::Permissions permissions;
    const char *systemText;
};

class LauncherRuntimeFailureTest : public ::testing::TestWithParam<RuntimeFailureCase> {};

TEST_P(LauncherRuntimeFailureTest, EndsWith72AndTheSystemsText)
{
    const RuntimeFailureCase &row = GetParam();
    const Installation installation;
    // The constructor has already written a runnable node, so each row either rewrites it without
    // execute permission or removes it. With no execute bit at all, Linux refuses the start even
    // for root, so the row does not depend on the user.
    if (row.nodePresent)
        installation.writeNode(row.permissions);
    else
        ASSERT_TRUE(QFile::remove(installation.runtime()));

    const LauncherRun run = installation.run({QStringLiteral("--connect-chatgpt")});

    EXPECT_EQ(run.exitCode, 72);
    EXPECT_EQ(run.errors, failureLine + row.systemText + '\n');
    EXPECT_TRUE(run.output.isEmpty());
    EXPECT_FALSE(installation.hasRecord());
}

INSTANTIATE_TEST_SUITE_P(
    Launcher, LauncherRuntimeFailureTest,
    ::testing::Values(RuntimeFailureCase{"NodeMissing", false, {}, "No such file or directory"},
                      RuntimeFailureCase{"NodeNotExecutable", true,
                                         QFileDevice::ReadOwner | QFileDevice::WriteOwner, "Permission denied"}),
    [](const auto &info) { return std::string(info.param.name); });

// The system gives no path of the program file once it is longer than a
// page: the launcher then cannot know its installation and ends with 70,
// silently. The folders are made and entered one by one, since no single
// path to them may be passed to the system.
TEST(Launcher, EndsWith70WhenItsOwnPathCannotBeHad)
{
    QTemporaryDir root;
    const QString deepTree = root.filePath(QStringLiteral("deep"));
    // Builds and enters 24 folders of 200 characters, 24 * 201 = 4824 with the slashes, beyond the
    // 4096 bytes of a common page. The launcher is copied from inside the last one, so its source
    // path must be absolute. exec gives the launcher the shell's process, so the status read below
    // is the launcher's own.
    const QByteArray script = R"SH(
set -e
cd -P "$1"
mkdir deep
cd -P deep
level=0
while [ "$level" -lt 24 ]; do
    mkdir "$2"
    cd -P "$2"
    level=$((level + 1))
done
cp "$3" ./corvane-personal-runner
exec ./corvane-personal-runner --connect-chatgpt
)SH";
    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments({QStringLiteral("-c"), QString::fromUtf8(script), QStringLiteral("sh"), root.path(),
                          QString(200, u'd'), QStringLiteral(CORVANE_PERSONAL_RUNNER_LAUNCHER)});
    process.start();
    ASSERT_TRUE(process.waitForFinished(30'000));

    // Includes anything the shell commands print, so a failed mkdir or cp is told apart from the
    // launcher's silent end.
    const QByteArray errors = process.readAllStandardError();
    EXPECT_EQ(process.exitCode(), 70) << errors.toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());

    // QTemporaryDir cannot remove a tree this deep by its paths.
    QProcess::execute(QStringLiteral("/bin/rm"), {QStringLiteral("-rf"), deepTree});
    EXPECT_FALSE(QFileInfo::exists(deepTree));
}

} // namespace
