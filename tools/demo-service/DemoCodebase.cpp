// The repository browser of the demo service: for every repository of the
// current workspace the same small sample tree on two branches, one level
// per request, files of each kind the Codebase screen tells apart (source
// text in several languages, a picture, one too large to show) and a search
// by file name.

#include "DemoService.h"

#include "private/DemoReplies.h"

namespace corvane::demo {

using testing::FakeReply;

namespace {

// One file of the sample tree, named by its full path; folders have no entry of their own. The
// kind decides what is filled: text files carry language and content, while the other two leave
// both empty and get their size in fileRecord.
struct SampleFile {
    QString path;
    QString kind; // "text", "binary" or "too_large"
    QString language;
    QString content;
};

// The samples are raw strings, so quotes need no escapes, but a closing parenthesis followed
// directly by a double quote would end one early. The text starts right after the opening
// parenthesis because a line break there would become part of the file.
const QString sampleCpp = uR"(#include "orders/OrderQueue.h"

#include <algorithm>

namespace orders {

// Orders wait here until the warehouse confirms them; the oldest go first.
void OrderQueue::push(Order order)
{
    if (order.items.empty())
        return;
    m_pending.push_back(std::move(order));
    std::stable_sort(m_pending.begin(), m_pending.end(), [](const Order &a, const Order &b) {
        return a.placedAt < b.placedAt;
    });
}

} // namespace orders
)"_s;

const QString sampleSwift = uR"(import SwiftUI

struct OrderRow: View {
    let order: Order

    var body: some View {
        HStack {
            Text(order.number)
            Spacer()
            Text(order.total, format: .currency(code: "EUR"))
        }
    }
}

private func isLate(_ order: Order) -> Bool {
    guard let due = order.dueDate else { return false }
    return due < .now
}
)"_s;

const QString samplePython = uR"(import json
from pathlib import Path


def load_fixtures(folder):
    """Reads every fixture file of the folder, in name order."""
    fixtures = []
    for path in sorted(Path(folder).glob("*.json")):
        fixtures.append(json.loads(path.read_text()))
    return fixtures


class Seeder:
    def __init__(self, client):
        self.client = client

    def run(self, folder):
        for fixture in load_fixtures(folder):
            if fixture.get("skip") is True:
                continue  # kept for reference only
            self.client.post("/orders", fixture)
        return None
)"_s;

const QString sampleTypeScript = uR"(import { Router } from "express";
import { requireSession } from "./session";

// Every route below needs a signed-in user.
export const router = Router();

router.get("/orders/:id", requireSession, async (request, response) => {
  const order = await findOrder(request.params.id);
  if (order === null) {
    return response.status(404).json({ error: 'Order not found' });
  }
  /* The client reads these two fields first. */
  response.json({ id: order.id, total: order.total });
});
)"_s;

const QString sampleJson = uR"({
  "name": "orders",
  "version": "2.4.0",
  "private": true,
  "scripts": {
    "start": "node dist/server.js",
    "test": "vitest run"
  },
  "dependencies": {
    "express": "^4.19.2"
  }
}
)"_s;

const QString sampleSql = uR"(-- Orders placed in the last week, newest first.
SELECT id, number, total
FROM orders
WHERE placed_at > now() - interval '7 days'
  AND status <> 'cancelled'
ORDER BY placed_at DESC;
)"_s;

QString sampleReadme(const QString &repositoryName)
{
    // The line break that opens the raw part ends the heading, and the empty line after it sets
    // off the paragraph.
    return u"# "_s + repositoryName
        + uR"(

The demo repository of the Corvane demo service. Browse it from the
Codebase screen: open a folder, open a file, or search by name.

## Layout

- `src/` the service and its routes
- `ios/` the mobile app's views
- `scripts/` seeding and maintenance
)"_s;
}

