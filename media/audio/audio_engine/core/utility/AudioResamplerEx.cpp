#include "media/audio/audio_engine/core/utility/AudioResamplerEx.h"

#include <atomic>
#include <cstring>

#include "media/audio/audio_engine/base/AudioFrameOperations.h"
#include "media/audio/audio_engine/base/EngineLog.h"

namespace {
std::atomic<int> gLiveConverters{0};
}

IAudioResamplerEx::IAudioResamplerEx() { ++gLiveConverters; }
IAudioResamplerEx::~IAudioResamplerEx() { --gLiveConverters; }
int IAudioResamplerEx::LiveCount() { return gLiveConverters.load(); }

void IAudioResamplerEx::Destroy(IAudioResamplerEx*& converter) {
    delete converter;
    converter = nullptr;
}

namespace {
IAudioResamplerEx* createConverter(unsigned srcFrames, unsigned srcRate, unsigned srcChannels, unsigned dstFrames,
                                   unsigned dstRate, unsigned dstChannels, zqwebrtc::PushSincResampler::Start start) {
    unsigned srcMs = srcRate ? srcFrames * 1000 / srcRate : 0;
    unsigned dstMs = dstRate ? dstFrames * 1000 / dstRate : 0;
    bool channelsOk = srcChannels >= 1 && srcChannels <= 2 && dstChannels >= 1 && dstChannels <= 2;
    if (srcMs != dstMs || srcRate == 0 || dstRate == 0 || srcFrames == 0 || dstFrames == 0 || !channelsOk) {
        OutputDebugInfo(
            "AudioResamplerEx: input, output parameters is not right, src_frames=%d,dst_frames=%d,"
            "src_fs=%d,dst_fs=%d,src_ms=%d,dst_ms=%d.",
            srcFrames, dstFrames, srcRate, dstRate, srcMs, dstMs);
        return nullptr;
    }
    const bool sameFrames = srcFrames == dstFrames;
    if (srcChannels > dstChannels) {
        if (sameFrames) return new DownmixResampler(srcFrames, dstFrames, srcChannels, dstChannels, srcRate, dstRate);
        std::vector<std::unique_ptr<AudioResamplerEx>> chain;
        chain.emplace_back(new DownmixResampler(srcFrames, srcFrames, srcChannels, dstChannels, srcRate, srcRate));
        chain.emplace_back(new ConvertResampler(srcFrames, dstFrames, dstChannels, srcRate, dstRate, start));
        return new CompositionConverter(std::move(chain));
    }
    if (srcChannels < dstChannels) {
        if (sameFrames) return new UpmixResampler(srcFrames, dstFrames, srcChannels, dstChannels, srcRate, dstRate);
        std::vector<std::unique_ptr<AudioResamplerEx>> chain;
        chain.emplace_back(new ConvertResampler(srcFrames, dstFrames, srcChannels, srcRate, dstRate, start));
        chain.emplace_back(new UpmixResampler(dstFrames, dstFrames, srcChannels, dstChannels, dstRate, dstRate));
        return new CompositionConverter(std::move(chain));
    }
    if (sameFrames) return new CopyResampler(srcFrames, dstFrames, srcChannels, dstChannels, srcRate, dstRate);
    return new ConvertResampler(srcFrames, dstFrames, srcChannels, srcRate, dstRate, start);
}
}  // namespace

IAudioResamplerEx* IAudioResamplerEx::Create(unsigned srcFrames, unsigned srcRate, unsigned srcChannels,
                                             unsigned dstFrames, unsigned dstRate, unsigned dstChannels,
                                             const char* /*place*/) {
    return createConverter(srcFrames, srcRate, srcChannels, dstFrames, dstRate, dstChannels,
                           zqwebrtc::PushSincResampler::Start::Silent);
}

IAudioResamplerEx* IAudioResamplerEx::CreateForPlayingStream(unsigned srcFrames, unsigned srcRate, unsigned srcChannels,
                                                             unsigned dstFrames, unsigned dstRate, unsigned dstChannels,
                                                             const char* /*place*/) {
    return createConverter(srcFrames, srcRate, srcChannels, dstFrames, dstRate, dstChannels,
                           zqwebrtc::PushSincResampler::Start::FromFirstBlock);
}

