#pragma once

#include "platform/Error.h"

#include <QString>
#include <QStringView>

namespace corvane {

// A 2xx reply that says the service did not carry a change out ("ok":
// false). Each service has its own type of it, named after the service and
// saying its own sentence: `Sentence` holds it as `refusedSentence`.
template <typename Sentence>
class RefusedChangeError final : public UserFacingError {
public:
    enum class Kind { refused };

    static constexpr QStringView refusedSentence = Sentence::refusedSentence;

    // `caller` is the operation's caller label ("IdeasViewModel.delete").
    static RefusedChangeError refused(QString caller) { return RefusedChangeError(Kind::refused, std::move(caller)); }

    Kind kind() const { return m_kind; }
    const QString &caller() const { return m_caller; }

    QString errorDescription() const override { return refusedSentence.toString(); }

private:
    RefusedChangeError(Kind kind, QString caller) : m_kind(kind), m_caller(std::move(caller)) {}

    Kind m_kind;
    QString m_caller;
};

} // namespace corvane
