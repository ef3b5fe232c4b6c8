/*
 * Builds typed reads on the virtual value() that a store implements. An absent key and an unusable
 * value both come back as none, so a caller cannot tell them apart. Text and bytes must have the
 * exact stored type, while booleans and numbers may also be read from text.
 */
#include "UserDefaults.h"

namespace corvane {

std::optional<QString> UserDefaults::string(const QString &key) const
{
    const std::optional<QVariant> stored = value(key);
    if (!stored || stored->typeId() != QMetaType::QString)
        return std::nullopt;
    return stored->toString();
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const
{
    const std::optional<QVariant> stored = value(key);
    if (!stored || stored->typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return stored->toByteArray();
}

std::optional<bool> UserDefaults::boolean(const QString &key) const
{
    const std::optional<QVariant> stored = value(key);
    if (!stored)
        return std::nullopt;
    if (stored->typeId() == QMetaType::Bool)
        return stored->toBool();
    // Text-based stores give back "true" and "false".
    if (stored->typeId() == QMetaType::QString) {
        const QString text = stored->toString();
        // The match is exact: "True", "1" and a stored integer 1 all give none.
        if (text == u"true")
            return true;
        if (text == u"false")
            return false;
    }
    return std::nullopt;
}

std::optional<double> UserDefaults::number(const QString &key) const
{
    const std::optional<QVariant> stored = value(key);
    if (!stored)
        return std::nullopt;
    bool ok = false;
    const double number = stored->toDouble(&ok);
    // QVariant converts true to 1 successfully, so booleans are refused by type; the text "2.5"
    // passes as 2.5.
    if (!ok || stored->typeId() == QMetaType::Bool)
        return std::nullopt;
    return number;
}

} // namespace corvane
