#include "media/audio/audiodsp/src/source/LimitModel.h"

#include <algorithm>
#include <cmath>

namespace fv3 {

limitmodel::limitmodel() { update(); }

void limitmodel::setSampleRate(float rate) {
    rate_ = rate > 0 ? rate : 48000;
    update();
    mute();
}

void limitmodel::setCeiling(float dB) { ceilingDb_ = dB, update(); }
void limitmodel::setThreshold(float dB) { thresholdDb_ = dB, update(); }
void limitmodel::setRelease(float ms) { releaseMs_ = ms, update(); }
void limitmodel::setAttack(float ms) { attackMs_ = ms, update(); }
void limitmodel::setLookahead(float ms) {
    lookaheadMs_ = ms;
    update();
    mute();
}
void limitmodel::setLookaheadRatio(float ratio) { lookaheadRatio_ = ratio, update(); }
void limitmodel::setRMS(float ms) {
    rmsMs_ = ms;
    update();
    mute();
}
void limitmodel::setStereoLink(bool on) { link_ = on; }

void limitmodel::update() {
    ceiling_ = utils::dB2R(ceilingDb_);
    threshold_ = utils::dB2R(thresholdDb_);
    auto coef = [this](float ms) {
        const float samples = ms * rate_ / 1000.0f;
        return samples <= 0 ? 0.0f : std::exp(-1.0f / samples);
    };
    attackCoef_ = coef(attackMs_);
    releaseCoef_ = coef(releaseMs_);
    delay_ = std::lround(std::clamp(lookaheadMs_, 0.0f, kMaxLookaheadMs) * rate_ / 1000.0f);
    window_ = std::max<long>(1, std::lround(delay_ * std::clamp(lookaheadRatio_, 0.0f, 1.0f)) + 1);
    rmsLength_ = std::lround(std::max(rmsMs_, 0.0f) * rate_ / 1000.0f);
}

void limitmodel::mute() {
    lineL_.assign(static_cast<size_t>(delay_ + 1), 0.0f);
    lineR_.assign(static_cast<size_t>(delay_ + 1), 0.0f);
    rmsLine_.assign(static_cast<size_t>(std::max<long>(rmsLength_, 1)), 0.0f);
    pos_ = rmsPos_ = index_ = 0;
    rmsSum_ = 0;
    for (auto& e : env_) {
        e.minimum.clear();
        e.gain = 1;
    }
}

// The detector level: the peak, or the mean square over the RMS window when
// one is set (never below the peak's own mean).
float limitmodel::detect(float level) {
    if (rmsLength_ <= 0) return level;
    const float sq = level * level;
    rmsSum_ += sq - rmsLine_[rmsPos_];
    rmsLine_[rmsPos_] = sq;
    rmsPos_ = (rmsPos_ + 1) % rmsLength_;
    return static_cast<float>(std::sqrt(std::max(rmsSum_, 0.0) / rmsLength_));
}

float limitmodel::follow(Envelope& e, float level) {
    const float want = level > threshold_ ? threshold_ / level : 1.0f;
    while (!e.minimum.empty() && e.minimum.back().second >= want) e.minimum.pop_back();
    e.minimum.emplace_back(index_, want);
    while (e.minimum.front().first <= index_ - window_) e.minimum.pop_front();
    const float target = e.minimum.front().second;
    e.gain = target + (e.gain - target) * (target < e.gain ? attackCoef_ : releaseCoef_);
    return e.gain;
}

void limitmodel::processreplace(const float* inL, const float* inR, float* outL, float* outR, long frames) {
    const bool stereo = inR && outR;
    for (long i = 0; i < frames; ++i) {
        const float l = inL[i], r = stereo ? inR[i] : 0.0f;
        float gl, gr;
        if (!stereo || link_) {
            gl = gr = follow(env_[0], detect(std::max(std::fabs(l), std::fabs(r))));
        } else {
            gl = follow(env_[0], std::fabs(l));
            gr = follow(env_[1], std::fabs(r));
        }
        ++index_;
        lineL_[pos_] = l;
        lineR_[pos_] = r;
        const long out = (pos_ + 1) % (delay_ + 1);
        pos_ = out;
        outL[i] = std::clamp(lineL_[out] * gl, -ceiling_, ceiling_);
        if (stereo) outR[i] = std::clamp(lineR_[out] * gr, -ceiling_, ceiling_);
    }
}

}  // namespace fv3
