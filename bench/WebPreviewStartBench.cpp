// The first answer of a tiny node server previewed through the service (a
// worktree of a local repository, the offline install, the script in the
// bubblewrap sandbox behind its relay, the readiness probe on the relay's
// host port), beside the same script started directly with npm and asked
// until it answers. One run times both and reports:
//   start_ms      the whole start, from the call to the session;
//   sandboxed_ms  from the launch ("starting") to the first answer;
//   direct_ms     `npm run dev` started directly to its first answer;
//   ratio         sandboxed_ms / direct_ms.
// HOME and the XDG folders point into a temporary folder for the run.
#include "local/webpreview/LocalWebPreviewService.h"

#include "platform/BlockingWait.h"
#include "platform/ProcessRunner.h"
#include "support/GitRepository.h"
#include "support/ScopedVariable.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>

using namespace corvane;
using namespace Qt::StringLiterals;

namespace {

using Clock = std::chrono::steady_clock;

const QByteArray serverScript =
    "const http = require('http');\n"
    "const server = http.createServer((request, response) => response.end('ok'));\n"
    "server.listen(0, '127.0.0.1', () => console.log('http://localhost:' + server.address().port + '/'));\n";

bool answers(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(u"127.0.0.1"_s, port);
    if (!socket.waitForConnected(500))
        return false;
    socket.write("GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray answer;
    while (socket.waitForReadyRead(500))
        answer += socket.readAll();
    return answer.startsWith("HTTP/1.1 200");
}

// `npm run dev` in the folder, with the app's environment, until the
// address it prints answers; the seconds that took.
double directFirstAnswer(const QString &folder)
{
    ProcessRequest request{
        .program = u"/usr/bin/npm"_s,
        .arguments = {u"run"_s, u"dev"_s},
        .workingDirectory = folder,
        .environment = std::nullopt,
        .standardInput = std::nullopt,
        .mergeOutput = true,
    };
    const Clock::time_point started = Clock::now();
    std::unique_ptr<RunningProcess> process = blockingWait(ProcessRunner().start(std::move(request)));
    QByteArray output;
    QObject::connect(process.get(), &RunningProcess::standardOutputReceived, process.get(),
                     [&output](const QByteArray &bytes) { output += bytes; });
    static const QRegularExpression address(u"http://localhost:([0-9]+)/"_s);
    QDeadlineTimer deadline(std::chrono::seconds(30));
    double seconds = -1;
    while (!deadline.hasExpired() && process->isRunning()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const QRegularExpressionMatch match = address.match(QString::fromUtf8(output));
        if (match.hasMatch() && answers(static_cast<quint16>(match.captured(1).toUInt()))) {
            seconds = std::chrono::duration<double>(Clock::now() - started).count();
            break;
        }
    }
    blockingWait(process->stop());
    return seconds;
}

void WebPreviewFirstAnswerBesideADirectStart(benchmark::State &state)
{
    const QTemporaryDir home;
    testing::ScopedVariable homeVariable("HOME", home.path());
    testing::ScopedVariable data("XDG_DATA_HOME", home.path() + u"/data"_s);
    testing::ScopedVariable config("XDG_CONFIG_HOME", home.path() + u"/config"_s);
    testing::ScopedVariable cache("XDG_CACHE_HOME", home.path() + u"/cache"_s);
    testing::ScopedVariable stateHome("XDG_STATE_HOME", home.path() + u"/state"_s);

    testing::GitRepository repository(home.path() + u"/app"_s);
    repository.write(u"package.json"_s,
                     "{\"name\":\"bench\",\"version\":\"1.0.0\",\"private\":true,"
                     "\"scripts\":{\"dev\":\"node server.js\"}}\n");
    repository.write(u"server.js"_s, serverScript);
    repository.commit(u"server"_s);
    repository.setOrigin(u"https://github.com/corvane/app.git"_s);

    ToolPaths tools;
    tools.previewRelay = QStringLiteral(CORVANE_PREVIEW_RELAY);
    LocalWebPreviewService service(tools);
    const LocalWebPreviewRequest request{
        .sourceRepository = std::nullopt,
        .dependencySourceRepository = repository.path(),
        .repositoryID = u"bench"_s,
        .repositoryFullName = u"corvane/app"_s,
        .taskID = u"bench"_s,
        .pullRequestNumber = 0,
        .branch = QString(),
        .headSha = QString(),
        .headRepository = std::nullopt,
        .changedPaths = {u"server.js"_s},
        .patch = std::nullopt,
    };

    double startSeconds = 0;
    double sandboxedSeconds = 0;
    double directSeconds = 0;
    for (auto _ : state) {
        std::optional<Clock::time_point> launched;
        const Clock::time_point started = Clock::now();
        try {
            blockingWait(service.start(request, std::nullopt, [&launched](LocalWebPreviewPhase phase) {
                if (phase == LocalWebPreviewPhase::starting)
                    launched = Clock::now();
            }));
        } catch (const std::exception &error) {
            state.SkipWithError(error.what());
            break;
        }
        const Clock::time_point ready = Clock::now();
        blockingWait(service.stopPreview(request.taskID));

        startSeconds = std::chrono::duration<double>(ready - started).count();
        sandboxedSeconds = std::chrono::duration<double>(ready - launched.value_or(started)).count();
        directSeconds = directFirstAnswer(repository.path());
        if (directSeconds < 0) {
            state.SkipWithError("the directly started server never answered");
            break;
        }
        state.SetIterationTime(sandboxedSeconds);
    }
    state.counters["start_ms"] = startSeconds * 1000;
    state.counters["sandboxed_ms"] = sandboxedSeconds * 1000;
    state.counters["direct_ms"] = directSeconds * 1000;
    state.counters["ratio"] = directSeconds > 0 ? sandboxedSeconds / directSeconds : 0;
}
BENCHMARK(WebPreviewFirstAnswerBesideADirectStart)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
