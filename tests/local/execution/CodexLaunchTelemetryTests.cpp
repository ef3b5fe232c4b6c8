/*
 * Checks the record that describes one launch of Codex: a fingerprint of its arguments, the
 * version the program reports, and the JSON made of both. makeLaunchTelemetry runs the
 * invocation's executable through a ProcessRunner to learn the version, so the tests point it at
 * small scripts. The worktree path is masked before the arguments are hashed or written out, which
 * lets launches in different worktrees be compared.
 */
#include "local/execution/CodexLaunchTelemetry.h"

#include "local/execution/LocalAgentRunRecords.h"
#include "support/Await.h"
#include "support/Printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

// A folder of fake agent programs: small shell scripts.
class FakePrograms {
public:
    // Puts a shebang line before the body and returns the path even when writing fails, so the
    // test goes on with the failure recorded.
    QString write(const QString &name, const QByteArray &body)
    {
        const QString path = m_folder.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\n" + body) < 0) {
            ADD_FAILURE() << "cannot write " << path.toStdString();
            return path;
        }
        // The file is closed when the method returns, before a caller can run the script. Linux
        // refuses to execute a file that is still open for writing.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // Only builds the path. The file need not exist, and the version test uses this for its
    // missing program.
    QString path(const QString &name) const { return m_folder.filePath(name); }

private:
    // Deleted together with its scripts when the object goes, so the object has to outlive the
    // runs that use them.
    QTemporaryDir m_folder;
};

const QString worktree = QStringLiteral("/home/me/.local/share/Corvane/worktrees/tasks/task-1");

// The folder is an argument of its own after --cd, the form in which masking recognises it.
QStringList codexArguments(const QString &folder)
{
    return {QStringLiteral("exec"),     QStringLiteral("--json"), QStringLiteral("--approve-for-me"),
            QStringLiteral("--cd"),     folder,                   QStringLiteral("--model"),
            QStringLiteral("gpt-5"),    QStringLiteral("-")};
}

} // namespace

TEST(CodexLaunchTelemetry, FingerprintsTheArgumentsWithTheWorktreeMasked)
{
    // The offset basis itself, and FNV-1a's published values for "a" and "foobar".
    EXPECT_EQ(configFingerprint({}, worktree), QStringLiteral("fnv1a64-cbf29ce484222325"));
    EXPECT_EQ(configFingerprint({QStringLiteral("a")}, worktree), QStringLiteral("fnv1a64-af63dc4c8601ec8c"));
    EXPECT_EQ(configFingerprint({QStringLiteral("foobar")}, worktree), QStringLiteral("fnv1a64-85944171f73967e8"));
    // Joined by U+001F, so where one argument ends counts.
    EXPECT_EQ(configFingerprint({QStringLiteral("foo"), QStringLiteral("bar")}, worktree),
              configFingerprint({QStringLiteral("foo\x1f" "bar")}, worktree));
    // Both lists read foobar when run together, so only the place of the separator tells them
    // apart. The literal above is split after \x1f because a hex escape takes in all hex digits
    // that follow, and the b and a of bar are such digits.
    EXPECT_NE(configFingerprint({QStringLiteral("foo"), QStringLiteral("bar")}, worktree),
              configFingerprint({QStringLiteral("foob"), QStringLiteral("ar")}, worktree));

    const QString elsewhere = QStringLiteral("/tmp/other-worktree");
    // Here each call masks its own folder, so both lists hash the same text. On the next line the
    // second call is told to mask the wrong folder, so /tmp/other-worktree stays in the text and
    // the fingerprints differ.
    EXPECT_EQ(configFingerprint(codexArguments(worktree), worktree), configFingerprint(codexArguments(elsewhere), elsewhere));
    EXPECT_NE(configFingerprint(codexArguments(worktree), worktree), configFingerprint(codexArguments(elsewhere), worktree));
    // Only an argument equal to the path is masked, not one that holds it.
    EXPECT_EQ(maskedArguments({QStringLiteral("--cd"), worktree, QStringLiteral("--cd=") + worktree, worktree + u'/'},
                              worktree),
              (QStringList{QStringLiteral("--cd"), QStringLiteral("<task-worktree>"), QStringLiteral("--cd=") + worktree,
                           worktree + u'/'}));
}

