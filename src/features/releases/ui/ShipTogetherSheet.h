#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "features/releases/ShipTogetherModel.h"

#include <QDialog>
#include <QList>

#include <functional>

class QPushButton;
class QVBoxLayout;

namespace corvane {

class ReleaseService;
class UrlOpener;

// The "Ship together" sheet: the tasks handed over, then the one release
// batch the service last returned (its status, combined checks, conflict and
// resolution) with the actions the batch allows. All state and every
// operation live in ShipTogetherModel; the sheet draws the model and hands it
// each press. It creates the batch when it is first shown.
//
// A window-modal dialog at the layout scale. Escape, the close button and
// the app's Quit (which it takes from the menus of the window it is modal
// to) are "Cancel" and are refused while "Cancel" is disabled; Cancel and
// Done close it. Service text
// is shown as plain text; links open through the UrlOpener, and only http or
// https addresses with a host get one. The service, the opener and the
// presenter's closure must outlive the sheet (AppModel and the task screen
// own them); closing or destroying the sheet closes the model, so nothing
// answers into a sheet that is gone.
//
// The area below the header is rebuilt from the model on every change; the
// widgets it replaces are deleted later, so a press that changes the model
// never deletes the button it came from.
class ShipTogetherSheet final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShipTogetherSheet)

public:
    // Points, scaled.
    static constexpr double minimumSheetWidth = 520;
    static constexpr double idealSheetWidth = 600;
    static constexpr double maximumSheetWidth = 700;
    static constexpr double padding = 24;
    static constexpr double spacing = 16;
    static constexpr double headerSpacing = 4;
    static constexpr double panelPadding = 13;
    static constexpr double panelSpacing = 7;
    static constexpr double detailSpacing = 12;
    static constexpr double statusLineSpacing = 8;
    static constexpr double resolutionDetailsSpacing = 3;
    // Points, fixed.
    static constexpr double panelCornerRadius = 10;

    ShipTogetherSheet(QList<TaskDTO> taskSummaries, ReleaseService &service, std::function<void()> onFinished,
                      CorvaneLayoutMetrics layout, UrlOpener &urlOpener, ShipTogetherModelEnvironment environment = {},
                      QWidget *parent = nullptr);
    ~ShipTogetherSheet() override;

    ShipTogetherModel &model() const { return *m_model; }

    // Escape and "Cancel": cancels the batch and closes, unless busy.
    void reject() override;

    QPushButton *cancelButton() const { return m_cancel; }
    // Everything below the header, as last drawn.
    QWidget *body() const { return m_body; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void offerOwnersQuit();
    void rebuild();
    QWidget *makeIncludedTasks(QWidget *parent) const;
    QWidget *makeDetails(const ReleaseBatchDTO &release, QWidget *parent);
    QWidget *makeResolution(const ReleaseBatchDTO &release, QWidget *parent);
    QWidget *makeStatusSection(const ReleaseBatchDTO &release, QWidget *parent);
    QWidget *makeConflictSection(const ReleaseBatchDTO &release, QWidget *parent);
    QWidget *makeShippedSection(const ReleaseBatchDTO &release, QWidget *parent);
    QWidget *makeLink(const QString &title, const QUrl &url, const QString &name, QWidget *parent) const;
    QWidget *makeProgress(const QString &text, QWidget *parent) const;
    QWidget *makeCheckAgain(const ReleaseBatchDTO &release, QWidget *parent);
    QWidget *makeError(const QString &message, QWidget *parent) const;
    void fitHeight();

    CorvaneLayoutMetrics m_layout;
    UrlOpener &m_urlOpener;
    ShipTogetherModel *m_model = nullptr;
    QPushButton *m_cancel = nullptr;
    QVBoxLayout *m_layoutRoot = nullptr;
    QWidget *m_body = nullptr;
};

} // namespace corvane
