#pragma once

#include "platform/ForkBuildConfirmation.h"

#include <QList>

namespace corvane::testing {

// Records every question and answers with `answer`.
class RecordingForkBuildConfirmation final : public ForkBuildConfirmation {
public:
    bool confirmForkBuild(const ForkBuildConfirmationRequest &request) override
    {
        requests.append(request);
        return answer;
    }

    QList<ForkBuildConfirmationRequest> requests;
    bool answer = true;
};

} // namespace corvane::testing
