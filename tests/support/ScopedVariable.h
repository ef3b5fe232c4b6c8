/*
 * Changes an environment variable for an object's lifetime. The overloads turn each kind of value
 * into an optional byte array and delegate to one constructor, which saves the old state before
 * writing; the destructor writes that state back through the same setter.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <utility>

namespace corvane::testing {

// Sets one environment variable of the test process for a scope (none:
// unsets it) and puts back what was there before, set or not.
class ScopedVariable final {
public:
    ScopedVariable(QByteArray name, std::optional<QByteArray> value)
        : m_name(std::move(name))
        , m_before(qEnvironmentVariableIsSet(m_name.constData()) ? std::optional(qgetenv(m_name.constData()))
                                                                  : std::nullopt)
    {
        set(value);
    }
    // Without this exact match, a bare std::nullopt would convert equally well to either optional
    // overload and the call would be ambiguous.
    ScopedVariable(QByteArray name, std::nullopt_t) : ScopedVariable(std::move(name), std::optional<QByteArray>()) {}
    ScopedVariable(QByteArray name, const QByteArray &value)
        : ScopedVariable(std::move(name), std::optional<QByteArray>(value))
    {
    }
    ScopedVariable(QByteArray name, const char *value)
        : ScopedVariable(std::move(name), std::optional<QByteArray>(QByteArray(value)))
    {
    }
    // Paths and other text in the file-name encoding.
    ScopedVariable(QByteArray name, const QString &value)
        : ScopedVariable(std::move(name), std::optional<QByteArray>(QFile::encodeName(value)))
    {
    }
    ScopedVariable(QByteArray name, const std::optional<QString> &value)
        : ScopedVariable(std::move(name),
                         value ? std::optional<QByteArray>(QFile::encodeName(*value)) : std::optional<QByteArray>())
    {
    }
    ~ScopedVariable() { set(m_before); }
    // A copy would write the saved state back a second time, possibly over a later change.
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    void set(const std::optional<QByteArray> &value) const
    {
        if (value)
            qputenv(m_name.constData(), *value);
        else
            qunsetenv(m_name.constData());
    }

    // Must stay declared before m_before, whose initialiser reads the variable by this name.
    QByteArray m_name;
    // No value means unset, which is kept apart from set to empty text.
    std::optional<QByteArray> m_before;
};

} // namespace corvane::testing
