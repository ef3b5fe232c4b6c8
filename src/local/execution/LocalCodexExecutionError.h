#pragma once

#include "platform/Error.h"
#include "records/LocalExecutionProviderKind.h"

#include <QString>
#include <QStringView>

namespace corvane {

// The error of a local agent run: the engine throws it when a run cannot go
// on, and its sentence becomes the reason of the run's failure report.
class LocalCodexExecutionError final : public UserFacingError {
public:
    enum class Kind {
        environmentUnavailable,
        codexFailed,
        commandFailed,
        connectionRequired,
    };

    static constexpr QStringView environmentUnavailablePrefix = u"Environment unavailable: ";
    static constexpr QStringView environmentUnavailableSentence = u"The local execution environment is unavailable.";
    static constexpr QStringView codexFailedSentence = u"Codex did not complete the local run.";
    static constexpr QStringView commandFailedSentence = u"A local repository command failed.";
    static constexpr QStringView connectionRequiredSentence = u"Connect a coding agent on this computer to run this Task.";

    // A failure of this machine (network, credentials, tools, disk) rather
    // than of the task; `detail` is the failing step's text.
    static LocalCodexExecutionError environmentUnavailable(QString detail);
    // The agent did not do what it was asked; `detail` is the whole sentence.
    static LocalCodexExecutionError codexFailed(QString detail);
    // A failed or refused repository step; `detail` is the whole sentence.
    static LocalCodexExecutionError commandFailed(QString detail);
    static LocalCodexExecutionError connectionRequired();

    Kind kind() const { return m_kind; }
    // The payload; empty for connectionRequired. Not trimmed: one blank is
    // a detail, and then it is the sentence.
    const QString &detail() const { return m_detail; }

    QString errorDescription() const override;

    friend bool operator==(const LocalCodexExecutionError &a, const LocalCodexExecutionError &b)
    {
        return a.m_kind == b.m_kind && a.m_detail == b.m_detail;
    }

private:
    LocalCodexExecutionError(Kind kind, QString detail) : m_kind(kind), m_detail(std::move(detail)) {}

    Kind m_kind;
    QString m_detail;
};

// Whether the text of a failed step names a problem of this machine: it
// contains, in any letter case, one of a fixed list of markers ("could not
// resolve host", "no space left on device", "command not found", ...).
// Stateless; any thread.
bool isEnvironmentFailure(QStringView text);

// The failure categories of an agent's structured result, as they travel in
// a run's failure report.
struct StructuredResultFailure final {
    static constexpr QStringView codexProcessFailed = u"codex_process_failed";
    static constexpr QStringView resultFileMalformedJSON = u"result_file_malformed_json";
    static constexpr QStringView resultFileMissing = u"result_file_missing";
    static constexpr QStringView resultSchemaInvalid = u"result_schema_invalid";
    static constexpr QStringView resultNonSuccess = u"result_non_success";
};

// The user-facing sentence of a structured-result failure category, naming
// the agent that ran ("Codex finished without ...", "Claude Code finished
// without ..."). The category is matched exactly; any other text gets a
// general sentence.
QString structuredResultFailureMessage(QStringView category, LocalExecutionProviderKind provider);

} // namespace corvane
