#pragma once
// Voice activity of 10 ms blocks of any format: converted to 8 kHz mono, then
// classified by the webrtc detector, with a hangover of 31 blocks after the
// last voiced one.

#include <cstdint>
#include <vector>

class IAudioResamplerEx;
struct WebRtcVadInst;

// Modes of SetVoiceDetectionMode, from the most to the least aggressive
// detector setting.
enum VoiceDetectionMode { kVdVeryHigh = 0, kVdHigh = 1, kVdModerate = 2, kVdLow = 3 };

class CVoiceDetectionEx {
public:
    enum Result { kVoice = 0, kNoVoice = 1, kHangover = 3 };
    CVoiceDetectionEx(int rate, int channels);
    ~CVoiceDetectionEx();
    CVoiceDetectionEx(const CVoiceDetectionEx&) = delete;
    CVoiceDetectionEx& operator=(const CVoiceDetectionEx&) = delete;
    // One interleaved block of the constructed format (length is not used).
    int Detect(const int16_t* samples, int length);
    // A VoiceDetectionMode selects the detector's modes 3..0; other values are
    // refused and the mode stays.
    void SetVoiceDetectionMode(int mode);
    bool IsFormatChange(int rate, int channels) const { return rate != rate_ || channels != channels_; }

private:
    WebRtcVadInst* vad_ = nullptr;
    int rate_;
    int channels_;
    int hangover_ = -1;
    IAudioResamplerEx* converter_ = nullptr;
    std::vector<int16_t> scratch_;
};
