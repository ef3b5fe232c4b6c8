/*
 * Converts web preview phases to and from their text through one table read in both directions, so
 * the two conversions cannot drift apart; hashing goes through the same text.
 */
#include "records/LocalWebPreviewStates.h"

#include <QHashFunctions>

#include <array>

namespace corvane {

namespace {

struct PhaseName {
    LocalWebPreviewPhase phase;
    QStringView raw;
};

// A phase without a row here would turn into an empty string, and its text would decode to none.
constexpr std::array<PhaseName, 5> phaseNames{{
    {LocalWebPreviewPhase::idle, u"idle"},
    {LocalWebPreviewPhase::preparing, u"preparing"},
    {LocalWebPreviewPhase::starting, u"starting"},
    {LocalWebPreviewPhase::ready, u"ready"},
    {LocalWebPreviewPhase::failed, u"failed"},
}};

} // namespace

QString rawValue(LocalWebPreviewPhase phase)
{
    for (const PhaseName &entry : phaseNames) {
        if (entry.phase == phase)
            return entry.raw.toString();
    }
    return {};
}

std::optional<LocalWebPreviewPhase> localWebPreviewPhaseFromRawValue(QStringView raw)
{
    for (const PhaseName &entry : phaseNames) {
        if (entry.raw == raw)
            return entry.phase;
    }
    return std::nullopt;
}

bool isBusy(LocalWebPreviewPhase phase)
{
    return phase == LocalWebPreviewPhase::preparing || phase == LocalWebPreviewPhase::starting
        || phase == LocalWebPreviewPhase::ready;
}

size_t qHash(LocalWebPreviewPhase phase, size_t seed) noexcept { return ::qHash(rawValue(phase), seed); }

const LocalWebPreviewState &LocalWebPreviewState::idle()
{
    // Built on the first call and kept until the program exits, so callers may hold on to the
    // returned reference.
    static const LocalWebPreviewState value{};
    return value;
}

} // namespace corvane
