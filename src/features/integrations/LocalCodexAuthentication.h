#pragma once

#include "platform/Cancellation.h"
#include "records/NativeCodexConnectionState.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace corvane {

// One Codex sign-in on this machine, as the integration service drives it:
// the local agent execution implements it (the Codex command line's own
// `login` and sign-in file), the application model hands the maker in. A
// model target cannot reach local code, so it sees only this.
//
// Lives on the main thread with its caller. The caller keeps its own
// reference for as long as connect() runs.
class LocalCodexAuthentication {
public:
    virtual ~LocalCodexAuthentication() = default;

    // Runs the sign-in to its end; throws why it did not end signed in
    // (cancelled among them). The token counts as a cancel.
    virtual QCoro::Task<void> connect(CancellationToken cancellation) = 0;
    // Ends a sign-in in progress: the pending connect() fails as cancelled.
    // Never throws.
    virtual void cancelLogin() = 0;
    // The sign-in found on this machine now; never fails.
    virtual NativeCodexConnectionState localConnectionStatus() const = 0;
};

// Makes a fresh sign-in for each attempt and each check.
using LocalCodexAuthenticationMaker = std::function<std::shared_ptr<LocalCodexAuthentication>()>;

} // namespace corvane
