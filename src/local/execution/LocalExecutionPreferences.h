#pragma once

#include "records/LocalExecutionProviderKind.h"
#include "records/RecordCodec.h"

#include <QMap>
#include <QString>

#include <optional>
#include <tuple>

namespace corvane {

class UserDefaults;

// The user's default coding agent, kept under
// "corvane.localExecution.defaultProvider" as the kind's wire value, and the
// rule that picks the agent of a run from it and from which agents are
// connected. Reads go to the store every time; nothing is cached, so every
// object over one store sees the same value.
//
// Holds the store by reference: whoever makes this object (the execution
// engine, the settings page) gets the store from the application model,
// which outlives both. Used where the store lives, the main thread.
class LocalExecutionProviderPreferences final {
public:
    static inline const QString key = QStringLiteral("corvane.localExecution.defaultProvider");

    explicit LocalExecutionProviderPreferences(UserDefaults &defaults) : m_defaults(defaults) {}
    LocalExecutionProviderPreferences(const LocalExecutionProviderPreferences &) = delete;
    LocalExecutionProviderPreferences &operator=(const LocalExecutionProviderPreferences &) = delete;

    // None when nothing is stored, or a value that is not exactly a kind's
    // wire value ("Claude_Code", "claude", a number).
    std::optional<LocalExecutionProviderKind> defaultProvider() const;
    // None removes the key.
    void setDefaultProvider(std::optional<LocalExecutionProviderKind> provider);

    // The stored default when that agent is connected; otherwise the only
    // connected agent; none when neither or both are connected without a
    // usable default (there is no tie-break).
    std::optional<LocalExecutionProviderKind> resolvedProvider(bool codexConnected, bool claudeConnected) const;

private:
    UserDefaults &m_defaults;
};

// The model and reasoning effort Codex runs with in one work mode. The
// default value, both fields absent, is the empty mapping: Codex then gets
// neither option.
struct CodexWorkModeMapping {
    std::optional<QString> model;
    std::optional<QString> reasoningEffort;

    static constexpr auto jsonFields()
    {
        return std::tuple{json::optional("model", &CodexWorkModeMapping::model),
                          json::optional("reasoningEffort", &CodexWorkModeMapping::reasoningEffort)};
    }
    friend bool operator==(const CodexWorkModeMapping &, const CodexWorkModeMapping &) = default;
};

// Codex's model and reasoning effort per work mode ("standard", "deep",
// "design"): the user's stored mapping of the mode, else the built-in one.
// The stored value, under "corvane.localExecution.codexWorkModeMappings",
// is the UTF-8 bytes of one JSON object from normalised mode to mapping;
// data that does not decode counts as nothing stored. Nothing is cached.
//
// Holds the store by reference, on the same terms as
// LocalExecutionProviderPreferences.
class CodexWorkModePreferences final {
public:
    static inline const QString key = QStringLiteral("corvane.localExecution.codexWorkModeMappings");

    explicit CodexWorkModePreferences(UserDefaults &defaults) : m_defaults(defaults) {}
    CodexWorkModePreferences(const CodexWorkModePreferences &) = delete;
    CodexWorkModePreferences &operator=(const CodexWorkModePreferences &) = delete;

    // "deep" or "design" in any letter case as themselves; anything else,
    // the empty text and no mode at all as "standard".
    static QString normalizedMode(const std::optional<QString> &mode);
    // The built-in mapping of the (normalised) mode.
    static CodexWorkModeMapping builtInMapping(const std::optional<QString> &mode);

    // The stored entry of the mode, as stored (even with both fields absent).
    std::optional<CodexWorkModeMapping> storedMapping(const std::optional<QString> &mode) const;
    // The stored entry whole, else the built-in mapping.
    CodexWorkModeMapping mapping(const std::optional<QString> &mode) const;
    // Sets the mode's entry, or removes it when `mapping` is none. Stored
    // data that does not decode is replaced; an object left empty removes
    // the key.
    void setMapping(const std::optional<CodexWorkModeMapping> &mapping, const std::optional<QString> &mode);

private:
    std::optional<QMap<QString, CodexWorkModeMapping>> storedMappings() const;

    UserDefaults &m_defaults;
};

} // namespace corvane
