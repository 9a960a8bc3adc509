#include "media/audio/audio_engine/core/AudioFramePlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/core/AudioCore.h"
#include "media/audio/audiocodec/processor/AudioProcessor.h"
#include "media/audio/audio_engine/core/AudioRender.h"
#include "media/audio/audio_engine/core/SoundPositionProcessor.h"
#include "media/audio/audio_engine/core/TimeStretch.h"
#include "media/audio/audio_engine/core/utility/CycBuffer.h"

namespace {
int16_t gainRound(int16_t s, double g) {
    double v = s * g;
    v = v > 0 ? v + 0.5 : v - 0.5;
    return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
}

}  // namespace

std::atomic<int> CAudioFramePlayer::m_playIngCount{0};

IAudioFramePlayer* IAudioFramePlayer::Create() { return new CAudioFramePlayer(); }

CAudioFramePlayer::CAudioFramePlayer() { OutputDebugInfo("CAudioFramePlayer(%u): Create.", LogTag(this)); }

CAudioFramePlayer::~CAudioFramePlayer() {
    release();
    OutputDebugInfo("CAudioFramePlayer(%u): Delete.", LogTag(this));
}

void CAudioFramePlayer::ResetCount() {
    const int n = m_playIngCount.exchange(0);
    if (n != 0) OutputDebugInfo("CAudioFramePlayer: Warning playingCount=%d.", n);
}

void CAudioFramePlayer::ScaleFadePCM(int16_t* data, uint32_t frames, uint32_t channels, double from, double to) {
    if (frames == 0 || channels == 0) return;
    for (uint32_t i = 0; i < frames; ++i) {
        double g = from + i * (to - from) / frames;
        if ((to >= from && g > to) || (to < from && g < to)) g = to;
        for (uint32_t c = 0; c < channels; ++c) data[i * channels + c] = gainRound(data[i * channels + c], g);
    }
}

bool CAudioFramePlayer::Start(IAudioFramePlayerNotify* notify, unsigned streamId, unsigned fs, unsigned ch) {
    if (notify_) return false;
    minRet_ = 0xFFFF;
    sussPull_ = continueSuccPull_ = continueFailPull_ = maxRet_ = 0;
    stats_ = Statistics();
    rawCodec_ = -1000;
    fadeOutTick_ = 0;
    streamId_ = streamId;
    notify_ = notify;
    if (!render_) {
        render_ = CAudioCore::Instance()->CreateAudioRender();
        fs_ = fs;
        ch_ = ch;
        render_->Open(fs, ch, 16, 0);
        render_->Start(this);
        ++m_playIngCount;
    }
    OutputDebugInfo("CAudioFramePlayer(%u): Start streamId=%u,fs=%d,ch=%d,playCount=%d.", LogTag(this), streamId,
                    static_cast<int>(fs), static_cast<int>(ch), m_playIngCount.load());
    return true;
}

void CAudioFramePlayer::release() {
    if (render_) {
        // Leaving the render manager's list waits for a running pull, so no
        // pull touches what is released below.
        render_->Stop();
        render_->Destroy();
        render_ = nullptr;
        --m_playIngCount;
    }
    notify_ = nullptr;
    AudioProcessor::Release(decoder_);
    playBuffer_.reset();
    pending_.clear();
    std::lock_guard<std::mutex> g(positionLock_);
    positioner_.reset();
}

void CAudioFramePlayer::Stop() {
    release();
    OutputDebugInfo("CAudioFramePlayer(%u): Stop streamId=%d", LogTag(this), static_cast<int>(streamId_));
}

void CAudioFramePlayer::SetPlayVolume(unsigned volume) {
    if (render_) render_->SetVolume(volume);
    OutputDebugInfo("CAudioFramePlayer(%u): Set Play Volume %d", LogTag(this), static_cast<int>(volume));
}

bool CAudioFramePlayer::SetRemoteVoicePosition(int x, int y) {
    std::lock_guard<std::mutex> g(positionLock_);
    voiceX_ = x;
    voiceY_ = y;
    if (positioner_) positioner_->SetRemoteVoicePosition(x, y);
    return true;
}

uint32_t CAudioFramePlayer::GetBufferSize() {
    return (playBuffer_ ? playBuffer_->GetUsedSize() : 0) + static_cast<uint32_t>(pending_.size());
}

