#pragma once
// The send-side encoder: PCM from a capture consumer (or pushed by the
// caller) is cut into blocks of exactly one codec frame, queued, and encoded
// one by one on the packer's own thread "ZQ_Aud_FramePac"; each encoded
// frame goes to the media engine through IAudioFramePackerNotify.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "media/audio/audio_engine/core/AudioEngineDefines.h"

class AudioProcessor;
class CAudioCapture;
class CAudioPushBlockList;
class CPreamp;

// One block of PCM with its timestamp, talk-spurt number and voice activity.
class CAudioBlock {
public:
    CAudioBlock(const void* data, uint32_t size, uint32_t timestamp, uint8_t ssrc, VADResultKind vad);
    void Update(const void* data, uint32_t size, uint32_t timestamp, uint8_t ssrc, VADResultKind vad);
    // Drops the first n bytes.
    void Pop(uint32_t n);
    uint8_t* GetMem() { return data_.data(); }
    uint32_t GetSize() const { return static_cast<uint32_t>(data_.size()); }
    uint32_t GetTimeStamp() const { return timestamp_; }
    uint8_t GetSSRC() const { return ssrc_; }
    VADResultKind GetVadResultKind() const { return vad_; }

private:
    uint32_t timestamp_ = 0;
    uint8_t ssrc_ = 0;
    VADResultKind vad_ = kVadUnknown;
    std::vector<uint8_t> data_;
};

// FIFO of filled blocks with a free list of spent ones (no allocation per
// block in the steady state).
class CAudioBlockList {
public:
    CAudioBlockList() = default;
    ~CAudioBlockList() { Clear(); }
    CAudioBlockList(const CAudioBlockList&) = delete;
    CAudioBlockList& operator=(const CAudioBlockList&) = delete;
    void Push(const void* data, uint32_t size, uint32_t timestamp, uint8_t ssrc, VADResultKind vad);
    CAudioBlock* Pop();
    void free(CAudioBlock* block);
    void Clear();
    bool Empty();
    size_t Size();
    // Drops the oldest queued blocks beyond max (returned to the free list);
    // the number dropped.

private:
    CLock lock_;
    std::deque<CAudioBlock*> fifo_;
    std::deque<CAudioBlock*> free_;
};

class IAudioFramePacker {
public:
    static IAudioFramePacker* Create();
    virtual ~IAudioFramePacker() = default;
    virtual void Destroy() = 0;
    virtual bool Start(IAudioFramePackerNotify* notify, int codecId, int bitrate, int sampleRate, int channels,
                       int profile) = 0;
    virtual bool SetVolume(uint32_t volume) = 0;
    virtual void OpenCapture() = 0;
    virtual void CloseCapture() = 0;
    virtual void Stop() = 0;
    virtual void EnableVad(bool enable) = 0;
    virtual void PushPcmData(const char* data, uint32_t bytes, uint32_t timestamp, VADResultKind vad) = 0;
    virtual void PushPcmData(uint32_t sourceId, const char* data, uint32_t bytes, uint32_t sampleRate,
                             uint32_t channels, uint32_t timestamp) = 0;
};

class CAudioFramePacker final : public IAudioFramePacker, public IAudioCaptureNotify {
public:
    static constexpr uint32_t kEncodeBufferBytes = 8192;

    CAudioFramePacker();
    ~CAudioFramePacker() override;
    CAudioFramePacker(const CAudioFramePacker&) = delete;
    CAudioFramePacker& operator=(const CAudioFramePacker&) = delete;

    void Destroy() override { delete this; }
    // False when already started or when no encoder could be made for the
    // codec (nothing is left running then).
    bool Start(IAudioFramePackerNotify* notify, int codecId, int bitrate, int sampleRate, int channels,
               int profile) override;
    bool SetVolume(uint32_t volume) override;
    void OpenCapture() override;
    void CloseCapture() override;
    void Stop() override;
    void EnableVad(bool enable) override;
    void PushPcmData(const char* data, uint32_t bytes, uint32_t timestamp, VADResultKind vad) override;
    void PushPcmData(uint32_t sourceId, const char* data, uint32_t bytes, uint32_t sampleRate, uint32_t channels,
                     uint32_t timestamp) override;

    void OnCaptureAudioData(const void* data, uint32_t bytes, uint8_t bytesPerSampleFrame, VADResultKind vad,
                            uint32_t timestamp) override;
    bool OnCaptureVolumeVisual(const uint32_t& level) override;

    static bool IsPacking() { return m_packingCount.load() > 0; }
    static int PackingCount() { return m_packingCount.load(); }
    static void ResetCount();
    void ResetCounter();
    static uint32_t QuickCalculateEnergy(const int16_t* samples, uint32_t count);

    uint32_t GetPcmFrameSize() const { return pcmFrameSize_; }
    uint8_t GetSSRC() const { return ssrc_; }
    size_t QueuedBlocks() { return blocks_.Size(); }
    bool IsStarted() const { return notify_.load() != nullptr; }

private:
    static bool threadFunc(void* obj);
    bool encodeLoop();
    void encodeBlock(CAudioBlock* block);
    bool CreatePackerEncoder(int codecId, int bitrate, int sampleRate, int channels, int profile);
    void Uninit();
    void deliver(const void* data, uint32_t bytes, uint32_t timestamp, VADResultKind vad);

    std::atomic<IAudioFramePackerNotify*> notify_{nullptr};
    CAudioCapture* capture_ = nullptr;
    std::string accumulation_;
    uint32_t pcmFrameSize_ = 0;
    VADResultKind lastVad_ = kVadPassive;
    std::unique_ptr<zqwebrtc::ThreadWrapper> thread_;
    std::unique_ptr<zqwebrtc::EventWrapper> event_;
    std::atomic<bool> quit_{false}, exited_{false};
    CAudioBlockList blocks_;
    std::unique_ptr<CPreamp> preamp_;
    std::atomic<float> volumeScale_{1.0f};
    AudioProcessor* encoder_ = nullptr;
    uint32_t sampleRate_ = 0, channels_ = 0, bitrate_ = 0;
    uint8_t encoded_[kEncodeBufferBytes];
    std::vector<int16_t> scaled_;
    std::atomic<bool> vadOn_{false};  // set by the engine, read on the capture thread
    std::atomic<uint8_t> ssrc_{0};
    int codecId_ = 0;
    // Statistics of the current two-second period (encoder thread only).
    uint32_t statFrames_ = 0, statVad_[4] = {}, statEncoded_ = 0, statPeak_ = 0;
    int32_t statMaxDelay_ = 0;
    uint32_t statStart_ = 0;
    std::unique_ptr<CAudioPushBlockList> pushList_;
    std::vector<uint8_t> pushScratch_;
    uint32_t lastPushTs_ = 0;

    static std::atomic<int> m_packingCount;
};
