/*
 * Builds browser records and the JSON replies that carry them, so a test states its data and not
 * the wire format. Entries, files and results are written by json::encode, while the objects
 * around the lists are put together by hand, with quoted() for their strings. The functions are
 * inline so that more than one source file can include them without duplicate definitions.
 */
#pragma once

#include "features/codebase/CodebaseBrowserRecords.h"
#include "features/codebase/CodebaseBrowserService.h"
#include "support/FakeService.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The browser's replies as the service sends them, for the browser service,
// view model and screen tests.
namespace corvane::testing {

using namespace Qt::Literals::StringLiterals;

// Escapes quotes and backslashes, which would otherwise end or change the JSON string: a"b becomes
// "a\"b".
inline QByteArray quoted(const QString &text)
{
    QByteArray out = "\"";
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += '\\';
        out += QString(c).toUtf8();
    }
    return out + '"';
}

inline FakeReply branchesReply(const QString &repositoryId, const QString &defaultBranch, const QStringList &names)
{
    QByteArray list;
    // The comma goes in front of an item once the list holds something, so one name gives no comma
    // and no names give [].
    for (const QString &name : names)
        list += QByteArray(list.isEmpty() ? "" : ",") + "{\"name\":" + quoted(name) + "}";
    return FakeReply::json(200, "{\"repositoryId\":" + quoted(repositoryId) + ",\"defaultBranch\":" +
                                    quoted(defaultBranch) + ",\"branches\":[" + list + "]}");
}

// The name is the part after the last slash: "src/app" gives "app", and a path without a slash is
// its own name. A folder gets no size.
inline CodebaseBrowserTreeEntry folder(const QString &path)
{
    return CodebaseBrowserTreeEntry{.name = path.section(u'/', -1), .path = path, .type = u"directory"_s};
}

inline CodebaseBrowserTreeEntry sourceFile(const QString &path, qint64 size = 120)
{
    return CodebaseBrowserTreeEntry{.name = path.section(u'/', -1), .path = path, .type = u"file"_s, .size = size};
}

// Leaves out the optional "path" key and uses a fixed repository id, whatever the request asked
// for.
inline FakeReply treeReply(const QString &branch, const QList<CodebaseBrowserTreeEntry> &entries)
{
    QByteArray list;
    for (const CodebaseBrowserTreeEntry &entry : entries)
        list += QByteArray(list.isEmpty() ? "" : ",") + json::encode(entry);
    return FakeReply::json(200, "{\"repositoryId\":\"repo\",\"branch\":" + quoted(branch) + ",\"entries\":[" +
                                    list + "]}");
}

// The size is the QString's length in UTF-16 units, which equals the byte count for ASCII content.
inline CodebaseBrowserFile textFile(const QString &branch, const QString &path, const QString &content)
{
    return CodebaseBrowserFile{.repositoryId = u"repo"_s,
                               .branch = branch,
                               .path = path,
                               .kind = CodebaseBrowserFile::textKind,
                               .language = u"swift"_s,
                               .size = content.size(),
                               .content = content};
}

// The record is the whole body here, without an object around it.
inline FakeReply fileReply(const CodebaseBrowserFile &file)
{
    return FakeReply::json(200, json::encode(file));
}

inline FakeReply searchReply(const QString &branch, const QList<CodebaseBrowserSearchResult> &results)
{
    QByteArray list;
    for (const CodebaseBrowserSearchResult &result : results)
        list += QByteArray(list.isEmpty() ? "" : ",") + json::encode(result);
    return FakeReply::json(200, "{\"repositoryId\":\"repo\",\"branch\":" + quoted(branch) + ",\"results\":[" +
                                    list + "]}");
}

// The message goes into the JSON as it is, so quotes and backslashes in it must already be
// escaped.
inline FakeReply browserFailure(int status = 500, const QByteArray &message = "The browser is down.")
{
    return FakeReply::json(status, "{\"error\":\"" + message + "\"}");
}

// A failure whose text is technical, so the screen shows its own fallback.
inline FakeReply technicalFailure()
{
    return FakeReply::json(500, R"({"error":"SQLSTATE 57014: canceling statement due to timeout"})");
}

} // namespace corvane::testing
