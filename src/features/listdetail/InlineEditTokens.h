#pragma once

#include "platform/Generation.h"

#include <QList>
#include <QMap>

namespace corvane {

// One token per field whose inline edit awaits the service, and the edit
// revision: list and detail replies requested before it moved are dropped.
// An edit's token is the revision it moved to, so no two edits share one.
template <typename Field>
class InlineEditTokens final {
public:
    using Token = Generation::Token;

    // What a reply's fence is taken on.
    const Generation &revision() const { return m_revision; }
    bool isEmpty() const { return m_tokens.isEmpty(); }
    bool isPending(Field field) const { return m_tokens.contains(field); }
    bool holds(Field field, Token token) const
    {
        const auto found = m_tokens.constFind(field);
        return found != m_tokens.cend() && *found == token;
    }
    // The fields with a pending edit, in declaration order.
    QList<Field> pendingFields() const { return m_tokens.keys(); }

    // Registers an edit of the field: the revision moved on, its new token
    // the edit's.
    Token registerEdit(Field field)
    {
        m_revision.advance();
        const Token token = m_revision.current();
        m_tokens.insert(field, token);
        return token;
    }
    // Removes the field's entry only while it is still this edit's.
    void clear(Field field, Token token)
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
    QMap<Field, Token> m_tokens;
    Generation m_revision;
};

// The field type of a store whose records take no inline edits.
enum class NoInlineEditField {};

} // namespace corvane
