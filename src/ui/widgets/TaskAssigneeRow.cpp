/*
 * Lays out an avatar beside a name and an optional e-mail line. The member and executor
 * constructors derive the label, picture and agent flag and delegate to the first constructor,
 * which stores them and calls build once; with no setters, new data means a new row. The name is
 * painted by a small widget that follows the inherited font and colour and keeps its tooltip in
 * step with eliding.
 */
#include "ui/widgets/TaskAssigneeRow.h"

#include "ui/widgets/MacAvatarView.h"
#include "ui/widgets/MacCorvaneIcon.h"
#include "records/TaskAssigneePresentation.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/TextLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace corvane {

namespace {

// The name: one line in the font and text colour the row inherits, elided at
// the end when the row is narrow, the whole name then in its tooltip.
class InheritedTextLine final : public QWidget {
public:
    InheritedTextLine(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setAccessibleName(text);
    }

    QSize sizeHint() const override
    {
        return QSize(fontMetrics().horizontalAdvance(m_text), fontMetrics().height());
    }
    // Zero width lets a layout squeeze the line as far as it needs; eliding handles the rest.
    QSize minimumSizeHint() const override { return QSize(0, fontMetrics().height()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // No role is set on this widget, so Qt picks the foreground that contrasts with the
        // background role, which a child inherits from its parent.
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(rect(), int(Qt::AlignLeft | Qt::AlignVCenter),
                         ElidedLabel::fitted(fontMetrics(), m_text, Qt::ElideRight, width()));
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        updateToolTip();
    }
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        // A new font changes both the size hints and how much of the name fits, so layout and
        // tooltip are refreshed together.
        if (event->type() == QEvent::FontChange) {
            updateGeometry();
            updateToolTip();
        }
    }

private:
    void updateToolTip()
    {
        // A fitted text equal to the whole one means nothing was cut, and the tooltip is cleared.
        const bool elided = ElidedLabel::fitted(fontMetrics(), m_text, Qt::ElideRight, width()) != m_text;
        setToolTip(elided ? plainTextToolTip(m_text) : QString());
    }

    QString m_text;
};

} // namespace

TaskAssigneeRow::TaskAssigneeRow(const QString &label, const std::optional<QString> &avatarUrl, bool isCorvane,
                                 const std::optional<QString> &disambiguationEmail, double scale, QWidget *parent)
    : QWidget(parent),
      m_label(label),
      m_avatarUrl(avatarUrl),
      m_isCorvane(isCorvane),
      m_scale(scale),
      m_disambiguationEmail(disambiguationEmail)
{
    build();
}

TaskAssigneeRow::TaskAssigneeRow(const WorkspaceMemberDTO &member, const std::optional<QString> &currentUserId,
                                 const std::optional<QString> &disambiguationEmail, double scale, QWidget *parent)
    : TaskAssigneeRow(TaskAssigneePresentation::memberLabel(member, currentUserId), member.avatarUrl, false,
                      disambiguationEmail, scale, parent)
{
}

TaskAssigneeRow::TaskAssigneeRow(const TaskExecutorDTO &executor, const QString &label, double scale, QWidget *parent)
    : TaskAssigneeRow(label, executor.avatarUrl, executor.type == ExecutorType::corvane, std::nullopt, scale, parent)
{
}

void TaskAssigneeRow::build()
{
    // avatarSide() already includes the scale, so none is passed here: at 1.25 it is 18 * 1.25 =
    // 22.5 before rounding. The lower bound keeps at least one pixel at tiny scales.
    const int side = std::max(1, CorvaneSpacing::pixels(avatarSide()));
    // The casts give both branches the common type the conditional operator needs.
    QWidget *avatar = m_isCorvane
        ? static_cast<QWidget *>(new MacCorvaneIcon(avatarSide(), this))
        : static_cast<QWidget *>(new MacAvatarView(m_avatarUrl, m_label, avatarSide(), MacAvatarFallback::initials, this));
    avatar->setObjectName(QStringLiteral("assigneeAvatar"));
    // However little room the row gets, the avatar keeps its square.
    avatar->setFixedSize(side, side);

    auto *name = new InheritedTextLine(m_label, this);
    name->setObjectName(QStringLiteral("assigneeName"));

    auto *text = new QVBoxLayout;
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(CorvaneSpacing::pixels(lineSpacingPoints, m_scale));
    text->addWidget(name);
    if (m_disambiguationEmail) {
        // Eliding in the middle keeps the start of the address and the end of its domain readable.
        auto *email = new ElidedLabel(*m_disambiguationEmail, Qt::ElideMiddle, TextStyle::caption,
                                      ColorRole::secondaryText, m_scale, this);
        email->setObjectName(QStringLiteral("assigneeEmail"));
        // Replaces the caption font given at construction with a medium one of 10 points, times
        // the scale.
        email->setFont(CorvaneType::systemFont(emailPoints, QFont::Medium, m_scale));
        text->addWidget(email);
    }

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(CorvaneSpacing::pixels(spacingPoints, m_scale));
    row->addWidget(avatar, 0, Qt::AlignVCenter);
    row->addLayout(text, 1);
    row->setAlignment(text, Qt::AlignVCenter);
}

} // namespace corvane
