#pragma once

#include "platform/Generation.h"

#include <QObject>
#include <QPointer>

namespace corvane {

// Taken before a wait; holds() afterwards says whether the owner still
// exists and its generation did not advance in between (no sign-out, reset or
// switch), so the reply may be applied. The generation must be a member of the
// owner, or of an object that outlives it: it is read only while the owner is
// alive. A plain value: a wait that goes on in another function takes it along.
class Fence final {
public:
    Fence(const QObject *owner, const Generation &generation)
        : m_owner(owner), m_generation(&generation), m_token(generation.current()), m_alsoToken(m_token)
    {
    }

    // Fenced by two generations at once (a sign-out and a switch, a sign-out
    // and a newer attempt): holds while neither advanced.
    Fence(const QObject *owner, const Generation &generation, const Generation &also)
        : m_owner(owner), m_generation(&generation), m_token(generation.current()), m_also(&also),
          m_alsoToken(also.current())
    {
    }

    bool holds() const
    {
        return m_owner && m_generation->isCurrent(m_token) && (!m_also || m_also->isCurrent(m_alsoToken));
    }
    // The owner still exists, whatever its generation: a failure after a
    // sign-out still goes to whoever waits for it, only not on screen.
    bool ownerExists() const { return !m_owner.isNull(); }

private:
    QPointer<const QObject> m_owner;
    const Generation *m_generation;
    Generation::Token m_token;
    // The second generation, or none.
    const Generation *m_also = nullptr;
    Generation::Token m_alsoToken;
};

} // namespace corvane
