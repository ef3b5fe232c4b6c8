/*
 * Gives each connection state two fixed English texts, a short title and a longer explanation,
 * through two switches over the same three enumerators. The texts are compile-time UTF-16 views,
 * and each call copies one into a new QString.
 */
#include "records/ClaudeCodeConnectionState.h"

#include <QStringView>

namespace corvane {

namespace {

constexpr QStringView connectedTitle = u"Connected";
constexpr QStringView needsConnectionTitle = u"Connect Claude";
constexpr QStringView notInstalledTitle = u"Claude Code not installed";

constexpr QStringView connectedDetail = u"Uses your Claude account on this computer";
constexpr QStringView needsConnectionDetail = u"Connect your Claude account on this computer";
constexpr QStringView notInstalledDetail = u"Install the official Claude Code CLI to use Claude locally";

} // namespace

QString title(ClaudeCodeConnectionState state)
{
    switch (state) {
    case ClaudeCodeConnectionState::connected:
        return connectedTitle.toString();
    case ClaudeCodeConnectionState::needsConnection:
        return needsConnectionTitle.toString();
    case ClaudeCodeConnectionState::notInstalled:
        return notInstalledTitle.toString();
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer. Leaving
    // out a default label lets the compiler warn when a new state has no case.
    return {};
}

QString detailText(ClaudeCodeConnectionState state)
{
    switch (state) {
    case ClaudeCodeConnectionState::connected:
        return connectedDetail.toString();
    case ClaudeCodeConnectionState::needsConnection:
        return needsConnectionDetail.toString();
    case ClaudeCodeConnectionState::notInstalled:
        return notInstalledDetail.toString();
    }
    return {};
}

} // namespace corvane
