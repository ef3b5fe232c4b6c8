#pragma once

#include "records/TaskDTO.h"
#include "records/WorkspaceMemberDTO.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace corvane {

// One row of every assignee display and picker: an 18-point avatar (the
// product's logo for the service's own agent), the name and, when two
// members would read alike, their e-mail address under it. Every size is
// multiplied by `scale` (whole pixels in the end). The name takes the font
// and colour of whatever holds the row; it is shown as plain text.
class TaskAssigneeRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskAssigneeRow)

public:
    static constexpr double avatarPoints = 18;
    static constexpr double spacingPoints = 8;
    static constexpr double lineSpacingPoints = 1;
    static constexpr double emailPoints = 10;

    TaskAssigneeRow(const QString &label, const std::optional<QString> &avatarUrl, bool isCorvane,
                    const std::optional<QString> &disambiguationEmail, double scale = 1.0, QWidget *parent = nullptr);
    // A workspace member: "You" for the current user, else the member's name,
    // else "Workspace member"; the member's picture; the e-mail as given
    // (callers pass one only where two members carry the same name).
    TaskAssigneeRow(const WorkspaceMemberDTO &member, const std::optional<QString> &currentUserId,
                    const std::optional<QString> &disambiguationEmail, double scale = 1.0, QWidget *parent = nullptr);
    // A task's executor, with the label the caller computed; the agent when
    // its type is `corvane`; never an e-mail line.
    TaskAssigneeRow(const TaskExecutorDTO &executor, const QString &label, double scale = 1.0,
                    QWidget *parent = nullptr);

    QString label() const { return m_label; }
    const std::optional<QString> &avatarUrl() const { return m_avatarUrl; }
    bool isCorvane() const { return m_isCorvane; }
    double scale() const { return m_scale; }
    const std::optional<QString> &disambiguationEmail() const { return m_disambiguationEmail; }

    // The side of the avatar slot in points, not rounded.
    double avatarSide() const { return avatarPoints * m_scale; }

private:
    void build();

    QString m_label;
    std::optional<QString> m_avatarUrl;
    bool m_isCorvane;
    double m_scale;
    std::optional<QString> m_disambiguationEmail;
};

} // namespace corvane
