// Plays the app in the tests that kill it while it applies a task's changes:
//
//   apply GIT DESTINATION HEAD BASE             applies the task's commits
//   commit-and-apply GIT DESTINATION HEAD BASE  saves the user's changes first
//   recover GIT                                  the next start: prints each
//                                                sentence of what was put back
//
// Every record the service logs is printed as it is written, on a line of
// its own that starts with "log ".
//
// GIT is the program to run as git. The task is "task 27/ü" (Task 27) of
// corvane/app, on the branch task/login of origin.
#include "local/git/TaskChangesApplyService.h"
#include "platform/BlockingWait.h"
#include "platform/SystemLog.h"
#include "support/TaskFixtures.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>

using namespace corvane;
using namespace Qt::Literals::StringLiterals;

namespace {

void say(const QString &line)
{
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

class PrintedLog final : public SystemLog {
public:
    bool isEnabled(const QString &, const QString &, LogLevel) const override { return true; }
    void write(const LogRecord &record) override { say(u"log "_s + record.message); }
};

TaskDetailDTO finishedTask(const QString &head, const QString &base)
{
    const testing::TaskChange change{
        .repository = RepositorySummaryDTO{.id = u"repo-1"_s, .name = u"app"_s, .fullName = u"corvane/app"_s},
        .headSha = head,
        .headBranch = u"task/login"_s,
        .baseSha = base,
        .baseBranch = u"main"_s};
    return testing::finishedTask(TaskDetailDTO{.id = u"task 27/ü"_s, .taskNumber = 27, .title = u"Add login"_s}, change,
                                 testing::pullRequestOf(change, 7, u"https://github.com/corvane/app/pull/7"_s));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    SystemLog::setShared(std::make_shared<PrintedLog>());
    const QStringList arguments = application.arguments().mid(1);
    if (arguments.size() < 2)
        return 2;
    const QString mode = arguments[0];
    ToolPaths tools;
    tools.git = arguments[1];
    const TaskChangesApplyService service(tools);
    try {
        if (mode == u"recover") {
            for (const QString &sentence : blockingWait(service.recoverInterruptedApplies()))
                say(sentence);
            return 0;
        }
        if (arguments.size() != 5)
            return 2;
        const TaskDetailDTO detail = finishedTask(arguments[3], arguments[4]);
        const TaskChangesApplyService::Result result =
            mode == u"apply" ? blockingWait(service.apply(detail, arguments[2], std::nullopt))
                             : blockingWait(service.commitAndApply(detail, arguments[2], std::nullopt));
        say(u"applied "_s + result.commits.join(u' '));
    } catch (const TaskChangesApplyError &error) {
        say(u"failed "_s + error.errorDescription());
    }
    return 0;
}
