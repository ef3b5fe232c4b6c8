#pragma once

#include "platform/Generation.h"

#include <QObject>
#include <QPointer>

namespace corvane {

// Taken before a wait; holds() afterwards says whether the owner still
// exists and its generation did not advance in between (no sign-out, reset or
// switch), so the reply may be applied. The generation must be a member of the
// owner: it is read only while the owner is alive.
class Fence final {
public:
    Fence(const QObject *owner, const Generation &generation)
        : m_owner(owner), m_generation(&generation), m_token(generation.current())
    {
    }

    bool holds() const { return m_owner && m_generation->isCurrent(m_token); }

private:
    QPointer<const QObject> m_owner;
    const Generation *m_generation;
    Generation::Token m_token;
};

} // namespace corvane