bool CopyResampler::Convert(const int16_t* src, unsigned n, int16_t* dst, unsigned cap) {
    if (!CheckSizes(n, cap)) return false;
    if (dst != src) std::memmove(dst, src, n * sizeof(int16_t));
    return true;
}

bool UpmixResampler::Convert(const int16_t* src, unsigned n, int16_t* dst, unsigned cap) {
    if (!CheckSizes(n, cap)) return false;
    zqwebrtc::AudioFrameOperations::MonoToStereo(src, static_cast<int>(srcFrames_), dst);
    return true;
}

bool DownmixResampler::Convert(const int16_t* src, unsigned n, int16_t* dst, unsigned cap) {
    if (!CheckSizes(n, cap)) return false;
    zqwebrtc::AudioFrameOperations::StereoToMono(src, static_cast<int>(srcFrames_), dst);
    return true;
}

ConvertResampler::ConvertResampler(unsigned srcFrames, unsigned dstFrames, unsigned channels, unsigned srcRate,
                                   unsigned dstRate, zqwebrtc::PushSincResampler::Start start)
    : AudioResamplerEx(srcFrames, dstFrames, channels, channels, srcRate, dstRate) {
    for (unsigned c = 0; c < channels; ++c)
        resamplers_.emplace_back(new zqwebrtc::PushSincResampler(srcFrames, dstFrames, start));
    if (channels == 2) {
        inLeft_.resize(srcFrames);
        inRight_.resize(srcFrames);
        outLeft_.resize(dstFrames);
        outRight_.resize(dstFrames);
    }
}

bool ConvertResampler::Convert(const int16_t* src, unsigned n, int16_t* dst, unsigned cap) {
    if (!CheckSizes(n, cap)) return false;
    if (srcChannels_ == 1) return resamplers_[0]->Resample(src, srcFrames_, dst, cap) == dstFrames_;
    for (unsigned i = 0; i < srcFrames_; ++i) {
        inLeft_[i] = src[2 * i];
        inRight_[i] = src[2 * i + 1];
    }
    resamplers_[0]->Resample(inLeft_.data(), srcFrames_, outLeft_.data(), dstFrames_);
    resamplers_[1]->Resample(inRight_.data(), srcFrames_, outRight_.data(), dstFrames_);
    for (unsigned i = 0; i < dstFrames_; ++i) {
        dst[2 * i] = outLeft_[i];
        dst[2 * i + 1] = outRight_[i];
    }
    return true;
}

CompositionConverter::CompositionConverter(std::vector<std::unique_ptr<AudioResamplerEx>> members)
    : AudioResamplerEx(0, 0, 0, 0, 0, 0), members_(std::move(members)) {
    // The chain's source is its first member's, its destination the last one's.
    const AudioResamplerEx& first = *members_.front();
    const AudioResamplerEx& last = *members_.back();
    srcFrames_ = first.srcFrames();
    srcChannels_ = first.srcChannels();
    srcRate_ = first.srcRate();
    dstFrames_ = last.dstFrames();
    dstChannels_ = last.dstChannels();
    dstRate_ = last.dstRate();
    for (size_t i = 0; i + 1 < members_.size(); ++i) intermediates_.emplace_back(members_[i]->GetDestSamples());
}

bool CompositionConverter::Convert(const int16_t* src, unsigned n, int16_t* dst, unsigned cap) {
    if (!CheckSizes(n, cap)) return false;
    const int16_t* in = src;
    unsigned inCount = n;
    for (size_t i = 0; i < members_.size(); ++i) {
        bool last = i + 1 == members_.size();
        int16_t* out = last ? dst : intermediates_[i].data();
        unsigned outCap = last ? cap : static_cast<unsigned>(intermediates_[i].size());
        if (!members_[i]->Convert(in, inCount, out, outCap)) return false;
        in = out;
        inCount = members_[i]->GetDestSamples();
    }
    return true;
}

std::string CompositionConverter::GetModuleName() const {
    std::string name;
    for (const auto& m : members_) {
        if (!name.empty()) name += "+";
        name += m->GetModuleName();
    }
    return name;
}
