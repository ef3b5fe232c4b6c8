/*
 * Turns the preview and validation enumerations into their fixed texts and back, and gives one
 * view over the two kinds of running session. Reading a text goes through the writing function: a
 * table of enumerators is searched for the one whose text equals the input, so each text is
 * spelled in one place. The session accessors look at whichever alternative the variant holds and
 * hand out references into it. Nothing here keeps state between calls.
 */
#include "records/NativePreviewStates.h"

#include <array>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

namespace {

// An enumerator left out of this table could still be written by rawValue but not read back. The
// array's length is deduced, so the compiler does not notice the gap.
constexpr std::array allPlatforms{
    NativePreviewPlatform::macOS,
    NativePreviewPlatform::iOSSimulator,
    NativePreviewPlatform::tvOSSimulator,
    NativePreviewPlatform::watchOSSimulator,
};

constexpr std::array allPreviewPhases{
    NativePreviewPhase::idle, NativePreviewPhase::preparing, NativePreviewPhase::building,
    NativePreviewPhase::running, NativePreviewPhase::failed,
};

constexpr std::array allValidationPhases{
    NativeValidationPhase::idle,   NativeValidationPhase::preparing, NativeValidationPhase::building,
    NativeValidationPhase::saving, NativeValidationPhase::passed,    NativeValidationPhase::failed,
};

// Compares code unit by code unit, without trimming or case folding, so "Running" gives nullopt
// where "running" gives the phase. An enumerator in the table that has no case in rawValue would
// have an empty text, and empty input would then match it.
template <typename Enum, std::size_t N>
std::optional<Enum> fromRawValue(const std::array<Enum, N> &cases, QStringView raw)
{
    for (const Enum value : cases) {
        if (raw == rawValue(value))
            return value;
    }
    return std::nullopt;
}

} // namespace

QString rawValue(NativePreviewPlatform platform)
{
    switch (platform) {
    case NativePreviewPlatform::macOS:
        return u"macos"_s;
    case NativePreviewPlatform::iOSSimulator:
        return u"ios_simulator"_s;
    case NativePreviewPlatform::tvOSSimulator:
        return u"tvos_simulator"_s;
    case NativePreviewPlatform::watchOSSimulator:
        return u"watchos_simulator"_s;
    }
    // Reached only by a value outside the named enumerators, such as one cast from an integer; the
    // result is a null string.
    return {};
}

std::optional<NativePreviewPlatform> nativePreviewPlatformFromRawValue(QStringView raw)
{
    return fromRawValue(allPlatforms, raw);
}

// Words for sentences, not for storage: "Mac" does not read back through
// nativePreviewPlatformFromRawValue, while "macos" does.
QString displayName(NativePreviewPlatform platform)
{
    switch (platform) {
    case NativePreviewPlatform::macOS:
        return u"Mac"_s;
    case NativePreviewPlatform::iOSSimulator:
        return u"iOS Simulator"_s;
    case NativePreviewPlatform::tvOSSimulator:
        return u"tvOS Simulator"_s;
    case NativePreviewPlatform::watchOSSimulator:
        return u"watchOS Simulator"_s;
    }
    return {};
}

QString rawValue(NativePreviewPhase phase)
{
    switch (phase) {
    case NativePreviewPhase::idle:
        return u"idle"_s;
    case NativePreviewPhase::preparing:
        return u"preparing"_s;
    case NativePreviewPhase::building:
        return u"building"_s;
    case NativePreviewPhase::running:
        return u"running"_s;
    case NativePreviewPhase::failed:
        return u"failed"_s;
    }
    return {};
}

std::optional<NativePreviewPhase> nativePreviewPhaseFromRawValue(QStringView raw)
{
    return fromRawValue(allPreviewPhases, raw);
}

QString rawValue(NativeValidationPhase phase)
{
    switch (phase) {
    case NativeValidationPhase::idle:
        return u"idle"_s;
    case NativeValidationPhase::preparing:
        return u"preparing"_s;
    case NativeValidationPhase::building:
        return u"building"_s;
    case NativeValidationPhase::saving:
        return u"saving"_s;
    case NativeValidationPhase::passed:
        return u"passed"_s;
    case NativeValidationPhase::failed:
        return u"failed"_s;
    }
    return {};
}

std::optional<NativeValidationPhase> nativeValidationPhaseFromRawValue(QStringView raw)
{
    return fromRawValue(allValidationPhases, raw);
}

// Derived from the alternative held, not stored. With two alternatives, a session is never
// reported as tvOS or watchOS; a third alternative would come out as iOSSimulator until it is told
// apart here.
NativePreviewPlatform NativePreviewSession::platform() const
{
    return macOS() ? NativePreviewPlatform::macOS : NativePreviewPlatform::iOSSimulator;
}

const QString &NativePreviewSession::taskID() const
{
    // The written return type matters: without it the lambda would return a copy, and the accessor
    // a reference to a dead temporary. The reference lasts until the session is destroyed or its
    // value replaced.
    return std::visit([](const auto &session) -> const QString & { return session.taskID; }, value);
}

const QString &NativePreviewSession::headSha() const
{
    return std::visit([](const auto &session) -> const QString & { return session.headSha; }, value);
}

const QUrl &NativePreviewSession::buildLogURL() const
{
    return std::visit([](const auto &session) -> const QUrl & { return session.buildLogURL; }, value);
}

const QUrl &NativePreviewSession::checkoutURL() const
{
    return std::visit([](const auto &session) -> const QUrl & { return session.checkoutURL; }, value);
}

bool NativePreviewSession::ownsCheckout() const
{
    // The generic lambda compiles only while both session structs have a member of this name.
    return std::visit([](const auto &session) { return session.ownsCheckout; }, value);
}

} // namespace corvane
