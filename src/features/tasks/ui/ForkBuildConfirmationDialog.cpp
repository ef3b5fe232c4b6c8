/*
 * Asks the user, in a modal dialog, whether code from a fork may be built and run on this
 * computer. confirmForkBuild takes the current layout metrics, has makeDialog build the widgets
 * for one request, and blocks until the dialog closes. The answer is true for the build button
 * alone.
 */
#include "features/tasks/ui/ForkBuildConfirmationDialog.h"

#include "ui/kit/CorvaneType.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"

#include <QApplication>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

namespace {

// Unscaled sizes; each is multiplied by the layout scale through CorvaneSpacing::pixels where it
// is used.
constexpr double dialogWidth = 440;
constexpr double dialogPadding = 20;
constexpr double dialogSpacing = 12;
constexpr double symbolSize = 20;

// The parent owns the button, so callers do not delete it.
QPushButton *dialogButton(const QString &text, const QString &name, double scale, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, scale));
    button->setMinimumWidth(CorvaneSpacing::pixels(96, scale));
    button->setFont(CorvaneType::systemFont(CorvaneType::pointSize(TextStyle::body), QFont::DemiBold, scale));
    return button;
}

} // namespace

ForkBuildConfirmationDialog::ForkBuildConfirmationDialog(std::function<CorvaneLayoutMetrics()> metrics)
    : m_metrics(std::move(metrics))
{
}

QString ForkBuildConfirmationDialog::message(const ForkBuildConfirmationRequest &request)
{
    // Any purpose other than "validation", an empty one included, reads as a preview.
    const QString what = request.purpose == u"validation"_s ? u"Validating"_s : u"Previewing"_s;
    return u"This pull request's head comes from a fork, not from "_s + request.repositoryFullName + u". "_s + what
        + u" it builds and runs the fork's code on this computer. Continue only if you trust this commit."_s;
}

// Builds the dialog without showing it. The caller owns the result, while the widgets and layouts
// inside belong to the dialog.
QDialog *ForkBuildConfirmationDialog::makeDialog(const ForkBuildConfirmationRequest &request,
                                                 CorvaneLayoutMetrics metrics, QWidget *parent)
{
    const double scale = metrics.scale;
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(u"forkBuildDialog"_s);
    dialog->setWindowTitle(title.toString());
    // Blocks the parent window while the question is open.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFixedWidth(CorvaneSpacing::pixels(dialogWidth, scale));

    auto *stack = new QVBoxLayout(dialog);
    stack->setContentsMargins(CorvaneSpacing::pixels(dialogPadding, scale),
                              CorvaneSpacing::pixels(dialogPadding, scale),
                              CorvaneSpacing::pixels(dialogPadding, scale),
                              CorvaneSpacing::pixels(dialogPadding, scale));
    stack->setSpacing(CorvaneSpacing::pixels(dialogSpacing, scale));
    // The layout holds the dialog at its size hint, so the user cannot resize it and its height
    // follows the wrapped text.
    stack->setSizeConstraint(QLayout::SetFixedSize);

    // The title stays in the dialog: a window manager may draw no title bar
    // over a modal sheet.
    auto *headingRow = new QHBoxLayout;
    headingRow->setSpacing(CorvaneSpacing::pixels(8, scale));
    auto *symbol = new SymbolView(u"exclamationmark.triangle.fill"_s, CorvaneSpacing::pixels(symbolSize, scale),
                                  ColorRole::orange, dialog);
    headingRow->addWidget(symbol, 0, Qt::AlignTop);
    auto *heading = new TextLabel(title.toString(), TextStyle::sectionTitle, ColorRole::primaryText, scale, dialog);
    heading->setObjectName(u"title"_s);
    heading->setWordWrap(true);
    headingRow->addWidget(heading, 1);
    stack->addLayout(headingRow);

    // The width left between the paddings: 440 - 2 * 20 = 400 before scaling. As the minimum width
    // of the message, it keeps the wrapped text from shrinking the dialog, whose size comes from
    // the layout.
    const int textWidth = CorvaneSpacing::pixels(dialogWidth - 2 * dialogPadding, scale);
    auto *text = new TextLabel(message(request), TextStyle::body, ColorRole::secondaryText, scale, dialog);
    text->setObjectName(u"message"_s);
    text->setWordWrap(true);
    text->setMinimumWidth(textWidth);
    stack->addWidget(text);

    // The fork and the exact commit in full, selectable, so that they can
    // be compared with the pull request.
    auto *facts = new QGridLayout;
    facts->setHorizontalSpacing(CorvaneSpacing::pixels(12, scale));
    facts->setVerticalSpacing(CorvaneSpacing::pixels(4, scale));
    // Adds one row, with the caption in column 0 and the value in column 1. The value is not
    // wrapped or shortened here, and only it can be selected.
    const auto fact = [&](int row, const QString &name, const QString &value, const QString &objectName) {
        auto *label = new TextLabel(name, TextStyle::caption, ColorRole::secondaryText, scale, dialog);
        facts->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        auto *shown = new TextLabel(value, TextStyle::monospace, ColorRole::primaryText, scale, dialog);
        shown->setObjectName(objectName);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        facts->addWidget(shown, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
    };
    fact(0, u"Fork"_s, request.headRepository, u"fork"_s);
    fact(1, u"Commit"_s, request.headSha, u"commit"_s);
    // Spare width goes to the values, so the captions stay close to them.
    facts->setColumnStretch(1, 1);
    stack->addLayout(facts);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(CorvaneSpacing::pixels(8, scale));
    buttons->addStretch(1);
    QPushButton *cancel = dialogButton(cancelTitle.toString(), u"cancelButton"_s, scale, dialog);
    QPushButton *build = dialogButton(buildTitle.toString(), u"buildAndRunButton"_s, scale, dialog);
    buttons->addWidget(cancel);
    buttons->addWidget(build);
    stack->addSpacing(CorvaneSpacing::pixels(4, scale));
    stack->addLayout(buttons);
    // Return never builds unasked.
    cancel->setDefault(true);
    // With the focus here, the space bar cancels too.
    cancel->setFocus();
    // Escape and closing the window also end in a rejection, so that leaving the dialog in any way
    // but the build button counts as no.
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(build, &QPushButton::clicked, dialog, &QDialog::accept);
    return dialog;
}

bool ForkBuildConfirmationDialog::confirmForkBuild(const ForkBuildConfirmationRequest &request)
{
    // Asked for on each call, so a scale changed since the last dialog is used. Without a
    // callback, default metrics serve.
    const CorvaneLayoutMetrics metrics = m_metrics ? m_metrics() : CorvaneLayoutMetrics{};
    // With no active window the parent is null and the dialog stands alone. The unique_ptr deletes
    // it on return, rather than leaving it to the parent window.
    const std::unique_ptr<QDialog> dialog(makeDialog(request, metrics, QApplication::activeWindow()));
    // exec runs its own event loop, so other events of the application are still handled while
    // this call waits. Callers must expect state to have changed when it returns.
    return dialog->exec() == QDialog::Accepted;
}

} // namespace corvane
