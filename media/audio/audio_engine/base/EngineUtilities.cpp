#include "media/audio/audio_engine/base/EngineUtilities.h"

#include <strings.h>

#include <cctype>
#include <cstring>

#include "media/audio/audio_engine/base/EngineLog.h"

bool g_useNewKaraokeScore = false;

void ParseFileExtension(const char* path, std::string& out) {
    if (!path) return;
    const char* dot = std::strrchr(path, '.');
    if (!dot) return;
    out.clear();
    for (const char* p = dot; *p; ++p) out += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
}

int ParseFileDecoderType(const char* path) {
    if (!path) return -1;
    if (strncasecmp(path, "http://", 7) == 0 || strncasecmp(path, "https://", 8) == 0 ||
        strncasecmp(path, "/assets/", 8) == 0)
        return 6;
    std::string ext;
    ParseFileExtension(path, ext);
    if (ext == ".aac") return 2;
    if (ext == ".mp3") return 1;
    if (ext == ".wav") return 0;
    if (ext == ".m4a") return 3;
    if (ext == ".mp4" || ext == ".3gp") return 5;
    return -1;
}

bool ParseAdtsInfo(const uint8_t* h, int& sampleRate, int& channelConfig, int& frameLength) {
    static const int kRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                   16000, 12000, 11025, 8000,  0,     0,     0,     0};
    if (!h || h[0] != 0xFF || h[1] < 0xF0) return false;
    sampleRate = kRates[(h[2] >> 2) & 15];
    channelConfig = ((h[2] & 1) << 2) | (h[3] >> 6);
    frameLength = (h[4] << 3) | (h[5] >> 5);
    return true;
}

uint16_t ParseTwoByteHeader(uint16_t value) {
    if (value < 0xFC00) return 0;
    return static_cast<uint16_t>((value & 0x3FF) + 2);
}

int ConvertFlvAudioObjectType(int, int sampleRate, int channels) {
    switch (sampleRate) {
        case 22050:
            return 1;
        case 44100:
            return channels == 1 ? 41 : channels == 2 ? 35 : -1;
        case 48000:
            return channels == 1 ? 42 : channels == 2 ? 40 : -1;
        default:
            return -1;
    }
}

std::string GetIosDocPath() { return std::string(); }
std::string GetDebugPath() { return std::string(); }
std::string GetDeviceInfo() { return "ios device."; }

AndroidOpenSlEsControl& AndroidOpenSlEsControl::instance() {
    static AndroidOpenSlEsControl control;
    return control;
}

int SetAndroidObjects(void*, void*, void*) { return -1; }

void SetAndroidAudioDeviceObjects(void* a, void* b, void* c) {
    OutputDebugInfo("SetAndroidAudioDeviceObjects: %u, %u, %u", LogTag(a), LogTag(b), LogTag(c));
}

void UseAndroidOpenSlEs(bool enable) {
    OutputDebugInfo("AndroidOpenSlEsControl: enable opensles %d.", enable);
    AndroidOpenSlEsControl::instance().openSlEsOn = enable;
}

void EnableOpenSlEsInputJavaOutput(bool enable) {
    OutputDebugInfo("AndroidOpenSlEsControl: EnableOpenslesInputJavaOutput: %d.", enable);
    AndroidOpenSlEsControl::instance().inputJavaOutput = enable;
}

void EnableOpenSlEsOutputNewLogic(bool enable) {
    OutputDebugInfo("AndroidOpenSlEsControl: EnableOpenslesOutputNewLogic: %d.", enable);
    AndroidOpenSlEsControl::instance().outputNewLogic = enable;
}

void SetAndroidOpenSlEsParam(int inSl, int in10ms, int outSl, int out10ms, int player) {
    auto& c = AndroidOpenSlEsControl::instance();
    OutputDebugInfo("AndroidOpenSlEsControl: set input num sl buffer %d.", inSl);
    c.inputSlBuffers = inSl;
    OutputDebugInfo("AndroidOpenSlEsControl: set input num 10ms buffer %d.", in10ms);
    c.input10msBuffers = in10ms;
    OutputDebugInfo("AndroidOpenSlEsControl: set output num sl buffer %d.", outSl);
    c.outputSlBuffers = outSl;
    OutputDebugInfo("AndroidOpenSlEsControl: set output num 10ms buffer %d.", out10ms);
    c.output10msBuffers = out10ms;
    OutputDebugInfo("AndroidOpenSlEsControl: SetOpenslesPlayerBuffers buffer %d.", player);
    c.playerBuffers = player;
}