TEST(CodexLaunchTelemetry, ReadsTheVersionOrSaysItIsUnavailable)
{
    FakePrograms programs;
    struct Case {
        const char *name;
        QByteArray script;
        QString expected;
        // Room for a slow machine, except where the limit is the point.
        std::chrono::milliseconds timeLimit = 30s;
    };
    const QString unavailable = QStringLiteral("unavailable");
    // A program that exits with 0 but prints nothing usable gives an empty text, while one that
    // fails, is killed or runs out of time gives unavailable. The byte \377 is 0xFF, which cannot
    // occur in UTF-8. The long text is v and 300 zeros, of which 1 + 159 = 160 characters are
    // kept. The hanging script uses exec, so the sleep takes the shell's place and no second
    // process is left to stop.
    const Case cases[] = {
        {"a version", R"(printf '  codex-cli 0.177.3\n\n')", QStringLiteral("codex-cli 0.177.3")},
        {"the arguments it was given", R"(printf '%s|' "$@")", QStringLiteral("--version|")},
        {"nothing printed", "exit 0", QString()},
        {"error output", "echo 'on stderr' >&2", QStringLiteral("on stderr")},
        {"only the environment it was given", R"(printf '%s %s' "${CODEX_HOME-none}" "${HOME-none}")",
         QStringLiteral("/codex-home none")},
        {"bytes that are not UTF-8", R"(printf 'v\377')", QString()},
        {"a long text", R"(printf 'v%0300d' 0)", QStringLiteral("v") + QString(159, u'0')},
        {"a failure", "echo 'codex 1.0'; exit 3", unavailable},
        {"a signal", "kill -9 $$", unavailable},
        {"a program that hangs", "exec /bin/sleep 60", unavailable, 200ms},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case's name, with hyphens for spaces, is also the file name, so each case runs a
        // script of its own.
        const QString program = programs.write(QString::fromUtf8(c.name).replace(u' ', u'-'), c.script);
        const ProcessRunner runner(100ms);
        EXPECT_EQ(await(codexVersion(runner, program, {{QStringLiteral("CODEX_HOME"), QStringLiteral("/codex-home")}},
                                     c.timeLimit)),
                  c.expected);
    }
    const ProcessRunner runner;
    // The first path is absolute but names no file. The second is a bare name given with an empty
    // environment. Both are reported as a value, not as an exception.
    EXPECT_EQ(await(codexVersion(runner, programs.path(QStringLiteral("missing")), {})), unavailable);
    EXPECT_EQ(await(codexVersion(runner, QStringLiteral("codex"), {})), unavailable);
}

TEST(CodexLaunchTelemetry, DescribesATaskLaunchAndNoReleaseLaunch)
{
    FakePrograms programs;
    const QString codex = programs.write(QStringLiteral("codex"), "echo 'codex-cli 9.9.9'");
    const LocalCodexInvocation invocation{
        .taskID = QStringLiteral("task-1"),
        .executionPath = QStringLiteral("review_feedback"),
        .executable = codex,
        .arguments = codexArguments(worktree),
        .worktree = worktree,
        .input = "prompt",
    };
    const ProcessRunner runner;
    // The 600 ms show that the recorded time is cut to whole seconds: 03:04:05.6 becomes 03:04:05Z
    // and is not rounded up.
    const WallClock clock = [] { return std::chrono::sys_days{std::chrono::year{2025} / 1 / 2} + 3h + 4min + 5s + 600ms; };

    const std::optional<CodexLaunchTelemetry> telemetry = await(makeLaunchTelemetry(runner, invocation, clock));
    ASSERT_TRUE(telemetry);
    // The comparison is by bytes, so the order of the keys and the lack of blanks count too.
    // codexBinary is the file name without the temporary folder, and the fingerprint comes from
    // the unmasked arguments, since configFingerprint masks them itself.
    const QByteArray expected =
        R"({"taskId":"task-1","executionPath":"review_feedback","codexBinary":"codex","codexVersion":"codex-cli 9.9.9",)"
        R"("sandboxMode":"workspace-write","approvalPolicy":"approve_for_me","approvalReviewer":"automatic_review",)"
        R"("sanitizedArgv":["exec","--json","--approve-for-me","--cd","<task-worktree>","--model","gpt-5","-"],)"
        R"("configFingerprint":")"
        + configFingerprint(invocation.arguments, worktree).toUtf8() + R"(","recordedAt":"2025-01-02T03:04:05Z"})";
    EXPECT_EQ(json::encode(*telemetry), expected);

    LocalCodexInvocation release = invocation;
    release.taskID.reset();
    release.executionPath = QStringLiteral("release_conflict_resolution");
    // Without a task there is no record, and the version is never asked.
    release.executable = programs.write(QStringLiteral("codex-that-must-not-run"),
                                        "echo ran > \"$0.ran\"\necho 'codex-cli 9.9.9'");
    EXPECT_EQ(await(makeLaunchTelemetry(runner, release, clock)), std::nullopt);
    // In the script $0 is its own path, so a run would have left this file beside it.
    EXPECT_FALSE(QFile::exists(release.executable + QStringLiteral(".ran")));
}
