/*
 * Exercises a service that finds the codex program, runs its login and judges the sign-in by the
 * exit status and then by the authorization file. The tests put a shell script where the service
 * looks. The script logs how it was called and can write the file at the path it works out from
 * its environment. connectFailure runs one sign-in and turns the thrown error into a value to
 * compare. The cancel tests use a script that waits, and stop it from the loginStarted signal or
 * before that signal comes.
 */
#include "local/execution/CodexLocalAuthService.h"

#include "support/Await.h"
#include "support/Printers.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace corvane;
using namespace corvane::testing;

namespace {

using Kind = CodexLocalAuthError::Kind;

// Holds what a usable file needs, a mode and both tokens. It contains no single quote, so the fake
// scripts can put it into a single-quoted shell string as it is.
const QByteArray validAuthorization =
    R"({"auth_mode":"chatgpt","tokens":{"access_token":"at-1","refresh_token":"rt-1"}})";

// A user's home folder of its own per test, holding the fake `codex`, and
// the app environment the service sees and hands to `login`.
class CodexHome {
public:
    // HOME leads the fake's log and its default authorization path into the temporary folder. PATH
    // holds just the system folders, which the scripts need for programs such as sleep.
    CodexHome()
    {
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        // Shows up in the login log only if the service hands this environment on to the child.
        environment.insert(QStringLiteral("CORVANE_TEST_MARKER"), QStringLiteral("handed-on"));
    }

    QString path(const QString &relative) const { return QDir(m_home.path()).filePath(relative); }
    QString home() const { return m_home.path(); }

