#pragma once

#include "records/ClaudeCodeConnectionState.h"

namespace corvane {

// Which coding agents can run tasks on this machine: Codex signed in with
// a usable authorization, and Claude Code's state. Read afresh from the
// machine at each ask; the composer offers one "on this computer" option
// per connected agent.
struct LocalAgentConnections {
    bool codexConnected = false;
    ClaudeCodeConnectionState claude = ClaudeCodeConnectionState::notInstalled;

    bool claudeConnected() const { return claude == ClaudeCodeConnectionState::connected; }
    bool anyConnected() const { return codexConnected || claudeConnected(); }

    friend bool operator==(const LocalAgentConnections &, const LocalAgentConnections &) = default;
};

} // namespace corvane
