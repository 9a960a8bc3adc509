#pragma once
// Shared audio engine types: engine profiles, codec bits, stream formats and
// the wire codec table.

#include <cstdint>

enum AudioEngineFeature_t : int {
    kAudioEngineFeatureVOIP = 0,
    kAudioEngineFeatureCommon = 1,
    kAudioEngineFeatureSpeechMsg = 2,
    kAudioEngineFeatureLiveBroadcast = 3,
    kAudioEngineFeatureHDVOIP = 4,
    kAudioEngineFeatureKaraokeOffLine = 5,
};

// Platform identifier of the platform factories; 3 is this desktop platform.
enum PlatFormID { kPlatformDesktop = 3 };

// "VOIP", "Common", ... for 0..5, "Error" for anything else.
const char* FeatureString(AudioEngineFeature_t feature);

enum ZQAudioCodec : uint32_t {
    kCodecSpeex = 1,
    kCodecAmrWb = 2,
    kCodecSilk = 4,
    kCodecMp3 = 8,
    kCodecEaacPlus = 16,
    kCodecPcm = 32,
    kCodecLcAac = 64,
    kCodecOpus = 128,
    kCodecEldAac = 256,
    kCodecAacCommon = 512,
    kCodecOpusCommon = 1024,
    kCodecAacUniversal = 2048,
};

struct AudioStreamFormat {
    int32_t codecType = kCodecPcm;
    int32_t flags = 0;
    int32_t sampleRate = 44100;
    int32_t channel = 2;
    int32_t bitsPerSample = 16;
    int32_t bitRate = 0;
    int32_t frameSize = 2048;
    int32_t profile = 0;
    int32_t quality = 0;
    int32_t codecParam1 = 0;
    int32_t codecParam2 = 1;
    int32_t codecId = -1;
};

const char* StringFromAudioCodec(uint32_t codec);
const char* StringFromRawCodecId(int id);
AudioStreamFormat FormatFromRawCodecId(int id);
