/*
 * These tests check how DesktopUrlOpener turns the fate of a child program into success or
 * failure. The fixture writes a small shell script into a temporary folder and hands its path to
 * the opener in place of the desktop's own. The script appends its arguments to a record file,
 * which the tests read back to see what was passed, if anything.
 */
#include "platform/linux/DesktopUrlOpener.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// A stand-in for xdg-open: records its arguments, one a line, and ends as
// the script says.
class DesktopUrlOpenerTest : public ::testing::Test {
protected:
    QString fakeOpener(const QByteArray &ending)
    {
        const QString program = m_folder.filePath(QStringLiteral("xdg-open"));
        QFile script(program);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The quotes round $@ and $a keep an argument with spaces on one line, so a split address
        // would show up as extra lines. Because >> appends, a later run adds to the same record.
        script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + recordPath().toUtf8() + "'; done\n"
                     + ending + "\n");
        // Linux refuses to execute a file that is still open for writing, so the script is closed
        // before it is used.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return program;
    }
    QString recordPath() const { return m_folder.filePath(QStringLiteral("arguments")); }
    QByteArray recorded() const
    {
        QFile file(recordPath());
        // A record that was never written reads as empty, which stands for a script that did not
        // run.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_folder;
};

TEST_F(DesktopUrlOpenerTest, ReportsWhatTheDesktopsOpenerAnswered)
{
    struct Case {
        const char *name;
        QByteArray ending;
        bool opened;
    };
    const Case cases[] = {
        {"opened", "exit 0", true},
        // xdg-open's "no method available": the browser never saw it.
        {"no method available", "echo 'xdg-open: no method available for opening' >&2; exit 3", false},
        {"killed", "kill -9 $$", false},
    };
    // The address holds an ampersand and a semicolon, which a shell would act on if they reached
    // it unquoted.
    const QUrl url(QStringLiteral("https://example.test/approve?code=a%20b&state=x;y"));
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        // The cases share one record path, so without this the second case would read two
        // addresses.
        QFile::remove(recordPath());
        DesktopUrlOpener opener(fakeOpener(entry.ending));
        EXPECT_EQ(opener.open(url), entry.opened);
        // One argument, exactly the address, whatever it holds.
        EXPECT_EQ(recorded(), url.toString(QUrl::FullyEncoded).toUtf8() + "\n");
    }
}

TEST_F(DesktopUrlOpenerTest, AnOpenerStillRunningHasHandedTheAddressOn)
{
    // The script runs for five seconds against a limit of 200 ms, so success has to be reported
    // without an exit code.
    DesktopUrlOpener opener(fakeOpener("sleep 5"), 200ms);
    EXPECT_TRUE(opener.open(QUrl(QStringLiteral("https://example.test/"))));
}

TEST_F(DesktopUrlOpenerTest, NothingToAskOrNoAddressIsAFailure)
{
    DesktopUrlOpener missing(m_folder.filePath(QStringLiteral("missing")));
    EXPECT_FALSE(missing.open(QUrl(QStringLiteral("https://example.test/"))));

    DesktopUrlOpener opener(fakeOpener("exit 0"));
    // The script would exit with 0, so these failures come from the address itself, and the empty
    // record shows that nothing was started.
    EXPECT_FALSE(opener.open(QUrl(QStringLiteral("no scheme here"))));
    EXPECT_FALSE(opener.open(QUrl()));
    EXPECT_EQ(recorded(), QByteArray());
}

} // namespace