// Every file on a branch; the folders follow from the paths.
QList<SampleFile> sampleFiles(const QString &branch, const QString &repositoryName)
{
    // Search returns matches in this order, whereas treeLevel sorts its own. Paths must be unique,
    // since a file request stops at the first match.
    QList<SampleFile> files = {
        {u"README.md"_s, u"text"_s, u"markdown"_s, sampleReadme(repositoryName)},
        {u"package.json"_s, u"text"_s, u"json"_s, sampleJson},
        {u"src/orders/OrderQueue.cpp"_s, u"text"_s, u"cpp"_s, sampleCpp},
        {u"src/routes/orders.ts"_s, u"text"_s, u"typescript"_s, sampleTypeScript},
        {u"src/db/recent-orders.sql"_s, u"text"_s, u"sql"_s, sampleSql},
        {u"ios/Views/OrderRow.swift"_s, u"text"_s, u"swift"_s, sampleSwift},
        {u"scripts/seed.py"_s, u"text"_s, u"python"_s, samplePython},
        {u"assets/logo.png"_s, u"binary"_s, QString(), QString()},
        {u"assets/orders-export.csv"_s, u"too_large"_s, QString(), QString()},
    };
    // Both branches other than main get a tenth file, so their src/orders folder holds two files
    // instead of one.
    if (branch != u"main")
        files.append({u"src/orders/OfflineQueue.cpp"_s, u"text"_s, u"cpp"_s,
                      u"// Queues orders while the device is offline.\n"_s});
    return files;
}

// Listed to the client in this order; main has to stay, because the branches reply names it as the
// default.
const QStringList sampleBranches = {u"main"_s, u"feature/offline-sync"_s, u"release/2.4"_s};

QJsonObject fileRecord(const SampleFile &file, const QString &repositoryID, const QString &branch)
{
    QJsonObject record{{u"repositoryId"_s, repositoryID},
                       {u"branch"_s, branch},
                       {u"path"_s, file.path},
                       {u"kind"_s, file.kind}};
    if (!file.language.isEmpty())
        record.insert(u"language"_s, file.language);
    if (file.kind == u"text") {
        // Counts UTF-8 bytes, not the UTF-16 units of QString::size().
        record.insert(u"size"_s, file.content.toUtf8().size());
        record.insert(u"content"_s, file.content);
    } else if (file.kind == u"too_large") {
        // This is 50,331,648 bytes, which the message below repeats as 48 MB; the two must change
        // together.
        record.insert(u"size"_s, 48 * 1024 * 1024);
        record.insert(u"message"_s, u"This file is too large to preview (48 MB)."_s);
    } else {
        // Binary files end here, with a size but neither content nor message.
        record.insert(u"size"_s, 18432);
    }
    return record;
}

// One folder level: the folders first, then the files, each by name.
QJsonArray treeLevel(const QList<SampleFile> &files, const QString &folder)
{
    // The added slash limits the match to whole folder names. For "src" the prefix is "src/", and
    // "src/orders/OrderQueue.cpp" leaves "orders/OrderQueue.cpp", which yields the folder
    // "orders". The root uses an empty prefix, which fits every path.
    const QString prefix = folder.isEmpty() ? QString() : folder + u'/';
    QStringList folders;
    QStringList names;
    for (const SampleFile &file : files) {
        if (!file.path.startsWith(prefix))
            continue;
        const QString rest = file.path.mid(prefix.size());
        // No slash left means the file lies on this level; otherwise the first part is a folder,
        // added once however many files it holds.
        const qsizetype slash = rest.indexOf(u'/');
        if (slash < 0)
            names.append(rest);
        else if (!folders.contains(rest.left(slash)))
            folders.append(rest.left(slash));
    }
    // The sort is by character code, so capitals come first: at the root README.md precedes
    // package.json.
    folders.sort();
    names.sort();
    QJsonArray entries;
    for (const QString &name : std::as_const(folders))
        entries.append(QJsonObject{{u"name"_s, name}, {u"path"_s, prefix + name}, {u"type"_s, u"directory"_s}});
    for (const QString &name : std::as_const(names)) {
        QJsonObject entry{{u"name"_s, name}, {u"path"_s, prefix + name}, {u"type"_s, u"file"_s}};
        // The names alone have lost the file's kind, so the file is found again by its full path.
        // Only text files get a size here; the other kinds get theirs in fileRecord.
        for (const SampleFile &file : files) {
            if (file.path == prefix + name && file.kind == u"text")
                entry.insert(u"size"_s, file.content.toUtf8().size());
        }
        entries.append(entry);
    }
    return entries;
}

} // namespace

