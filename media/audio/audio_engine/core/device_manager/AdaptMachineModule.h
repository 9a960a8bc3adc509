#pragma once
// Per-device tuning values that remote configuration ("deviceModeConfig")
// can replace, the lookup that picks them for an engine profile, and the
// mobile-platform shims the shared engine code calls (fixed answers here).

#include <atomic>
#include <cstdint>
#include <string>

#include "media/audio/audio_engine/base/AudioTypes.h"

struct AudioAdaptationParam {
    int32_t audioLoudMode = 0;
    int32_t inputLoudStreamType = 0;
    int32_t outputLoudStreamType = 0;
    int32_t audioMode = 0;
    int32_t inputStreamType = 0;
    int32_t outputStreamType = 0;
    int32_t audioHDMode = 0;
    int32_t inputHDStreamType = 0;
    int32_t outputHDStreamType = 0;
    int32_t openScraPreduction = 0;
    int32_t useJavaInputOpenslesOutput = 0;
    int32_t oldSoftAecLogicOnLiveBroadcast = 0;
    int32_t audioEngineFeature = 0;
    int32_t broadcastDeviceActiveLogic = 0;
};

class AdaptMachineModule {
public:
    static constexpr unsigned kSlots = 20;
    // Refuses (logged) more than 20 values; otherwise replaces the first count slots.
    static void SetAudioAdaptationConfig(const int* values, unsigned count);
    static int32_t Slot(unsigned index);
    // Restores the built-in values (tests).
    static void ResetToBuiltIn();

    // All 14 values for "VOIP", only slots 10, 11 and 13 for other profiles.
    bool FindAdaptationParam(AudioAdaptationParam& param, AudioEngineFeature_t feature);
    int parseAudioConfig(AudioAdaptationParam& param, const int* values, AudioEngineFeature_t feature);
    int GetAudioConfigFeature() const { return audioConfigFeature_; }
    void SpeekerRoutingAdaptation(bool, AudioEngineFeature_t) {}
    void SpeekerRoutingAdaptationHD(bool, AudioEngineFeature_t) {}

private:
    int audioConfigFeature_ = 0;
};

const char* RecStreamString(int value);
const char* OutStreamString(int value);
const char* ModeString(int value);

// Process-wide device identity of the mobile platform; nothing sets it here.
class AndroidMachingInfo {
public:
    static void SetAndroidMachineInfo(void*, void*) {}
    // Copies brand and model out (each cut to its buffer).
    static void GetAndroidMachineInfo(char* brand, size_t brandLen, char* model, size_t modelLen);
    static std::string GetOsVersion();
    static std::string GetBoard();
    static int GetSdk();
};

class AndroidJniItf {
public:
    static void SetJavaTrackBufferSizeMs(int ms) { trackBufferMs_.store(ms); }
    static int GetJavaTrackBufferSizeMs() { return trackBufferMs_.load(); }
    static int GetRecordStreamType() { return 0; }
    static int GetPlayoutStreamType() { return 0; }
    static int getCurrentMode() { return 0; }
    static int getMode() { return 0; }
    static int GetOutputMode() { return 0; }
    static int GetAudioEngineConfig() { return 0; }
    static int GetAndroidOSVersion() { return 0; }
    static int getMaxDeviceVolume(int) { return 0; }
    static int getCurDeviceVolume(int) { return 0; }
    static int isMultiAudioTrackFile(const char*) { return 0; }
    static bool isSpeakerphoneOn() { return true; }
    static std::string GetSystemProperty(const char*) { return std::string(); }
    static void SetMode(int) {}
    static void SetRecordStreamType(int) {}
    static void SetOutputMode(int) {}
    static void SetBluetoothOn(bool) {}
    static void setBluetoothScoOn(bool) {}
    static void startOrStopBluetoothSco(bool) {}

private:
    static std::atomic<int> trackBufferMs_;
};
