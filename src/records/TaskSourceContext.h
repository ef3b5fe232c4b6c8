#pragma once

#include "records/RecordCodec.h"

#include <QList>
#include <QString>

#include <optional>
#include <tuple>

namespace corvane {

// One place in the code that an answer of the Ask panel pointed to.
struct TaskSourceReference {
    QString path;
    std::optional<qint64> startLine;
    std::optional<qint64> endLine;
    std::optional<QString> summary;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("path", &TaskSourceReference::path),
            json::optional("startLine", &TaskSourceReference::startLine),
            json::optional("endLine", &TaskSourceReference::endLine),
            json::optional("summary", &TaskSourceReference::summary),
        };
    }

    friend bool operator==(const TaskSourceReference &, const TaskSourceReference &) = default;
};

// Where a new task came from: the Ask panel sends the type
// "codebase_question" with its question, answer and code references.
struct TaskSourceContext {
    QString type;
    QString question;
    QString answer;
    QList<TaskSourceReference> references; // written also when empty

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("type", &TaskSourceContext::type),
            json::required("question", &TaskSourceContext::question),
            json::required("answer", &TaskSourceContext::answer),
            json::required("references", &TaskSourceContext::references),
        };
    }

    friend bool operator==(const TaskSourceContext &, const TaskSourceContext &) = default;
};

} // namespace corvane
