/*
 * Starts the built demo program as a child process and checks what shows only from outside it: its
 * printed lines, exit codes, error text and reaction to signals. The first test waits for the
 * program's ready line, takes both ports from the text before it, compares them with the bundle
 * information file, sends one request, then ends the program with a signal. The second starts it
 * with arguments it has to refuse and reads how it exits.
 */
#include "platform/linux/JsonBundleInfo.h"
#include "support/Printers.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

using namespace corvane;
using namespace Qt::Literals::StringLiterals;
using ::testing::HasSubstr;

namespace {

const QString program = QStringLiteral(CORVANE_DEMO_SERVICE_PROGRAM);
// Upper limit for each single wait on the process or network. The waits return as soon as their
// event happens, so a long limit costs time only when something hangs.
constexpr int processTimeoutMs = 20000;

// The printed value of "  <label>: <value>".
QString printedValue(const QString &output, const QString &label)
{
    // Multiline mode lets the anchors match at each line of the whole output, so "  API port:
    // 4100" gives "4100" for the label "API port". A label that was not printed gives an empty
    // string.
    const QRegularExpression line(u"^\\s*"_s + QRegularExpression::escape(label) + u":\\s*(\\S.*)$"_s,
                                  QRegularExpression::MultilineOption);
    return line.match(output).captured(1).trimmed();
}

int statusOf(QNetworkAccessManager &network, const QUrl &url)
{
    QNetworkReply *reply = network.get(QNetworkRequest(url));
    // Waiting here runs the event loop, without which the reply could not progress. The -1 cannot
    // be mistaken for an HTTP status.
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, processTimeoutMs))
        return -1;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

TEST(DemoServiceProgram, PrintsItsPortsWritesTheBundleInformationAndStopsCleanlyOnEitherSignal)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString bundlePath = folder.filePath(u"Info.json"_s);
        QProcess service;
        service.start(program, {u"--bundle-info"_s, bundlePath});
        QString output;
        // Output can arrive in pieces, so it is gathered until the ready line is in it. The wait
        // also fails when the program exits early, which ends the test with the program's error
        // text.
        while (!output.contains(u"Ready.")) {
            ASSERT_TRUE(service.waitForReadyRead(processTimeoutMs)) << output.toStdString()
                                                                    << service.readAllStandardError().toStdString();
            output += QString::fromUtf8(service.readAllStandardOutput());
        }

        const QString apiPort = printedValue(output, u"API port"_s);
        const QString authPort = printedValue(output, u"Authentication port"_s);
        EXPECT_THAT(output.toStdString(), HasSubstr("demo@corvane.test"));
        EXPECT_FALSE(printedValue(output, u"Password"_s).isEmpty());
        const JsonBundleInfo bundle(bundlePath);
        EXPECT_EQ(bundle.value(u"APIBaseURL"_s), QJsonValue(u"http://127.0.0.1:"_s + apiPort));
        EXPECT_EQ(bundle.value(u"SupabaseURL"_s), QJsonValue(u"http://127.0.0.1:"_s + authPort));

        // It serves, and only to a signed-in client.
        QNetworkAccessManager network;
        const QUrl api(u"http://127.0.0.1:"_s + apiPort);
        EXPECT_EQ(statusOf(network, api.resolved(QUrl(u"/api/v1/workspaces"_s))), 401);

        ASSERT_EQ(::kill(pid_t(service.processId()), signal), 0);
        ASSERT_TRUE(service.waitForFinished(processTimeoutMs));
        // A process ended by the default action of either signal would count as a crash exit, so
        // this shows that the program handles the signal itself.
        EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(service.exitCode(), 0) << service.readAllStandardError().toStdString();
        EXPECT_THAT(QString::fromUtf8(service.readAllStandardOutput()).toStdString(), HasSubstr("Stopped."));

        // Its ports are closed with it.
        QTcpSocket probe;
        probe.connectToHost(u"127.0.0.1"_s, quint16(apiPort.toUInt()));
        EXPECT_FALSE(probe.waitForConnected(processTimeoutMs));
    }
}

TEST(DemoServiceProgram, SaysWhatIsWrongWithItsCommandLineOrBundlePath)
{
    struct Case {
        const char *name;
        QStringList arguments;
        int exitCode;
        const char *message;
    };
    // Exit code 2 stands for a refused command line and 1 for a bundle file that could not be
    // written.
    const Case cases[] = {
        {"unknown option", {u"--port=80"_s}, 2, "port"},
        {"stray argument", {u"extra"_s}, 2, "extra"},
        {"missing path", {u"--bundle-info"_s}, 2, "bundle-info"},
        {"checkouts without local runs", {u"--checkouts"_s, u"/tmp"_s}, 2, "--checkouts needs --codex-home"},
        {"unwritable path", {u"--bundle-info"_s, u"/nonexistent-folder/Info.json"_s}, 1, "/nonexistent-folder/Info.json"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QProcess service;
        service.start(program, c.arguments);
        ASSERT_TRUE(service.waitForFinished(processTimeoutMs));
        EXPECT_EQ(service.exitCode(), c.exitCode);
        EXPECT_THAT(QString::fromUtf8(service.readAllStandardError()).toStdString(), HasSubstr(c.message));
    }
}

} // namespace
