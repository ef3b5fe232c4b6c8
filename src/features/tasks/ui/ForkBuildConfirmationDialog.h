#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "platform/ForkBuildConfirmation.h"

#include <QStringView>

#include <functional>

class QDialog;
class QWidget;

namespace corvane {

// Asks, in a window-modal dialog over the active window, whether a pull
// request's head from a fork may be built and run here. It names the fork,
// the task's repository and the exact commit; Cancel is the default, so
// Return or Escape never builds. Main thread only; the call returns once
// the user has answered.
class ForkBuildConfirmationDialog final : public ForkBuildConfirmation {
public:
    static constexpr QStringView title = u"Build and run code from a fork?";
    static constexpr QStringView buildTitle = u"Build and Run";
    static constexpr QStringView cancelTitle = u"Cancel";

    // metrics: read at each question (the app's content zoom); none: the
    // standard size.
    explicit ForkBuildConfirmationDialog(std::function<CorvaneLayoutMetrics()> metrics = {});

    bool confirmForkBuild(const ForkBuildConfirmationRequest &request) override;

    // The sentence under the title.
    static QString message(const ForkBuildConfirmationRequest &request);
    // The question as a dialog over `parent`, not yet shown: accepted is
    // "Build and Run". The caller owns it.
    static QDialog *makeDialog(const ForkBuildConfirmationRequest &request, CorvaneLayoutMetrics metrics,
                               QWidget *parent);

private:
    std::function<CorvaneLayoutMetrics()> m_metrics;
};

} // namespace corvane
