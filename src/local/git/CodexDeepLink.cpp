/*
 * Turns a task's data into links that the desktop hands to Codex. One path opens a known thread by
 * its id; the other words a prompt from the task's title, request, feedback, repository, pull
 * request, folder and branch, then percent-encodes it into the query of a link. An absent input
 * becomes an empty sentence rather than an error. A link that cannot be formed comes back as an
 * empty optional, so callers must test the result before they open it.
 */
#include "CodexDeepLink.h"

namespace corvane::CodexDeepLink {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString scheme = u"codex"_s;

// Beyond the unreserved characters, the query-safe ones the desktop's own
// query encoding leaves as they are, so paths and sentences stay readable.
// "+", "&", "=", "#" and "%" are not among them: a receiver that decodes
// form-style would read a raw "+" as a space, and the other four would cut or
// bend the value.
const QByteArray queryValueSafeCharacters = "!$'()*,;:@/?";

// Takes raw text and must run once per value, since a second pass would turn "%20" into "%2520".
// "a/b c+d" becomes "a/b%20c%2Bd": the slash is on the safe list, the space and the plus are not.
QByteArray encodedQueryValue(const QString &value)
{
    return QUrl::toPercentEncoding(value, queryValueSafeCharacters);
}

// Tests presence, not content: only an absent value drops the whole sentence.
QString sentence(const QString &prefix, const std::optional<QString> &value, const QString &suffix)
{
    return value ? prefix + *value + suffix : QString();
}

// A blank branch comes back as a present but empty string, not as an absent one, so newThreadURL
// tests for both.
std::optional<QString> trimmedBranch(const std::optional<QString> &branch)
{
    return branch ? std::optional(branch->trimmed()) : std::nullopt;
}

} // namespace

std::optional<QUrl> threadURL(const std::optional<QString> &codexThreadId)
{
    if (!codexThreadId)
        return std::nullopt;
    const QString id = codexThreadId->trimmed();
    if (id.isEmpty())
        return std::nullopt;
    // The path needs its leading slash because the URL has a host. In decoded mode a "%2F" inside
    // the id is written as "%252F", and a "?" cannot start a query.
    QUrl url;
    url.setScheme(scheme);
    url.setHost(u"threads"_s);
    // Decoded: whatever the id holds is a literal part of the path.
    url.setPath(u"/"_s + id, QUrl::DecodedMode);
    return url;
}

QString continueTaskPrompt(const QString &title, const std::optional<QString> &originalRequest,
                           const std::optional<QString> &latestFeedback,
                           const std::optional<RepositorySummaryDTO> &repository,
                           const std::optional<TaskDetailPullRequestDTO> &pullRequest,
                           const std::optional<QString> &folderPath, const std::optional<QString> &branch)
{
    const QString repositorySentence = repository ? u"Repository: "_s + repository->fullName + u"."_s : QString();
    const QString branchSentence = sentence(u"The working branch is "_s, trimmedBranch(branch), u"."_s);
    const QString folderSentence = sentence(u"Use the isolated Corvane worktree at "_s, folderPath, u"."_s);
    // Request and feedback get no full stop added, so their text ends just as it was written.
    const QString requestSentence = sentence(u"Original request: "_s, originalRequest, QString());
    const QString feedbackSentence = sentence(u"Latest feedback: "_s, latestFeedback, QString());

    // The separating spaces stay even around empty sentences.
    const QString middle = folderSentence + u" "_s + requestSentence + u" "_s + feedbackSentence;
    // Without a pull request Codex is told not to create one; with one it is told to keep to what
    // exists. The joining spaces are fixed: with folder, request and feedback all absent, middle
    // is two spaces.
    if (!pullRequest) {
        return u"Continue the existing Corvane task \""_s + title
               + u"\" on its current task branch before a pull request exists. "_s + repositorySentence + u" "_s
               + branchSentence + u" "_s + middle
               + u" Preserve the existing task branch. Do not create another branch or create a pull request; the "
                 u"user will review the changes and create the pull request when ready. This is a new local Codex "
                 u"thread taking over the existing task branch; do not resume or start the Corvane cloud execution."_s;
    }
    return u"Continue the existing Corvane task \""_s + title + u"\" in the current pull request. "_s
           + repositorySentence + u" Pull request #"_s + QString::number(pullRequest->number) + u" ("_s
           + pullRequest->url + u"). "_s + branchSentence + u" "_s + middle
           + u" Preserve the existing branch and pull request. Do not create another branch or pull request. This "
             u"is a new local Codex thread taking over the existing pull request; do not resume or start the "
             u"Corvane/Gemini cloud execution."_s;
}

std::optional<QUrl> newThreadURL(const QString &title, const std::optional<QString> &originalRequest,
                                 const std::optional<QString> &latestFeedback,
                                 const std::optional<RepositorySummaryDTO> &repository,
                                 const std::optional<TaskDetailPullRequestDTO> &pullRequest,
                                 const std::optional<QString> &folderPath, const std::optional<QString> &branch,
                                 bool hasBranchOnlyRepository)
{
    // Without a pull request the branch is the only pointer to the work, so a blank one gives no
    // link. With one, the prompt names its number and address, and the branch is not tested.
    if (!pullRequest) {
        const std::optional<QString> trimmed = trimmedBranch(branch);
        if (!hasBranchOnlyRepository || !trimmed || trimmed->isEmpty())
            return std::nullopt;
    }
    const QString prompt =
        continueTaskPrompt(title, originalRequest, latestFeedback, repository, pullRequest, folderPath, branch);

    // The "&" and "=" added here are the only raw ones in the query, as those inside the values
    // are encoded. The result is plain ASCII, which keeps the Latin-1 conversion below exact.
    QByteArray query = "prompt=" + encodedQueryValue(prompt);
    if (folderPath && !folderPath->isEmpty())
        query += "&path=" + encodedQueryValue(*folderPath);

    QUrl url;
    url.setScheme(scheme);
    url.setHost(u"new"_s);
    // Strict: the query is already fully encoded and must stay byte for byte.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

} // namespace corvane::CodexDeepLink
