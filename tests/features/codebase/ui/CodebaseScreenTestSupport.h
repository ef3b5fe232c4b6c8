/*
 * Answers the codebase browser's requests from a table and shows the screen over those answers. A
 * test fills the table with the serve and fail helpers, calls start() to sign in, and then shows
 * the screen with showLoaded() or showView(). Each GET on the browser path goes to browserReply(),
 * which builds from the query the same key the helpers stored under and returns the reply found
 * there. The table is read when a request arrives, so a reply may still be added or replaced while
 * the screen is open.
 */
#pragma once

#include "app/model/AppModelScreenContext.h"
#include "app/model/AppModelTestSupport.h"
#include "app/ui/CodebaseWiring.h"
#include "features/codebase/AskCodebaseViewModel.h"
#include "features/codebase/CodebaseBrowserViewModel.h"
#include "features/codebase/ui/CodebaseView.h"
#include "ui/kit/KitTesting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrlQuery>

#include <chrono>
#include <memory>

namespace corvane::testing {

// A signed-in application model on the loopback fakes with the
// repositories acme/app (repo-1) and acme/web (repo-2), and a browser
// endpoint the test fills: branches per repository, folder levels and files
// per repository, branch and path, search results per query. A level or a
// file may be held back for a while, to show what the screen does
// meanwhile.
class CodebaseScreenTest : public AppModelTest {
protected:
    static inline const QByteArray browserPath = "/api/v1/codebase/browser";

    struct Held {
        FakeReply reply;
    };

    // Does not sign in yet, so that a test can fill the browser's replies before start() brings
    // the model up.
    void SetUp() override
    {
        useLook(ColorScheme::light);
        serveReadyWorkspace();
        serveRepositories({QStringLiteral("acme/app"), QStringLiteral("acme/web")});
        // An empty result means that the request is not for the browser, which leaves sign-in and
        // the repository list to the replies served above.
        answerFirst = [this](const RecordedRequest &request) -> std::optional<FakeReply> {
            if (request.method != "GET" || request.path != browserPath)
                return std::nullopt;
            return browserReply(request);
        };
    }

    // ---- the browser's records, as JSON

    static QJsonObject entry(const QString &path, bool directory = false)
    {
        // The name is the part after the last slash: "src/ui/main.cpp" gives "main.cpp", and a
        // path without a slash is its own name. A path must not end in a slash, or its name would
        // be empty.
        return QJsonObject{{QStringLiteral("name"), path.section(u'/', -1)},
                           {QStringLiteral("path"), path},
                           {QStringLiteral("type"), directory ? QStringLiteral("directory") : QStringLiteral("file")}};
    }
    static QJsonObject folder(const QString &path) { return entry(path, true); }

    void serveBranches(const QString &repositoryID, const QString &defaultBranch, const QStringList &names)
    {
        QJsonArray branches;
        for (const QString &name : names)
            branches.append(QJsonObject{{QStringLiteral("name"), name}});
        // Stored with an empty branch and an empty last part, so it answers only a request for
        // branches that names no branch.
        m_replies.insert(key(QStringLiteral("branches"), repositoryID, QString(), QString()),
                         jsonReply(200, QJsonObject{{QStringLiteral("repositoryId"), repositoryID},
                                                    {QStringLiteral("defaultBranch"), defaultBranch},
                                                    {QStringLiteral("branches"), branches}}));
    }

    // An empty path serves the root level, the one showLoaded() waits for. Serving the same
    // repository, branch and path again replaces the earlier reply.
    void serveTree(const QString &repositoryID, const QString &branch, const QString &path, const QJsonArray &entries,
                   std::chrono::milliseconds delay = {})
    {
        FakeReply reply = jsonReply(200, QJsonObject{{QStringLiteral("repositoryId"), repositoryID},
                                                     {QStringLiteral("branch"), branch},
                                                     {QStringLiteral("path"), path},
                                                     {QStringLiteral("entries"), entries}});
        reply.delay = delay;
        m_replies.insert(key(QStringLiteral("tree"), repositoryID, branch, path), reply);
    }

    void serveFile(const QString &repositoryID, const QString &branch, const QJsonObject &file,
                   std::chrono::milliseconds delay = {})
    {
        // The file's own fields come from the caller, for instance from textFile(). Repository and
        // branch are added here, so that the body agrees with the key.
        QJsonObject body = file;
        body.insert(QStringLiteral("repositoryId"), repositoryID);
        body.insert(QStringLiteral("branch"), branch);
        FakeReply reply = jsonReply(200, body);
        reply.delay = delay;
        // The key takes its path from the record itself, so the file must carry one to be found.
        const QString path = file.value(QStringLiteral("path")).toString();
        m_replies.insert(key(QStringLiteral("file"), repositoryID, branch, path), reply);
    }

