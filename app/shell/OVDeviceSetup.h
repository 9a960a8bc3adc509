#pragma once
// The machine's cameras and sound devices, put into the device lists at
// start-up before the media engine exists: the V4L2 cameras under
// ORVANE_CAMERA_DIR (default /dev), or the synthetic camera when there is
// none; ALSA's devices ("default" and the ones its hints list, kept current
// while the program runs), or a silent stand-in when none opens. A camera
// that fails while in use, and a machine without sound, are told to the user.

#include <string>

class OVDeviceSetup {
public:
    // The toast shown when the camera in use stops delivering.
    static constexpr const char* kCameraFailedText =
        "摄像头已断开或出现故障，视频画面已停止，请检查摄像头后重新开启视频";

    // The toast shown when no sound device opens (at start-up, or when the
    // last one went away).
    static constexpr const char* kNoSoundDeviceText = "未找到可用的音频设备，会议中您将听不到声音，别人也听不到您";

    // Registers the cameras and opens the sound devices, and installs the error handler (once per process;
    // a second call only adds cameras that were not there).
    static void setup();
    // Where the cameras are looked for.
    static std::string cameraDirectory();
    // Removes the error handler and closes the sound devices (at exit).
    static void teardown();
};
