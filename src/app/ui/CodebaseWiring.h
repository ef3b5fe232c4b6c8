#pragma once

class QWidget;

namespace corvane {

class AppModel;
class CodebaseBrowserViewModel;
class CodebaseView;
class ScreenContext;

// The Codebase screen as the shell shows it: the browser's model, the
// repository choice and the Ask sheet's request going to the model. The
// model and the context must outlive the screen.
CodebaseView *makeCodebaseView(AppModel &model, ScreenContext &context, CodebaseBrowserViewModel &viewModel,
                               QWidget *parent = nullptr);

} // namespace corvane
