/*
 * Starts the real program as a child process with a link it has no route for, then polls until the
 * arrival record shows up in whichever log the system offers. Whether a journal runs is asked
 * once, and that answer picks the source for the whole test: journalctl output parsed as JSON, or
 * the child's own standard error. The child is stopped before the results are checked.
 */
#include "platform/linux/JournaldLog.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The program's records reach the system's log from its start: the journal
// where one runs (read here with journalctl), else standard error. A link
// the app does not know leaves an info record of its arrival.
TEST(ProgramLogTest, TheProgramsRecordsReachTheJournalOrElseStandardError)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QString bundle = runtime.filePath(QStringLiteral("Info.json"));
    {
        // The inner scope closes the file, so its content is on disk before the child is started
        // with its path.
        QFile file(bundle);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"APIBaseURL":"","SupabaseURL":"","SupabasePublishableKey":"","APNsEnvironment":""})");
    }
    // A default QProcessEnvironment is empty, so the child sees the variables inserted here and
    // nothing of the caller's session. A fresh XDG_RUNTIME_DIR also keeps the link from going to
    // an instance already running for the user.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), runtime.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("CORVANE_BUNDLE_INFO"), bundle);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(CORVANE_PROGRAM), {QStringLiteral("corvane://elsewhere/test")});
    ASSERT_TRUE(program.waitForStarted());

    const QString arrival = QStringLiteral("github-oauth event=url-received");
    QString found;
    QByteArray errors;
    const bool journal = JournaldLog::isJournalRunning();
    const bool written = QTest::qWaitFor(
        [&] {
            if (journal) {
                QProcess reader;
                // Each poll starts a new journalctl and reads the records from the beginning. The
                // _PID match keeps out those of other processes logged under the same name.
                reader.start(QStringLiteral("/usr/bin/journalctl"),
                             {QStringLiteral("-t"), QStringLiteral("corvane"), QStringLiteral("-o"),
                              QStringLiteral("json"), QStringLiteral("--no-pager"),
                              QStringLiteral("_PID=") + QString::number(program.processId())});
                reader.waitForFinished(10000);
                for (const QByteArray &line : reader.readAllStandardOutput().split('\n')) {
                    // The empty piece after the last newline parses to a null document, whose
                    // MESSAGE is an empty string and matches nothing.
                    const QString message = QJsonDocument::fromJson(line).object().value(u"MESSAGE").toString();
                    if (message.startsWith(arrival))
                        found = message;
                }
            } else {
                // Reading drains the pipe, so the pieces are gathered: a line whose start is split
                // between two polls can still match on the later one.
                errors += program.readAllStandardError();
                for (const QByteArray &line : errors.split('\n')) {
                    if (line.startsWith("corvane[com.corvane.Corvane/performance] info: " + arrival.toUtf8()))
                        found = QString::fromUtf8(line);
                }
            }
            // An early exit of the program ends the wait too, so a true result does not mean the
            // record was found. That is checked separately below.
            return !found.isEmpty() || program.state() == QProcess::NotRunning;
        },
        20000);
    // Stopping comes ahead of the assertions because a failed ASSERT_TRUE leaves the test at once.
    // A child that ignores the request for five seconds is killed.
    program.terminate();
    if (!program.waitForFinished(5000))
        program.kill();
    program.waitForFinished(5000);

    ASSERT_TRUE(written);
    EXPECT_FALSE(found.isEmpty()) << (journal ? "nothing in the journal" : "standard error: ") << errors.toStdString();
    EXPECT_TRUE(found.contains(QStringLiteral(" route=other "))) << found.toStdString();
}

} // namespace
} // namespace corvane
