#pragma once

#include <QString>

namespace corvane {

// What the user is asked before a pull request's head from another
// repository (a fork) is built and run on this machine.
struct ForkBuildConfirmationRequest {
    // "owner/name" of the fork that holds the head.
    QString headRepository;
    // The exact commit that would be built.
    QString headSha;
    // The repository the task belongs to.
    QString repositoryFullName;
    // "preview" or "validation": what the build is for.
    QString purpose;

    friend bool operator==(const ForkBuildConfirmationRequest &, const ForkBuildConfirmationRequest &) = default;
};

// Asks, modally, whether code from a fork may be built and run here. The
// app answers with a dialog; tests with a fake. Runs on the main thread; the
// call returns once the user has answered.
class ForkBuildConfirmation {
public:
    virtual ~ForkBuildConfirmation() = default;

    // True when the user allows it.
    virtual bool confirmForkBuild(const ForkBuildConfirmationRequest &request) = 0;
};

} // namespace corvane
