#pragma once
// The small stages of the voice changer: a feedback echo (four types, one
// with a swept length), a swept all-pass phaser and a tremolo. Each works in
// place on one channel of 16-bit samples.

#include <vector>

class EffectEcho {
public:
    static constexpr int kSweep = 640;
    EffectEcho(int sampleRate, int type);
    int ProcessBlock(short* samples, short count);
    short length() const { return length_; }

private:
    void _UpdateParameters();
    void _PreEmphasis(short* samples, short count);
    void _ProcessOnce(short* samples, short count, std::vector<float>& buffer, short& position);

    int counter_ = 0;
    int type_;
    int index_ = 0;
    double rate_;
    double delay_;
    double decay_;
    short length_ = 0, maxLength_ = 0;
    short previous_ = 0;
    std::vector<float> first_;
    short firstPos_ = 0;
    std::vector<float> second_;
    short secondPos_ = 0;
};

class EffectPhaser {
public:
    static constexpr int kMaxStages = 20;
    explicit EffectPhaser(short sampleRate);
    int ProcessBlock(const short* input, short* output, short count);

private:
    float rate_;
    short counter_ = 0;
    double state_[kMaxStages] = {};
    double gain_ = 0;
    double feedbackOut_ = 0;
    double outGain_ = 1;
    double step_ = 0, phase_ = 0;
    int stagesInUse_ = 0;
    int stages_ = 20;
    int dryWet_ = 255;
    double frequency_ = 2.0;
    double startPhase_ = 0;
    int depth_ = 255;
    int feedback_ = 0;
    double outGainDb_ = 0;
};

class EffectTremolo {
public:
    explicit EffectTremolo(short sampleRate);
    int ProcessBlock(short* samples, short count);

private:
    double rate_;
    float frequency_ = 33.33f;
    float depth_ = 0.8f;
    double phase_ = 0;
};
