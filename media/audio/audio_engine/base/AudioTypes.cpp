#include "media/audio/audio_engine/base/AudioTypes.h"

const char* FeatureString(AudioEngineFeature_t feature) {
    switch (static_cast<uint32_t>(feature)) {
        case 0:
            return "VOIP";
        case 1:
            return "Common";
        case 2:
            return "SpeechMsg";
        case 3:
            return "LiveBroadcast";
        case 4:
            return "HDVOIP";
        case 5:
            return "KaraokeOffLine";
        default:
            return "Error";
    }
}

const char* StringFromAudioCodec(uint32_t codec) {
    switch (codec) {
        case 1:
            return "Speex";
        case 2:
            return "AmrWb";
        case 4:
            return "Silk";
        case 8:
            return "Mp3";
        case 16:
            return "Eaac+";
        case 32:
            return "Pcm";
        case 64:
            return "Lc-aac";
        case 128:
            return "Opus";
        case 256:
            return "Eld-aac";
        case 512:
            return "Aac Common";
        case 1024:
            return "Opus Common";
        default:
            return "None";
    }
}

namespace {
struct CodecRow {
    int id;
    const char* text;
    int32_t type, rate, ch, bitRate, frame, profile, quality, codecParam1, codecParam2;
};
constexpr CodecRow kRows[] = {
    {1, "Eaac+", 16, 44100, 2, 24000, 2048, 29, 0, 0, 2},
    {2, "Silk_16k", 4, 16000, 1, 0, 320, 0, 5, 0, 1},
    {3, "AmrWb", 2, 16000, 1, 0, 320, 0, 5, 41, 4},
    {22, "Silk_24k", 4, 24000, 1, 0, 480, 0, 8, 0, 4},
    {35, "Lc-aac 128k", 64, 44100, 2, 128000, 1024, 5, 0, 0, 1},
    {36, "Lc-aac 160k", 64, 44100, 2, 0, 1024, 5, 0, 0, 1},
    {37, "Lc-aac 192k", 512, 44100, 2, 192000, 1024, 5, 0, 0, 1},
    {38, "Eld-aac", 256, 44100, 2, 0, 1024, 5, 0, 0, 1},
    {39, "Eld-aac-sbr", 256, 44100, 2, 0, 512, 5, 72000, 0, 1},
    {40, "Lc-aac 48k stereo", 64, 48000, 2, 40000, 1024, 5, 0, 0, 1},
    {41, "Lc-aac 44k mono", 64, 44100, 1, 0, 1024, 5, 0, 0, 1},
    {42, "Lc-aac 48k mono", 64, 48000, 1, 40000, 1024, 5, 0, 0, 1},
    {43, "Eld-aac 16k mono", 256, 16000, 1, 0, 512, 7, 0, 0, 1},
    {44, "Eld-aac 32k mono", 256, 32000, 1, 0, 512, 6, 0, 0, 1},
    {45, "Lc-aac 64k mono", 64, 44100, 1, 64000, 1024, 5, 0, 0, 1},
    {50, "Opus 16k", 128, 16000, 1, 18000, 320, 5, 0, 0, 1},
    {51, "Opus 48K", 128, 48000, 1, 48000, 960, 5, 0, 0, 1},
    {52, "Opus common", 128, 48000, 2, 64000, 960, 5, 0, 0, 1},
    {53, "AAC_LC_128K_MONO", 64, 44100, 1, 128000, 1024, 2, 0, 0, 1},
    {54, "Opus common V2", 1024, 48000, 2, 64000, 960, 5, 0, 0, 1},
    {55, "AAC Universal", 2048, 44100, 2, 24000, 2048, 29, 0, 0, 1},
    {-1, "PCM", 32, 44100, 2, 0, 2048, 0, 0, 0, 1},
};
const CodecRow* findRow(int id) {
    for (const auto& r : kRows)
        if (r.id == id) return &r;
    return nullptr;
}
}  // namespace

const char* StringFromRawCodecId(int id) {
    const CodecRow* r = findRow(id);
    return r ? r->text : "None";
}

AudioStreamFormat FormatFromRawCodecId(int id) {
    const CodecRow* r = findRow(id);
    if (!r) r = findRow(-1);
    AudioStreamFormat f;
    f.codecType = r->type;
    f.sampleRate = r->rate;
    f.channel = r->ch;
    f.bitsPerSample = 16;
    f.bitRate = r->bitRate;
    f.frameSize = r->frame;
    f.profile = r->profile;
    f.quality = r->quality;
    f.codecParam1 = r->codecParam1;
    f.codecParam2 = r->codecParam2;
    f.codecId = r->id;
    return f;
}