FakeReply DemoService::answerCodebaseBrowser(const Call &call)
{
    requireMethod(call.method, {"GET"});
    // Full decoding turns %2F back into a slash, which the path comparisons need; a missing
    // parameter reads as an empty string.
    const auto value = [&](const QString &name) { return call.query.queryItemValue(name, QUrl::FullyDecoded); };
    const QString repositoryID = value(u"repositoryId"_s);
    QString repositoryName;
    // The name doubles as the found flag, so a repository whose fullName is empty is answered with
    // 404 as well.
    for (const QJsonValue &repository : std::as_const(currentWorkspace(call).repositories)) {
        if (repository.toObject().value(u"id"_s).toString() == repositoryID)
            repositoryName = repository.toObject().value(u"fullName"_s).toString();
    }
    if (repositoryName.isEmpty())
        refuse(404, u"repository_not_found"_s, u"Repository not found."_s);

    const QString action = value(u"action"_s);
    // Answered before the branch check, since this request needs no branch.
    if (action == u"branches") {
        QJsonArray branches;
        for (const QString &name : sampleBranches)
            branches.append(QJsonObject{{u"name"_s, name}});
        return jsonReply(QJsonObject{
            {u"repositoryId"_s, repositoryID}, {u"defaultBranch"_s, u"main"_s}, {u"branches"_s, branches}});
    }
    const QString branch = value(u"branch"_s);
    // Comes before the remaining actions are told apart, so an unknown action with an unknown
    // branch gets this 404, not the 400 at the end.
    if (!sampleBranches.contains(branch))
        refuse(404, u"branch_not_found"_s, u"Branch not found."_s);
    const QList<SampleFile> files = sampleFiles(branch, repositoryName);

    if (action == u"tree") {
        const QString path = value(u"path"_s);
        const QJsonArray entries = treeLevel(files, path);
        // Folders exist only through their files, so an empty level means there is no such folder;
        // the root is exempt. A file's path or a trailing slash also ends here.
        if (entries.isEmpty() && !path.isEmpty())
            refuse(404, u"path_not_found"_s, u"Folder not found."_s);
        return jsonReply(QJsonObject{{u"repositoryId"_s, repositoryID},
                                     {u"branch"_s, branch},
                                     {u"path"_s, path},
                                     {u"entries"_s, entries}});
    }
    if (action == u"file") {
        const QString path = value(u"path"_s);
        for (const SampleFile &file : files) {
            if (file.path == path)
                return jsonReply(fileRecord(file, repositoryID, branch));
        }
        refuse(404, u"path_not_found"_s, u"File not found."_s);
    }
    if (action == u"search") {
        const QString query = value(u"query"_s).trimmed();
        QJsonArray results;
        for (const SampleFile &file : files) {
            const QString name = file.path.section(u'/', -1);
            // The whole path is searched, so "routes" finds src/routes/orders.ts. An empty query
            // would match every path, hence the test that leaves the results empty.
            if (!query.isEmpty() && file.path.contains(query, Qt::CaseInsensitive))
                results.append(QJsonObject{{u"path"_s, file.path}, {u"name"_s, name}});
        }
        return jsonReply(QJsonObject{
            {u"repositoryId"_s, repositoryID}, {u"branch"_s, branch}, {u"results"_s, results}});
    }
    refuse(400, u"invalid_action"_s, u"Unknown browser action."_s);
}

} // namespace corvane::demo
