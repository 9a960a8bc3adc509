#pragma once
// Recursive filters of the effects library: one-pole and biquad kinds
// (low/high-pass, band-pass, notch, peaking, shelves), cascadable up to six
// passes. A large frequency jump runs the old and new coefficients side by
// side for one block and cross-fades between them.
//
// AnalogFilter works on fixed 100-sample blocks with single-precision
// design; AnalogFilterEx has its block length and rate fixed at construction
// and designs in double precision.

#include <vector>

class Filter_ {
public:
    virtual ~Filter_() = default;
    virtual void filterout(float* smp) = 0;
    virtual void setfreq(float frequency) = 0;
    virtual void setfreq_and_q(float frequency, float q) = 0;
    virtual void setq(float q) = 0;
    virtual void setgain(float dB) = 0;
    float outgain = 1.0f;
};

namespace analog_detail {

struct fstage {
    float c1 = 0, c2 = 0;
};

// State and coefficient work shared by both filter classes. Real is the
// precision of the design (angles, powers, exponentials).
template <typename Real>
struct Core {
    static constexpr int kMaxStages = 6;
    fstage x[kMaxStages], y[kMaxStages], oldx[kMaxStages], oldy[kMaxStages];
    int type = 0;
    int stages = 0;
    int order = 0;
    int needsinterpolation = 0, firsttime = 0, abovenq = 0, oldabovenq = 0;
    int samplerate = 44100;
    float freq = 0, q = 0, gain = 1.0f;
    float c[3] = {}, d[3] = {}, oldc[3] = {}, oldd[3] = {};
    std::vector<float> tmp;  // the old path's copy while cross-fading

    void construct(int kind, float frequency, float quality, int stageCount, int rate);
    void computefiltercoefs(Real rate);
    void setfreq(float frequency, Real rate);
    void setstages(int s, Real rate);
    void cleanup();
    float H(float frequency, Real rate) const;
    void filterout(float* smp, int n);
    static void singlefilterout(float* smp, int n, fstage& x, fstage& y, const float* c, const float* d, int order);
};

}  // namespace analog_detail

class AnalogFilter : public Filter_ {
public:
    static constexpr int kBlock = 100;
    AnalogFilter(unsigned char Ftype, float Ffreq, float Fq, unsigned char Fstages);
    void filterout(float* smp) override;
    float filterout_s(float smp);
    void setfreq(float frequency) override;
    void setfreq_and_q(float frequency, float q) override;
    void setq(float q) override;
    void setgain(float dB) override;
    void settype(int type);
    void setstages(int stages);
    void setSR(unsigned int rate);
    void setSampleRate(int rate);
    void setLength(int length) { length_ = length; }
    void cleanup() { core_.cleanup(); }
    float H(float frequency) const { return core_.H(frequency, fsr_); }
    void reversecoeffs();

    // Read access for owners and tests.
    int type() const { return core_.type; }
    int stages() const { return core_.stages; }
    int order() const { return core_.order; }
    int sampleRate() const { return core_.samplerate; }
    bool interpolating() const { return core_.needsinterpolation != 0; }
    const float* coefC() const { return core_.c; }
    const float* coefD() const { return core_.d; }

private:
    analog_detail::Core<float> core_;
    float fsr_ = 44100.0f;
    int length_ = 0;
};

class AnalogFilterEx {
public:
    AnalogFilterEx(unsigned char Ftype, float Ffreq, float Fq, unsigned char Fstages, int length, int sampleRate);
    void filterout(float* smp);
    void setfreq(float frequency);
    void setfreq_and_q(float frequency, float q);
    void setq(float q);
    void setgain(float dB);
    void settype(int type);
    void setstages(int stages);
    void cleanup() { core_.cleanup(); }
    float H(float frequency) const { return core_.H(frequency, core_.samplerate); }

    int type() const { return core_.type; }
    int stages() const { return core_.stages; }
    int length() const { return length_; }
    bool interpolating() const { return core_.needsinterpolation != 0; }
    const float* coefC() const { return core_.c; }
    const float* coefD() const { return core_.d; }

private:
    analog_detail::Core<double> core_;
    int length_;
};

// The library's process-wide float sample rate, written by
// AnalogFilter::setSampleRate; nothing reads it back.
extern float fSAMPLE_RATE;