    // Creates missing parent folders and replaces an existing file, so a test can write the same
    // path case after case. A short write counts as a failure as well.
    bool write(const QString &relative, const QByteArray &bytes, bool executable = false) const
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size()) {
            ADD_FAILURE() << "cannot write " << file.toStdString();
            return false;
        }
        // Closing writes out what is still buffered and lets the script be started, which Linux
        // refuses while the file is open for writing.
        out.close();
        // Without the flag the permissions stay as they are. An execute bit that is already set is
        // not taken away.
        if (executable)
            out.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return true;
    }

    // A fake `codex` in ".local/bin" whose `login` records its arguments,
    // folder and environment, then runs `body`.
    void installCodex(const QByteArray &body) const
    {
        // The log is appended to, so several logins in one home add up. The :- form falls back to
        // .codex when CODEX_HOME is unset and also when it is empty. The body runs last in the
        // same shell, so it can use $log and $auth, and its exit status becomes that of the login.
        write(QStringLiteral(".local/bin/codex"),
              "#!/bin/sh\n"
              "log=\"$HOME/login.log\"\n"
              "echo \"args:$*\" >> \"$log\"\n"
              "echo \"cwd:$(pwd)\" >> \"$log\"\n"
              "echo \"marker:$CORVANE_TEST_MARKER\" >> \"$log\"\n"
              "auth=\"${CODEX_HOME:-$HOME/.codex}/auth.json\"\n"
                  + body,
              true);
    }

    // A missing log reads as empty, which the tests take to mean that no login ran.
    QByteArray loginLog() const
    {
        QFile file(path(QStringLiteral("login.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Tests change the environment before they call this. The system locations are full paths of
    // possible programs, not folders to search, and the default empty list keeps a codex installed
    // on the test machine out of the result.
    CodexLocalAuthService::Surroundings surroundings(QStringList systemLocations = {}) const
    {
        return CodexLocalAuthService::Surroundings{
            .homePath = m_home.path(),
            .environment = environment,
            .systemLocations = std::move(systemLocations),
        };
    }

    ProcessEnvironment environment;

private:
    // Deleted with its contents when the object goes. The tests declare the home before the
    // service, so a service on the stack is destroyed first.
    QTemporaryDir m_home;
};

// A `login` that waits for the user until a cancel stops it. It never gets
// to "finished" unless it is left to run out.
const QByteArray waitingLogin = "trap 'echo terminated >> \"$log\"; exit 3' TERM\n"
                                "sleep 30 &\n"
                                "wait $!\n"
                                "echo finished >> \"$log\"\n"
                                "exit 0\n";

// Waits until the sign-in has ended and returns the kind of its failure, or nothing when it
// succeeded. Exceptions of other types pass through and fail the test.
std::optional<Kind> connectFailure(CodexLocalAuthService &service, CancellationToken cancellation = {})
{
    try {
        await(service.connect(cancellation));
    } catch (const CodexLocalAuthError &error) {
        return error.kind();
    }
    return std::nullopt;
}

} // namespace

TEST(CodexLocalAuthService, FindsTheFirstExecutableCodexWithoutASearchPath)
{
    struct Case {
        const char *name;
        bool localBin;           // ".local/bin/codex", executable
        bool localBinPlain;      // ".local/bin/codex", not executable
        bool standalone;         // ".codex/packages/standalone/current/bin/codex"
        bool systemFolderNamed;  // a folder at the first system place
        bool system;             // the second system place
        QString expected;        // relative to home, "system", or empty: unavailable
    };
    // The order is the home's .local/bin, then the standalone package in .codex, then the system
    // places as listed. In the last case there is a plain file and a folder, but neither is a
    // program that can be run, so the lookup must fail.
    const Case cases[] = {
        {"the home folder's .local/bin wins over a system place", true, false, true, false, true,
         QStringLiteral(".local/bin/codex")},
        {"a non-executable file is skipped", false, true, true, false, true,
         QStringLiteral(".codex/packages/standalone/current/bin/codex")},
        {"a folder is skipped for the next system place", false, false, false, true, true, QStringLiteral("system")},
        {"nothing anywhere", false, true, false, true, false, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CodexHome home;
        // Both system places lie inside the temporary home. The folder is listed first, so the
        // lookup has to pass over it to reach the real file; being there and having an execute bit
        // is not enough, as folders usually have one too.
        const QString folderPlace = home.path(QStringLiteral("system/Applications/codex"));
        const QString systemPlace = home.path(QStringLiteral("system/opt/homebrew/bin/codex"));
        // A `codex` on the search path must never be taken.
        home.environment.insert(QStringLiteral("PATH"), home.path(QStringLiteral("on-path")));
        home.write(QStringLiteral("on-path/codex"), "#!/bin/sh\n", true);
        // Both flags write the same path, and localBin alone decides on the execute bit. A case
        // for the plain file therefore leaves localBin false.
        if (c.localBin || c.localBinPlain)
            home.write(QStringLiteral(".local/bin/codex"), "#!/bin/sh\n", c.localBin);
        if (c.standalone)
            home.write(QStringLiteral(".codex/packages/standalone/current/bin/codex"), "#!/bin/sh\n", true);
        if (c.systemFolderNamed)
            QDir().mkpath(folderPlace);
        if (c.system)
            home.write(QStringLiteral("system/opt/homebrew/bin/codex"), "#!/bin/sh\n", true);

        CodexLocalAuthService service(home.surroundings({folderPlace, systemPlace}));
        if (c.expected.isEmpty()) {
            // The lookup reports a missing program by throwing, so the line after the call is
            // reached only when a path was returned.
            try {
                service.codexExecutablePath();
                ADD_FAILURE() << "found one";
            } catch (const CodexLocalAuthError &error) {
                EXPECT_EQ(error.kind(), Kind::codexCLIUnavailable);
                EXPECT_EQ(error.errorDescription(),
                          QStringLiteral("The official Codex CLI is not installed on this computer. Install Codex and try "
                                         "again."));
            }
            // A sign-in runs into the same lookup and passes its error on unchanged.
            EXPECT_EQ(connectFailure(service), Kind::codexCLIUnavailable);
        } else {
            EXPECT_EQ(service.codexExecutablePath(), c.expected == u"system" ? systemPlace : home.path(c.expected));
        }
    }
}

TEST(CodexLocalAuthService, SignInEndsByTheExitStatusAndThenTheAuthorizationFile)
{
    struct Case {
        const char *name;
        QByteArray login;
        std::optional<Kind> failure;
        bool connectedAfter;
    };
    // The exit status is judged before the file. With exit 1 the sign-in fails although the file
    // is usable, yet the connection status, which goes by the file, then says connected. The
    // API-key script has no exit line and ends with the status of echo, 0, so there it is the
    // contents of the file that decide.
    const Case cases[] = {
        {"exit 0 with a usable file", "printf '%s' '" + validAuthorization + "' > \"$auth\"\nexit 0\n", std::nullopt,
         true},
        {"exit 1 even with a usable file", "printf '%s' '" + validAuthorization + "' > \"$auth\"\nexit 1\n",
         Kind::loginFailed, true},
        {"ended by a signal", "kill -KILL $$\n", Kind::loginFailed, false},
        {"exit 0 and no file", "exit 0\n", Kind::authorizationFileMissing, false},
        {"exit 0 with an API-key file", "echo '{\"auth_mode\":\"apikey\",\"tokens\":{}}' > \"$auth\"\n",
         Kind::authorizationFileInvalid, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CodexHome home;
        // The redirection in the fake creates a file but no folder, so .codex has to exist before
        // the login runs.
        QDir().mkpath(home.path(QStringLiteral(".codex")));
        home.installCodex(c.login);
        CodexLocalAuthService service(home.surroundings());

        // Has to come first, because it runs the login whose file and log the checks below read.
        EXPECT_EQ(connectFailure(service), c.failure);
        EXPECT_EQ(service.localConnectionStatus().isConnected(), c.connectedAfter);
        EXPECT_FALSE(service.isLoginRunning());
        // Exactly "login", in the home folder, with the app's environment.
        EXPECT_EQ(home.loginLog().left(home.loginLog().indexOf("\n", home.loginLog().indexOf("marker:"))),
                  "args:login\ncwd:" + home.home().toUtf8() + "\nmarker:handed-on");
    }
}

TEST(CodexLocalAuthService, SaysWhenTheLoginProgramCannotStart)
{
    CodexHome home;
    // Executable, but its interpreter does not exist.
    home.write(QStringLiteral(".local/bin/codex"), "#!/nonexistent/interpreter\n", true);
    CodexLocalAuthService service(home.surroundings());

    // The lookup accepts the file because its execute bit is set. The failure comes only when the
    // system tries to start the interpreter named in the first line.
    EXPECT_EQ(connectFailure(service), Kind::processLaunchFailed);
    EXPECT_FALSE(service.isLoginRunning());
    // connectFailure keeps just the kind of an error, so the text is checked on an error built
    // here.
    EXPECT_EQ(CodexLocalAuthError(Kind::processLaunchFailed).errorDescription(),
              QStringLiteral("Codex authorization did not complete. Try again."));
}

TEST(CodexLocalAuthService, FindsTheAuthorizationFileThroughCodexHome)
{
    struct Case {
        const char *name;
        std::optional<QString> codexHome; // relative to home; absent: unset
        QString expectedFolder;           // relative to home
    };
    const Case cases[] = {
        {"unset", std::nullopt, QStringLiteral(".codex")},
        {"empty", QStringLiteral(""), QStringLiteral(".codex")},
        {"set", QStringLiteral("elsewhere/codex-home"), QStringLiteral("elsewhere/codex-home")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CodexHome home;
        // An absent value leaves the variable out of the environment, while an empty one sets it
        // to nothing. The service has to treat both alike and use .codex.
        if (c.codexHome)
            home.environment.insert(QStringLiteral("CODEX_HOME"),
                                    c.codexHome->isEmpty() ? QStringLiteral("") : home.path(*c.codexHome));
        QDir().mkpath(home.path(c.expectedFolder));
        // The fake writes where the real one would: $CODEX_HOME, else ~/.codex.
        home.installCodex("printf '%s' '" + validAuthorization + "' > \"$auth\"\n");
        CodexLocalAuthService service(home.surroundings());

        EXPECT_EQ(service.codexHomePath(), home.path(c.expectedFolder));
        // The folder exists by now but holds no file. This makes sure that the connected state
        // further down comes from the login.
        EXPECT_FALSE(service.localConnectionStatus().isConnected());
        EXPECT_EQ(connectFailure(service), std::nullopt);
        EXPECT_TRUE(QFile::exists(home.path(c.expectedFolder + QStringLiteral("/auth.json"))));
        // Compares the whole state, so a session that was filled in would fail the test as well.
        EXPECT_EQ(service.localConnectionStatus(),
                  (NativeCodexConnectionState{
                      .connection = NativeCodexConnection{.connected = true, .status = QStringLiteral("connected")},
                      .session = std::nullopt}));
    }
}

TEST(CodexLocalAuthService, AcceptsOnlyAChatGPTSignInWithBothTokens)
{
    // Pads a usable object with blanks to exactly `size` bytes.
    const auto paddedTo = [](qsizetype size) {
        QByteArray bytes = validAuthorization;
        bytes.append(QByteArray(size - bytes.size(), ' '));
        return bytes;
    };
    struct Case {
        const char *name;
        QByteArray contents;
        bool accepted;
    };
    // A snake-case key that holds text decides, even when the text is of no use: apikey is not
    // overruled by authMode, nor an empty access_token by accessToken. A value that is not text,
    // such as the number 1, is passed over and the camel-case key is read. The size limit includes
    // its last byte, so 512,000 bytes pass and 512,001 do not.
    const Case cases[] = {
        {"snake-case keys", validAuthorization, true},
        {"the token mode", R"({"auth_mode":"chatgpt_auth_tokens","tokens":{"access_token":"a","refresh_token":"r"}})",
         true},
        {"camel-case keys", R"({"authMode":"chatgpt","tokens":{"accessToken":"a","refreshToken":"r"}})", true},
        {"a number as auth_mode leaves it to authMode",
         R"({"auth_mode":1,"authMode":"chatgpt","tokens":{"access_token":"a","refresh_token":"r"}})", true},
        {"a string auth_mode decides over authMode",
         R"({"auth_mode":"apikey","authMode":"chatgpt","tokens":{"access_token":"a","refresh_token":"r"}})", false},
        {"an empty access_token, even with accessToken",
         R"({"auth_mode":"chatgpt","tokens":{"access_token":"","accessToken":"a","refresh_token":"r"}})", false},
        {"no refresh token", R"({"auth_mode":"chatgpt","tokens":{"access_token":"a"}})", false},
        {"a refresh token that is not text", R"({"auth_mode":"chatgpt","tokens":{"access_token":"a","refresh_token":7}})",
         false},
        {"tokens not an object", R"({"auth_mode":"chatgpt","tokens":["a","r"]})", false},
        {"no mode", R"({"tokens":{"access_token":"a","refresh_token":"r"}})", false},
        {"an array at the top", "[" + validAuthorization + "]", false},
        {"not JSON", "auth_mode=chatgpt", false},
        {"empty", "", false},
        {"exactly 512,000 bytes", paddedTo(512'000), true},
        {"512,001 bytes", paddedTo(512'001), false},
    };
    CodexHome home;
    const QString file = home.path(QStringLiteral(".codex/auth.json"));
    // One service sees all the cases, so its status has to follow the file as it is now and cannot
    // be an answer kept from the case before.
    CodexLocalAuthService service(home.surroundings());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        home.write(QStringLiteral(".codex/auth.json"), c.contents);
        EXPECT_EQ(CodexLocalAuthService::isValidAuthorizationFile(file), c.accepted);
        EXPECT_EQ(service.localConnectionStatus().connection->status,
                  c.accepted ? QStringLiteral("connected") : QStringLiteral("not_connected"));
    }

    // The file has to go before a folder can take its name. A missing file and a folder in its
    // place both count as not signed in, without an error.
    QFile::remove(file);
    EXPECT_FALSE(CodexLocalAuthService::isValidAuthorizationFile(file));
    QDir().mkpath(file);
    EXPECT_FALSE(CodexLocalAuthService::isValidAuthorizationFile(file));
    EXPECT_FALSE(service.localConnectionStatus().isConnected());
}

TEST(CodexLocalAuthService, ACancelWhileLoginRunsStopsItAndSaysCancelled)
{
    struct Case {
        const char *name;
        bool throughCallerToken;
    };
    for (const Case c : {Case{"the cancel operation", false}, Case{"the caller's token", true}}) {
        SCOPED_TRACE(c.name);
        CodexHome home;
        // The script sleeps in the background and waits for it, because a shell runs a trap for
        // TERM at once during wait but holds it back while a foreground command runs.
        home.installCodex(waitingLogin);
        CodexLocalAuthService service(home.surroundings());
        // Passed to the sign-in in both cases. In the first one it is not cancelled, so only the
        // service's own cancel can end the login.
        const CancellationToken caller = CancellationToken::create();
        // The cancel is made inside the signal's handler, while the sign-in is still being awaited
        // and the child is already recorded as running.
        QObject::connect(&service, &CodexLocalAuthService::loginStarted, &service, [&] {
            EXPECT_TRUE(service.isLoginRunning());
            if (c.throughCallerToken)
                caller.cancel();
            else
                service.cancel();
        });

        // The child ends with a non-zero status; the cancel decides.
        EXPECT_EQ(connectFailure(service, caller), Kind::cancelled);
        // The script writes this word only after its 30 seconds of sleep, so its absence shows
        // that the child was stopped early.
        EXPECT_FALSE(home.loginLog().contains("finished"));
        EXPECT_FALSE(service.isLoginRunning());
    }
}

TEST(CodexLocalAuthService, ACancelBeforeTheLoginIsRecordedStopsItOnceItRuns)
{
    CodexHome home;
    home.installCodex(waitingLogin);
    CodexLocalAuthService service(home.surroundings());
    bool started = false;
    QObject::connect(&service, &CodexLocalAuthService::loginStarted, &service, [&] { started = true; });

    // The task runs until the child is being started and suspends there;
    // the cancel comes before the service holds the process.
    QCoro::Task<void> signIn = service.connect();
    // Confirms that the cancel on the next line comes while no process is recorded. Otherwise this
    // would repeat the test of a cancel during a running login.
    EXPECT_FALSE(service.isLoginRunning());
    service.cancelLogin();

    try {
        // The task is moved into await, which lets the suspended sign-in go on. The early cancel
        // has to be remembered until then.
        await(std::move(signIn));
        ADD_FAILURE() << "signed in";
    } catch (const CodexLocalAuthError &error) {
        EXPECT_EQ(error.kind(), Kind::cancelled);
        EXPECT_EQ(error.errorDescription(), QStringLiteral("Codex authorization was cancelled."));
    }
    // The child was really started and then stopped; the early cancel did not simply prevent the
    // launch.
    EXPECT_TRUE(started);
    EXPECT_FALSE(home.loginLog().contains("finished"));
}

TEST(CodexLocalAuthService, CancellingWithoutASignInOnlyMarksWhatTheNextSignInClears)
{
    CodexHome home;
    home.installCodex("printf '%s' '" + validAuthorization + "' > \"$auth\"\n");
    QDir().mkpath(home.path(QStringLiteral(".codex")));
    CodexLocalAuthService service(home.surroundings());

    // With no login running this starts nothing, and the sign-in below succeeds in spite of it.
    service.cancel();
    EXPECT_TRUE(home.loginLog().isEmpty());
    EXPECT_EQ(connectFailure(service), std::nullopt);
    EXPECT_TRUE(service.localConnectionStatus().isConnected());

    // A caller that cancelled before the sign-in began starts no `login`.
    QFile::remove(home.path(QStringLiteral("login.log")));
    // Unlike a cancel made on the service beforehand, a cancelled token belongs to the call it is
    // passed to and still counts.
    const CancellationToken caller = CancellationToken::create();
    caller.cancel();
    EXPECT_EQ(connectFailure(service, caller), Kind::cancelled);
    // The log of the earlier login was removed above, so any text here would come from this call.
    EXPECT_TRUE(home.loginLog().isEmpty());
}

TEST(CodexLocalAuthService, DestroyingTheServiceStopsItsLogin)
{
    CodexHome home;
    home.installCodex(waitingLogin);
    // A QPointer becomes null when its object is deleted, which lets the test see that the handler
    // below did its work.
    QPointer<CodexLocalAuthService> service = new CodexLocalAuthService(home.surroundings());
    // Deletes the service from within its own signal while the sign-in is unfinished. The awaiting
    // caller must still get an error and not wait forever; connectFailure does not use its
    // reference again after the call.
    QObject::connect(service, &CodexLocalAuthService::loginStarted, service, [&] { delete service.data(); });

    EXPECT_EQ(connectFailure(*service), Kind::cancelled);
    EXPECT_TRUE(service.isNull());
    EXPECT_FALSE(home.loginLog().contains("finished"));
}
