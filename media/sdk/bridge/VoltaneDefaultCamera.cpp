#include "media/sdk/bridge/VoltaneDefaultCamera.h"

#include "media/engine/engine/ILiveEngine.h"

void VoltaneDefaultCamera::liveSetVideoZoomFactor(float factor) {
    ILiveEngine::instance()->liveSetVideoZoomFactor(factor);
}

float VoltaneDefaultCamera::liveGetVideoZoomFactor() { return ILiveEngine::instance()->liveGetVideoZoomFactor(); }

void VoltaneDefaultCamera::liveFocusAndExposeTap(double x, double y) {
    ILiveEngine::instance()->liveFocusAndExposeTap(static_cast<float>(x), static_cast<float>(y));
}