void CAudioFramePlayer::ChangeAudioCodec(int codecId) {
    AudioProcessor::Release(decoder_);
    const AudioStreamFormat in = FormatFromRawCodecId(codecId);
    AudioStreamFormat out = FormatFromRawCodecId(-1);
    out.sampleRate = in.sampleRate;
    out.channel = in.channel;
    // An id the codec table does not know maps to plain PCM: that is no
    // decoder, whatever the processor factory would build for it.
    if (in.codecType == kCodecPcm) {
        OutputDebugInfo("CAudioFramePlayer(%u): Create decoder failed, %u", LogTag(this),
                        static_cast<unsigned>(codecId));
    } else {
        const int rc = AudioProcessor::Create(in, out, decoder_);
        if (rc != 0) {
            OutputDebugInfo("CAudioFramePlayer(%u): Create decoder failed, %u", LogTag(this),
                            static_cast<unsigned>(rc));
            AudioProcessor::Release(decoder_);
        }
    }
    fs_ = static_cast<unsigned>(out.sampleRate);
    ch_ = static_cast<unsigned>(out.channel);
    frameBytes_ = fs_ * ch_ * 2 / 100;
    playBuffer_ = std::make_unique<CCycBuffer>(6 * frameBytes_);
    pending_.clear();
    lastCaptureTs_ = 0;
    codec_ = codecId;
    OutputDebugInfo("CAudioFramePlayer(%u): ChangeAudioCodec streamId=%u,codec=%s,fs=%d,ch=%d", LogTag(this), streamId_,
                    StringFromRawCodecId(codecId), static_cast<int>(fs_), static_cast<int>(ch_));
}

void CAudioFramePlayer::DecodeLoss() {
    if (!decoder_) return;
    int inLen = 1;
    int outLen = static_cast<int>(kDecodeBufferBytes);
    const int rc = decoder_->ProcessData(nullptr, inLen, decodeOut_, outLen, streamId_, 1);
    if (rc != 0) {
        OutputDebugInfo("CAudioFramePlayer(%u): DecodeLoss Failed.", LogTag(this));
        return;
    }
    if (outLen <= 0 || outLen > static_cast<int>(kDecodeBufferBytes)) {
        OutputDebugInfo("CAudioFramePlayer(%u): DecodeLoss Warning, outlen is %d.", LogTag(this), outLen);
        return;
    }
    pending_.append(reinterpret_cast<const char*>(decodeOut_), static_cast<size_t>(outLen));
}

