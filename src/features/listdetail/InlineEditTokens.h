#pragma once

#include "platform/Generation.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <algorithm>

namespace corvane {

// One token per field whose inline edit awaits the service, and the edit
// revision: list and detail replies requested before it moved are dropped.
template <typename Field>
class InlineEditTokens final {
public:
    // What a reply's fence is taken on.
    const Generation &revision() const { return m_revision; }
    bool isEmpty() const { return m_tokens.isEmpty(); }
    bool isPending(Field field) const { return m_tokens.contains(field); }
    bool holds(Field field, const QUuid &token) const
    {
        const auto found = m_tokens.constFind(field);
        return found != m_tokens.cend() && *found == token;
    }
    // The fields with a pending edit, in declaration order.
    QList<Field> pendingFields() const
    {
        QList<Field> fields = m_tokens.keys();
        std::sort(fields.begin(), fields.end());
        return fields;
    }

    // Registers an edit of the field: a fresh token, the revision moved on.
    QUuid registerEdit(Field field)
    {
        const QUuid token = QUuid::createUuid();
        m_revision.advance();
        m_tokens.insert(field, token);
        return token;
    }
    // Removes the field's entry only while it is still this edit's.
    void clear(Field field, const QUuid &token)
    {
        if (holds(field, token))
            m_tokens.remove(field);
    }
    // A new filter or a reset: every pending edit forgotten, the revision
    // moved on.
    void resetScope()
    {
        m_tokens.clear();
        m_revision.advance();
    }

private:
    QHash<Field, QUuid> m_tokens;
    Generation m_revision;
};

// The field type of a store whose records take no inline edits.
enum class NoInlineEditField {};

} // namespace corvane
