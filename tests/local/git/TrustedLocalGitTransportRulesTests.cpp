#include "local/git/TrustedLocalGitTransport.h"
#include "local/git/private/TransportPrivateRepository.h"

#include "platform/ProcessRunner.h"
#include "support/Await.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSet>
#include <QTemporaryDir>

#include <string>

#include <sys/stat.h>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

using Transport = TrustedLocalGitTransport;
using Failure = TrustedLocalGitTransport::Failure;
using Kind = TrustedLocalGitTransport::Failure::Kind;

std::string show(const QString &text) { return text.toStdString(); }

QStringList privateFoldersLeft()
{
    return QDir(QDir::tempPath()).entryList({u"corvane-git-*"_s}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

// For refusals that must come before anything runs: any call is a failure.
Transport::Runner runnerThatMustNotRun(int &calls)
{
    return [&calls](QStringList, QString, ProcessEnvironment) -> QCoro::Task<Transport::Result> {
        ++calls;
        co_return Transport::Result{.status = 1, .standardOutput = {}, .standardError = {}};
    };
}

const QStringList wellFormedFetch{u"fetch"_s, u"--no-tags"_s, u"origin"_s,
                                  u"+refs/heads/main:refs/remotes/origin/main"_s};

} // namespace

TEST(TrustedLocalGitTransportRulesTest, BuildsTheCanonicalAddressKeepingTheNameAsWritten)
{
    const struct {
        QString repository;
        QString expected;
    } cases[] = {
        {u"corvane/app"_s, u"https://github.com/corvane/app.git"_s},
        {u"Corvane-Labs/App.Desktop_2"_s, u"https://github.com/Corvane-Labs/App.Desktop_2.git"_s},
        {u"a/b"_s, u"https://github.com/a/b.git"_s},
        {u"owner/.github"_s, u"https://github.com/owner/.github.git"_s},
        {u"owner/...x"_s, u"https://github.com/owner/...x.git"_s},
    };
    for (const auto &row : cases)
        EXPECT_EQ(show(Transport::canonicalRemoteURL(row.repository)), show(row.expected)) << show(row.repository);
}

TEST(TrustedLocalGitTransportRulesTest, RefusesAnInvalidRepositoryNameBeforeAnythingIsCreatedOrRun)
{
    const QString names[] = {
        u""_s,           u"corvane"_s,     u"corvane/app/extra"_s, u"/app"_s,          u"corvane/"_s,
        u"./app"_s,      u"corvane/.."_s,  u"corvane/my app"_s,    u"corvan\u00e9/app"_s, u"corvane/app\n"_s,
        u"corvane\\app"_s, u"corvane/app%2F"_s, u"corvane//app"_s,
    };
    for (const QString &name : names) {
        SCOPED_TRACE(show(name));
        try {
            Transport::canonicalRemoteURL(name);
            ADD_FAILURE() << "canonicalRemoteURL accepted it";
        } catch (const Failure &failure) {
            EXPECT_EQ(failure.kind(), Kind::invalidRepository);
        }
        try {
            Transport::remoteMatches(u"https://github.com/corvane/app.git"_s, name);
            ADD_FAILURE() << "remoteMatches accepted it";
        } catch (const Failure &failure) {
            EXPECT_EQ(failure.kind(), Kind::invalidRepository);
        }
        int calls = 0;
        const auto failure = failureOf<Failure>(
            Transport::run(wellFormedFetch, QDir::tempPath(), name, u"token-1"_s, runnerThatMustNotRun(calls)));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), Kind::invalidRepository);
        EXPECT_EQ(calls, 0);
        EXPECT_TRUE(privateFoldersLeft().isEmpty());
    }
}

TEST(TrustedLocalGitTransportRulesTest, RefusesAnEmptyTokenOrAnotherCommandBeforeAnythingIsCreatedOrRun)
{
    const struct {
        const char *label;
        QStringList arguments;
        QString token;
    } cases[] = {
        {"empty token", wellFormedFetch, u""_s},
        {"no arguments", {}, u"token-1"_s},
        {"pull", {u"pull"_s, u"origin"_s, u"main"_s}, u"token-1"_s},
        {"ls-remote", {u"ls-remote"_s, u"origin"_s}, u"token-1"_s},
        {"case of the subcommand", {u"Fetch"_s, u"--no-tags"_s, u"origin"_s, u"+refs/heads/main:refs/heads/main"_s},
         u"token-1"_s},
        {"an option before the subcommand",
         {u"-c"_s, u"core.sshCommand=touch /tmp/x"_s, u"fetch"_s, u"--no-tags"_s, u"origin"_s,
          u"+refs/heads/main:refs/heads/main"_s},
         u"token-1"_s},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.label);
        int calls = 0;
        const auto failure = failureOf<Failure>(Transport::run(row.arguments, QDir::tempPath(), u"corvane/app"_s,
                                                               row.token, runnerThatMustNotRun(calls)));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), Kind::unsupportedOperation);
        EXPECT_EQ(calls, 0);
        EXPECT_TRUE(privateFoldersLeft().isEmpty());
    }
}

