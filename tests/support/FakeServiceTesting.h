#pragma once

#include "support/FakeService.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>

namespace corvane::testing {

// One workspace as the service lists it.
struct FakeWorkspace {
    QString id;
    QString name;
    QString role = QStringLiteral("owner"); // empty: no role key

    QJsonObject json() const
    {
        QJsonObject object{{QStringLiteral("id"), id},
                           {QStringLiteral("type"), QStringLiteral("workspace")},
                           {QStringLiteral("name"), name}};
        if (!role.isEmpty())
            object.insert(QStringLiteral("role"), role);
        return object;
    }
};

// A test of something that talks to the loopback fake service, which
// answers through serve() (a reply for every such request, by method and
// path) and serveOnce() (replies used up in order before it), after
// answerFirst when it is set; anything else gets a 404. With the replies of
// the workspace and repository lists as the service gives them.
class FakeServiceTest : public ::testing::Test {
protected:
    FakeServiceTest()
    {
        service.setHandler([this](const RecordedRequest &request) { return answer(request); });
    }

    void serve(const QByteArray &method, const QByteArray &path, FakeReply reply)
    {
        m_routes.insert(method + ' ' + path, std::move(reply));
    }
    void serveOnce(const QByteArray &method, const QByteArray &path, FakeReply reply)
    {
        m_scripts[method + ' ' + path].append(std::move(reply));
    }

    QList<RecordedRequest> requestsTo(const QByteArray &method, const QByteArray &path) const
    {
        QList<RecordedRequest> matching;
        for (const RecordedRequest &request : service.requests()) {
            if (request.method == method && request.path == path)
                matching.append(request);
        }
        return matching;
    }
    qsizetype countOf(const QByteArray &method, const QByteArray &path) const { return requestsTo(method, path).size(); }

    static FakeReply jsonReply(int status, const QJsonObject &body)
    {
        return FakeReply::json(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
    // A refusal whose text ("refused") screens may show as it stands.
    static FakeReply errorReply(int status, const QString &code = {})
    {
        return errorReplyWithText(status, QStringLiteral("refused"), code);
    }
    // A refusal whose text is no sentence to show (a stack trace), so
    // screens fall back to their own.
    static FakeReply opaqueErrorReply(int status, const QString &code = {})
    {
        return errorReplyWithText(status, QStringLiteral("upstream failed\n  at handler (server.js:12)"), code);
    }
    static FakeReply errorReplyWithText(int status, const QString &text, const QString &code)
    {
        QJsonObject body{{QStringLiteral("error"), text}};
        if (!code.isEmpty())
            body.insert(QStringLiteral("code"), code);
        return jsonReply(status, body);
    }

    static QJsonObject workspacesJSON(const QList<FakeWorkspace> &workspaces)
    {
        QJsonArray list;
        for (const FakeWorkspace &workspace : workspaces)
            list.append(workspace.json());
        return QJsonObject{{QStringLiteral("workspaces"), list}};
    }
    void serveWorkspaces(const QList<FakeWorkspace> &workspaces)
    {
        serve("GET", "/api/v1/workspaces", jsonReply(200, workspacesJSON(workspaces)));
    }

    static QJsonObject repositoriesJSON(const QStringList &fullNames)
    {
        QJsonArray list;
        int index = 0;
        for (const QString &fullName : fullNames) {
            const QStringList parts = fullName.split(u'/');
            list.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("repo-%1").arg(++index)},
                                    {QStringLiteral("provider"), QStringLiteral("github")},
                                    {QStringLiteral("owner"), parts.value(0)},
                                    {QStringLiteral("name"), parts.value(1)},
                                    {QStringLiteral("fullName"), fullName},
                                    {QStringLiteral("connected"), true}});
        }
        return QJsonObject{{QStringLiteral("repositories"), list}};
    }
    void serveRepositories(const QStringList &fullNames = {QStringLiteral("acme/app")})
    {
        serve("GET", "/api/v1/repositories", jsonReply(200, repositoriesJSON(fullNames)));
    }

    FakeService service;
    // Consulted before the routes, for endpoints that one path serves with
    // replies told apart by their query.
    std::function<std::optional<FakeReply>(const RecordedRequest &)> answerFirst;

private:
    FakeReply answer(const RecordedRequest &request)
    {
        if (answerFirst) {
            if (std::optional<FakeReply> reply = answerFirst(request))
                return *reply;
        }
        const QByteArray key = request.method + ' ' + request.path;
        auto script = m_scripts.find(key);
        if (script != m_scripts.end() && !script->isEmpty())
            return script->takeFirst();
        const auto route = m_routes.constFind(key);
        if (route != m_routes.constEnd())
            return *route;
        return FakeReply::json(404, R"({"error":"No scripted reply"})");
    }

    QHash<QByteArray, FakeReply> m_routes;
    QHash<QByteArray, QList<FakeReply>> m_scripts;
};

} // namespace corvane::testing
