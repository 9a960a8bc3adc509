#pragma once
// The voice stage that runs before the effect chains: a voice changer (on a
// 16 kHz mono copy of the block) or, without one, a voice beautifier (on a
// mono copy at the block's rate), converted back to the block's format.
// Blocks are 10 ms of interleaved 16-bit PCM. The owner serialises every
// call; log lines carry the owner's class name and address.

#include <cstdint>
#include <vector>

#include "media/audio/audiodsp/include/AudioDsp.h"

class IAudioResamplerEx;

class CVoiceStage {
public:
    CVoiceStage(const char* owner, const void* tag);
    ~CVoiceStage();
    CVoiceStage(const CVoiceStage&) = delete;
    CVoiceStage& operator=(const CVoiceStage&) = delete;

    // 0 removes the voice changer; any other option creates it (16 kHz mono)
    // when missing and selects the option.
    void SetVeoMode(int option);
    // Acts only when the request differs from the beautifier's state (a
    // missing one counts as off): creates and enables, or disables and
    // destroys. True when it acted.
    bool SetVoiceBeauifyEnable(bool enable);
    // False without a beautifier.
    bool SetVoiceBeauify(VoiceBeautifyOption option, float a, float b);
    bool IsVoiceBeauifyEnabled() const;
    bool HasVoiceChanger() const { return changer_ != nullptr; }
    bool HasBeautifier() const { return beautifier_ != nullptr; }
    void RemoveVoiceChanger();
    void RemoveBeautifier();

    // In place. Returns the voice changer's or the beautifier's own result,
    // or -1 when neither ran.
    int Process(int16_t* data, int samplesPerChannel, int sampleRate, int channels);

    // One 10 ms block from one format to another through the given converter,
    // recreated when the format changes; false (and the owner's log line
    // naming `which`) when no converter fits or the conversion fails.
    bool Convert(IAudioResamplerEx*& converter, const int16_t* src, unsigned srcRate, unsigned srcChannels,
                 int16_t* dst, unsigned dstRate, unsigned dstChannels, const char* which);

private:
    const char* owner_;
    unsigned tag_;
    IVoiceChangerToolbox* changer_ = nullptr;
    IAudioVoiceBeautify* beautifier_ = nullptr;
    IAudioResamplerEx* down_ = nullptr;
    IAudioResamplerEx* up_ = nullptr;
    std::vector<int16_t> work_;
};