    void serveSearch(const QString &repositoryID, const QString &branch, const QString &query,
                     const QStringList &paths)
    {
        QJsonArray results;
        for (const QString &path : paths)
            results.append(
                QJsonObject{{QStringLiteral("path"), path}, {QStringLiteral("name"), path.section(u'/', -1)}});
        // A search is found by its exact query text, which takes the place a path has in the other
        // keys.
        m_replies.insert(key(QStringLiteral("search"), repositoryID, branch, query),
                         jsonReply(200, QJsonObject{{QStringLiteral("repositoryId"), repositoryID},
                                                    {QStringLiteral("branch"), branch},
                                                    {QStringLiteral("results"), results}}));
    }

    // The value must be what browserReply() looks up for the action: the path for "tree" and
    // "file", the query for "search", and empty for "branches", where the branch is empty too. The
    // failure takes the place of a served reply until the same key is served again.
    void failBrowser(const QString &action, const QString &repositoryID, const QString &branch, const QString &value)
    {
        m_replies.insert(key(action, repositoryID, branch, value),
                         errorReplyWithText(500, QStringLiteral("The browser is down."), {}));
    }

    static QJsonObject textFile(const QString &path, const QString &content,
                                const std::optional<QString> &language = std::nullopt)
    {
        QJsonObject file{{QStringLiteral("path"), path},
                         {QStringLiteral("kind"), QStringLiteral("text")},
                         {QStringLiteral("content"), content}};
        // Without a language the field is left out altogether instead of being sent as null.
        if (language)
            file.insert(QStringLiteral("language"), *language);
        return file;
    }

    // The browser requests of one action, in order, with their decoded
    // query values.
    QList<QUrlQuery> browserRequests(const QString &action) const
    {
        QList<QUrlQuery> found;
        for (const RecordedRequest &request : service.requests()) {
            // A request without a query string has no action to compare, so it is passed over.
            if (request.path != browserPath || !request.query)
                continue;
            const QUrlQuery query(QString::fromUtf8(*request.query));
            if (query.queryItemValue(QStringLiteral("action")) == action)
                found.append(query);
        }
        return found;
    }

    // ---- the screen

    void start()
    {
        makeModel();
        signIn();
        // A failed assertion returns from this helper only; the test that called it carries on.
        ASSERT_TRUE(eventually([&] { return model->contextLoad().isContextReady(); }));
        ASSERT_NE(model->codebaseBrowserViewModel(), nullptr);
    }

    // Valid only after start(), which makes the model and checks that it has a browser.
    CodebaseBrowserViewModel &browser() const { return *model->codebaseBrowserViewModel(); }

    CodebaseView &showView(QSize size = QSize(1280, 800))
    {
        // As the shell makes it.
        std::unique_ptr<ScreenContext> made = screenContextOf(*model);
        // The order matters: the new view is built over the new context, reset() then deletes the
        // old view, and only afterwards is the old context replaced. No view is left over a
        // context that is gone.
        view.reset(makeCodebaseView(*model, *made, browser()));
        context = std::move(made);
        // Qt treats the widget as shown and lays it out, but no window appears on the screen.
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(size);
        view->show();
        QTest::qWait(0);
        return *view;
    }

    // Shows the screen on a repository and waits for its root level.
    CodebaseView &showLoaded(const QString &repositoryID = QStringLiteral("repo-1"))
    {
        model->selectRepository(repositoryID);
        CodebaseView &shown = showView();
        // The loading flags alone could also be false before loading has begun, so entries must be
        // there as well. The root level must therefore be served with at least one entry, or the
        // wait runs out.
        EXPECT_TRUE(eventually([&] {
            return !browser().rootEntries().isEmpty() && !browser().isLoadingBranches()
                && !browser().isLoadingDirectory(QString());
        }));
        QTest::qWait(0);
        return shown;
    }

    // Declared before the view, so that it is destroyed after it.
    std::unique_ptr<ScreenContext> context;
    std::unique_ptr<CodebaseView> view;

private:
    // The line breaks keep neighbouring parts apart, so "a" with "bc" and "ab" with "c" give
    // different keys. The folder "src" on "main" has the key "tree", "repo-1", "main", "src", one
    // to a line.
    static QString key(const QString &action, const QString &repositoryID, const QString &branch,
                       const QString &value)
    {
        return action + u'\n' + repositoryID + u'\n' + branch + u'\n' + value;
    }

    FakeReply browserReply(const RecordedRequest &request) const
    {
        const QUrlQuery query(QString::fromUtf8(request.query.value_or(QByteArray())));
        const auto value = [&](const char *name) {
            // Fully decoded, so that "src%2Fmain.cpp" in the query matches a reply stored under
            // "src/main.cpp".
            return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
        };
        const QString action = value("action");
        // Picks the last part of the key by action: the query for a search, nothing for branches,
        // the path for anything else.
        const QString wanted = action == u"search" ? value("query") : action == u"branches" ? QString() : value("path");
        const auto found = m_replies.constFind(key(action, value("repositoryId"), value("branch"), wanted));
        if (found != m_replies.constEnd())
            return *found;
        // What was not served is answered with 404, so a reply forgotten by a test shows as a
        // failed load.
        return FakeReply::json(404, R"({"error":"No such browser reply"})");
    }

    // Replies are copied out and stay in the table, so repeating a request gets the same answer.
    QHash<QString, FakeReply> m_replies;
};

} // namespace corvane::testing
