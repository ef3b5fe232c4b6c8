/*
 * Turns the JSON result file an agent leaves in its worktree into a verdict. Reading yields a text
 * and a state, and the failure category is worked out from these two plus whether the process
 * failed, ending in the full validity check. The evidence check stands apart: it takes the same
 * text but also opens the file the result cites. Nothing is kept between calls, so each step
 * parses the text again and treats anything unparsable as a failure.
 */
#include "local/execution/StructuredResultFile.h"

#include "core/JSONCodec.h"
#include "local/execution/LocalCodexExecutionError.h"
#include "platform/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QStringDecoder>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

namespace {

// Counted in graphemes, so a letter with its combining marks adds one.
constexpr qsizetype minimumExcerptLength = 8;

// The bytes of a regular file, opened without following a symbolic link at
// the last step of the path. O_NONBLOCK keeps a pipe put in the file's place
// from stalling the open; it changes nothing for a regular file.
std::optional<QByteArray> readRegularFile(const QString &path, qint64 limit)
{
    const QByteArray nativePath = QFile::encodeName(path);
    // An embedded NUL would end the C string early and open a different path.
    if (nativePath.isEmpty() || nativePath.contains('\0'))
        return std::nullopt;
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    // Closes the descriptor on every return below, the early ones included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    // Asks the open descriptor rather than the path, so the file checked is the very file read,
    // even if the path is replaced meanwhile.
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > limit)
        return std::nullopt;

    // The size may change while reading; the limit holds either way.
    QByteArray bytes;
    // The spare byte tells a full file from one that is too long: with a limit of 100, reading 100
    // bytes is accepted, while a 101st means the file grew past the limit and is rejected.
    bytes.resize(qsizetype(limit) + 1);
    qsizetype total = 0;
    // A read may return fewer bytes than asked for, so it repeats until end of file or a full
    // buffer; an interrupted read is simply retried.
    while (total < bytes.size()) {
        const ssize_t count = ::read(fd, bytes.data() + total, size_t(bytes.size() - total));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (count == 0)
            break;
        total += count;
    }
    if (total > limit)
        return std::nullopt;
    bytes.truncate(total);
    return bytes;
}

// The text of UTF-8 bytes, or none when they are not valid UTF-8.
std::optional<QString> decodeUTF8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of holding it back for a
    // further call. The error flag is meaningful only once the text has been decoded.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Strict JSON, as the agent's JSON writer produces it: Qt's own parser
// alone would pass raw control characters and unknown escapes.
std::optional<QJsonValue> parseJSON(QByteArrayView bytes)
{
    try {
        return JSONCodec<QJsonValue>::decode(bytes);
    } catch (const JSONDecodingError &) {
        return std::nullopt;
    }
}

std::optional<QJsonObject> parseObject(const QString &text)
{
    const std::optional<QJsonValue> value = parseJSON(text.toUtf8());
    if (!value || !value->isObject())
        return std::nullopt;
    return value->toObject();
}

// An object value with at least one key.
std::optional<QJsonObject> nonEmptyObject(const QJsonValue &value)
{
    if (!value.isObject() || value.toObject().isEmpty())
        return std::nullopt;
    return value.toObject();
}

