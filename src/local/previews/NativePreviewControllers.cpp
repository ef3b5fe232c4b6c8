#include "NativePreviewControllers.h"

namespace corvane {

bool NativePreviewController::isBusy() const
{
    switch (state().phase) {
    case NativePreviewPhase::preparing:
    case NativePreviewPhase::building:
    case NativePreviewPhase::running:
        return true;
    case NativePreviewPhase::idle:
    case NativePreviewPhase::failed:
        return false;
    }
    return false;
}

NativePreviewCapability IdleNativePreviewService::taskPreviewCapability(const QStringList &,
                                                                        const std::optional<QString> &,
                                                                        const QString &) const
{
    return NativePreviewCapability{.availability = NativePreviewAvailability::unavailable(nativePreview::notAvailableHere),
                                   .platform = NativePreviewPlatform::macOS};
}

const IdleNativePreviewService &IdleNativePreviewService::shared()
{
    static const IdleNativePreviewService instance;
    return instance;
}

} // namespace corvane
