/*
 * Computes the interface zoom, bringing stored and stepped values within the limits before
 * returning them.
 */
#include "ContentZoom.h"

#include "platform/UserDefaults.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace corvane::contentZoom {

namespace {

double roundedToHundredths(double zoom)
{
    return std::round(zoom * 100.0) / 100.0;
}

} // namespace

double clamped(double zoom)
{
    // std::clamp would return NaN unchanged, because comparisons with it are false.
    if (!std::isfinite(zoom))
        return standard;
    return std::clamp(zoom, minimum, maximum);
}

double stored(const UserDefaults &defaults)
{
    const std::optional<double> zoom = defaults.number(storageKey.toString());
    return clamped(zoom.value_or(standard));
}

double zoomedIn(double zoom)
{
    // From 1.2 a step gives 1.3, clamped to 1.25; one step out then gives 1.15.
    return clamped(roundedToHundredths(zoom + step));
}

double zoomedOut(double zoom)
{
    return clamped(roundedToHundredths(zoom - step));
}

} // namespace corvane::contentZoom
