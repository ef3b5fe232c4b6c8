// corvane-demo-service: the sample workspace on loopback ports, for trying
// the app without an account. Runs until SIGTERM or SIGINT (Ctrl+C).

#include "DemoData.h"
#include "DemoService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <exception>

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

using namespace corvane::demo;

namespace {

// Flushes after each line, because stdout is usually block-buffered when it goes to a pipe or
// file, and a reader there would otherwise wait for the ready line or a confirmation link.
void print(const QString &line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

} // namespace

// Returns 2 for a usage error, including a missing model key, 1 when setting up fails, and
// otherwise the event loop's status, which is 0 after a stop signal.
int main(int argc, char **argv)
{
    // The stop signals arrive on a descriptor the event loop watches, so the
    // service ends through the loop (and its servers close) rather than in a
    // signal handler. Blocked before any thread starts, for every thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // pthread_sigmask returns the error number itself instead of -1, hence the comparison with 0.
    if (pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr) != 0)
        return 1;
    // Non-blocking, so a read with no signal pending fails at once and cannot stall the event
    // loop. Close-on-exec keeps the descriptor out of programs this process starts.
    const int signalDescriptor = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalDescriptor < 0)
        return 1;

    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvane-demo-service"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Serves a sample Corvane workspace on 127.0.0.1 for trying the app without an account."));
    parser.addHelpOption();
    // The third argument names a value, which makes the option require one. --verbose below has no
    // such argument and is a plain switch.
    const QCommandLineOption bundleInfo(QStringLiteral("bundle-info"),
                                        QStringLiteral("Write the Info.json that points the app at this service to <path>."),
                                        QStringLiteral("path"));
    const QCommandLineOption verbose(QStringLiteral("verbose"), QStringLiteral("Print every API request."));
    const QCommandLineOption extraTasks(QStringLiteral("extra-tasks"),
                                        QStringLiteral("Add <count> generated tasks to the first workspace."),
                                        QStringLiteral("count"));
    const QCommandLineOption codexHome(
        QStringLiteral("codex-home"),
        QStringLiteral("Serve runs on this computer: the sample repositories on a loopback git host and a loopback "
                       "model API, with a CODEX_HOME for the demo's Codex written to <folder>. The model API's key "
                       "comes from the variable CORVANE_DEMO_MODEL_KEY; with CORVANE_DEMO_SLOW_RESOLUTION=1 the "
                       "agent that resolves the sample release's conflict works about 45 seconds first."),
        QStringLiteral("folder"));
    const QCommandLineOption checkouts(
        QStringLiteral("checkouts"),
        QStringLiteral("With --codex-home: clone the sample web site into <folder> as the user's own checkout, which "
                       "the bundle information names for the app to map the repository to."),
        QStringLiteral("folder"));
    parser.addOption(bundleInfo);
    parser.addOption(codexHome);
    parser.addOption(checkouts);
    parser.addOption(verbose);
    parser.addOption(extraTasks);
    // parse() only reports errors, where process() would end the program by itself. That leaves
    // the exit codes and the choice of stream to the code here, and help has to be handled by hand
    // below.
    if (!parser.parse(application.arguments())) {
        std::fprintf(stderr, "%s\n\n%s", qPrintable(parser.errorText()), qPrintable(parser.helpText()));
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "Unexpected argument: %s\n\n%s", qPrintable(parser.positionalArguments().constFirst()),
                     qPrintable(parser.helpText()));
        return 2;
    }

    int generated = 0;
    if (parser.isSet(extraTasks)) {
        bool valid = false;
        generated = parser.value(extraTasks).toInt(&valid);
        // toInt gives 0 for text that is not a number, so the flag is what tells "abc" from a real
        // 0. Both 0 and 100000 are accepted; -1 and 100001 are not.
        if (!valid || generated < 0 || generated > 100000) {
            std::fputs("--extra-tasks takes a count from 0 to 100000.\n", stderr);
            return 2;
        }
    }

    // The service lives inside the try block, so it is destroyed before the handler runs and
    // before the application object goes away. An exception from any of the set-up steps ends in a
    // message on stderr and exit code 1.
    try {
        DemoService service;
        // Called without --extra-tasks too, with a count of 0.
        service.addGeneratedTasks(generated);
        if (!service.isListening()) {
            std::fputs("The demo service could not listen on 127.0.0.1.\n", stderr);
            return 1;
        }
        service.setRequestLog(parser.isSet(verbose));
        if (parser.isSet(codexHome)) {
            const QByteArray modelKey = qgetenv(DemoService::modelKeyVariable);
            // qgetenv returns an empty array for an unset variable as well as for an empty one, so
            // both are turned down here, before any local runs are served or files written.
            if (modelKey.isEmpty()) {
                std::fprintf(stderr, "--codex-home needs the model API's key in %s.\n", DemoService::modelKeyVariable);
                return 2;
            }
            const QByteArray slow = qgetenv(DemoService::slowConflictResolutionVariable);
            // Unset, empty and exactly "0" leave the slow resolution off. Any other value turns it
            // on, even "false".
            service.setSlowConflictResolution(!slow.isEmpty() && slow != "0");
            service.serveLocalRuns(modelKey);
            service.writeCodexHome(parser.value(codexHome));
            if (parser.isSet(checkouts))
                service.writeLocalCheckouts(parser.value(checkouts));
        } else if (parser.isSet(checkouts)) {
            // Checkouts are written only in the branch above, so the option alone is refused
            // instead of being silently ignored.
            std::fputs("--checkouts needs --codex-home.\n", stderr);
            return 2;
        }
        // New accounts confirm their address with the link their mail would
        // carry; the running app takes it from a second launch.
        QObject::connect(&service, &DemoService::confirmationMailed, &service,
                         [](const QString &email, const QUrl &link) {
                             // The encoded form has spaces and non-ASCII characters
                             // percent-encoded. Each arg() call below fills a single marker, so a
                             // sequence such as %20 inside the link is inserted as it is and not
                             // taken for another marker.
                             const QString encoded = link.toString(QUrl::FullyEncoded);
                             print(QStringLiteral("Confirmation mail for %1:").arg(email));
                             print(QStringLiteral("  ") + encoded);
                             print(QStringLiteral("  Open it in the running app: corvane '%1'").arg(encoded));
                         });
        // Comes after the checkouts are written, because the bundle information names that folder
        // for the app.
        if (parser.isSet(bundleInfo))
            service.writeBundleInfo(parser.value(bundleInfo));

        print(QStringLiteral("Corvane demo service"));
        print(QStringLiteral("  API:                 ") + service.apiURL().toString());
        print(QStringLiteral("  Authentication:      ") + service.authURL().toString());
        // The ports are repeated on lines of their own, so a reader need not take them out of the
        // URLs.
        print(QStringLiteral("  API port:            ") + QString::number(service.apiURL().port()));
        print(QStringLiteral("  Authentication port: ") + QString::number(service.authURL().port()));
        if (parser.isSet(bundleInfo))
            print(QStringLiteral("  Bundle information:  ") + parser.value(bundleInfo));
        // Asks the service instead of the option. Local runs are served only in the --codex-home
        // branch, so the folder printed below is set whenever this holds.
        if (service.servesLocalRuns()) {
            print(QStringLiteral("  Model API:           ") + service.modelAPIURL().toString());
            print(QStringLiteral("  Codex home:          ") + parser.value(codexHome));
            if (parser.isSet(checkouts))
                print(QStringLiteral("  Sample checkouts:    ") + parser.value(checkouts));
        }
        print(QStringLiteral("  Sign in as:          ") + QString::fromLatin1(demoEmail));
        print(QStringLiteral("  Password:            ") + QString::fromLatin1(demoPassword));
        print(QStringLiteral("  A new account signed up in the app gets its confirmation link printed here."));
        print(QStringLiteral("Ready. Stop with Ctrl+C."));

        // A signal that came during set-up is not lost: being blocked, it stays pending, keeps the
        // descriptor readable, and fires this notifier once the loop runs.
        QSocketNotifier stop(signalDescriptor, QSocketNotifier::Read);
        QObject::connect(&stop, &QSocketNotifier::activated, &application, [signalDescriptor] {
            signalfd_siginfo info{};
            // Reading takes the signal off the pending set; without it the descriptor would stay
            // readable. A failed or short read leaves the loop running.
            if (::read(signalDescriptor, &info, sizeof info) == ssize_t(sizeof info))
                QCoreApplication::quit();
        });
        // The service still exists when "Stopped." is printed. It is destroyed as the return
        // leaves the block, after the notifier, which was declared later.
        const int status = application.exec();
        print(QStringLiteral("Stopped."));
        return status;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "corvane-demo-service: %s\n", error.what());
        return 1;
    }
}
