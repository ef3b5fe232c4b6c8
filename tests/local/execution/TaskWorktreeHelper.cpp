// Plays the app in the tests that kill it while it prepares a task's
// worktree:
//
//   prepare GIT TASK BRANCH CLONE-URL [CHECKOUT]
//
// starts the execution service as the app does (its start-up clean-up
// included, and waited for), then prepares the worktree of TASK at BRANCH of
// acme/app (repo-7, base branch main) and prints "prepared <folder>" or
// "failed <message>". GIT is the program to run as git; CHECKOUT is the
// user's linked checkout of the repository. The run's git token comes as
// the first line of standard input, as no token goes on a command line. The
// data folder is the one of the environment (XDG_DATA_HOME).
#include "context/LocalRepositoryMappingStore.h"
#include "core/APIClient.h"
#include "local/execution/LocalCodexExecutionService.h"
#include "platform/BlockingWait.h"
#include "platform/testing/InMemoryKeychainStore.h"
#include "platform/testing/InMemoryUserDefaults.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QTextStream>
#include <QUrl>

#include <cstdio>
#include <exception>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

void say(const QString &line)
{
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    if ((arguments.size() != 5 && arguments.size() != 6) || arguments[0] != u"prepare")
        return 2;
    QTextStream input(stdin);
    const QString token = input.readLine();
    const RepositorySummaryDTO repository{.id = u"repo-7"_s, .name = u"app"_s, .fullName = u"acme/app"_s};

    // No request of the service is made: the address leads nowhere.
    QNetworkAccessManager network;
    APIClient client(APIConfiguration::fromBaseURL(QUrl(u"http://127.0.0.1:9"_s)), &network);
    InMemoryUserDefaults defaults;
    LocalRepositoryMappingStore mappings(defaults);
    if (arguments.size() == 6)
        mappings.setMapping(QUrl::fromLocalFile(arguments[5]), repository.id, repository.fullName);
    InMemoryKeychainStore keychain;
    LocalCodexExecutionService service(client, mappings, defaults, keychain, ToolPaths{.git = arguments[1]});
    blockingWait(service.waitForStartupCleanUp());
    try {
        const QString folder = blockingWait(service.prepareTaskWorktree(arguments[2], repository, u"main"_s,
                                                                        arguments[3], arguments[4], token));
        say(u"prepared "_s + folder);
    } catch (const std::exception &error) {
        say(u"failed "_s + QString::fromUtf8(error.what()));
    }
    return 0;
}
