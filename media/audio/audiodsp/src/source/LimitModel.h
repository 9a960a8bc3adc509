#pragma once
// Look-ahead peak limiter on planar float channels (full scale 1.0). Both
// channels are delayed by the look-ahead time; the detector sees the
// undelayed signal, so the gain has already fallen when a peak leaves the
// delay line. The gain falls with the attack time toward the smallest gain
// the look-ahead window needs and recovers with the release time; a final
// clip holds the output at the ceiling.

#include <cmath>
#include <deque>
#include <utility>
#include <vector>

namespace fv3 {

class limitmodel {
public:
    static constexpr float kMaxLookaheadMs = 100.0f;
    limitmodel();
    void setSampleRate(float rate);
    float getSampleRate() const { return rate_; }
    void mute();
    void setCeiling(float dB);
    void setThreshold(float dB);
    void setRelease(float ms);
    void setAttack(float ms);
    void setLookahead(float ms);
    void setLookaheadRatio(float ratio);
    void setRMS(float ms);
    void setStereoLink(bool on);
    bool getStereoLink() const { return link_; }
    long getLookaheadSamples() const { return delay_; }
    // Right input and output may be null for one channel.
    void processreplace(const float* inL, const float* inR, float* outL, float* outR, long frames);

private:
    struct Envelope {
        std::deque<std::pair<long, float>> minimum;  // gains wanted within the window, ascending
        float gain = 1;
    };
    void update();
    float detect(float level);
    float follow(Envelope& e, float level);

    float rate_ = 48000;
    float ceilingDb_ = 0, thresholdDb_ = -2, releaseMs_ = 100, attackMs_ = 0, lookaheadMs_ = 1, lookaheadRatio_ = 1,
          rmsMs_ = 0;
    bool link_ = true;
    // Derived.
    float ceiling_ = 1, threshold_ = 1, attackCoef_ = 0, releaseCoef_ = 0;
    long delay_ = 0, window_ = 1, rmsLength_ = 0;
    // State.
    std::vector<float> lineL_, lineR_;
    long pos_ = 0;
    long index_ = 0;
    Envelope env_[2];
    std::vector<float> rmsLine_;
    long rmsPos_ = 0;
    double rmsSum_ = 0;
};

namespace utils {
inline float dB2R(float dB) { return std::pow(10.0f, dB / 20.0f); }
}  // namespace utils

}  // namespace fv3
