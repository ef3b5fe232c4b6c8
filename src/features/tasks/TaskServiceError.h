#pragma once

#include "platform/Error.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace corvane {

// A reply of the service that says it did not carry the operation out
// ("ok": false) although its status was a success.
class TaskServiceError final : public UserFacingError {
public:
    enum class Kind { refused };

    static constexpr QStringView refusedSentence = u"The service did not carry out this change. Try again.";

    // `caller` is the operation's caller label; `serviceMessage` the reply's
    // own text, when it has one.
    static TaskServiceError refused(QString caller, std::optional<QString> serviceMessage = std::nullopt);

    Kind kind() const { return m_kind; }
    const QString &caller() const { return m_caller; }
    const std::optional<QString> &serviceMessage() const { return m_serviceMessage; }

    // The service's message when it has a non-blank one, else the fixed
    // sentence of the case.
    QString errorDescription() const override;

private:
    TaskServiceError(Kind kind, QString caller, std::optional<QString> serviceMessage);

    Kind m_kind;
    QString m_caller;
    std::optional<QString> m_serviceMessage;
};

} // namespace corvane