bool CAudioFramePlayer::DecodeAudio() {
    if (!notify_) return false;
    std::memset(&frame_, 0, sizeof frame_);
    const uint32_t buffered = GetBufferSize();
    if (frameBytes_ != 0) {
        feedback_.playDelayMS = static_cast<double>(buffered) / frameBytes_ * 10;
        feedback_.accelerateMS = static_cast<double>(acceleratedBytes_) / frameBytes_ * 10;
        feedback_.stretchMS = static_cast<double>(stretchedBytes_) / frameBytes_ * 10;
    }
    ++stats_.tot;
    bool got = notify_->OnPullAudioFrame(streamId_, frame_, false, feedback_);
    if (!got && buffered < frameBytes_ && lossCount_ <= 2) {
        got = notify_->OnPullAudioFrame(streamId_, frame_, true, feedback_);
        if (!got) {
            if (!decoder_) {
                ++lossCount_;
                return true;
            }
            // What is left in the play buffer goes to the end of the pending
            // audio, so that a fade-out covers it.
            if (playBuffer_ && playBuffer_->GetUsedSize() > 0) {
                std::string left(playBuffer_->GetUsedSize(), '\0');
                uint32_t n = 0;
                playBuffer_->Read(left.data(), static_cast<uint32_t>(left.size()), n);
                left.resize(n);
                pending_.append(left);
            }
            DecodeLoss();
            ++stats_.failplc;
            if (lossCount_ == 2) {
                const uint32_t frames = ch_ ? static_cast<uint32_t>(pending_.size() / ch_ / 2) : 0;
                auto* s = reinterpret_cast<int16_t*>(pending_.data());
                for (uint32_t i = 1; i <= frames; ++i) {
                    const double g = std::max(0.0, 1.0 - static_cast<double>(i) / frames);
                    for (uint32_t c = 0; c < ch_; ++c) s[(i - 1) * ch_ + c] = gainRound(s[(i - 1) * ch_ + c], g);
                }
                fadeOutTick_ = GetExactTickCount();
            }
            ++lossCount_;
            return true;
        }
    }
    if (!feedback_.acceleratePlay) acceleratedBytes_ = 0;
    if (!feedback_.stretchPlay) stretchedBytes_ = 0;
    if (!got) {
        ++stats_.failnoplc;
        return false;
    }
    auto takePosition = [&] {
        lastCaptureTs_ = frame_.captureTs;
        lastIdx_ = frame_.index;
        lastSsrc_ = frame_.ssrc;
    };
    if (frame_.discard) {
        takePosition();
        ++stats_.discard;
        return true;
    }
    if (feedback_.noPayload) {
        if (codec_ == 2 || codec_ == 52)
            pending_.append(reinterpret_cast<const char*>(silence_),
                            std::min<size_t>(2 * frameBytes_, sizeof silence_));
        takePosition();
        feedback_.noPayload = false;
        ++stats_.fake;
        return true;
    }
    if (frame_.length == 0) return true;
    rawCodec_ = frame_.codec;
    if (!decoder_ || frame_.codec != codec_) ChangeAudioCodec(frame_.codec);
    if (!decoder_) {
        // No decoder for this codec: the frame is dropped and counted.
        takePosition();
        ++stats_.nodecoder;
        return true;
    }
    if (lastSsrc_ != -1 && lastSsrc_ == frame_.ssrc && frame_.index != lastIdx_ + 1) {
        const int32_t n = static_cast<int32_t>(frame_.index - lastIdx_ - 1);
        if (n > 0 && n <= 3 && frame_.captureTs - lastCaptureTs_ <= 199u) {
            for (int32_t i = 0; i < n; ++i) {
                DecodeLoss();
                ++stats_.gapplc;
            }
        }
    }
    int inLen = frame_.length;
    int outLen = static_cast<int>(kDecodeBufferBytes);
    if (decoder_->ProcessData(frame_.data, inLen, decodeOut_, outLen, streamId_, 0) != 0) outLen = 0;
    if (outLen < 0 || outLen > static_cast<int>(kDecodeBufferBytes)) outLen = 0;
    uint8_t* blocks[8] = {};
    int sizes[8] = {}, tags[8] = {};
    const int count = decoder_->GetAncData(blocks, sizes, tags, 8);
    if (count > 0 && notify_)
        notify_->OnAudioAncData(streamId_, reinterpret_cast<char**>(blocks), sizes, tags, std::min(count, 8));
    ++stats_.suss;
    const int dch = decoder_->GetDecodedChannel(), dfs = decoder_->GetDecodedSampleRate();
    if (dch > 0 && dfs > 0 && (static_cast<unsigned>(dch) != ch_ || static_cast<unsigned>(dfs) != fs_)) {
        OutputDebugInfo("CAudioFramePlayer(%u): decode stream fs ch change %d,%d,%d,%d.", LogTag(this), dch,
                        static_cast<int>(ch_), dfs, static_cast<int>(fs_));
        ch_ = static_cast<unsigned>(dch);
        fs_ = static_cast<unsigned>(dfs);
        frameBytes_ = fs_ * ch_ * 2 / 100;
        playBuffer_ = std::make_unique<CCycBuffer>(6 * frameBytes_);
        pending_.clear();
    }
    pending_.append(reinterpret_cast<const char*>(decodeOut_), static_cast<size_t>(outLen));
    if (lossCount_ != 0) {
        if (lossCount_ == 3 && lastIdx_ != 0) {
            const uint32_t frames = ch_ ? static_cast<uint32_t>(pending_.size() / ch_ / 2) : 0;
            auto* s = reinterpret_cast<int16_t*>(pending_.data());
            for (uint32_t i = 1; i <= frames; ++i) {
                const double g = std::min(1.0, static_cast<double>(i) / frames);
                for (uint32_t c = 0; c < ch_; ++c) s[(i - 1) * ch_ + c] = gainRound(s[(i - 1) * ch_ + c], g);
            }
            OutputDebugInfo(
                "CAudioFramePlayer(%u): Clip streamId=%u,keyFrame=%d,lastIdx=%d,curIdx=%d,lastSsrc=%d,plcCount=%d,delta=%d",
                LogTag(this), streamId_, frame_.keyFrame, static_cast<int>(lastIdx_), static_cast<int>(frame_.index),
                lastSsrc_, static_cast<int>(lossCount_), static_cast<int>(GetExactTickCount() - fadeOutTick_));
        }
        lossCount_ = 0;
        ++stats_.clip;
    }
    takePosition();
    return true;
}

