/*
 * Turns what a task run reports into the wording shown in its activity timeline. A message is
 * trimmed and lower-cased into a key used for matching, while the trimmed text keeps its case for
 * display. Raw payloads, failures and known progress sentences are tried in that order, and what
 * is left is shown with service names replaced. Event kinds go through a table of titles instead.
 * The checks that decide whether details are worth showing build on the displayed message, so a
 * change to its wording can also change what counts as redundant.
 */
#include "features/tasks/TaskActivityText.h"

#include "platform/Text.h"

#include <array>
#include <initializer_list>
#include <utility>

namespace corvane::taskActivity {
namespace {

// Plain substring search, case-sensitive, so callers pass lower-cased text and lower-case words. A
// short word also covers longer ones: "pytest" already matches through "test".
bool containsAny(const QString &key, std::initializer_list<QStringView> words)
{
    for (QStringView word : words) {
        if (key.contains(word))
            return true;
    }
    return false;
}

struct Phrase {
    // Must be written in lower case, because it is compared with the lower-cased message.
    QStringView key;
    QStringView result;
    // When set, the message only has to begin with the key, and whatever follows it is dropped
    // from the result.
    bool prefix = false;
};

// The runner's progress sentences, lower-cased, and what the timeline says
// instead. Tried in order.
constexpr std::array<Phrase, 18> progressPhrases = {{
    {u"feature created in corvane. preparing a change in the connected repository.", u"Task started"},
    {u"bug created in corvane. preparing a change in the connected repository.", u"Task started"},
    {u"case understood", u"Task started"},
    {u"corvane is preparing an isolated mac checkout.", u"Preparing repository"},
    {u"corvane is preparing the repository", u"Preparing repository"},
    {u"codex is investigating and implementing the change on this mac.", u"Corvane is making the change"},
    {u"prepared isolated worktree in ", u"Corvane is making the change", true},
    {u"codex completed the implementation and is recording the checks it actually ran.", u"Running checks"},
    {u"the local codex change is ready for review.", u"Ready for review."},
    {u"the change is ready for review.", u"Ready for review."},
    {u"corvane is tracing the behaviour through the codebase.", u"Investigating the relevant code."},
    {u"corvane is investigating the code path and will make the smallest justified change.",
     u"Found the affected code path."},
    {u"corvane completed the relevant checks selected for this case.", u"Relevant checks passed."},
    {u"corvane resolved the case and is preparing the change for review.", u"Preparing the pull request."},
    {u"the completed change is ready for review.", u"Ready for review."},
    {u"the verified pull request is ready for review.", u"Ready for review."},
    {u"regression coverage checked.", u"No additional regression test was needed."},
    {u"corvane is checking the completed change against the case requirements.",
     u"Verifying the completed change."},
}};

// Case-sensitive, in order: the product's other spellings first, then the
// longer service names before the shorter ones they contain.
constexpr std::array<QStringView, 8> replacedNames = {
    u"CorVane", u"Cor Vane", u"OpenAI Codex", u"Claude Code", u"Anthropic", u"OpenAI", u"Gemini", u"Codex",
};

// The coding agents a run on this computer uses, longer names first: the
// user picked one of them by name, so the activity keeps it.
constexpr std::array<QStringView, 3> agentNames = {u"OpenAI Codex", u"Claude Code", u"Codex"};

QString replacedByCorvane(QString text)
{
    // Each pass works on the result of the one before. "OpenAI Codex" becomes one "Corvane"; with
    // "OpenAI" and "Codex" handled first it would read "Corvane Corvane". The inserted word
    // matches no entry, so nothing is replaced twice.
    for (QStringView name : replacedNames)
        text.replace(name.toString(), QStringLiteral("Corvane"), Qt::CaseSensitive);
    return text;
}

// The names are replaced around the agents' names, which stay whole (the
// "OpenAI" of "OpenAI Codex" among them).
QString replacedKeepingAgentNames(const QString &text)
{
    QString shown;
    qsizetype from = 0;
    // Each round copies the text up to the next agent name with replacements, then the agent name
    // itself untouched.
    while (from < text.size()) {
        qsizetype found = -1;
        qsizetype length = 0;
        for (QStringView name : agentNames) {
            const qsizetype at = text.indexOf(name, from, Qt::CaseSensitive);
            // The earliest match wins. In "OpenAI Codex ran", "OpenAI Codex" is found at 0 and
            // "Codex" at 7, so the whole 12 characters are kept.
            if (at >= 0 && (found < 0 || at < found)) {
                found = at;
                length = name.size();
            }
        }
        if (found < 0)
            break;
        // For "Anthropic Claude Code started" this adds "Corvane " and "Claude Code", and the
        // search goes on from 10 + 11 = 21.
        shown += replacedByCorvane(text.mid(from, found - from)) + text.mid(found, length);
        from = found + length;
    }
    // The rest after the last agent name, or the whole text when none was found.
    return shown + replacedByCorvane(text.mid(from));
}

struct Title {
    // Written in lower case with underscores, the form eventTitle compares against; a kind with a
    // hyphen here would never match. The list does not own its elements.
    std::initializer_list<QStringView> kinds;
    QStringView title;
};

const std::array<Title, 25> &eventTitles()
{
    // The rows are brace-initialised in place inside a static, which keeps the arrays behind their
    // kinds alive as long as the table. Rows copied from temporaries would be left pointing at
    // dead arrays.
    static const std::array<Title, 25> titles = {{
        {{u"created"}, u"Created"},
        {{u"assigned", u"reassigned"}, u"Assignment"},
        {{u"execution_started"}, u"Work started"},
        {{u"pull_request_created"}, u"Pull request"},
        {{u"changes_completed"}, u"Changes completed"},
        {{u"feedback_given"}, u"Feedback"},
        {{u"feedback_completed"}, u"Feedback completed"},
        {{u"review_approved"}, u"Review approved"},
        {{u"merged"}, u"Merged"},
        {{u"status_changed"}, u"Status changed"},
        {{u"stopped"}, u"Stopped"},
        {{u"resumed"}, u"Resumed"},
        {{u"retry_requested"}, u"Retry"},
        {{u"archived"}, u"Archived"},
        {{u"restored"}, u"Restored"},
        {{u"completed"}, u"Completed"},
        {{u"ticket_scope_confirmed", u"task_created", u"task_started"}, u"Task started"},
        {{u"investigating_cause", u"investigating"}, u"Investigating"},
        {{u"implementing_fix", u"implementing", u"making_changes"}, u"Making changes"},
        {{u"running_checks", u"checks_running"}, u"Running checks"},
        {{u"regression_test_added"}, u"Regression Test Added"},
        {{u"regression_coverage_checked", u"no_additional_regression_test_needed"},
         u"No additional regression test was needed"},
        {{u"creating_pull_request"}, u"Preparing pull request"},
        {{u"ready_for_approval", u"ready_for_review"}, u"Ready for review"},
        {{u"verifying", u"verification_running"}, u"Verifying"},
    }};
    return titles;
}

QString normalisedSentence(const QString &text)
{
    QString result = text::trimmed(text).toLower();
    qsizetype begin = 0;
    qsizetype end = result.size();
    // Only full stops at the two ends go, so sentences with and without a final stop compare
    // equal. Text made of stops alone ends up empty.
    while (begin < end && result.at(begin) == u'.')
        ++begin;
    while (end > begin && result.at(end - 1) == u'.')
        --end;
    return result.mid(begin, end - begin);
}

} // namespace

QString displayMessage(const TaskActivityDTO &event, RunPlace place)
{
    const QString text = text::trimmed(event.message);
    const QString key = text.toLower();

    // Only the first character decides and nothing is parsed, so text opening with a bracket is
    // always replaced by one of the three fixed sentences.
    if (text.startsWith(u'{') || text.startsWith(u'[')) {
        if (key.contains(u"credit balance is too low"))
            return noUsageMessage.toString();
        if (containsAny(key, {u"invalid api key", u"invalid x-api-key", u"invalid_api_key", u"authentication_error",
                              u"unauthorized"}))
            return authenticationMessage.toString();
        return genericFailureMessage.toString();
    }

    // Lint words go before test words and test words before build words: "xcodebuild test failed"
    // reads "Test check failed". A failure naming none of them, such as "push failed", falls
    // through to the steps below.
    if (key.contains(u"failed")) {
        if (containsAny(key, {u"lint", u"eslint", u"swiftformat", u"ktlint"}))
            return QStringLiteral("Lint check failed");
        if (containsAny(key, {u"test", u"pytest", u"jest", u"vitest", u"xctest"}))
            return QStringLiteral("Test check failed");
        if (containsAny(key, {u"build", u"xcodebuild", u"gradle", u"cargo", u"macos"}))
            return QStringLiteral("Build check failed");
    }

    // Apart from the prefix row, the whole sentence must match, final full stop included. The
    // prefix row hides the worktree's path.
    for (const Phrase &phrase : progressPhrases) {
        if (phrase.prefix ? key.startsWith(phrase.key) : key == phrase.key)
            return phrase.result.toString();
    }

    return place == RunPlace::thisComputer ? replacedKeepingAgentNames(text) : replacedByCorvane(text);
}

QString eventTitle(const QString &kind)
{
    // "Pull-Request-Created" becomes "pull_request_created" and finds "Pull request".
    const QString normalised =
        text::trimmed(kind).toLower().replace(u'-', u'_').replace(u' ', u'_');
    for (const Title &row : eventTitles()) {
        for (QStringView candidate : row.kinds) {
            if (normalised == candidate)
                return row.title.toString();
        }
    }
    // Starts again from the kind as given, so hyphens stay: "deploy_started" reads "Deploy
    // Started", but "deploy-started" reads "Deploy-started".
    return capitalizedWords(QString(kind).replace(u'_', u' '));
}

bool isRedundantDetail(const QString &detail, const TaskActivityDTO &event)
{
    static const QString noneNeeded = QStringLiteral("no additional regression test was needed");
    // Compares the displayed message, not the sent one, so "Regression coverage checked." counts
    // too once its phrase has replaced it. For other messages no detail is redundant.
    if (normalisedSentence(displayMessage(event)) != noneNeeded)
        return false;
    const QString normalised = normalisedSentence(detail);
    return normalised == noneNeeded || normalised == u"no dedicated regression test was needed";
}

bool hasDetailsToShow(const TaskActivityDTO &event)
{
    if (!event.details)
        return false;
    const TaskActivityDiagnosticsDTO &details = *event.details;
    // The presence and emptiness tests come first, so the detail is only read when there is one.
    const bool showsDetail = details.detail && !details.detail->isEmpty() && !isRedundantDetail(*details.detail, event);
    // An exit code counts by being present, so 0 is enough to show the details.
    return showsDetail || (details.command && !details.command->isEmpty())
        || (details.rawOutput && !details.rawOutput->isEmpty()) || details.exitCode.has_value();
}

QString capitalizedWords(const QString &text)
{
    QString result;
    result.reserve(text.size());
    bool wordStart = true;
    for (QChar c : text) {
        if (c.isSpace()) {
            result.append(c);
            wordStart = true;
        } else {
            // Letters after the first are lowered too, so "API status" reads "Api Status". White
            // space is copied unchanged.
            result.append(wordStart ? c.toUpper() : c.toLower());
            wordStart = false;
        }
    }
    return result;
}

} // namespace corvane::taskActivity
