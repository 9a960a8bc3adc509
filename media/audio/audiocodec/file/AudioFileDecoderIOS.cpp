#include "media/audio/audiocodec/file/AudioFileDecoderIOS.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "media/audio/audiocodec/AudioCodec.h"

// ---- FfmpegAudioSource ----

namespace {
// Milliseconds of a frame count: a broken header can make a file longer
// than the 49 days they hold, which is then the longest there is rather
// than a time wrapped round.
uint32_t saturatedMs(double ms) {
    if (!(ms > 0)) return 0;
    if (ms >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(std::lround(ms));
}
}  // namespace

FfmpegAudioSource::~FfmpegAudioSource() { Close(); }

void FfmpegAudioSource::Close() {
    if (swr_) swr_free(&swr_);
    if (codec_) avcodec_free_context(&codec_);
    if (format_) avformat_close_input(&format_);
    if (packet_) av_packet_free(&packet_);
    if (frame_) av_frame_free(&frame_);
    pending_.clear();
    pendingStart_ = 0;
    streamIndex_ = -1;
    eof_ = drained_ = false;
    positionBase_ = delivered_ = totalFrames_ = 0;
    skipUntil_ = -1;
}

bool FfmpegAudioSource::fail(AudioOpenStep step, int code) {
    Close();
    openFailure_ = {step, code};
    return false;
}

bool FfmpegAudioSource::Open(const char* path) {
    Close();
    openFailure_ = {};
    if (!path || !*path) return fail(AudioOpenStep::OpenFile, AVERROR(EINVAL));
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const std::string url = std::string("file:") + path;
    int r = avformat_open_input(&format_, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (r < 0) {
        format_ = nullptr;
        return fail(AudioOpenStep::OpenFile, r);
    }
    if ((r = avformat_find_stream_info(format_, nullptr)) < 0) return fail(AudioOpenStep::ReadFormat, r);
    const AVCodec* decoder = nullptr;
    streamIndex_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (streamIndex_ < 0 || !decoder)
        return fail(AudioOpenStep::ReadFormat, streamIndex_ < 0 ? streamIndex_ : AVERROR_DECODER_NOT_FOUND);
    AVStream* st = format_->streams[streamIndex_];
    codec_ = avcodec_alloc_context3(decoder);
    if (!codec_) return fail(AudioOpenStep::ReadFormat, AVERROR(ENOMEM));
    if ((r = avcodec_parameters_to_context(codec_, st->codecpar)) < 0 ||
        (r = avcodec_open2(codec_, decoder, nullptr)) < 0)
        return fail(AudioOpenStep::ReadFormat, r);
    native_.sampleRate = codec_->sample_rate;
    native_.channels = codec_->ch_layout.nb_channels;
    // Lengths and positions divide by the rate: a file without one has no
    // time to give.
    if (native_.sampleRate <= 0 || native_.channels <= 0) return fail(AudioOpenStep::ReadFormat, AVERROR_INVALIDDATA);
    output_ = native_;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        totalFrames_ = av_rescale_q(st->duration, st->time_base, AVRational{1, native_.sampleRate});
    else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
        totalFrames_ = av_rescale(format_->duration, native_.sampleRate, AV_TIME_BASE);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!packet_ || !frame_) return fail(AudioOpenStep::SetFormat, AVERROR(ENOMEM));
    if ((r = configureConverter()) < 0) return fail(AudioOpenStep::SetFormat, r);
    return true;
}

int FfmpegAudioSource::configureConverter() {
    return configureConverterFor(codec_->ch_layout, codec_->sample_fmt, codec_->sample_rate);
}

int FfmpegAudioSource::configureConverterFor(const AVChannelLayout& layout, int format, int rate) {
    if (swr_) swr_free(&swr_);
    swrInChannels_ = layout.nb_channels;
    swrInFormat_ = format;
    swrInRate_ = rate;
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, output_.channels);
    AVChannelLayout inLayout;
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&inLayout, layout.nb_channels);
    else
        av_channel_layout_copy(&inLayout, &layout);
    int r = swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_S16, output_.sampleRate, &inLayout,
                                static_cast<AVSampleFormat>(format), rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (r >= 0) r = swr_init(swr_);
    return r;
}

