/*
 * Builds the Codebase screen with callbacks that pass the repository choice and the Ask request to
 * the application model. The browser's view model is handed in by the caller, while the Ask view
 * model is read from the application model once, during construction.
 */
#include "app/ui/CodebaseWiring.h"

#include "app/model/AppModel.h"
#include "features/codebase/ui/CodebaseView.h"

namespace corvane {

CodebaseView *makeCodebaseView(AppModel &model, ScreenContext &context, CodebaseBrowserViewModel &viewModel,
                               QWidget *parent)
{
    CodebaseScreenActions actions{
        .selectRepository = [&model](const std::optional<QString> &repositoryID) {
            model.selectRepository(repositoryID);
        },
        .requestCodebaseAsk = [&model] { model.requestCodebaseAsk(); },
        .askViewModel = model.codebaseAskViewModel()};
    return new CodebaseView(context, viewModel, std::move(actions), parent);
}

} // namespace corvane
