/*
 * Builds the errors of a local agent run, gives each its user-facing sentence, and sorts failure
 * texts by two fixed tables. A factory pairs a kind with a detail, and errorDescription() later
 * decides from that pair alone whether the detail or a stock sentence is shown. The two free
 * functions share no state with the class: one searches a text for markers, the other looks a
 * category up and puts the agent's display name in front of the ending it finds.
 */
#include "local/execution/LocalCodexExecutionError.h"

#include <array>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

LocalCodexExecutionError LocalCodexExecutionError::environmentUnavailable(QString detail)
{
    return LocalCodexExecutionError(Kind::environmentUnavailable, std::move(detail));
}

LocalCodexExecutionError LocalCodexExecutionError::codexFailed(QString detail)
{
    return LocalCodexExecutionError(Kind::codexFailed, std::move(detail));
}

LocalCodexExecutionError LocalCodexExecutionError::commandFailed(QString detail)
{
    return LocalCodexExecutionError(Kind::commandFailed, std::move(detail));
}

LocalCodexExecutionError LocalCodexExecutionError::connectionRequired()
{
    return LocalCodexExecutionError(Kind::connectionRequired, QString());
}

// Only environmentUnavailable puts a prefix before its detail: "disk full" becomes "Environment
// unavailable: disk full", while codexFailed and commandFailed show "disk full" as it stands. An
// empty detail selects the stock sentence of the kind.
QString LocalCodexExecutionError::errorDescription() const
{
    switch (m_kind) {
    case Kind::environmentUnavailable:
        return m_detail.isEmpty() ? environmentUnavailableSentence.toString()
                                  : environmentUnavailablePrefix.toString() + m_detail;
    case Kind::codexFailed:
        return m_detail.isEmpty() ? codexFailedSentence.toString() : m_detail;
    case Kind::commandFailed:
        return m_detail.isEmpty() ? commandFailedSentence.toString() : m_detail;
    case Kind::connectionRequired:
        return connectionRequiredSentence.toString();
    }
    // The switch has no default and each enumerator returns, so this is reached only by a value
    // outside the enumeration.
    return {};
}

namespace {

// Lower case, tried in this order; the first one found decides.
constexpr std::array<QStringView, 27> environmentFailureMarkers = {
    u"could not resolve host",
    u"couldn't resolve host",
    u"network is unreachable",
    u"failed to connect",
    u"connection timed out",
    u"connection reset",
    u"operation timed out",
    u"temporary failure in name resolution",
    u"enotfound",
    u"enetunreach",
    u"etimedout",
    u"authentication failed",
    u"could not read username",
    u"repository not found",
    u"no space left on device",
    u"network unavailable",
    u"network is down",
    u"npm err! code eai_again",
    u"unable to access",
    u"command not found",
    u"no such file or directory",
    u"cannot find module",
    u"module not found",
    u"could not find package",
    u"missing package",
    u"unable to find utility",
    u"xcode-select: error",
};

// Each sentence follows the name of the agent that ran ("Codex finished
// without ...", "Claude Code finished without ...").
struct CategorySentence {
    QStringView category;
    QStringView afterAgentName;
};

// The count must equal the number of rows. A spare row would hold a null category, which compares
// equal to an empty one, and an empty category would then get a sentence that is just the agent's
// name.
constexpr std::array<CategorySentence, 5> categorySentences = {{
    {StructuredResultFailure::resultFileMissing,
     u" finished without writing the required structured Task result file."},
    {StructuredResultFailure::resultFileMalformedJSON,
     u" wrote a structured Task result file, but it contained malformed JSON."},
    {StructuredResultFailure::resultSchemaInvalid,
     u" returned a structured Task result that does not match the canonical Task result contract."},
    {StructuredResultFailure::resultNonSuccess,
     u" returned a non-success Task outcome, so Corvane did not publish the partial change."},
    {StructuredResultFailure::codexProcessFailed,
     u" exited before returning a successful structured Task result."},
}};

constexpr QStringView otherCategoryAfterAgentName = u" did not return a successful structured Task result.";

} // namespace

bool isEnvironmentFailure(QStringView text)
{
    // Only the text is lowered, so a marker written with a capital would never match. "npm ERR!
    // code EAI_AGAIN" becomes "npm err! code eai_again" and is found.
    const QString lowered = text.toString().toLower();
    for (const QStringView marker : environmentFailureMarkers) {
        // An empty marker is contained in every text, so the array's count must match its entries:
        // one spare element would turn each failure into an environment failure. All markers give
        // the same answer, so their order affects only how soon the loop ends.
        if (lowered.contains(marker))
            return true;
    }
    return false;
}

QString structuredResultFailureMessage(QStringView category, LocalExecutionProviderKind provider)
{
    for (const CategorySentence &row : categorySentences) {
        if (category == row.category)
            return displayName(provider) + row.afterAgentName.toString();
    }
    // An unknown or empty category ends here and still names the agent. The endings start with a
    // blank because nothing else separates them from the name.
    return displayName(provider) + otherCategoryAfterAgentName.toString();
}

} // namespace corvane
