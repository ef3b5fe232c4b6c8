#pragma once

#include "records/WireEnum.h"

#include <QString>

#include <array>

namespace corvane {

// The coding agents that can run a task on this machine. Only these two
// values decode, also where the field holding one is optional.
enum class LocalExecutionProviderKind { codex, claude };

constexpr std::array<WireCase<LocalExecutionProviderKind>, 2> wireCases(LocalExecutionProviderKind)
{
    return {{
        {LocalExecutionProviderKind::codex, "codex"},
        {LocalExecutionProviderKind::claude, "claude_code"},
    }};
}

inline QString displayName(LocalExecutionProviderKind kind)
{
    return kind == LocalExecutionProviderKind::codex ? QStringLiteral("Codex") : QStringLiteral("Claude Code");
}

} // namespace corvane
