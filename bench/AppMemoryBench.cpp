// The resident memory of the app showing a long task list: the demo service
// runs as a child process with generated tasks, and this process is the app
// (its model and main window, offscreen), signed in to it with the demo
// account. The figure is read once the list has loaded and the app has been
// idle for a while.

#include "DemoService.h"
#include "app/CorvaneApp.h"
#include "app/model/AppModel.h"
#include "features/tasks/TasksViewModel.h"
#include "platform/AppNotificationCenter.h"
#include "platform/testing/FakePushRegistrar.h"
#include "platform/testing/InMemoryBundleInfo.h"
#include "platform/testing/InMemoryKeychainStore.h"
#include "platform/testing/InMemoryUserDefaults.h"
#include "platform/testing/ManualAppActivation.h"
#include "platform/testing/RecordingMainWindowPresenter.h"
#include "platform/testing/RecordingUrlOpener.h"
#include "support/Await.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QMainWindow>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace corvane {
namespace {

constexpr int shownTasks = 1000;

// VmRSS of this process, in MiB; 0 when it cannot be read.
double residentMebibytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').constFirst().toDouble() / 1024.0;
    }
    return 0;
}

void BM_AppResidentMemoryWithAThousandTasks(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString bundlePath = folder.filePath(QStringLiteral("Info.json"));
    QProcess service;
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The sample workspace has a few tasks of its own.
    service.start(QStringLiteral(CORVANE_DEMO_SERVICE),
                  {QStringLiteral("--bundle-info"), bundlePath, QStringLiteral("--extra-tasks"),
                   QString::number(shownTasks)});
    QByteArray output;
    const bool ready = QTest::qWaitFor(
        [&] {
            output += service.readAllStandardOutput();
            return output.contains("Ready.");
        },
        20000);
    QFile bundleFile(bundlePath);
    if (!ready || !bundleFile.open(QIODevice::ReadOnly)) {
        state.SkipWithError("the demo service did not start");
        return;
    }

    for (auto _ : state) {
        testing::InMemoryBundleInfo bundle{QJsonDocument::fromJson(bundleFile.readAll()).object()};
        testing::InMemoryUserDefaults defaults;
        auto keychain = std::make_shared<testing::InMemoryKeychainStore>();
        testing::RecordingUrlOpener urlOpener;
        AppNotificationCenter center;
        testing::FakePushRegistrar pushRegistrar{center};
        testing::ManualAppActivation activation;
        activation.setActive(true);
        testing::RecordingMainWindowPresenter presenter;
        QNetworkAccessManager network;
        AppModel model(AppModelEnvironment{.bundle = bundle,
                                           .defaults = defaults,
                                           .keychain = keychain,
                                           .urlOpener = urlOpener,
                                           .pushRegistrar = pushRegistrar,
                                           .activation = activation,
                                           .notificationCenter = center,
                                           .mainWindowPresenter = presenter,
                                           .network = &network});
        testing::await(model.session().signIn(QString::fromLatin1(demo::demoEmail), QString::fromLatin1(demo::demoPassword)));
        const std::unique_ptr<QMainWindow> window = CorvaneApp::makeMainWindow(model);
        window->resize(CorvaneApp::defaultWidth, CorvaneApp::defaultHeight);
        window->show();
        const bool loaded = QTest::qWaitFor(
            [&] { return model.tasksViewModel() && model.tasksViewModel()->tasks().size() >= shownTasks; }, 30000);
        if (!loaded) {
            const TasksViewModel *tasks = model.tasksViewModel();
            const QByteArray why = "the task list did not load: " + QByteArray::number(tasks ? tasks->tasks().size() : -1)
                + " tasks, " + (tasks && tasks->errorMessage() ? tasks->errorMessage()->toUtf8() : QByteArray("no error"));
            state.SkipWithError(why.constData());
            break;
        }
        // Start-up settles: the first paints, the detail of nothing, idle timers.
        QTest::qWait(3000);
        state.counters["tasks"] = static_cast<double>(model.tasksViewModel()->tasks().size());
        state.counters["resident_MiB"] = residentMebibytes();
    }
    service.terminate();
    service.waitForFinished(5000);
}

BENCHMARK(BM_AppResidentMemoryWithAThousandTasks)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvane

int main(int argc, char **argv)
{
    // No display is needed to measure, nor wanted.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
