#include "media/audio/audiocodec/file/M4aDecoderEx.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audiocodec/AudioCodec.h"

namespace {
// Milliseconds of a time computed from the container's fields. A broken
// header can make it longer than the 49 days the result holds: that is the
// longest there is, not a value wrapped round (nor a conversion with no
// defined result).
uint32_t saturatedMs(double ms) {
    if (!(ms > 0)) return 0;
    if (ms >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(ms);
}
}  // namespace

M4aDecoderEx::M4aDecoderEx() : decodeBuffer_(kDecodeBufferSamples) {}

M4aDecoderEx::~M4aDecoderEx() {
    closeContainer();
    freeTracks();
}

uint32_t M4aDecoderEx::streamReadCallback(void* userData, void* buffer, uint32_t length) {
    return static_cast<uint32_t>(std::fread(buffer, 1, length, static_cast<FILE*>(userData)));
}

uint32_t M4aDecoderEx::streamSeekCallback(void* userData, uint64_t position) {
    std::fseek(static_cast<FILE*>(userData), static_cast<long>(position), SEEK_SET);
    return 0;
}

int M4aDecoderEx::Round(double x) { return static_cast<int>(x > 0 ? x + 0.5 : x - 0.5); }

void M4aDecoderEx::ScaleFadePCM(int16_t* samples, int frames, int channels, float startGain, float endGain) {
    if (frames < 1 || channels < 1) return;
    const float step = (endGain - startGain) / frames;
    for (int k = 1; k <= frames; ++k) {
        float gain = startGain + step * k;
        gain = step < 0 ? std::max(gain, endGain) : std::min(gain, endGain);
        for (int c = 0; c < channels; ++c) {
            int16_t& s = samples[(k - 1) * channels + c];
            s = static_cast<int16_t>(std::clamp(Round(s * gain), -32768, 32767));
        }
    }
}

void M4aDecoderEx::closeContainer() {
    if (file_) mp4ff_close(file_);
    file_ = nullptr;
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
}

void M4aDecoderEx::freeTracks() {
    for (auto& t : tracks_)
        if (t.decoder) aacDecoder_Close(t.decoder);
    tracks_.clear();
}

M4aTrackState* M4aDecoderEx::current() {
    if (currentTrack_ < 0 || currentTrack_ >= static_cast<int>(tracks_.size())) return nullptr;
    M4aTrackState& t = tracks_[currentTrack_];
    return t.configured ? &t : nullptr;
}

bool M4aDecoderEx::Open(const char* path) {
    CodecOutputDebugInfo("M4aDecoderEx(%u): M4aDecoderEx open", LogTag(this));
    if (!path) return false;
    closeContainer();
    stream_ = std::fopen(path, "rb");
    if (!stream_) {
        CodecOutputDebugInfo("M4aDecoderEx(%u): file open is null.", LogTag(this));
        return false;
    }
    callbacks_.read = &M4aDecoderEx::streamReadCallback;
    callbacks_.seek = &M4aDecoderEx::streamSeekCallback;
    callbacks_.user_data = stream_;
    file_ = mp4ff_open_read(&callbacks_);
    if (!file_) {
        CodecOutputDebugInfo("M4aDecoderEx(%u): decoder file open failed.", LogTag(this));
        closeContainer();
        return false;
    }
    Flush();
    fadeState_ = 0;
    const int count = mp4ff_total_tracks(file_);
    if (count <= 0) {
        CodecOutputDebugInfo("M4aDecoderEx(%u): track num is negative %d.", LogTag(this), count);
        return false;
    }
    if (count != trackCount_ || static_cast<int>(tracks_.size()) != count) {
        freeTracks();
        tracks_.assign(count, M4aTrackState{});
    }
    trackCount_ = count;
    currentTrack_ = selectedTrack_ = -1;
    for (int i = 0; i < count; ++i) {
        M4aTrackState& t = tracks_[i];
        if (t.decoder) aacDecoder_Close(t.decoder);
        t = M4aTrackState{};
        t.trackType = mp4ff_get_track_type(file_, i);
        t.trackIndex = i;
        if (t.trackType != kMp4ffTrackAudio) continue;
        if (currentTrack_ < 0) currentTrack_ = selectedTrack_ = i;
        const int scale = mp4ff_time_scale(file_, i);
        if (scale > 0)
            t.durationMs = saturatedMs(static_cast<double>(static_cast<float>(mp4ff_get_track_duration(file_, i))) *
                                       1000.0 / static_cast<double>(static_cast<float>(scale)));
        t.channels = mp4ff_get_channel_count(file_, i);
        t.sampleRate = mp4ff_get_sample_rate(file_, i);
        t.sampleCount = static_cast<uint32_t>(std::max(mp4ff_num_samples(file_, i), 0));
        t.nextSample = 0;
        unsigned char* config = nullptr;
        unsigned int configSize = 0;
        if (mp4ff_get_decoder_config(file_, i, &config, &configSize) == 0 && config) {
            t.decoder = aacDecoder_Open(TT_MP4_RAW, 1);
            UCHAR* conf = config;
            UINT confSize = configSize;
            if (t.decoder && aacDecoder_ConfigRaw(t.decoder, &conf, &confSize) == AAC_DEC_OK) {
                t.configured = true;
                CodecOutputDebugInfo("M4aDecoderEx(%u): parse sucessful trackId=%d, fs=%d, ch=%d.", LogTag(this), i,
                                     t.sampleRate, t.channels);
            } else {
                CodecOutputDebugInfo("M4aDecoderEx(%u): parse fail when config aac data, trackId=%d", LogTag(this), i);
            }
        } else {
            CodecOutputDebugInfo("M4aDecoderEx(%u): parse fail when get decode config, trackId=%d, type=%d",
                                 LogTag(this), i, t.trackType);
        }
        std::free(config);
    }
    if (currentTrack_ < 0)
        CodecOutputDebugInfo("M4aDecoderEx(%u):file %s trackNum %d have no audio track.", LogTag(this), path, count);
    return true;
}

int M4aDecoderEx::GetPCMData(char* buffer, int length) {
    M4aTrackState* t = current();
    if (length % 2 != 0) CodecOutputDebugInfo("M4aDecoderEx(%u): dataLen is not even, error", LogTag(this));
    if (!t || !buffer || length <= 0) return 0;
    // A track that gives nothing even from its start (no access unit at all)
    // ends the loop: one rewind per call until a frame comes out.
    bool rewound = false;
    while (static_cast<int>(pending_.size()) < length) {
        if (mp4ff_get_sample_duration(file_, currentTrack_, static_cast<int>(t->nextSample)) < 1) {
            if (loop_ && (cycle_ > 1 || cycle_ == -1) && !rewound) {
                Seek(0);
                if (cycle_ != -1) --cycle_;
                rewound = true;
                continue;
            }
            break;
        }
        unsigned char* unit = nullptr;
        unsigned int bytes = 0;
        const int32_t got = mp4ff_read_sample(file_, currentTrack_, static_cast<int>(t->nextSample), &unit, &bytes);
        ++t->nextSample;
        if (got <= 0 || !unit) break;
        UCHAR* p = unit;
        UINT size = bytes, valid = bytes;
        AAC_DECODER_ERROR e = aacDecoder_Fill(t->decoder, &p, &size, &valid);
        if (e == AAC_DEC_OK)
            e = aacDecoder_DecodeFrame(t->decoder, reinterpret_cast<INT_PCM*>(decodeBuffer_.data()),
                                       static_cast<INT>(decodeBuffer_.size()), 0);
        std::free(unit);
        if (e != AAC_DEC_OK) break;
        const CStreamInfo* info = aacDecoder_GetStreamInfo(t->decoder);
        if (info && info->frameSize >= 1) {
            const int n = std::min(info->frameSize * info->numChannels, static_cast<int>(decodeBuffer_.size()));
            const auto* b = reinterpret_cast<const uint8_t*>(decodeBuffer_.data());
            pending_.insert(pending_.end(), b, b + n * 2);
            rewound = false;
            t->channels = static_cast<uint32_t>(info->numChannels);
            t->sampleRate = static_cast<uint32_t>(info->sampleRate);
        }
    }
    if (pending_.empty()) return 0;
    const int n = std::min(length, static_cast<int>(pending_.size()));
    std::memcpy(buffer, pending_.data(), n);
    pending_.erase(pending_.begin(), pending_.begin() + n);
    // Fade over the block just asked for: a block cut short by the end of
    // the old track keeps the ramp of a whole one.
    const int channels = static_cast<int>(std::max<uint32_t>(t->channels, 1));
    const int frames = length / 2 / channels;
    if (fadeState_ == 1) {
        ScaleFadePCM(reinterpret_cast<int16_t*>(buffer), frames, channels, 1.f, 0.f);
        fadeState_ = 2;
    } else if (fadeState_ == 2) {
        ScaleFadePCM(reinterpret_cast<int16_t*>(buffer), frames, channels, 0.f, 1.f);
        fadeState_ = 0;
    }
    if (selectedTrack_ != currentTrack_ && selectedTrack_ >= 0) {
        const unsigned position = GetCurrentPositionMS();
        M4aTrackState& s = tracks_[selectedTrack_];
        const int timeScale = mp4ff_time_scale(file_, selectedTrack_);
        const int64_t offset =
            static_cast<int64_t>(position / 1000.0 * (timeScale > 0 ? timeScale : s.sampleRate) + 0.5);
        int32_t skip = 0;
        const int32_t index = mp4ff_find_sample_use_offsets(file_, selectedTrack_, offset, &skip);
        if (index >= 0) {
            s.nextSample = static_cast<uint32_t>(index);
        } else {
            s.nextSample = s.sampleCount > 0 ? s.sampleCount - 1 : 0;
            CodecOutputDebugInfo(
                "M4aDecoderEx(%u): mp4ff_find_sample_use_offsets error %d, %d, use max instead when get pcm.",
                LogTag(this), index, static_cast<int>(offset));
        }
        currentTrack_ = selectedTrack_;
        Flush();
    }
    return n;
}

unsigned int M4aDecoderEx::Seek(unsigned int ms) {
    M4aTrackState* t = current();
    if (!t) return 0;
    const int timeScale = mp4ff_time_scale(file_, currentTrack_);
    const int64_t offset = static_cast<int64_t>(ms / 1000.0 * (timeScale > 0 ? timeScale : t->sampleRate) + 0.5);
    int32_t skip = 0;
    const int32_t index = mp4ff_find_sample_use_offsets(file_, currentTrack_, offset, &skip);
    unsigned result = ms;
    if (index >= 0) {
        t->nextSample = static_cast<uint32_t>(index);
    } else {
        CodecOutputDebugInfo(
            "M4aDecoderEx(%u): mp4ff_find_sample_use_offsets error %d, %d, use max instread when seek.", LogTag(this),
            index, static_cast<int>(offset));
        t->nextSample = t->sampleCount > 0 ? t->sampleCount - 1 : 0;
        result = t->durationMs;
    }
    Flush();
    return result;
}

unsigned int M4aDecoderEx::GetCurrentPositionMS() {
    M4aTrackState* t = current();
    if (!t) return 0;
    const int timeScale = mp4ff_time_scale(file_, currentTrack_);
    const double scale = timeScale > 0 ? timeScale : t->sampleRate;
    if (scale <= 0) return 0;
    return saturatedMs(
        static_cast<double>(mp4ff_get_sample_position(file_, currentTrack_, static_cast<int>(t->nextSample))) * 1000.0 /
        scale);
}

unsigned int M4aDecoderEx::GetTotalPlayLengthMS() {
    M4aTrackState* t = current();
    return t ? t->durationMs : 0;
}

unsigned int M4aDecoderEx::GetSampleRate() {
    M4aTrackState* t = current();
    return t ? t->sampleRate : 0;
}

unsigned int M4aDecoderEx::GetChannelCount() {
    M4aTrackState* t = current();
    return t ? t->channels : 0;
}

void M4aDecoderEx::EnableLoopPlay(bool enable, int cycle) {
    loop_ = enable;
    cycle_ = cycle;
    CodecOutputDebugInfo("M4aDecoderEx(%u): enable loop play %d, m_cycle: %d", LogTag(this), enable, cycle);
}

bool M4aDecoderEx::SelectAudioTrack(int index) {
    if (trackCount_ <= 0 || index < 0 || index >= trackCount_) return false;
    if (currentTrack_ < 0) {
        CodecOutputDebugInfo("M4aDecoderEx(%u): file have no audio track.", LogTag(this));
        return false;
    }
    if (tracks_[index].trackType != kMp4ffTrackAudio) {
        CodecOutputDebugInfo("M4aDecoderEx(%u): track %d is not audio %d.", LogTag(this), index,
                             tracks_[index].trackType);
        return false;
    }
    if (index != selectedTrack_) {
        selectedTrack_ = index;
        fadeState_ = 1;
        CodecOutputDebugInfo("M4aDecoderEx(%u): select audio track %d.", LogTag(this), index);
    }
    return true;
}
