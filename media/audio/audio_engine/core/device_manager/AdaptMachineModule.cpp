#include "media/audio/audio_engine/core/device_manager/AdaptMachineModule.h"

#include <algorithm>

#include "media/audio/audio_engine/base/EngineLog.h"

std::atomic<int> AndroidJniItf::trackBufferMs_{0};

namespace {
struct MachineInfo {
    std::string brand, model, osVersion, board;
    int sdk = 0;
};
const MachineInfo& machineInfo() {
    static const MachineInfo info;
    return info;
}
void copyOut(const std::string& text, char* out, size_t len) {
    if (!out || len == 0) return;
    size_t n = std::min(len - 1, text.size());
    text.copy(out, n);
    out[n] = '\0';
}
}  // namespace

void AndroidMachingInfo::GetAndroidMachineInfo(char* brand, size_t brandLen, char* model, size_t modelLen) {
    copyOut(machineInfo().brand, brand, brandLen);
    copyOut(machineInfo().model, model, modelLen);
}
std::string AndroidMachingInfo::GetOsVersion() { return machineInfo().osVersion; }
std::string AndroidMachingInfo::GetBoard() { return machineInfo().board; }
int AndroidMachingInfo::GetSdk() { return machineInfo().sdk; }

namespace {
constexpr int32_t kBuiltIn[AdaptMachineModule::kSlots] = {3, 7, 0, 3, -127, 0, 1, 3, -127, 0, 0, 0, 0, 0};
std::atomic<int32_t> gs_AudioConfigArray[AdaptMachineModule::kSlots] = {3, 7, 0, 3, -127, 0, 1, 3, -127, 0,
                                                                        0, 0, 0, 0, 0,    0, 0, 0, 0,    0};

void fill(AudioAdaptationParam& p, const int32_t* v, AudioEngineFeature_t feature) {
    p = AudioAdaptationParam{};
    if (feature == kAudioEngineFeatureVOIP) {
        p.audioLoudMode = v[0];
        p.inputLoudStreamType = v[1];
        p.outputLoudStreamType = v[2];
        p.audioMode = v[3];
        p.inputStreamType = v[4];
        p.outputStreamType = v[5];
        p.audioHDMode = v[6];
        p.inputHDStreamType = v[7];
        p.outputHDStreamType = v[8];
        p.openScraPreduction = v[9];
        p.audioEngineFeature = v[12];
    }
    p.useJavaInputOpenslesOutput = v[10];
    p.oldSoftAecLogicOnLiveBroadcast = v[11];
    p.broadcastDeviceActiveLogic = v[13];
}
}  // namespace

void AdaptMachineModule::SetAudioAdaptationConfig(const int* values, unsigned count) {
    if (count > kSlots) {
        OutputDebugInfo("AdaptMachineModule SetAudioAdaptationConfig length error..");
        return;
    }
    for (unsigned i = 0; i < count; ++i) {
        gs_AudioConfigArray[i].store(values[i]);
        OutputDebugInfo("AdaptMachineModule SetAudioAdaptationConfig, array[%d] = %d", i, values[i]);
    }
}

int32_t AdaptMachineModule::Slot(unsigned index) { return index < kSlots ? gs_AudioConfigArray[index].load() : 0; }

void AdaptMachineModule::ResetToBuiltIn() {
    for (unsigned i = 0; i < kSlots; ++i) gs_AudioConfigArray[i].store(kBuiltIn[i]);
}

bool AdaptMachineModule::FindAdaptationParam(AudioAdaptationParam& p, AudioEngineFeature_t feature) {
    int32_t v[kSlots];
    for (unsigned i = 0; i < kSlots; ++i) v[i] = gs_AudioConfigArray[i].load();
    fill(p, v, feature);
    if (feature == kAudioEngineFeatureVOIP) audioConfigFeature_ = v[12];
    OutputDebugInfo("AdaptMachineModule AdaptationParam: %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d",
                    p.audioLoudMode, p.inputLoudStreamType, p.outputLoudStreamType, p.audioMode, p.inputStreamType,
                    p.outputStreamType, p.audioHDMode, p.inputHDStreamType, p.outputHDStreamType, p.openScraPreduction,
                    p.useJavaInputOpenslesOutput, p.oldSoftAecLogicOnLiveBroadcast, p.broadcastDeviceActiveLogic);
    return true;
}

int AdaptMachineModule::parseAudioConfig(AudioAdaptationParam& p, const int* values, AudioEngineFeature_t feature) {
    fill(p, values, feature);
    return 1;
}

const char* RecStreamString(int v) {
    switch (v) {
        case 0:
            return "REC_DEFAULT";
        case 1:
            return "REC_MIC";
        case 2:
            return "REC_VOICE_UPLINK";
        case 3:
            return "REC_VOICE_DOWNLINK";
        case 4:
            return "REC_VOICE_CALL";
        case 5:
            return "REC_CAMCORDER";
        case 6:
            return "REC_VOICE_RECOGNITION";
        case 7:
            return "REC_VOICE_COMMUNICATION";
        case 8:
            return "REC_REMOTE_SUBMIX";
        case 256:
            return "REC_MUSIC_STEREO";
        default:
            return "REC_INVALID_VALUE";
    }
}

const char* OutStreamString(int v) {
    switch (v) {
        case 0:
            return "OUT_VOICE_CALL";
        case 1:
            return "OUT_STREAM_SYSTEM";
        case 2:
            return "OUT_STREAM_RING";
        case 3:
            return "OUT_STREAM_MUSIC";
        case 256:
            return "OUT_STREAM_MUSIC_STEREO";
        default:
            return "OUT_INVALID_VALUE";
    }
}

const char* ModeString(int v) {
    switch (v) {
        case -2:
            return "MODE_INVALID";
        case -1:
            return "MODE_CURRENT";
        case 0:
            return "MODE_NORMAL";
        case 1:
            return "MODE_RINGTONE";
        case 2:
            return "MODE_IN_CALL";
        case 3:
            return "MODE_IN_COMMUNICATION";
        default:
            return "MODE_INVALID_VALUE";
    }
}