// A missing key gives an undefined value, so absent, null and wrongly typed fields all come out as
// none.
std::optional<QString> stringValue(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// The first two outcomes can lead to success; the others are well-formed reports of a run that did
// not succeed. The comparison is exact, case included.
bool isKnownOutcome(const QString &outcome)
{
    static const QStringList outcomes = {u"resolved"_s, u"already_satisfied"_s, u"needs_input"_s,
                                         u"blocked"_s,  u"diagnosis"_s,         u"failed"_s};
    return outcomes.contains(outcome);
}

// What the result claims, not yet compared with the worktree. The path may still contain ".." at
// this stage.
struct Evidence {
    QString path;
    QString excerpt;
};

// The evidence of a result object as far as its shape goes: a non-empty
// relative path and an excerpt of at least eight characters.
std::optional<Evidence> evidenceOf(const QJsonObject &result)
{
    const std::optional<QJsonObject> evidence = nonEmptyObject(result.value(u"alreadySatisfiedEvidence"));
    if (!evidence)
        return std::nullopt;
    const std::optional<QString> path = stringValue(evidence->value(u"path"));
    const std::optional<QString> excerpt = stringValue(evidence->value(u"excerpt"));
    if (!path || !excerpt || path->isEmpty() || path->startsWith(u'/')
        || text::graphemeCount(*excerpt) < minimumExcerptLength)
        return std::nullopt;
    return Evidence{*path, *excerpt};
}

// An empty array qualifies, since no item contradicts the condition.
bool isArrayOfObjects(const QJsonValue &value)
{
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    return std::all_of(array.begin(), array.end(), [](const QJsonValue &item) { return item.isObject(); });
}

// A command with its line continuations joined and its white space runs
// reduced to single blanks, so that one command written two ways is one.
QString normalizedCommand(QString command)
{
    // For example, "npm \" continued on the next line by "  test" becomes "npm test".
    command.replace(u"\\\n"_s, u" "_s);
    return command.simplified();
}

// A "failed" status decides at once, whatever "passed" says. Otherwise only an explicit false
// counts against the entry, and the two statuses for checks that could not be carried out here
// excuse even that. An entry with neither field passes.
bool entryPasses(const QJsonObject &entry)
{
    const std::optional<QString> status = stringValue(entry.value(u"status"));
    if (status == u"failed")
        return false;
    const QJsonValue passed = entry.value(u"passed");
    if (passed.isBool() && !passed.toBool())
        return status == u"requires_mac_validation" || status == u"not_verified";
    return true;
}

bool validationsPass(const QJsonObject &result)
{
    // "checks" is consulted only when "validationsRun" is not an array of objects; an empty
    // "validationsRun" still takes precedence. With neither usable the list stays empty and the
    // result passes.
    QJsonArray validations;
    if (const QJsonValue run = result.value(u"validationsRun"); isArrayOfObjects(run))
        validations = run.toArray();
    else if (const QJsonValue checks = result.value(u"checks"); isArrayOfObjects(checks))
        validations = checks.toArray();

    // A command run again replaces its earlier entry: only its last outcome
    // is judged.
    QList<QJsonObject> uncommanded;
    // Inserting under an existing key overwrites it, so a failed "npm test" followed by a passing
    // "npm  test" passes, and the reverse order fails. Entries without a command cannot be matched
    // up and are each judged.
    QHash<QString, QJsonObject> byCommand;
    for (const QJsonValue &item : validations) {
        const QJsonObject entry = item.toObject();
        const std::optional<QString> command = stringValue(entry.value(u"command"));
        const QString normalized = command ? normalizedCommand(*command) : QString();
        if (normalized.isEmpty())
            uncommanded.append(entry);
        else
            byCommand.insert(normalized, entry);
    }
    return std::all_of(uncommanded.cbegin(), uncommanded.cend(), entryPasses)
        && std::all_of(byCommand.cbegin(), byCommand.cend(), entryPasses);
}

// Only a pending action can hold a result back, and only when one of the two blocking keys is the
// JSON value true; the string "true" does not count.
bool actionRequiredAllows(const QJsonObject &result)
{
    const std::optional<QJsonObject> action = nonEmptyObject(result.value(u"actionRequired"));
    if (!action || stringValue(action->value(u"status")) != u"pending")
        return true;
    const auto isTrue = [&](QStringView key) {
        const QJsonValue value = action->value(key);
        return value.isBool() && value.toBool();
    };
    return !isTrue(u"blocking") && !isTrue(u"blocksImplementation");
}

} // namespace

QString structuredResultFilePath(const QString &worktreeFolder)
{
    return QDir(worktreeFolder).filePath(structuredResultFileName.toString());
}

