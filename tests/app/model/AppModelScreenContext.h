#pragma once

#include "app/model/AppModel.h"
#include "ui/widgets/ScreenContext.h"

#include <memory>

namespace corvane::testing {

// What the shell hands a screen, over a test's application model: its
// contexts and opener at its zoom (or the one given).
inline std::unique_ptr<ScreenContext> screenContextOf(const AppModel &model, std::optional<double> zoom = {})
{
    return std::make_unique<ScreenContext>(model.workspaceContext(), model.repositoryContext(), model.urlOpener(),
                                           zoom.value_or(model.contentZoom()));
}

} // namespace corvane::testing
