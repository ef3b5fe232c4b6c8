/*
 * Pins down the texts a user reads when a local agent run fails, and the test that tells a broken
 * machine from a failed task. Error objects are built through their named factories and compared
 * by description, while two free functions are called directly: one classifies raw tool output,
 * the other turns a result category into a sentence. The cases stand in tables that a loop walks,
 * and each check prints its row's label or input, so a failure names the row. No state is shared
 * between the tests, so they can run in any order.
 */
#include "local/execution/LocalCodexExecutionError.h"

#include "support/Printers.h"

#include <gtest/gtest.h>

#include <QString>

#include <type_traits>

using namespace corvane;
using namespace Qt::Literals::StringLiterals;

namespace {

// Checked while compiling, so a changed base class stops the build before a test runs. The trait
// looks at inheritance alone and would hold for a private base too.
static_assert(std::is_base_of_v<UserFacingError, LocalCodexExecutionError>);

} // namespace

TEST(LocalCodexExecutionErrorTest, DescribesEveryCase)
{
    struct Case {
        const char *label;
        LocalCodexExecutionError error;
        QString expected;
    };
    // An empty detail selects the fixed sentence of its kind, while a single blank already counts
    // as a detail and is passed on untrimmed. Only the environment kind puts a prefix before the
    // detail: "Environment unavailable: " plus " " gives the two spaces after the colon in the
    // third row. The connection kind takes no detail, so it has one row.
    const Case cases[] = {
        {"environment, no detail", LocalCodexExecutionError::environmentUnavailable(QString()),
         u"The local execution environment is unavailable."_s},
        {"environment, a detail", LocalCodexExecutionError::environmentUnavailable(u"git: command not found"_s),
         u"Environment unavailable: git: command not found"_s},
        {"environment, one blank", LocalCodexExecutionError::environmentUnavailable(u" "_s),
         u"Environment unavailable:  "_s},
        {"codex, no detail", LocalCodexExecutionError::codexFailed(QString()), u"Codex did not complete the local run."_s},
        {"codex, a detail",
         LocalCodexExecutionError::codexFailed(u"Unresolved conflict markers remain in: a.txt, b/c.swift"_s),
         u"Unresolved conflict markers remain in: a.txt, b/c.swift"_s},
        {"codex, one blank", LocalCodexExecutionError::codexFailed(u" "_s), u" "_s},
        {"command, no detail", LocalCodexExecutionError::commandFailed(QString()),
         u"A local repository command failed."_s},
        {"command, a detail", LocalCodexExecutionError::commandFailed(u"The pull request branch is invalid."_s),
         u"The pull request branch is invalid."_s},
        {"command, one blank", LocalCodexExecutionError::commandFailed(u" "_s), u" "_s},
        {"connection", LocalCodexExecutionError::connectionRequired(),
         u"Connect a coding agent on this computer to run this Task."_s},
    };
    for (const Case &row : cases) {
        EXPECT_EQ(row.error.errorDescription(), row.expected) << row.label;
        // The inherited what() has to carry the same sentence in UTF-8. The check compares
        // characters, since comparing the two pointers would test addresses. The temporary byte
        // array lives until the end of the statement, long enough for the comparison.
        EXPECT_STREQ(row.error.what(), row.expected.toUtf8().constData()) << row.label;
    }
}

