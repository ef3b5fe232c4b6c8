#pragma once

// The reply helpers the demo service's endpoints share.

#include "support/FakeService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <initializer_list>

namespace corvane::demo {

using namespace Qt::Literals::StringLiterals;

// A request the service turns down; the reply says why in the service's
// error shape ({"error", "code"}).
struct Refusal {
    testing::FakeReply reply;
};

inline testing::FakeReply jsonReply(const QJsonObject &body, int status = 200)
{
    return testing::FakeReply::json(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

inline testing::FakeReply errorReply(int status, const QString &code, const QString &message)
{
    return jsonReply(QJsonObject{{u"error"_s, message}, {u"code"_s, code}}, status);
}

// A plain page of the demo's own, where the service would show a web page.
inline QString htmlPage(const QString &title, const QString &body)
{
    return u"<!doctype html><html><head><meta charset=\"utf-8\"><title>"_s + title
        + u"</title></head><body style=\"font-family: sans-serif; margin: 3em; max-width: 36em\"><h1>"_s + title
        + u"</h1>"_s + body + u"</body></html>"_s;
}

[[noreturn]] inline void refuse(int status, const QString &code, const QString &message)
{
    throw Refusal{errorReply(status, code, message)};
}

[[noreturn]] inline void refuseNotFound()
{
    refuse(404, u"not_found"_s, u"Not found."_s);
}

// Whether the path segments are exactly these.
inline bool segmentsAre(const QStringList &segments, std::initializer_list<QStringView> expected)
{
    if (segments.size() != qsizetype(expected.size()))
        return false;
    qsizetype i = 0;
    for (const QStringView part : expected) {
        if (segments.at(i++) != part)
            return false;
    }
    return true;
}

inline void requireMethod(const QByteArray &method, std::initializer_list<const char *> allowed)
{
    for (const char *name : allowed) {
        if (method == name)
            return;
    }
    refuse(405, u"method_not_allowed"_s, u"Method not allowed."_s);
}

// A string member, trimmed and with runs of white space made one space;
// empty when missing or not a string.
inline QString trimmedText(const QJsonObject &object, const QString &key)
{
    return object.value(key).toString().simplified();
}

inline bool hasValue(const QJsonObject &object, const QString &key)
{
    return object.contains(key) && !object.value(key).isNull();
}

} // namespace corvane::demo
