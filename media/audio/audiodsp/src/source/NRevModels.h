#pragma once
// Two Schroeder-style reverberation models after the published CCRMA NRev
// design: a pre-delay, six parallel feedback combs (with a one-pole damping
// low-pass in each loop, gains set from the reverberation time), a low-pass,
// three series all-passes, and a pair of output all-passes per side for
// width. nrevb is the stereo variant: an input all-pass diffuser and a comb
// bank of its own for each side.
//
// Both can run over-sampled: the block is raised to rate x factor by linear
// interpolation, reverberated there and brought back by averaging each
// group of factor samples.

#include <cstddef>
#include <vector>

namespace fv3 {

class nrev {
public:
    nrev();
    virtual ~nrev() = default;
    void setMuteOnChange(bool on) { muteOnChange_ = on; }
    void setSampleRate(float rate);
    float getSampleRate() const { return rate_; }
    long getOSFactor() const { return factor_; }
    void setOSFactor(long factor, long converterType);
    virtual void mute();
    void setwet(float dB) { wetDb_ = dB; }
    void setdry(float dB) { dryDb_ = dB; }
    void setfeedback(float value) { feedback_ = value; }
    void setdamp(float value) { damp1_ = value; }
    void setdamp2(float value) { damp2_ = value; }
    void setdamp3(float value) { damp3_ = value; }
    void setrt60(float seconds);
    void setwidth(float value) { width_ = value; }
    void setPreDelay(float ms);
    float getwet() const { return wetDb_; }
    float getrt60() const { return rt60_; }
    // Right input and output may be null for one channel.
    void processreplace(const float* inL, const float* inR, float* outL, float* outR, long frames);

protected:
    struct Delay {
        std::vector<float> line;
        long pos = 0;
        // A new length starts empty; the same length keeps the content.
        void resize(long n) {
            const size_t size = static_cast<size_t>(n > 0 ? n : 1);
            if (size == line.size()) return;
            line.assign(size, 0.0f);
            pos = 0;
        }
        float read() const { return line[static_cast<size_t>(pos)]; }
        void write(float v) {
            line[static_cast<size_t>(pos)] = v;
            if (++pos >= static_cast<long>(line.size())) pos = 0;
        }
    };
    struct Comb {
        Delay d;
        float gain = 0, state = 0;
    };
    struct Allpass {
        Delay d;
    };
    static float allpass(Allpass& a, float x, float g);
    float comb(Comb& c, float x) const;
    virtual void rebuild();
    virtual void processOne(float inL, float inR, float& outL, float& outR);
    void outputStage(float l, float r, float& outL, float& outR);
    long scaled(long length25k) const;
    virtual void updateGains();
    float combGain(const Comb& c) const;

    bool muteOnChange_ = false;
    float rate_ = 48000;
    long factor_ = 1;
    float wetDb_ = -20, dryDb_ = 0, feedback_ = 0.7f, damp1_ = 0.5f, damp2_ = 0.5f, damp3_ = 0.5f, rt60_ = 2,
          width_ = 1, preDelayMs_ = 0;
    Delay preDelay_;
    Comb combs_[6];
    Allpass series_[3];
    Allpass outL_[2], outR_[2];
    float lowpass_ = 0, outLowL_ = 0, outLowR_ = 0;
    float lastL_ = 0, lastR_ = 0;  // the previous input, for interpolation
    std::vector<float> upL_, upR_, wetL_, wetR_;
};

class nrevb : public nrev {
public:
    nrevb();
    void setapfeedback(float value) { inputAllpass_ = value; }
    float getapfeedback() const { return inputAllpass_; }

protected:
    void rebuild() override;
    void updateGains() override;
    void processOne(float inL, float inR, float& outL, float& outR) override;

public:
    void mute() override;

private:
    float inputAllpass_ = 0.2f;
    Allpass diffuserL_, diffuserR_;
    Comb combsR_[6];
    Allpass seriesR_[3];
    Delay preDelayR_;
    float lowpassR_ = 0;
};

}  // namespace fv3