TEST(TrustedLocalGitTransportRulesTest, MatchesTheRepositoryInItsHttpsAndSshFormsIgnoringCase)
{
    const QString urls[] = {
        u"https://github.com/Corvane/App.git"_s,
        u"https://github.com/corvane/app.git"_s,
        u"https://github.com/corvane/app"_s,
        u"HTTPS://GitHub.COM/CORVANE/APP.git"_s,
        u"HTTPS://GitHub.COM/CORVANE/APP"_s,
        u"git@github.com:corvane/app.git"_s,
        u"git@github.com:Corvane/App"_s,
        u"ssh://git@github.com/corvane/app.git"_s,
        u"ssh://git@github.com/corvane/app"_s,
        u"ssh://github.com/corvane/app.git"_s,
    };
    for (const QString &url : urls)
        EXPECT_TRUE(Transport::remoteMatches(url, u"Corvane/App"_s)) << show(url);
}

TEST(TrustedLocalGitTransportRulesTest, DoesNotMatchOtherAddressesOrForms)
{
    const QString urls[] = {
        u"http://github.com/corvane/app.git"_s,
        u"https://github.com:443/corvane/app.git"_s,
        u"ssh://git@github.com:22/corvane/app.git"_s,
        u"https://git@github.com/corvane/app.git"_s,
        u"https://x-access-token:secret@github.com/corvane/app.git"_s,
        u"ssh://git:secret@github.com/corvane/app.git"_s,
        u"ssh://alice@github.com/corvane/app.git"_s,
        u"SSH://git@github.com/corvane/app.git"_s,
        u"https://github.com/corvane/app.git?ref=main"_s,
        u"https://github.com/corvane/app.git#main"_s,
        u"https://github.com/corvane/app/"_s,
        u"https://github.com/corvane/app.git/"_s,
        u"https://github.com/corvane/%61pp.git"_s,
        u"https://github.com/corvane/app%2Egit"_s,
        u"https://github.com//corvane/app.git"_s,
        u"https://github.com/corvane/app.git.git"_s,
        // Only a lower-case ".git" ends the name; this one is part of it.
        u"https://github.com/corvane/app.GIT"_s,
        u"ssh://g%69t@github.com/corvane/app.git"_s,
        u"https://gitlab.com/corvane/app.git"_s,
        u"https://github.com.example.com/corvane/app.git"_s,
        u"https://github.com/corvane/other.git"_s,
        u"https://github.com/other/app.git"_s,
        u"https://github.com/corvane"_s,
        u"file:///srv/corvane/app.git"_s,
        u"/srv/corvane/app.git"_s,
        u""_s,
        // Only GitHub's own scp form, in exactly this case, stands for the
        // HTTPS address.
        u"user@example.com:corvane/app.git"_s,
        u"Git@github.com:corvane/app.git"_s,
        u"git@GitHub.com:corvane/app.git"_s,
        u"git@gitlab.com:corvane/app.git"_s,
        u"alice@github.com:corvane/app.git"_s,
        u"github.com:corvane/app.git"_s,
    };
    for (const QString &url : urls)
        EXPECT_FALSE(Transport::remoteMatches(url, u"corvane/app"_s)) << show(url);
}

TEST(TrustedLocalGitTransportRulesTest, IsolatedEnvironmentHasExactlyNineEntries)
{
    const ProcessEnvironment expected{
        {u"PATH"_s, u"/usr/bin:/bin:/usr/sbin:/sbin"_s},
        {u"HOME"_s, u"/tmp/corvane-git-abc123"_s},
        {u"XDG_CONFIG_HOME"_s, u"/tmp/corvane-git-abc123"_s},
        {u"GIT_CONFIG_NOSYSTEM"_s, u"1"_s},
        {u"GIT_CONFIG_GLOBAL"_s, u"/dev/null"_s},
        {u"GIT_CONFIG_SYSTEM"_s, u"/dev/null"_s},
        {u"GIT_ATTR_NOSYSTEM"_s, u"1"_s},
        {u"GIT_TERMINAL_PROMPT"_s, u"0"_s},
        {u"LC_ALL"_s, u"C"_s},
    };
    EXPECT_EQ(Transport::isolatedEnvironment(u"/tmp/corvane-git-abc123"_s), expected);
}

