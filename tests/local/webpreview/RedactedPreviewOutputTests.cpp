#include "local/webpreview/RedactedPreviewOutput.h"

#include "platform/FileSystemError.h"
#include "platform/ProcessRunner.h"
#include "support/Await.h"
#include "support/ScopedVariable.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace Qt::Literals::StringLiterals;
using testing::await;

const QByteArray redacted = "[REDACTED]";

QByteArray lines(std::initializer_list<QByteArray> items)
{
    QByteArray text;
    for (const QByteArray &item : items)
        text += item + '\n';
    return text;
}

class RedactedPreviewOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_log = m_folder.filePath(u"preview.log"_s);
        QFile file(m_log);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QByteArray log() const
    {
        QFile file(m_log);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    // Runs the script under /bin/sh with its output merged into the writer,
    // as the preview start does, and returns the log once the writer ended.
    QByteArray logOfChild(const QByteArray &script)
    {
        const QString scriptPath = m_folder.filePath(u"child.sh"_s);
        QFile file(scriptPath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(script);
        file.close();

        RedactedPreviewOutput output(m_log);
        ProcessRequest request{
            .program = u"/bin/sh"_s,
            .arguments = {scriptPath},
            .workingDirectory = m_folder.path(),
            .environment = ProcessEnvironment{{u"PATH"_s, u"/usr/bin:/bin"_s}},
            .standardInput = std::nullopt,
            .mergeOutput = true,
            .timeout = std::nullopt,
            .cancellation = {},
        };
        std::unique_ptr<RunningProcess> process = await(m_runner.start(request));
        output.attach(*process);
        await(process->waitForExit());
        EXPECT_TRUE(QTest::qWaitFor([&] { return output.isFinished(); }, 5000));
        return log();
    }

    QTemporaryDir m_folder{testing::TestEnvironment::temporaryPath() + u"/output-XXXXXX"_s};
    QString m_log;
    ProcessRunner m_runner;
};

TEST_F(RedactedPreviewOutputTest, WritesAChildsOutputRedactedLineByLine)
{
    // 70,000 bytes, then the address the readiness probe looks for.
    const QByteArray longLine = "head -c 70000 /dev/zero | tr '\\0' x; echo\n";
    struct Case {
        const char *name;
        QByteArray script;
        QByteArray expected;
    };
    const Case cases[] = {
        {"a key block spread over five lines, then ordinary text",
         "echo before\n"
         "echo '-----BEGIN RSA PRIVATE KEY-----'\n"
         "echo MIIEpAIBAAKCAQEA\n"
         "echo 3x8P1nXq7gZ9w\n"
         "echo Zm9vYmFy\n"
         "echo '-----END RSA PRIVATE KEY-----'\n"
         "echo 'after Authorization: Bearer abc.def'\n",
         lines({"before", redacted, redacted, redacted, redacted, redacted, "after [REDACTED]", ""})},
        {"a BEGIN boundary alone keeps the rest of the output redacted",
         "echo '-----BEGIN OPENSSH PRIVATE KEY-----'\n"
         "echo b3BlbnNzaC1rZXktdjE\n"
         "echo 'Local: http://localhost:5173/'\n",
         lines({redacted, redacted, redacted, redacted})},
        {"a whole block on one line is one redacted line",
         "echo 'key=-----BEGIN PRIVATE KEY-----abc-----END PRIVATE KEY-----'\n"
         "echo next\n",
         lines({redacted, "next", ""})},
        {"a public key is no key block",
         "echo '-----BEGIN PUBLIC KEY-----'\n"
         "echo MFkwEwYHKoZIzj0CAQYI\n",
         lines({"-----BEGIN PUBLIC KEY-----", "MFkwEwYHKoZIzj0CAQYI", ""})},
        {"an overlong line is dropped and the address after it stays readable",
         longLine + "echo 'Local: http://localhost:5173/'\n",
         lines({redacted, "Local: http://localhost:5173/", ""})},
        {"an overlong line that holds a BEGIN boundary opens a key block",
         "printf 'junk -----BEGIN EC PRIVATE KEY-----'; " + longLine
             + "echo MHcCAQEEIBkg\n"
               "echo '-----END EC PRIVATE KEY-----'\n"
               "echo 'Local: http://localhost:5173/'\n",
         lines({redacted, redacted, redacted, "Local: http://localhost:5173/", ""})},
        {"credentials in ordinary lines",
         "echo 'fetching https://x-access-token:ghs_abc123@github.com/o/r.git'\n"
         "echo 'GITHUB_TOKEN=ghp_abcdef0123456789 npm run dev'\n",
         lines({"fetching [REDACTED]github.com/o/r.git", "[REDACTED] npm run dev", ""})},
        {"invalid UTF-8 is written with replacement characters",
         "printf 'caf\\303\\251 \\377\\376 ok\\n'\n",
         lines({"caf\xc3\xa9 \xef\xbf\xbd\xef\xbf\xbd ok", ""})},
        {"a last line without a newline is still written", "printf 'one\\ntwo'\n", lines({"one", "two"})},
        {"a carriage return stays in its line", "printf 'progress\\r done\\n'\n", lines({"progress\r done", ""})},
        {"no output at all is one empty line", "exit 0\n", lines({""})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(m_log);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.close();
        EXPECT_EQ(logOfChild(c.script).toStdString(), c.expected.toStdString());
    }
}

TEST_F(RedactedPreviewOutputTest, KeepsALineOfExactlyTheLimitAndDropsOneByteMore)
{
    // Split across reads: the limit counts the line, not one read.
    struct Case {
        const char *name;
        qsizetype length;
        qsizetype chunk;
        bool kept;
    };
    const Case cases[] = {
        {"at the limit, one read", RedactedPreviewOutput::maximumLineLength, 1 << 20, true},
        {"at the limit, in reads of 1000", RedactedPreviewOutput::maximumLineLength, 1000, true},
        {"one past, one read", RedactedPreviewOutput::maximumLineLength + 1, 1 << 20, false},
        {"one past, in reads of 1000", RedactedPreviewOutput::maximumLineLength + 1, 1000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(m_log);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.close();
        const QByteArray line(c.length, 'y');
        RedactedPreviewOutput output(m_log);
        for (qsizetype at = 0; at < line.size(); at += c.chunk)
            output.consume(QByteArrayView(line).sliced(at, qMin(c.chunk, line.size() - at)));
        output.consume("\nnext\n");
        output.finish();
        EXPECT_EQ(log(), (c.kept ? line : redacted) + "\nnext\n\n");
    }
}

TEST_F(RedactedPreviewOutputTest, FindsAKeyBoundaryOfADroppedLineSplitBetweenReads)
{
    const QByteArray filler(70'000, 'z');
    struct Case {
        const char *name;
        QByteArray droppedLine;
        bool opensBlock;
    };
    const Case cases[] = {
        {"BEGIN boundary", filler + "-----BEGIN RSA PRIVATE KEY-----" + filler, true},
        {"a whole block", filler + "-----BEGIN RSA PRIVATE KEY-----x-----END RSA PRIVATE KEY-----", false},
        {"only the label", filler + "RSA PRIVATE KEY-----" + filler, false},
        {"a certificate", filler + "-----BEGIN CERTIFICATE-----" + filler, false},
    };
    // Reads of 7 bytes split every boundary somewhere.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(m_log);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.close();
        RedactedPreviewOutput output(m_log);
        const QByteArray stream = c.droppedLine + "\nsecond\n-----END RSA PRIVATE KEY-----\nthird\n";
        for (qsizetype at = 0; at < stream.size(); at += 7)
            output.consume(QByteArrayView(stream).sliced(at, qMin<qsizetype>(7, stream.size() - at)));
        output.finish();
        const QByteArray expected = c.opensBlock
            ? lines({redacted, redacted, redacted, "third", ""})
            : lines({redacted, "second", "-----END RSA PRIVATE KEY-----", "third", ""});
        EXPECT_EQ(log().toStdString(), expected.toStdString());
    }
}

TEST_F(RedactedPreviewOutputTest, AppendsToTheLogAndNeedsItToExist)
{
    {
        QFile file(m_log);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("Starting the preview\n");
    }
    RedactedPreviewOutput output(m_log);
    output.consume("ready\n");
    output.finish();
    output.consume("after the end\n");
    output.finish();
    EXPECT_EQ(log(), "Starting the preview\nready\n\n");

    const QString missing = m_folder.filePath(u"missing.log"_s);
    EXPECT_THROW(RedactedPreviewOutput{missing}, FileSystemError);
    EXPECT_FALSE(QFile::exists(missing));
}

TEST(LocalWebPreviewDiagnosticsTest, MasksAddressesAndLocalPathsAndKeepsItShort)
{
    // Away from the fixed folders, so that only the user's own can match.
    const QString home = u"/srv/corvane-user"_s;
    const QString temporary = u"/scratch/tmp-7"_s;
    const testing::ScopedVariable homeVariable("HOME", home);
    const testing::ScopedVariable temporaryVariable("TMPDIR", temporary + u"/"_s);
    struct Case {
        const char *name;
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {"empty", QString(), u"no diagnostic output"_s},
        {"white space", u" \n\t \r\n"_s, u"no diagnostic output"_s},
        {"trimmed", u"\n  fatal: bad object\n\n"_s, u"fatal: bad object"_s},
        {"a remote address", u"fatal: unable to access 'https://github.com/o/r.git/': 403"_s,
         u"fatal: unable to access '[remote redacted]': 403"_s},
        {"an address with credentials", u"remote: http://user:pass@example.com/x failed"_s,
         u"remote: [REDACTED]example.com/x failed"_s},
        {"a Linux home (up to white space)", u"cannot open /home/alice/.npmrc: denied"_s,
         u"cannot open [local path redacted] denied"_s},
        {"the temporary folders", u"error in /tmp/build-1/x.js and /var/tmp/y"_s,
         u"error in [local path redacted] and [local path redacted]"_s},
        {"Mac folders", u"\"/Users/bob/p\" /private/var/db /var/folders/xy/T/z"_s,
         u"\"[local path redacted]\" [local path redacted] [local path redacted]"_s},
        {"the user's home", u"at "_s + home + u"/project/file.js:3"_s, u"at [local path redacted]"_s},
        {"the user's home itself", u"cd "_s + home + u" failed"_s, u"cd [local path redacted] failed"_s},
        {"TMPDIR", u"wrote "_s + temporary + u"/npm-cache/_logs/x.log"_s, u"wrote [local path redacted]"_s},
        {"a longer name beside the home stays", u"at "_s + home + u"fs/x"_s, u"at "_s + home + u"fs/x"_s},
        {"a longer name beside TMPDIR stays", temporary + u"0/x"_s, temporary + u"0/x"_s},
        {"a secret", u"npm ERR! token=npm_abc123 invalid"_s, u"npm ERR! [REDACTED] invalid"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LocalWebPreviewDiagnostics::safeDiagnostic(c.text).toStdString(), c.expected.toStdString());
    }
}

TEST(LocalWebPreviewDiagnosticsTest, CutsALongDiagnosticAtSixHundredCharacters)
{
    const QString plain = u"abcdefghij"_s.repeated(200);
    EXPECT_EQ(LocalWebPreviewDiagnostics::safeDiagnostic(plain), plain.left(600));

    // Counted in user-perceived characters: an accented letter is one.
    const QString accented = u"e\u0301"_s.repeated(2000);
    EXPECT_EQ(LocalWebPreviewDiagnostics::safeDiagnostic(accented), u"e\u0301"_s.repeated(600));
}

} // namespace
} // namespace corvane
