#pragma once
// Comb and all-pass reverberator over interleaved floats: the input summed
// to mono, an optional initial delay with feedback, optional tone filters,
// eight damped combs and four all-passes per output side, panned and mixed
// back onto the dry signal. Thirteen byte-sized parameters, fourteen
// presets, blocks of a fixed length.

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "media/audio/audiodsp/src/source/AnalogFilter.h"

namespace reverbb {

extern const unsigned char REVERB_PRESETS[14][13];

class CReverb {
public:
    static constexpr int kCombs = 16;
    static constexpr int kAllpasses = 8;
    CReverb(int sampleRate, int channels, int blockBytes);
    ~CReverb();
    CReverb(const CReverb&) = delete;
    CReverb& operator=(const CReverb&) = delete;
    void Init();
    // Releases every buffer and both tone filters.
    void UnInit();
    void SetPreset(unsigned char preset);
    unsigned char GetPreset() const { return preset_; }
    void changepar(int npar, unsigned char value);
    void SetVolume(unsigned char v);
    void SetPan(unsigned char v);
    void SetTime(unsigned char v);
    void SetIdelay(unsigned char v);
    void SetIdelayFeekBack(unsigned char v);
    void SetLPF(unsigned char v);
    void SetHPF(unsigned char v);
    void SetLoHiDamp(unsigned char v);
    void SetType(unsigned char v);
    void SetRoomSize(unsigned char v);
    void SetInputVolume(unsigned char v);
    unsigned char GetVolume() const;
    unsigned char GetInputVolume() const { return inputVolume_; }
    int Process(float* samples, int frames, int sampleRate, int channels, int spare);
    void Flush() { cleanup(); }
    void cleanup();

    // Read access for owners and tests.
    float roomSize() const { return roomsize_; }
    float roomRoot() const { return rs_; }
    float lohiFeedback() const { return lohifb_; }
    int combLength(int j) const { return comblen_[j]; }
    int idelayLength() const { return idelaylen_; }
    bool hasLowPass() const { return lpf_ != nullptr; }
    bool hasHighPass() const { return hpf_ != nullptr; }
    const AnalogFilterEx* highPass() const { return hpf_.get(); }
    int blockFrames() const { return n_; }

private:
    void RealProcess(const float* left, const float* right);
    void setTone(std::unique_ptr<AnalogFilterEx>& filter, bool off, unsigned char kind, float frequency);
    float draw();

    unsigned char preset_ = 0;
    unsigned char Pvolume_ = 127, Ppan_ = 64, Ptime_ = 64, Pidelay_ = 40, Pidelayfb_ = 0, Pspare1_ = 0, Pspare2_ = 64,
                  Plpf_ = 127, Phpf_ = 0, Plohidamp_ = 80, Ptype_ = 1, Proomsize_ = 64;
    float pan_ = 64 / 127.0f;
    int idelaylen_ = 0, idelayk_ = 0;
    float lohifb_ = 0, idelayfb_ = 0;
    float roomsize_ = 1, rs_ = 1;
    int comblen_[kCombs] = {}, aplen_[kAllpasses] = {};
    std::vector<float> comb_[kCombs];
    int combk_[kCombs] = {};
    float combfb_[kCombs] = {};
    float lpcomb_[kCombs] = {};
    std::vector<float> ap_[kAllpasses];
    int apk_[kAllpasses] = {};
    std::vector<float> idelay_;
    std::unique_ptr<AnalogFilterEx> lpf_, hpf_;
    std::vector<float> inputbuf_;
    unsigned char inputVolume_ = 100;
    std::vector<float> efxoutl_, efxoutr_, inL_, inR_;
    int n_ = 0, sampleRate_ = 0, channels_ = 0;
    std::minstd_rand random_{1};
};

}  // namespace reverbb
