#pragma once

#include <QtGlobal>

namespace corvane {

// Drops a reply that came back after a sign-out, a reset or a switch. The
// owner takes a token before it waits, advances the generation whenever what
// a reply would land on has gone, and applies the reply only while its token
// is still current. Plain value; copies count on their own.
class Generation final {
public:
    class Token final {
    public:
        friend bool operator==(Token, Token) = default;

    private:
        friend class Generation;
        explicit Token(quint64 value) : m_value(value) {}
        quint64 m_value;
    };

    Token current() const { return Token(m_value); }
    bool isCurrent(Token token) const { return token.m_value == m_value; }
    // Every token taken so far stops being current.
    void advance() { ++m_value; }

private:
    quint64 m_value = 0;
};

} // namespace corvane