TEST(LocalCodexExecutionErrorTest, TellsEnvironmentFailuresFromTaskFailures)
{
    struct Case {
        const char *text;
        // True when the text should be blamed on the machine, the network or the access to the
        // repository, false when it should count as a failure of the task.
        bool environment;
    };
    // One line per marker as the tools print them, in mixed letter case,
    // then texts that only look alike.
    const Case cases[] = {
        {"fatal: unable to access 'https://example.test/a.git/': Could not resolve host: example.test", true},
        {"curl: (6) Couldn't resolve host 'registry.npmjs.org'", true},
        {"ssh: connect to host example.test port 22: Network is unreachable", true},
        {"Failed to connect to example.test port 443 after 2 ms", true},
        {"ssh: connect to host example.test port 22: Connection timed out", true},
        {"fatal: read error: Connection reset by peer", true},
        {"error: RPC failed; curl 28 Operation timed out after 300000 milliseconds", true},
        {"ssh: Could not resolve hostname example.test: Temporary failure in name resolution", true},
        {"npm ERR! code ENOTFOUND", true},
        {"Error: connect ENETUNREACH 10.0.0.1:443", true},
        {"npm ERR! errno ETIMEDOUT", true},
        {"remote: Invalid username or password.\nfatal: AUTHENTICATION FAILED for 'https://example.test/a.git/'", true},
        {"fatal: could not read Username for 'https://example.test': terminal prompts disabled", true},
        {"remote: Repository not found.", true},
        {"cp: error writing 'node_modules/x': No space left on device", true},
        {"Network unavailable", true},
        {"send: Network is down", true},
        {"Npm Err! Code EAI_AGAIN", true},
        {"fatal: Unable to access 'https://example.test/a.git/'", true},
        {"sh: 1: pnpm: command not found", true},
        {"error: cannot open '.git/FETCH_HEAD': No such file or directory", true},
        {"Error: Cannot find module 'typescript'", true},
        {"Module not found: Error: Can't resolve './app'", true},
        {"error: Could not find package 'left-pad'", true},
        {"Missing package: @types/node", true},
        {"xcrun: error: unable to find utility \"simctl\", not a developer tool or in PATH", true},
        {"xcode-select: error: tool 'xcodebuild' requires Xcode", true},

        {"", false},
        {"3 tests failed: expected 2, got 3", false},
        {"fatal: could not resolve\nhost example.test", false},
        {"command  not found", false},
        {"the network   is down", false},
    };
    // The marker may stand anywhere in the text, on a later line as well, and letter case does not
    // matter. Its inner spacing does: "command  not found" with two blanks is no match for
    // "command not found", and a line break between "resolve" and "host" also prevents one. Empty
    // text is not an environment failure.
    for (const Case &row : cases)
        EXPECT_EQ(isEnvironmentFailure(QString::fromUtf8(row.text)), row.environment) << row.text;
}

TEST(LocalCodexExecutionErrorTest, GivesEachStructuredResultCategoryItsSentence)
{
    struct Case {
        QString category;
        QString sentence;
    };
    // The fallback for a category outside the known five. Matching is exact, so
    // "result_file_missing " with its trailing blank and "Result_Non_Success" with its capitals
    // both land here, as does a null string.
    const QString other = u"Codex did not return a successful structured Task result."_s;
    const Case cases[] = {
        {u"result_file_missing"_s, u"Codex finished without writing the required structured Task result file."_s},
        {u"result_file_malformed_json"_s,
         u"Codex wrote a structured Task result file, but it contained malformed JSON."_s},
        {u"result_schema_invalid"_s,
         u"Codex returned a structured Task result that does not match the canonical Task result contract."_s},
        {u"result_non_success"_s,
         u"Codex returned a non-success Task outcome, so Corvane did not publish the partial change."_s},
        {u"codex_process_failed"_s, u"Codex exited before returning a successful structured Task result."_s},
        {u"result_file_missing "_s, other},
        {u"Result_Non_Success"_s, other},
        {u"environment_unavailable"_s, other},
        {QString(), other},
    };
    for (const Case &row : cases) {
        EXPECT_EQ(structuredResultFailureMessage(row.category, LocalExecutionProviderKind::codex), row.sentence)
            << row.category.toStdString();
    }
}

TEST(LocalCodexExecutionErrorTest, NamesClaudeCodeInTheSentencesOfItsRuns)
{
    struct Case {
        QString category;
        QString sentence;
    };
    // The category keys are shared by both providers, so "codex_process_failed" is also the key
    // for a Claude run. Only the name at the start of the sentence follows the provider, in the
    // fallback sentence too. Whoever rewords one table has to reword the other.
    const Case cases[] = {
        {u"result_file_missing"_s,
         u"Claude Code finished without writing the required structured Task result file."_s},
        {u"result_file_malformed_json"_s,
         u"Claude Code wrote a structured Task result file, but it contained malformed JSON."_s},
        {u"result_schema_invalid"_s,
         u"Claude Code returned a structured Task result that does not match the canonical Task result contract."_s},
        {u"result_non_success"_s,
         u"Claude Code returned a non-success Task outcome, so Corvane did not publish the partial change."_s},
        {u"codex_process_failed"_s, u"Claude Code exited before returning a successful structured Task result."_s},
        {u"anything else"_s, u"Claude Code did not return a successful structured Task result."_s},
    };
    for (const Case &row : cases) {
        EXPECT_EQ(structuredResultFailureMessage(row.category, LocalExecutionProviderKind::claude), row.sentence)
            << row.category.toStdString();
    }
}
