/*
 * Stacks a caption over one control and restyles the caption when the emphasis changes. The
 * constructor and setEmphasized() both go through styleCaption(), which reads the stored flag, so
 * the flag must be set before it is called. The control is optional; without it the caption stands
 * alone.
 */
#include "ui/widgets/CorvaneTaskCreationField.h"

#include "ui/kit/CorvaneType.h"
#include "ui/kit/TextLabel.h"

#include <QVBoxLayout>

namespace corvane {

CorvaneTaskCreationField::CorvaneTaskCreationField(const QString &title, bool emphasized, QWidget *content,
                                                   QWidget *parent)
    : QWidget(parent), m_content(content), m_emphasized(emphasized)
{
    setObjectName(QStringLiteral("creationField"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);

    m_caption = new TextLabel(title, TextStyle::body, ColorRole::primaryText, 1.0, this);
    m_caption->setObjectName(QStringLiteral("creationFieldCaption"));
    column->addWidget(m_caption);
    styleCaption();

    if (content) {
        // A control that can grow fills the column; one that cannot sits at
        // the leading edge rather than in the middle.
        const bool grows = (content->sizePolicy().horizontalPolicy() & QSizePolicy::GrowFlag)
            && content->maximumWidth() >= QWIDGETSIZE_MAX;
        // An empty alignment lets the layout stretch the control, while Qt::AlignLeft keeps it
        // near its size hint. An expanding control with a maximum width of 200 counts as one that
        // cannot grow.
        column->addWidget(content, 0, grows ? Qt::Alignment() : Qt::AlignLeft);
    }
}

QString CorvaneTaskCreationField::title() const
{
    return m_caption->text();
}

void CorvaneTaskCreationField::setEmphasized(bool emphasized)
{
    if (m_emphasized == emphasized)
        return;
    m_emphasized = emphasized;
    styleCaption();
}

void CorvaneTaskCreationField::styleCaption()
{
    // Both branches set font and colour role, so switching back leaves nothing of the other style.
    if (m_emphasized) {
        m_caption->setFont(CorvaneType::font(TextStyle::body));
        m_caption->setColorRole(ColorRole::primaryText);
    } else {
        m_caption->setFont(CorvaneType::systemFont(captionPointSize, QFont::DemiBold));
        m_caption->setColorRole(ColorRole::secondaryText);
    }
}

} // namespace corvane
