#pragma once

// The pause the demo's slowed agents make before their work.

#include "support/FakeModelAPI.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace corvane::demo {

// About 45 seconds of short waits: the agent hands a command that runs
// longer back to the model before it ends.
inline QList<testing::ModelTurn> agentWaits()
{
    QList<testing::ModelTurn> turns;
    for (int wait = 0; wait < 6; ++wait)
        turns.append(testing::ModelTurn::toolCall(QStringLiteral("exec_command"),
                                                  QJsonObject{{QStringLiteral("cmd"), QStringLiteral("sleep 7.5")}}));
    return turns;
}

} // namespace corvane::demo
