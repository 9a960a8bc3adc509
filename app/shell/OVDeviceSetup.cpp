#include "app/shell/OVDeviceSetup.h"

#include <cstdlib>

#include "app/kit/OVToast.h"
#include "framework/logging/ATHLogger.h"
#include "platform/capture/V4l2Camera.h"
#include "platform/coreaudio/AlsaDeviceList.h"
#include "platform/dispatch/DispatchQueue.h"

namespace {
constexpr double kDeviceNoticeSeconds = 6.0;

void showOnMain(const std::string& text) {
    platform::DispatchQueue::main()->async([text] { OVToast::showText(text, kDeviceNoticeSeconds); });
}
}  // namespace

std::string OVDeviceSetup::cameraDirectory() {
    const char* dir = std::getenv("ORVANE_CAMERA_DIR");
    return dir && *dir ? dir : "/dev";
}

void OVDeviceSetup::setup() {
    const std::string dir = cameraDirectory();
    const int found = platform::registerSystemCameras(dir);
    for (const auto& camera : platform::CaptureDevice::devices())
        ATHLogInfo("Device", "camera %s (%s)", camera->localizedName().c_str(), camera->uniqueID().c_str());
    if (found == 0) ATHLogInfo("Device", "no camera under %s: the synthetic camera stands in", dir.c_str());
    platform::CaptureDevice::setErrorHandler([](const platform::CaptureDevice& device, const std::string& message) {
        ATHLogError("Device", "camera %s failed: %s", device.uniqueID().c_str(), message.c_str());
        showOnMain(kCameraFailedText);
    });

    auto& sound = coreaudio::AlsaDeviceList::shared();
    // At start-up or later, when the last device went: the meeting goes on
    // on the silent stand-in, and the user hears why he hears nothing.
    sound.setStandInHandler([] {
        ATHLogError("Device", "no sound device opens: a silent stand-in carries the meetings");
        showOnMain(kNoSoundDeviceText);
    });
    sound.open();
    for (const auto& e : sound.entries()) {
        const double rate = e.device->config().sampleRate;
        ATHLogInfo("Device", "sound device %s (%s): latency input %.0f ms, output %.0f ms",
                   e.device->config().name.c_str(), e.pcm.c_str(), e.device->latencyFrames(true) * 1000 / rate,
                   e.device->latencyFrames(false) * 1000 / rate);
    }
    sound.startWatching();
}

void OVDeviceSetup::teardown() {
    platform::CaptureDevice::setErrorHandler(nullptr);
    coreaudio::AlsaDeviceList::shared().setStandInHandler(nullptr);
    coreaudio::AlsaDeviceList::shared().close();
}
