#include "media/audio/audiodsp/src/source/EReverbEx.h"

void EReverbEx::build() {
    reverb_ = std::make_unique<reverbb::EffectReverb>();
    if (useParams_)
        reverb_->setParams(&params_);
    else
        reverb_->LoadFactoryPreset(preset_);
    reverb_->ProcessInitialize(sampleRate_, channels_, 2 * block_);
    rebuild_ = false;
}

template <typename Sample>
int EReverbEx::run(Sample* data, int frames, int sampleRate, int channels) {
    if (!enabled_) return 0;
    const int block = sampleRate / 100;
    // A rate below 100 Hz has no 10 ms block to count the block in.
    if (block < 1) return 0;
    if (!reverb_ || sampleRate != sampleRate_ || channels != channels_ || block != block_ || rebuild_) {
        sampleRate_ = sampleRate;
        channels_ = channels;
        block_ = block;
        build();
    }
    for (int b = 0; b < frames / block; ++b)
        reverb_->ProcessBlock(data + static_cast<size_t>(b) * block * channels, block);
    return 0;
}

int EReverbEx::Process(short* data, int samplesPerChannel, int sampleRate, int channels, int) {
    return run(data, samplesPerChannel, sampleRate, channels);
}

int EReverbEx::Process(int* data, int samplesPerChannel, int sampleRate, int channels, int, int) {
    return run(data, samplesPerChannel, sampleRate, channels);
}

void EReverbEx::SetReverbExParam(ReverbExParam p) {
    params_ = {p.roomSize, p.preDelay, p.reverberance, p.hfDamping,   p.toneLow,
               p.toneHigh, p.wetGain,  p.dryGain,      p.stereoWidth, false};
    if (p.dryGain < -20) {
        params_.dryGain = 0;
        params_.wetOnly = true;
    }
    if (reverb_) reverb_->setParams(&params_);
    useParams_ = true;
    rebuild_ = true;
}

void EReverbEx::SetPreset(int preset) {
    useParams_ = false;
    preset_ = preset;
    if (reverb_) reverb_->LoadFactoryPreset(preset);
}

void EReverbEx::Flush() {
    if (enabled_ && reverb_) build();
}