void CAudioFramePlayer::writePlay(const uint8_t* data, uint32_t bytes) {
    const auto* s = reinterpret_cast<const int16_t*>(data);
    for (uint32_t i = 0; i < bytes / 2; i += 5)
        stats_.maxeng = std::max(stats_.maxeng, static_cast<uint32_t>(std::abs(int{s[i]})));
    if (playBuffer_->GetFreeSize() < bytes) playBuffer_->Resize(playBuffer_->GetUsedSize() + bytes);
    playBuffer_->Write(data, bytes);
}

void CAudioFramePlayer::WriteDecodeAudioBuffer() {
    // Frames that add no audio (discarded ones, say) are taken one after the
    // other until one does or the jitter buffer has none.
    for (;;) {
        if (!pending_.empty() && playBuffer_ && frameBytes_ > 0) {
            const uint32_t frameAlign = ch_ * 2;
            uint32_t block = fs_ == 44100 ? frameBytes_ * 144000 / 44100 : 3 * frameBytes_;
            block -= block % frameAlign;
            const uint32_t rate = fs_ == 44100 ? 48000 : fs_;
            const bool stretchWanted = !feedback_.acceleratePlay && feedback_.stretchPlay;
            if (feedback_.acceleratePlay || stretchWanted) {
                const bool room = stretchWanted || playBuffer_->GetFreeSize() >= block;
                if (room && pending_.size() >= block) {
                    uint32_t outLen = kStretchCapacitySamples;
                    const auto* in = reinterpret_cast<const int16_t*>(pending_.data());
                    const int32_t r = stretchWanted
                                          ? StretchSoundProcess(rate, ch_, in, block / 2, stretchOut_, &outLen)
                                          : AccelerateSoundProcess(rate, ch_, in, block / 2, stretchOut_, &outLen,
                                                                   feedback_.fastAccelerate);
                    if (r < 0) {
                        // Unsupported rate (24 kHz, say) or no room: the block plays unchanged.
                        writePlay(reinterpret_cast<const uint8_t*>(pending_.data()), block);
                    } else {
                        uint32_t outBytes = outLen * 2;
                        outBytes -= outBytes % frameAlign;
                        if (playBuffer_->GetFreeSize() < outBytes)
                            OutputDebugInfo(
                                stretchWanted
                                    ? "CAudioFramePlayer(%u): cycle buffer size changge to %u when stretch."
                                    : "CAudioFramePlayer(%u): cycle buffer size changge to %u when accelerate.",
                                LogTag(this), playBuffer_->GetUsedSize() + outBytes);
                        writePlay(reinterpret_cast<const uint8_t*>(stretchOut_), outBytes);
                        if (!stretchWanted && outBytes < block) acceleratedBytes_ += block - outBytes;
                        if (stretchWanted && outBytes > block) stretchedBytes_ += outBytes - block;
                    }
                    pending_.erase(0, block);
                }
            } else {
                const uint32_t n =
                    std::min<uint32_t>(playBuffer_->GetFreeSize(), static_cast<uint32_t>(pending_.size()));
                if (n > 0) {
                    writePlay(reinterpret_cast<const uint8_t*>(pending_.data()), n);
                    pending_.erase(0, n);
                }
            }
        }
        if (playBuffer_ && playBuffer_->GetUsedSize() >= frameBytes_ && frameBytes_ > 0) return;
        if (!DecodeAudio()) return;
    }
}

void CAudioFramePlayer::OnRenderAudioFormatChange(unsigned& fs, unsigned& ch) {
    WriteDecodeAudioBuffer();
    fs = fs_;
    ch = ch_;
}

