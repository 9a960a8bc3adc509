#pragma once
// The receive side of one remote audio stream. The device render thread
// pulls the player through its render source every 10 ms; when less than
// 10 ms is decoded, the player pulls one encoded frame from the media
// engine's jitter buffer, decodes it (concealing up to three missing frames
// with a fade), and shortens or lengthens its buffered playout when the
// jitter buffer asks for it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "media/audio/audio_engine/core/AudioEngineDefines.h"

class AudioProcessor;
class CAudioRender;
class CCycBuffer;
class SoundPositionProcessor;

class IAudioFramePlayer {
public:
    static IAudioFramePlayer* Create();
    virtual ~IAudioFramePlayer() = default;
    virtual void Destroy() = 0;
    virtual bool Start(IAudioFramePlayerNotify* notify, unsigned streamId, unsigned fs, unsigned ch) = 0;
    virtual void Stop() = 0;
    virtual void SetPlayVolume(unsigned volume) = 0;
    virtual bool IsPlayStarted() = 0;
    virtual bool SetRemoteVoicePosition(int x, int y) = 0;
};

class CAudioFramePlayer final : public IAudioFramePlayer, public IAudioRenderNotify {
public:
    static constexpr uint32_t kDecodeBufferBytes = 32768;
    static constexpr uint32_t kStretchCapacitySamples = 8192;

    // Counters reported and reset every 2000 render pulls.
    struct Statistics {
        uint32_t tot = 0, failplc = 0, failnoplc = 0, gapplc = 0, clip = 0, suss = 0, fake = 0, discard = 0, maxeng = 0,
                 nodecoder = 0;
    };

    CAudioFramePlayer();
    ~CAudioFramePlayer() override;
    CAudioFramePlayer(const CAudioFramePlayer&) = delete;
    CAudioFramePlayer& operator=(const CAudioFramePlayer&) = delete;

    void Destroy() override { delete this; }
    bool Start(IAudioFramePlayerNotify* notify, unsigned streamId, unsigned fs, unsigned ch) override;
    void Stop() override;
    void SetPlayVolume(unsigned volume) override;
    bool IsPlayStarted() override { return render_ != nullptr; }
    bool SetRemoteVoicePosition(int x, int y) override;

    bool OnRenderAudioData(void* buffer, unsigned needBytes, uint8_t bytesPerSampleFrame, uint16_t flags) override;
    void OnRenderAudioFormatChange(unsigned& fs, unsigned& ch) override;
    void OnAudioVolumeData(const unsigned& level) override;
    bool OnRenderPostProcess(void* data, unsigned bytes, unsigned ch, unsigned fs) override;

    uint32_t GetBufferSize();
    // Decoded bytes not yet moved into the play buffer.
    uint32_t PendingBytes() const { return static_cast<uint32_t>(pending_.size()); }
    const Statistics& statistics() const { return stats_; }
    uint32_t LossCount() const { return lossCount_; }
    unsigned SampleRate() const { return fs_; }
    unsigned Channels() const { return ch_; }

    static bool IsPlaying() { return m_playIngCount.load() > 0; }
    static int PlayingCount() { return m_playIngCount.load(); }
    static void ResetCount();
    // Linear gain ramp over interleaved PCM: frame i of n gets from + i (to - from) / n.
    static void ScaleFadePCM(int16_t* data, uint32_t frames, uint32_t channels, double from, double to);

private:
    bool DecodeAudio();
    void DecodeLoss();
    void ChangeAudioCodec(int codecId);
    void WriteDecodeAudioBuffer();
    void writePlay(const uint8_t* data, uint32_t bytes);
    void release();

    IAudioFramePlayerNotify* notify_ = nullptr;
    CAudioRender* render_ = nullptr;
    AudioProcessor* decoder_ = nullptr;
    uint8_t decodeOut_[kDecodeBufferBytes];
    uint8_t silence_[3840] = {};
    std::string pending_;
    uint32_t sussPull_ = 0, renderCalls_ = 0, lastFailSsrc_ = 0;
    std::unique_ptr<CCycBuffer> playBuffer_;
    uint32_t continueSuccPull_ = 0, continueFailPull_ = 0;
    uint32_t lastIdx_ = 0;
    int32_t lastSsrc_ = -1;
    uint32_t lossCount_ = 0;
    uint32_t frameBytes_ = 0;
    unsigned fs_ = 0, ch_ = 0;
    uint32_t lastCaptureTs_ = 0;
    uint32_t ptsCounter_ = 0;
    int codec_ = 0;
    unsigned streamId_ = 0;
    FramePlayerFeedbackInfo feedback_;
    uint32_t acceleratedBytes_ = 0, stretchedBytes_ = 0;
    uint32_t minRet_ = 0xFFFF, maxRet_ = 0;
    Statistics stats_;
    int rawCodec_ = -1000;
    uint32_t fadeOutTick_ = 0;
    // The remote voice's position and its positioner: the position comes from
    // the control calls, the positioner is made and run on the render thread.
    std::mutex positionLock_;
    int voiceX_ = 0, voiceY_ = 0;
    std::unique_ptr<SoundPositionProcessor> positioner_;
    AudioFrameData frame_;
    int16_t stretchOut_[kStretchCapacitySamples];

    static std::atomic<int> m_playIngCount;
};
