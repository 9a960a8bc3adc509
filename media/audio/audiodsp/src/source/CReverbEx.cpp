#include "media/audio/audiodsp/src/source/CReverbEx.h"

#include "media/audio/audiodsp/src/source/GVerb.h"

int CReverbEx::Process(short* data, int frames, int sampleRate, int channels, int bits) {
    if (!enabled_) return 0;
    const int block = sampleRate / 100;
    // A rate below 100 Hz has no 10 ms block to count the block in.
    if (block < 1) return 0;
    if (!reverb_ || sampleRate != sampleRate_ || channels != channels_ || block != block_) {
        sampleRate_ = sampleRate;
        channels_ = channels;
        block_ = block;
        reverb_ = std::make_unique<reverbb::CReverb>(sampleRate, channels, channels * block * 2);
        reverb_->SetPreset(static_cast<unsigned char>(preset_ & 0xff));
    }
    const int count = frames * channels;
    std::vector<float> work(static_cast<size_t>(count));
    Convert16bitToFloat(data, work.data(), count * 2);
    for (int b = 0; b < frames / block; ++b)
        reverb_->Process(work.data() + static_cast<size_t>(b) * block * channels, block, sampleRate, channels, bits);
    ConvertFloatTo16bit(work.data(), data, count * 4);
    return 0;
}

void CReverbEx::SetPreset(int preset) {
    preset_ = preset;
    if (reverb_) reverb_->SetPreset(static_cast<unsigned char>(preset & 0xff));
}

void CReverbEx::Flush() {
    if (enabled_ && reverb_) reverb_->Flush();
}