bool CAudioFramePlayer::OnRenderAudioData(void* buffer, unsigned needBytes, uint8_t bytesPerSampleFrame, uint16_t) {
    uint32_t read = 0;
    if (playBuffer_) {
        const uint32_t used = playBuffer_->GetUsedSize();
        if (used >= needBytes) {
            playBuffer_->Read(buffer, needBytes, read);
        } else if (used > 0) {
            std::memset(buffer, 0, needBytes);
            playBuffer_->Read(buffer, used, read);
            OutputDebugInfo("CAudioFramePlayer(%u): PullAudioData residual %d, %d.", LogTag(this),
                            static_cast<int>(read), static_cast<int>(needBytes));
        }
    }
    if (++renderCalls_ % 2000 == 0) {
        OutputDebugInfo(
            "CAudioFramePlayer(%u): OnRenderAudioData streamId=%u,codec=%d,ret=%d,bps=%d,sussPull=%d,bufferSize=%d,"
            "needSize=%d,last_cap=%u",
            LogTag(this), streamId_, codec_, static_cast<int>(read), bytesPerSampleFrame, static_cast<int>(sussPull_),
            static_cast<int>(GetBufferSize()), static_cast<int>(needBytes), lastCaptureTs_);
        OutputDebugInfo(
            "CAudioFramePlayer(%u): OnRenderAudioData pull packet statis tot=%d,failplc=%d,failnoplc=%d,suss=%d,"
            "discard=%d,fake=%d,gapplc=%d,clip=%d,maxeng=%d,codec=%s.",
            LogTag(this), static_cast<int>(stats_.tot), static_cast<int>(stats_.failplc),
            static_cast<int>(stats_.failnoplc), static_cast<int>(stats_.suss), static_cast<int>(stats_.discard),
            static_cast<int>(stats_.fake), static_cast<int>(stats_.gapplc), static_cast<int>(stats_.clip),
            static_cast<int>(stats_.maxeng), StringFromRawCodecId(rawCodec_));
        sussPull_ = renderCalls_ = 0;
        stats_ = Statistics();
        rawCodec_ = -1000;
    }
    if (read == needBytes && needBytes > 0) {
        if (continueFailPull_ > 0) {
            if (static_cast<int32_t>(lastFailSsrc_) == lastSsrc_)
                OutputDebugInfo(
                    "CAudioFramePlayer(%u): OnRenderAudioData Fail streamId=%u,continueSuccPull=%d,continueFailPull=%d,"
                    "minRet=%d,maxRet=%d",
                    LogTag(this), streamId_, static_cast<int>(continueSuccPull_), static_cast<int>(continueFailPull_),
                    static_cast<int>(minRet_), static_cast<int>(maxRet_));
            minRet_ = 0xFFFF;
            maxRet_ = 0;
            continueSuccPull_ = 1;
            continueFailPull_ = 0;
        } else {
            ++continueSuccPull_;
        }
        ++sussPull_;
        if (lastCaptureTs_ != 0 && notify_) {
            if (ptsCounter_ >= 10) {
                const uint32_t t = frameBytes_ ? static_cast<uint32_t>(GetBufferSize() * 10.0 / frameBytes_) : 0;
                notify_->OnAudioRenderPTS(streamId_, lastCaptureTs_ - t);
                ptsCounter_ = 0;
            }
            ++ptsCounter_;
        }
        return true;
    }
    if (continueSuccPull_ > 0) {
        ++continueFailPull_;
        lastFailSsrc_ = static_cast<uint32_t>(lastSsrc_);
    }
    maxRet_ = std::max(maxRet_, read);
    minRet_ = std::min(minRet_, read);
    return read > 0;
}

void CAudioFramePlayer::OnAudioVolumeData(const unsigned& level) {
    if (notify_) notify_->OnAudioVolume(streamId_, level);
}

bool CAudioFramePlayer::OnRenderPostProcess(void* data, unsigned bytes, unsigned ch, unsigned fs) {
    if (!data || !CAudioCore::Instance()->IsSoundPositionIndicationEnabled()) return true;
    std::lock_guard<std::mutex> g(positionLock_);
    if (!positioner_) {
        positioner_ = std::make_unique<SoundPositionProcessor>();
        positioner_->SetEnable(true);
        positioner_->SetRemoteVoicePosition(voiceX_, voiceY_);
    }
    positioner_->Process(static_cast<int16_t*>(data), static_cast<int>(bytes / sizeof(int16_t)), static_cast<int>(ch),
                         static_cast<int>(fs));
    return true;
}