StructuredResultFileContents readStructuredResultFile(const QString &path)
{
    // Every reason for not getting the bytes ends as missing: no file, a symbolic link, something
    // other than a regular file, or one over the limit.
    const std::optional<QByteArray> bytes = readRegularFile(path, structuredResultReadLimit);
    if (!bytes)
        return {.resultText = {}, .state = StructuredResultFileState::missing};

    // Kept for the malformed case, where the caller still receives what was written; bytes that
    // are not UTF-8 give an empty text.
    const QString rawText = decodeUTF8(*bytes).value_or(QString());
    const std::optional<QJsonValue> value = parseJSON(*bytes);
    // A bare value such as 42 parses but is treated as malformed. An array is let through here and
    // is turned down later, where an object is required.
    if (!value || !(value->isObject() || value->isArray()))
        return {.resultText = rawText, .state = StructuredResultFileState::malformedJSON};
    const QJsonDocument document = value->isObject() ? QJsonDocument(value->toObject())
                                                     : QJsonDocument(value->toArray());
    return {.resultText = QString::fromUtf8(document.toJson(QJsonDocument::Compact)),
            .state = StructuredResultFileState::present};
}

// Returns none for success, otherwise the first category that applies. The order matters: a failed
// process hides whatever the file says, and the text is looked at only when the state is present.
std::optional<QString> structuredResultFailureCategory(bool processFailed, StructuredResultFileState state,
                                                       const QString &resultText)
{
    if (processFailed)
        return StructuredResultFailure::codexProcessFailed.toString();
    if (state == StructuredResultFileState::malformedJSON)
        return StructuredResultFailure::resultFileMalformedJSON.toString();
    if (state != StructuredResultFileState::present)
        return StructuredResultFailure::resultFileMissing.toString();

    const std::optional<QJsonObject> result = parseObject(resultText);
    if (!result)
        return StructuredResultFailure::resultSchemaInvalid.toString();
    const std::optional<QString> outcome = stringValue(result->value(u"outcome"));
    if (!outcome || !isKnownOutcome(*outcome))
        return StructuredResultFailure::resultSchemaInvalid.toString();
    // Has to come before the full check, which refuses these outcomes as well: "blocked" is thus
    // reported as a non-success, while an unknown "done" has already been reported as an invalid
    // schema.
    if (*outcome != u"resolved" && *outcome != u"already_satisfied")
        return StructuredResultFailure::resultNonSuccess.toString();
    if (!isValidStructuredResult(resultText))
        return StructuredResultFailure::resultSchemaInvalid.toString();
    return std::nullopt;
}

bool isValidStructuredResult(const QString &resultText)
{
    const std::optional<QJsonObject> result = parseObject(resultText);
    if (!result || result->isEmpty())
        return false;
    const std::optional<QString> outcome = stringValue(result->value(u"outcome"));
    if (outcome == u"already_satisfied") {
        // Claiming that nothing needed doing requires an explicit empty "changedFiles" array, so
        // leaving the key out fails, together with well-shaped evidence. A "resolved" result needs
        // neither.
        const QJsonValue changedFiles = result->value(u"changedFiles");
        if (!changedFiles.isArray() || !changedFiles.toArray().isEmpty() || !evidenceOf(*result))
            return false;
    } else if (outcome != u"resolved") {
        return false;
    }
    return actionRequiredAllows(*result) && validationsPass(*result);
}

bool verifyAlreadySatisfiedEvidence(const QString &resultText, const QString &worktreeFolder)
{
    const std::optional<QJsonObject> result = parseObject(resultText);
    if (!result || stringValue(result->value(u"outcome")) != u"already_satisfied")
        return false;
    const std::optional<Evidence> evidence = evidenceOf(*result);
    if (!evidence)
        return false;

    // Both sides with every link resolved: a path that climbs out by ".."
    // or through a link, or names the worktree itself, is not inside it.
    const QString root = QFileInfo(worktreeFolder).canonicalFilePath();
    if (root.isEmpty())
        return false;
    // A file that does not exist has an empty canonical path. The added "/" keeps out siblings
    // sharing a prefix: with root /w/task, /w/task-2/a is refused.
    const QString candidate = QFileInfo(worktreeFolder + u'/' + evidence->path).canonicalFilePath();
    if (candidate.isEmpty() || !candidate.startsWith(root + u'/'))
        return false;

    const std::optional<QByteArray> bytes = readRegularFile(candidate, structuredResultReadLimit);
    if (!bytes)
        return false;
    const std::optional<QString> text = decodeUTF8(*bytes);
    // The excerpt must occur exactly as quoted, case and white space included, and a file that is
    // not valid UTF-8 never matches.
    return text && text->contains(evidence->excerpt);
}

} // namespace corvane
