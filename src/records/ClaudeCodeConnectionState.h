#pragma once

#include <QString>

#include <array>

namespace corvane {

// Claude Code's state on this machine: whether its command-line tool is
// installed and signed in to the user's Claude account. The local agent
// execution finds it; the connection sheet and the composer show it.
enum class ClaudeCodeConnectionState { connected, needsConnection, notInstalled };

inline constexpr std::array<ClaudeCodeConnectionState, 3> allClaudeCodeConnectionStates = {
    ClaudeCodeConnectionState::connected,
    ClaudeCodeConnectionState::needsConnection,
    ClaudeCodeConnectionState::notInstalled,
};

// The state's short text ("Connected").
QString title(ClaudeCodeConnectionState state);
// The state's explanation ("Uses your Claude account on this computer");
// not named detail, which is a namespace of corvane.
QString detailText(ClaudeCodeConnectionState state);

} // namespace corvane
