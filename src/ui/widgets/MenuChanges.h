#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace corvane {

// The changes a record's detail makes from its menus (its project, its
// repository, its status): one change of each kind at a time, and the one
// error line they share. A change that starts clears the line; one that
// fails sets it to what its failure says, or to the fallback of its kind.
// `changed` runs after each change of that state, so the detail shows its
// spinners and the line. A change still running when its owner is gone
// ends without touching it. Main thread only.
class MenuChanges final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MenuChanges)

public:
    using Change = std::function<QCoro::Task<void>()>;

    MenuChanges(std::function<void()> changed, QObject &owner);
    ~MenuChanges() override;

    bool isSaving(int kind) const { return m_saving.contains(kind); }
    const std::optional<QString> &error() const { return m_error; }

    // Runs `change` unless one of its kind runs; `operation` names it in the
    // log ("IdeaDetailContent.updateProject").
    void start(int kind, Change change, QString fallback, QString operation);

private:
    static QCoro::Task<void> run(QPointer<MenuChanges> self, int kind, Change change, QString fallback);
    void finish(int kind, std::optional<QString> failure);

    std::function<void()> m_changed;
    QSet<int> m_saving;
    std::optional<QString> m_error;
};

} // namespace corvane