TEST(TrustedLocalGitTransportRulesTest, AskpassScriptIsTwoLinesOf112BytesAndAnswersBothPrompts)
{
    const QByteArray script = gittransport::askpassScript();
    EXPECT_EQ(script.size(), 112);
    EXPECT_TRUE(script.startsWith("#!/bin/sh\n"));
    EXPECT_EQ(script.count('\n'), 2);
    EXPECT_TRUE(script.endsWith("esac\n"));

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(u"askpass"_s);
    gittransport::writeAskpass(path);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), script);

    // Tokens that a careless script would mangle pass unchanged.
    const struct {
        QString prompt;
        QString token;
        QByteArray answer;
    } cases[] = {
        {u"Username for 'https://github.com': "_s, u"ghs_abc"_s, "x-access-token\n"},
        {u"username for 'https://github.com': "_s, u"ghs_abc"_s, "x-access-token\n"},
        {u"Password for 'https://x-access-token@github.com': "_s, u"ghs_abc"_s, "ghs_abc\n"},
        {u"Password for 'https://x-access-token@github.com': "_s, u"-n a\\tb %s $HOME `id`"_s,
         "-n a\\tb %s $HOME `id`\n"},
    };
    const ProcessRunner runner;
    for (const auto &row : cases) {
        SCOPED_TRACE(show(row.prompt + u" / "_s + row.token));
        ProcessRequest request{.program = path,
                               .arguments = {row.prompt},
                               .workingDirectory = folder.path(),
                               .environment = ProcessEnvironment{{u"CORVANE_GIT_TOKEN"_s, row.token}}};
        const ProcessResult result = await(runner.run(request));
        EXPECT_TRUE(result.succeeded());
        EXPECT_EQ(result.standardOutput, row.answer);
    }
}

TEST(TrustedLocalGitTransportRulesTest, SplitsLinesAtEveryLineBreakAndTrimsOnlyLineBreaks)
{
    const struct {
        QString text;
        QStringList lines;
        QString trimmed;
    } cases[] = {
        {u"a\r\nb\r\n"_s, {u"a"_s, u"b"_s}, u"a\r\nb"_s},
        {u"\n\na\n\n"_s, {u"a"_s}, u"a"_s},
        {u"a\u0085b\u2028c\u2029d"_s, {u"a"_s, u"b"_s, u"c"_s, u"d"_s}, u"a\u0085b\u2028c\u2029d"_s},
        {u"\va\fb\r"_s, {u"a"_s, u"b"_s}, u"a\fb"_s},
        {u" a b \n"_s, {u" a b "_s}, u" a b "_s},
        {u""_s, {}, u""_s},
    };
    for (const auto &row : cases) {
        EXPECT_EQ(gittransport::splitLines(row.text), row.lines) << show(row.text);
        EXPECT_EQ(show(gittransport::trimLineBreaks(row.text)), show(row.trimmed));
    }
}

TEST(TrustedLocalGitTransportRulesTest, FailuresAreEqualByCaseAndWordedAsFixedSentences)
{
    const QString mismatch = u"Git fetch and push destinations must match this task's GitHub repository. Check the "
                             u"repository mapping and origin URLs."_s;
    const struct {
        Kind kind;
        QString sentence;
    } cases[] = {
        {Kind::invalidRepository, mismatch},
        {Kind::remoteMismatch, mismatch},
        {Kind::unsupportedOperation,
         u"This Git operation is not supported by the authenticated transport. No credential was supplied to "
         u"local Git."_s},
        {Kind::invalidMetadata, u"The trusted Git transport could not be established. No host fallback was attempted."_s},
        {Kind::commandFailed, u"The trusted Git transport could not complete the operation."_s},
    };
    QSet<Failure> distinct;
    for (const auto &row : cases) {
        const Failure failure(row.kind);
        EXPECT_EQ(show(failure.errorDescription()), show(row.sentence));
        EXPECT_STREQ(failure.what(), row.sentence.toUtf8().constData());
        EXPECT_EQ(failure, Failure(row.kind));
        distinct.insert(failure);
        distinct.insert(Failure(row.kind));
    }
    EXPECT_EQ(distinct.size(), 5);
    EXPECT_FALSE(Failure(Kind::invalidRepository) == Failure(Kind::remoteMismatch));
    static_assert(std::is_base_of_v<UserFacingError, Failure>);
}
