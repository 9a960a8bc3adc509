#pragma once
// Outer audio mixed into the captured signal before it is sent: frames that
// local sources push under their own id (one queue per source, one frame per
// capture frame) and raw PCM the application pushes. The mode decides
// whether outer audio replaces the microphone (1) or is added to it (2).

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "media/audio/audio_engine/base/AudioFrame.h"
#include "media/audio/audio_engine/base/AudioTypes.h"
#include "media/audio/audio_engine/core/AudioEngineDefines.h"

class CAudioMixerEx;
class IAudioBlockMixer;
class IAudioResamplerEx;

class CMixerPoint {
public:
    CMixerPoint();
    ~CMixerPoint();
    CMixerPoint(const CMixerPoint&) = delete;
    CMixerPoint& operator=(const CMixerPoint&) = delete;
    void Push(zqwebrtc::AudioFrame* frame);
    zqwebrtc::AudioFrame* Pop();
    bool IsExpire() const;
    size_t Size() const { return frames_.size(); }
    // Converter of this source's frames into the capture format (kept per
    // source: converters carry filter history).
    IAudioResamplerEx*& converter() { return converter_; }

private:
    std::deque<zqwebrtc::AudioFrame*> frames_;
    uint32_t lastPush_;
    IAudioResamplerEx* converter_ = nullptr;
};

class AudioRecordMixer {
public:
    AudioRecordMixer();
    ~AudioRecordMixer();
    AudioRecordMixer(const AudioRecordMixer&) = delete;
    AudioRecordMixer& operator=(const AudioRecordMixer&) = delete;

    bool SetMixerMode(int mode);
    int GetMixerMode();
    bool IsEnabled();
    // Outer-frame queue (raw PCM of the application); true: the mixer owns the frame.
    bool PushAudioFrame(zqwebrtc::AudioFrame* frame, unsigned);
    // Per-source queue; true: the mixer owns the frame.
    bool PushAudioFrame(zqwebrtc::AudioFrame* frame, unsigned, unsigned sourceId);
    void PushAudioFrame(const zqwebrtc::AudioFrame& frame);
    size_t Size();
    void Flush();
    void ClearFrameBuffer();
    bool FlushOuterAudioData(unsigned sourceId);
    void GetMixedAudioFrame(zqwebrtc::AudioFrame& frame);
    bool GetResampledFrame(zqwebrtc::AudioFrame& frame);
    void MixAudioFrame(const zqwebrtc::AudioFrame& a, zqwebrtc::AudioFrame& b);
    static void MuteSignal(zqwebrtc::AudioFrame& frame, int channel);
    void DoCaptureUpsample(zqwebrtc::AudioFrame& frame);
    // The same conversion for debug recordings, whatever the profile, each
    // with a converter of its own.
    void DoCaptureUpsampleDebug(zqwebrtc::AudioFrame& frame);
    void DoFarendUpsampleDeubg(zqwebrtc::AudioFrame& frame);
    void EnableDebugLoopDelay(bool on);
    void SetAudioProfile(AudioEngineFeature_t profile);
    void SetFilePlayerCompVal(unsigned) {}
    static bool IsAudioPlayerNULL();
    size_t PointCount();

private:
    bool MixAudioNewFrame(zqwebrtc::AudioFrame& frame, int mode);
    bool toFormat(IAudioResamplerEx*& conv, const zqwebrtc::AudioFrame& src, zqwebrtc::AudioFrame& dst,
                  const char* place);
    void upsample(IAudioResamplerEx*& conv, zqwebrtc::AudioFrame& frame, const char* place);

    CLock lock_;
    int mode_ = 0;
    AudioEngineFeature_t profile_ = kAudioEngineFeatureCommon;
    std::deque<zqwebrtc::AudioFrame*> outer_;
    std::map<unsigned, std::unique_ptr<CMixerPoint>> points_;
    std::unique_ptr<CAudioMixerEx> mixer_;
    IAudioBlockMixer* blockMixer_ = nullptr;
    IAudioResamplerEx* captureConv_ = nullptr;
    IAudioResamplerEx* queueConv_ = nullptr;
    IAudioResamplerEx* captureDebugConv_ = nullptr;
    IAudioResamplerEx* farendDebugConv_ = nullptr;
    bool loopDelayDebug_ = false;
    // Scratch frames of one pass, one per source, kept from pass to pass (so
    // no allocation per capture frame once the sources are known) and grown
    // when more sources join: every source is mixed in every pass.
    std::vector<std::unique_ptr<zqwebrtc::AudioFrame>> converted_;
    std::vector<zqwebrtc::AudioFrame*> popped_;
    zqwebrtc::AudioFrame outerFrame_;
};
