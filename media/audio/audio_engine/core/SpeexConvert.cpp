#include "media/audio/audio_engine/core/SpeexConvert.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cstring>

bool SpeexResampler::SetRate(int channels, int inRate, int outRate, int quality, int) {
    Clear();
    if (channels != 1 && channels != 2) return false;
    if (inRate <= 0 || outRate <= 0) return false;
    ratio_ = static_cast<double>(outRate) / inRate;
    channels_ = channels;
    for (int c = 0; c < channels; ++c) {
        int err = 0;
        SpeexResamplerState* s = speex_resampler_init(1, static_cast<spx_uint32_t>(inRate),
                                                      static_cast<spx_uint32_t>(outRate), quality, &err);
        if (!s) {
            Clear();
            return false;
        }
        states_.push_back(s);
    }
    return true;
}

void SpeexResampler::Clear() {
    for (SpeexResamplerState* s : states_) speex_resampler_destroy(s);
    states_.clear();
    deinterleave_.clear();
    output_.clear();
}

unsigned SpeexResampler::capacity(unsigned samples) const {
    const unsigned c = static_cast<unsigned>(samples * ratio_);
    return c - (c % 1024) + 1024;
}

bool SpeexResampler::Resample(const void* data, int bytes, std::string& out) {
    if (states_.empty() || bytes < 0) return false;
    return channels_ == 1 ? resampleMono(data, bytes, out) : resampleStereo(data, bytes, out);
}

bool SpeexResampler::resampleMono(const void* data, int bytes, std::string& out) {
    spx_uint32_t n = static_cast<spx_uint32_t>(bytes / 2);
    spx_uint32_t cap = capacity(n);
    output_.assign(cap, 0);
    if (speex_resampler_process_int(states_[0], 0, static_cast<const spx_int16_t*>(data), &n, output_.data(), &cap) !=
        RESAMPLER_ERR_SUCCESS)
        return false;
    out.assign(reinterpret_cast<const char*>(output_.data()), cap * 2);
    return true;
}

bool SpeexResampler::resampleStereo(const void* data, int bytes, std::string& out) {
    const spx_uint32_t n = static_cast<spx_uint32_t>(bytes / 4);
    const spx_uint32_t cap = capacity(n);
    const auto* in = static_cast<const int16_t*>(data);
    const bool startedEmpty = out.empty();
    for (int c = 0; c < 2; ++c) {
        deinterleave_.assign(n, 0);
        output_.assign(cap, 0);
        for (spx_uint32_t i = 0; i < n; ++i) deinterleave_[i] = in[2 * i + c];
        spx_uint32_t consumed = n, produced = cap;
        const int err =
            speex_resampler_process_int(states_[c], 0, deinterleave_.data(), &consumed, output_.data(), &produced);
        if (err != RESAMPLER_ERR_SUCCESS || consumed != n) {
            out.clear();
            return false;
        }
        if (c == 0 && startedEmpty) out.assign(static_cast<size_t>(produced) * 4, '\0');
        if (out.size() != static_cast<size_t>(produced) * 4) {
            out.clear();
            return false;
        }
        auto* o = reinterpret_cast<int16_t*>(out.data());
        for (spx_uint32_t i = 0; i < produced; ++i) o[2 * i + c] = output_[i];
    }
    return true;
}

ISpeexConvert* ISpeexConvert::Create(int srcRate, int dstRate, int srcChannels, int dstChannels) {
    return new SpeexConverter(srcRate, dstRate, srcChannels, dstChannels);
}

SpeexConverter::SpeexConverter(int srcRate, int dstRate, int srcChannels, int dstChannels)
    : srcRate_(srcRate), dstRate_(dstRate), srcChannels_(srcChannels), dstChannels_(dstChannels) {
    if (srcRate != dstRate) {
        resampler_ = std::make_unique<SpeexResampler>();
        resampler_->SetRate(std::min(srcChannels, dstChannels), srcRate, dstRate, 3, 0);
    }
}

int SpeexConverter::ConvertStereoToMonoEx(const int16_t* src, int bytes, int16_t* dst) {
    const int frames = bytes / 4;
    for (int i = 0; i < frames; ++i) dst[i] = static_cast<int16_t>((src[2 * i] + src[2 * i + 1]) / 2);
    return bytes / 2;
}

void SpeexConverter::ConvertMonoToStereo(const int16_t* src, int bytes, int16_t* dst, int dstBytes) {
    const int n = std::min(bytes / 2, dstBytes / 4);
    for (int i = 0; i < n; ++i) dst[2 * i] = dst[2 * i + 1] = src[i];
}

bool SpeexConverter::Process(const void* data, int bytes, std::string& out) {
    if (bytes < 0 || (!data && bytes > 0)) return false;
    const auto* in = static_cast<const int16_t*>(data);
    if (srcRate_ != dstRate_) {
        if (!resampler_) return false;
        if (srcChannels_ == 2 && dstChannels_ == 1) {
            std::string mono(static_cast<size_t>(bytes / 2), '\0');
            ConvertStereoToMonoEx(in, bytes, reinterpret_cast<int16_t*>(mono.data()));
            return resampler_->Resample(mono.data(), static_cast<int>(mono.size()), out);
        }
        if (srcChannels_ == 1 && dstChannels_ == 2) {
            std::string mono;
            if (!resampler_->Resample(data, bytes, mono)) return false;
            out.assign(mono.size() * 2, '\0');
            ConvertMonoToStereo(reinterpret_cast<const int16_t*>(mono.data()), static_cast<int>(mono.size()),
                                reinterpret_cast<int16_t*>(out.data()), static_cast<int>(out.size()));
            return true;
        }
        if (srcChannels_ == dstChannels_) return resampler_->Resample(data, bytes, out);
        return false;
    }
    if (srcChannels_ == 1 && dstChannels_ == 2) {
        out.assign(static_cast<size_t>(bytes) * 2, '\0');
        ConvertMonoToStereo(in, bytes, reinterpret_cast<int16_t*>(out.data()), static_cast<int>(out.size()));
        return true;
    }
    if (srcChannels_ == 2 && dstChannels_ == 1) {
        out.assign(static_cast<size_t>(bytes / 2), '\0');
        ConvertStereoToMonoEx(in, bytes, reinterpret_cast<int16_t*>(out.data()));
        return true;
    }
    out.append(static_cast<const char*>(data), static_cast<size_t>(bytes));
    return true;
}

bool SpeexConverter::Process(const void* data, int bytes, char* dst, int* dstBytes) {
    if (!dstBytes) return false;
    *dstBytes = 0;
    std::string out;
    if (!Process(data, bytes, out) || !dst) return false;
    std::memcpy(dst, out.data(), out.size());
    *dstBytes = static_cast<int>(out.size());
    return true;
}
