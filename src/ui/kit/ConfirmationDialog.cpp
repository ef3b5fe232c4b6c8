/*
 * Builds the whole confirmation box in its constructor: a warning symbol beside two labels, then a
 * row of buttons. The labels are measured together to settle the width of the text, and the outer
 * layout then holds the dialog at the size its contents ask for. Pressing the action emits the
 * signal first and accepts the dialog second.
 */
#include "ui/kit/ConfirmationDialog.h"

#include "ui/kit/ProminentButton.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

constexpr double padding = 20;
constexpr double symbolSize = 28;
constexpr double textSpacing = 6;
// Wide enough for the longest consequence to take two lines, narrow enough
// to read at a glance.
constexpr double readingWidth = 420;
// A floor for the text column, so a very short question does not give a cramped box.
constexpr double leastTextWidth = 260;

} // namespace

ConfirmationDialog::ConfirmationDialog(const QString &question, const QString &message, const QString &actionTitle,
                                       double scale, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(question);
    // Must be set before the dialog is shown to take effect. It blocks the parent window while
    // unrelated windows stay usable.
    setWindowModality(Qt::WindowModal);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(CorvaneSpacing::pixels(padding, scale), CorvaneSpacing::pixels(padding, scale),
                              CorvaneSpacing::pixels(padding, scale), CorvaneSpacing::pixels(padding, scale));
    outer->setSpacing(CorvaneSpacing::pixels(padding, scale));
    // Keeps the dialog at its layout's size hint: the user cannot resize it, and it follows any
    // change in its contents.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    auto *body = new QHBoxLayout;
    body->setSpacing(CorvaneSpacing::pixels(CorvaneSpacing::m, scale));
    body->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"),
                                   CorvaneSpacing::pixels(symbolSize, scale), ColorRole::orange,
                                   this), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(CorvaneSpacing::pixels(textSpacing, scale));
    m_question = new TextLabel(question, TextStyle::sectionTitle, ColorRole::primaryText, scale, this);
    m_question->setObjectName(QStringLiteral("confirmationQuestion"));
    m_message = new TextLabel(message, TextStyle::body, ColorRole::secondaryText, scale, this);
    m_message->setObjectName(QStringLiteral("confirmationMessage"));
    // Each line as wide as its text, up to the reading width; the wider of
    // the two sets the box's width.
    for (TextLabel *label : {m_question, m_message}) {
        label->setWordWrap(true);
        label->setMaximumWidth(CorvaneSpacing::pixels(readingWidth, scale));
        texts->addWidget(label);
    }
    // If the floor comes to 260, hints of 300 and 380 give 380, while hints of 90 and 200 give
    // 260.
    const int textWidth =
        std::max({m_question->sizeHint().width(), m_message->sizeHint().width(),
                  CorvaneSpacing::pixels(leastTextWidth, scale)});
    // Both labels get the same minimum, so the narrower text does not wrap earlier than the wider
    // one.
    m_question->setMinimumWidth(textWidth);
    m_message->setMinimumWidth(textWidth);
    // A hidden label takes no room in the layout, so an empty message leaves no gap under the
    // question.
    m_message->setVisible(!message.isEmpty());
    body->addLayout(texts, 1);
    outer->addLayout(body);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(CorvaneSpacing::pixels(CorvaneSpacing::s, scale));
    // The stretch takes the spare width and pushes both buttons to the right.
    buttons->addStretch(1);
    m_cancel = new QPushButton(cancelTitle.toString(), this);
    m_cancel->setObjectName(QStringLiteral("confirmationCancel"));
    m_cancel->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, scale));
    m_cancel->setMinimumWidth(CorvaneSpacing::pixels(80, scale));
    buttons->addWidget(m_cancel);
    m_action = new ProminentButton(actionTitle, scale, this);
    m_action->setObjectName(QStringLiteral("confirmationAction"));
    m_action->setFillRole(ColorRole::red);
    m_action->setMinimumWidth(CorvaneSpacing::pixels(80, scale));
    buttons->addWidget(m_action);
    outer->addLayout(buttons);

    m_cancel->setDefault(true);
    // The dialog is not visible yet; Qt remembers the choice and gives the button focus once the
    // window becomes active.
    m_cancel->setFocus(Qt::OtherFocusReason);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_action, &QPushButton::clicked, this, [this] {
        // Directly connected handlers run before the dialog closes. They must not delete it
        // outright, because accept() is still called on it afterwards.
        Q_EMIT confirmed();
        accept();
    });
}

QString ConfirmationDialog::text() const
{
    return m_question->text();
}

QString ConfirmationDialog::informativeText() const
{
    return m_message->text();
}

} // namespace corvane
