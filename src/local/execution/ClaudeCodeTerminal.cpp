#include "local/execution/ClaudeCodeTerminal.h"

#include "local/execution/ClaudeCodeCredentialError.h"
#include "local/execution/ClaudeExecutionProvider.h"

#include <utility>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

ClaudeCodeTerminal::ClaudeCodeTerminal(ToolPaths tools, ProcessRunner runner)
    : m_tools(std::move(tools)), m_runner(runner)
{
}

QStringList ClaudeCodeTerminal::launchArguments(const QString &program, const QStringList &arguments,
                                                const std::optional<QString> &folder) const
{
    QStringList result = {u"-e"_s, m_tools.env};
    if (folder)
        result << u"-C"_s << *folder;
    for (const QString &variable : ClaudeExecutionProvider::removedEnvironmentVariables)
        result << u"-u"_s << variable;
    result << program;
    result << arguments;
    return result;
}

QCoro::Task<void> ClaudeCodeTerminal::run(QString program, QStringList arguments, std::optional<QString> folder,
                                          ProcessEnvironment environment) const
{
    // env takes a word with "=" before the command for an assignment, so
    // such a path would not run the program at all.
    if (program.contains(u'='))
        throw ClaudeCodeCredentialError::executableUnavailable();

    ProcessRequest request{
        .program = m_tools.terminal,
        .arguments = launchArguments(program, arguments, folder),
        .environment = std::move(environment),
    };
    const ProcessRunner runner = m_runner;
    const ProcessResult result = co_await runner.run(std::move(request));
    if (!result.succeeded())
        throw ClaudeCodeCredentialError::executableUnavailable();
}

} // namespace corvane