bool FfmpegAudioSource::SetOutputFormat(PcmFormat format) {
    // Frames are counted by rate and channels: neither may be 0. Any other
    // format is the converter's to take or refuse.
    if (!IsOpen() || format.sampleRate <= 0 || format.channels <= 0) return false;
    const PcmFormat old = output_;
    const int64_t position = PositionFrames();  // the frames delivered so far count in the old rate
    output_ = format;
    if (configureConverter() < 0) {
        output_ = old;
        configureConverter();
        return false;
    }
    positionBase_ = position;
    delivered_ = 0;
    pending_.clear();
    pendingStart_ = 0;
    return true;
}

int64_t FfmpegAudioSource::PositionFrames() const {
    // Counted from the output frames since the last seek or format change,
    // so that no read's fraction of a file frame is lost.
    return output_.sampleRate > 0 ? positionBase_ + delivered_ * native_.sampleRate / output_.sampleRate
                                  : positionBase_;
}

// Decodes the next frame (or drains the decoder at the end) and appends its
// converted samples to the pending buffer; false at the end of the stream.
bool FfmpegAudioSource::decodeMore() {
    for (;;) {
        const int r = avcodec_receive_frame(codec_, frame_);
        if (r == 0) {
            const int64_t pts = frame_->best_effort_timestamp;
            int64_t startFrame = -1;
            if (pts != AV_NOPTS_VALUE)
                startFrame =
                    av_rescale_q(pts, format_->streams[streamIndex_]->time_base, AVRational{1, native_.sampleRate});
            int skip = 0;
            if (skipUntil_ >= 0 && startFrame >= 0) {
                if (startFrame + frame_->nb_samples <= skipUntil_) {
                    av_frame_unref(frame_);
                    continue;  // wholly before the seek target
                }
                skip = static_cast<int>(std::max<int64_t>(0, skipUntil_ - startFrame));
            }
            skipUntil_ = -1;
            // A frame whose format differs from the one the converter was made
            // for (streams that change mid-file) gets a converter of its own.
            if (frame_->format != swrInFormat_ || frame_->ch_layout.nb_channels != swrInChannels_ ||
                frame_->sample_rate != swrInRate_) {
                if (frame_->sample_rate <= 0 || frame_->ch_layout.nb_channels <= 0 ||
                    configureConverterFor(frame_->ch_layout, frame_->format, frame_->sample_rate) < 0) {
                    av_frame_unref(frame_);
                    continue;
                }
            }
            const int inFrames = frame_->nb_samples - skip;
            const int outMax = swr_get_out_samples(swr_, inFrames) + 32;
            std::vector<int16_t> out(static_cast<size_t>(outMax) * output_.channels);
            uint8_t* outPtr = reinterpret_cast<uint8_t*>(out.data());
            const uint8_t* inPtrs[AV_NUM_DATA_POINTERS];
            const int bytesPerSample = av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame_->format));
            const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame_->format));
            for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i)
                inPtrs[i] = frame_->extended_data && i < (planar ? frame_->ch_layout.nb_channels : 1)
                                ? frame_->extended_data[i] + static_cast<size_t>(skip) * bytesPerSample *
                                                                 (planar ? 1 : frame_->ch_layout.nb_channels)
                                : nullptr;
            const int got = swr_convert(swr_, &outPtr, outMax, inPtrs, inFrames);
            av_frame_unref(frame_);
            if (got > 0)
                pending_.insert(pending_.end(), out.begin(), out.begin() + static_cast<size_t>(got) * output_.channels);
            return true;
        }
        if (r == AVERROR_EOF) {
            if (!drained_) {
                drained_ = true;
                // What the converter still holds.
                const int outMax = swr_get_out_samples(swr_, 0) + 32;
                std::vector<int16_t> out(static_cast<size_t>(outMax) * output_.channels);
                uint8_t* outPtr = reinterpret_cast<uint8_t*>(out.data());
                const int got = swr_convert(swr_, &outPtr, outMax, nullptr, 0);
                if (got > 0) {
                    pending_.insert(pending_.end(), out.begin(),
                                    out.begin() + static_cast<size_t>(got) * output_.channels);
                    return true;
                }
            }
            return false;
        }
        if (r != AVERROR(EAGAIN)) return false;
        if (eof_) return false;
        const int rr = av_read_frame(format_, packet_);
        if (rr < 0) {
            eof_ = true;
            avcodec_send_packet(codec_, nullptr);
            continue;
        }
        if (packet_->stream_index == streamIndex_) avcodec_send_packet(codec_, packet_);
        av_packet_unref(packet_);
    }
}

