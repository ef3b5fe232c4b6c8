/*
 * Reads and writes two entries of the defaults store: the chosen agent, and a JSON object of Codex
 * settings per work mode. A read turns missing or undecodable data into no value, and the callers
 * then fall back, to whichever agent is connected or to the built-in mapping. Mode names go
 * through one normalising step before every lookup and every write, so both meet on the same key.
 * Changing one mode reads the whole object, edits it and writes it back.
 */
#include "local/execution/LocalExecutionPreferences.h"

#include "core/JSONCodec.h"
#include "platform/UserDefaults.h"

#include <QJsonObject>
#include <QJsonValue>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

std::optional<LocalExecutionProviderKind> LocalExecutionProviderPreferences::defaultProvider() const
{
    const std::optional<QString> stored = m_defaults.string(key);
    if (!stored)
        return std::nullopt;
    return fromWireValue<LocalExecutionProviderKind>(QStringView(*stored));
}

void LocalExecutionProviderPreferences::setDefaultProvider(std::optional<LocalExecutionProviderKind> provider)
{
    if (provider)
        m_defaults.setValue(key, wireValue(*provider));
    else
        m_defaults.remove(key);
}

std::optional<LocalExecutionProviderKind> LocalExecutionProviderPreferences::resolvedProvider(bool codexConnected,
                                                                                              bool claudeConnected) const
{
    const std::optional<LocalExecutionProviderKind> stored = defaultProvider();
    // An empty optional equals no kind, so a missing default passes both comparisons. A default
    // whose agent is not connected passes them too: with claude stored and only codex connected,
    // the result is codex.
    if (stored == LocalExecutionProviderKind::claude && claudeConnected)
        return LocalExecutionProviderKind::claude;
    if (stored == LocalExecutionProviderKind::codex && codexConnected)
        return LocalExecutionProviderKind::codex;
    if (codexConnected != claudeConnected)
        return codexConnected ? LocalExecutionProviderKind::codex : LocalExecutionProviderKind::claude;
    return std::nullopt;
}

QString CodexWorkModePreferences::normalizedMode(const std::optional<QString> &mode)
{
    if (!mode)
        return u"standard"_s;
    // Only letter case is evened out; white space is not trimmed, so "DEEP" becomes "deep" but "
    // deep" ends up as "standard".
    const QString lowered = mode->toLower();
    if (lowered == u"deep" || lowered == u"design")
        return lowered;
    return u"standard"_s;
}

CodexWorkModeMapping CodexWorkModePreferences::builtInMapping(const std::optional<QString> &mode)
{
    const QString normalized = normalizedMode(mode);
    if (normalized == u"deep")
        return {.model = u"gpt-5.6-sol"_s, .reasoningEffort = u"high"_s};
    if (normalized == u"design")
        return {.model = u"gpt-5.6-sol"_s, .reasoningEffort = u"medium"_s};
    return {.model = u"gpt-5.6-terra"_s, .reasoningEffort = u"medium"_s};
}

std::optional<QMap<QString, CodexWorkModeMapping>> CodexWorkModePreferences::storedMappings() const
{
    const std::optional<QByteArray> data = m_defaults.data(key);
    if (!data)
        return std::nullopt;
    // An Error from one entry gives up the whole map, including the entries already inserted, so
    // the caller gets either every stored mapping or none.
    try {
        // The outer object has open keys, which records do not declare; each
        // value goes through the record codec.
        const QJsonObject object = JSONCodec<QJsonObject>::decode(*data);
        QMap<QString, CodexWorkModeMapping> mappings;
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            const QByteArray entry = JSONCodec<QJsonValue>::encode(it.value());
            mappings.insert(it.key(), json::decode<CodexWorkModeMapping>(entry));
        }
        return mappings;
    } catch (const Error &) {
        return std::nullopt;
    }
}

std::optional<CodexWorkModeMapping> CodexWorkModePreferences::storedMapping(const std::optional<QString> &mode) const
{
    const std::optional<QMap<QString, CodexWorkModeMapping>> mappings = storedMappings();
    if (!mappings)
        return std::nullopt;
    // Stored keys are compared as they are, so an entry saved under "Deep" would not be found by
    // the lookup for "deep".
    const auto it = mappings->constFind(normalizedMode(mode));
    if (it == mappings->constEnd())
        return std::nullopt;
    return it.value();
}

CodexWorkModeMapping CodexWorkModePreferences::mapping(const std::optional<QString> &mode) const
{
    // The two mappings are not merged field by field: a stored entry with only a model keeps its
    // reasoning effort absent.
    return storedMapping(mode).value_or(builtInMapping(mode));
}

void CodexWorkModePreferences::setMapping(const std::optional<CodexWorkModeMapping> &mapping,
                                          const std::optional<QString> &mode)
{
    // Starting from everything stored keeps the entries of the other modes, since the write below
    // replaces the whole object.
    QMap<QString, CodexWorkModeMapping> mappings = storedMappings().value_or(QMap<QString, CodexWorkModeMapping>());
    const QString normalized = normalizedMode(mode);
    if (mapping)
        mappings.insert(normalized, *mapping);
    else
        mappings.remove(normalized);
    if (mappings.isEmpty()) {
        m_defaults.remove(key);
        return;
    }
    try {
        QJsonObject object;
        // The encoded mapping is parsed back into an object so that it nests as JSON instead of as
        // a string of text.
        for (auto it = mappings.constBegin(); it != mappings.constEnd(); ++it)
            object.insert(it.key(), JSONCodec<QJsonObject>::decode(json::encode(it.value())));
        m_defaults.setValue(key, JSONCodec<QJsonObject>::encode(object));
    } catch (const Error &) {
        m_defaults.remove(key);
    }
}

} // namespace corvane