int FfmpegAudioSource::Read(int16_t* out, int frames) {
    if (!IsOpen() || frames <= 0) return 0;
    const size_t want = static_cast<size_t>(frames) * output_.channels;
    while (pending_.size() - pendingStart_ < want && decodeMore()) {}
    const size_t have = std::min(want, pending_.size() - pendingStart_);
    const size_t whole = have - have % output_.channels;
    if (whole > 0) std::memcpy(out, pending_.data() + pendingStart_, whole * sizeof(int16_t));
    pendingStart_ += whole;
    if (pendingStart_ > 65536) {
        pending_.erase(pending_.begin(), pending_.begin() + pendingStart_);
        pendingStart_ = 0;
    }
    const int delivered = static_cast<int>(whole / output_.channels);
    delivered_ += delivered;
    return delivered;
}

bool FfmpegAudioSource::SeekToFrame(int64_t frame) {
    if (!IsOpen()) return false;
    frame = std::max<int64_t>(frame, 0);
    AVStream* st = format_->streams[streamIndex_];
    const int64_t ts = av_rescale_q(frame, AVRational{1, native_.sampleRate}, st->time_base);
    if (av_seek_frame(format_, streamIndex_, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(format_, streamIndex_, ts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
        return false;
    avcodec_flush_buffers(codec_);
    configureConverter();
    pending_.clear();
    pendingStart_ = 0;
    eof_ = drained_ = false;
    skipUntil_ = frame;
    positionBase_ = frame;
    delivered_ = 0;
    return true;
}

// ---- CAudioFileDecoderIOS ----

bool CAudioFileDecoderIOS::Open(const char* path) {
    hasOutputFormat_ = false;
    if (!source_.Open(path)) {
        const AudioOpenFailure why = source_.LastOpenFailure();
        if (why.step == AudioOpenStep::ReadFormat)
            CodecOutputDebugInfo("CAudioFileDecoderIOS::Open ExtAudioFileGetProperty error %d", why.code);
        else if (why.step == AudioOpenStep::SetFormat)
            CodecOutputDebugInfo("CAudioFileDecoderIOS::Open ExtAudioFileSetProperty error %d", why.code);
        return false;
    }
    const PcmFormat f = source_.NativeFormat();
    totalMs_ = saturatedMs(static_cast<double>(source_.TotalFrames()) * 1000.0 / f.sampleRate);
    std::printf("totalFrameCount=%lld,chinnal=%ld,samplerate=%f\n", static_cast<long long>(source_.TotalFrames()),
                static_cast<long>(f.channels), static_cast<double>(f.sampleRate));
    return true;
}

bool CAudioFileDecoderIOS::setOutputFormat(int sampleRate, int channels) {
    if (!source_.IsOpen()) return false;
    if (!source_.SetOutputFormat(PcmFormat{sampleRate, channels})) return false;
    hasOutputFormat_ = true;
    return true;
}

unsigned int CAudioFileDecoderIOS::GetSampleRate() {
    return source_.IsOpen() ? static_cast<unsigned>(source_.OutputFormat().sampleRate) : 0;
}

unsigned int CAudioFileDecoderIOS::GetChannelCount() {
    return source_.IsOpen() ? static_cast<unsigned>(source_.OutputFormat().channels) : 0;
}

int CAudioFileDecoderIOS::GetPCMData(char* buffer, int length) {
    if (!source_.IsOpen() || !buffer || length <= 0) return 0;
    const int frameBytes = source_.OutputFormat().bytesPerFrame();
    const int frames = source_.Read(reinterpret_cast<int16_t*>(buffer), length / frameBytes);
    if (frames <= 0 && (restarting_ || !(loop_ && (cycle_ > 1 || cycle_ == -1)))) return 0;
    const int bytes = frames * frameBytes;
    if (bytes < length && loop_ && (cycle_ > 1 || cycle_ == -1) && !restarting_) {
        Seek(0);
        if (cycle_ != -1) --cycle_;
        // A file that gives nothing even from its start ends the loop.
        restarting_ = true;
        const int again = GetPCMData(buffer, length);
        restarting_ = false;
        return again;
    }
    return bytes;
}

unsigned int CAudioFileDecoderIOS::Seek(unsigned int ms) {
    if (!source_.IsOpen()) return ms;
    const PcmFormat f = source_.NativeFormat();
    source_.SeekToFrame(std::llround(ms / 1000.0 * f.sampleRate));
    return ms;
}

unsigned int CAudioFileDecoderIOS::GetCurrentPositionMS() {
    if (!source_.IsOpen() || source_.NativeFormat().sampleRate == 0) return 0;
    return static_cast<unsigned>(source_.PositionFrames() * 1000 / source_.NativeFormat().sampleRate);
}
