#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "media/transport/common/thread/XThread.h"
#include "media/transport/bridge/IVideoDecoder.h"
#include "media/transport/playout/VideoStreamHolder.h"

// An ordered multiset: each value with its count, and the total count.
class QuickSet {
public:
    void insert(uint32_t v) {
        ++m_counts[v];
        ++m_total;
    }
    // Removes one occurrence; nothing when the value is absent.
    void Erease(uint32_t v) {
        auto it = m_counts.find(v);
        if (it == m_counts.end()) return;
        --m_total;
        if (--it->second == 0) m_counts.erase(it);
    }
    size_t size() const { return m_total; }
    const std::map<uint32_t, uint32_t>& counts() const { return m_counts; }

private:
    std::map<uint32_t, uint32_t> m_counts;
    size_t m_total = 0;
};

// How late the thread's wake-ups come, over the last 250 passes: the pass
// interval is shortened by the typical lateness.
class ThreadWakeupOpt {
public:
    static constexpr uint32_t kWindow = 250;
    static constexpr uint32_t kMaxSample = 100;

    void addSample(int32_t lateness);
    size_t size() const { return m_samples.size(); }
    // 0 until the window is full; then the smaller of the mean and the 40th percentile.
    uint32_t correction() const;

private:
    uint32_t m_windowSize = kWindow;
    std::deque<uint32_t> m_samples;
    QuickSet m_sortedSamples;
    uint64_t m_sum = 0;
};

// Told of every frame handed to the decoder (the scene qualities).
class IDecodePushObserver {
public:
    virtual void onPushFrameToDecode(uint32_t frameId, uint32_t now, uint32_t pts) = 0;
    // The first live key frame was handed to the decoder: fast access is over.
    virtual void onFirstNormalIFrameDecode(uint32_t /*frameId*/) {}
    // The publisher's microphone position and frame rate as its metadata
    // gives them now: the decoder opens with these.
    virtual uint32_t getPublisherMicPos() = 0;
    virtual uint32_t getPublisherFrameRate() = 0;
    // Render notices, as the decode thread passes them on: the play tracer
    // learns of every frame moved to play, drawn or dropped after decoding;
    // a shown frame's SEI records go to the application.
    virtual void onFrameMoveToPlay(AVframe& /*frame*/, uint32_t /*firstNormalIFramePts*/, uint32_t /*now*/) {}
    virtual void onVideoFrameDraw(const AVframe& /*frame*/, uint32_t /*renderStamp*/) {}
    virtual void onFrameAbortDecode(AVframe& /*frame*/, uint32_t /*now*/) {}
    virtual void onNotifySeiData(const AVframe& /*frame*/) {}

protected:
    ~IDecodePushObserver() = default;
};

// The "video decode" thread of one stream: every pass (20 ms, or at once when
// woken) moves due frames to the pending list and hands the next frame in
// frame-id order to the decoder (without a decoder up to ten are dropped).
class VideoDecodeThread : public mediaTrans::XThread {
public:
    static constexpr uint32_t kBaseInterval = 20;
    static constexpr uint32_t kMaxFramesPerPass = 10;

    VideoDecodeThread(VideoStreamHolder* holder, IVideoDecoder* decoder);
    ~VideoDecodeThread() override;

    // Tick of the last completed pass, 0 before the first.
    uint32_t lastPassTick() const { return m_lastPassTick.load(); }
    uint32_t passes() const { return m_passes.load(); }
    uint32_t decodedCount() const { return m_decoded.load(); }

    // One pass at `now`; the thread runs this, tests may call it directly.
    void runPass(uint32_t now);
    void setPushObserver(IDecodePushObserver* observer) { m_pushObserver = observer; }
    // The first received frame fixes the codec (status 0 -> 1); a decoder
    // switch asked for is applied at the next key frame.
    void setCodecType(uint32_t codec);
    uint32_t getCodecType() const { return m_codecType.load(); }
    uint32_t getCodecStatus() const { return m_codecStatus.load(); }
    void setCodecStatus(uint32_t status);
    void setCodecChangeStatus(bool on);
    bool isCodecChange() const { return m_codecChange.load(); }
    // Wait chosen for the next pass, ms.
    uint32_t expectWait() const { return m_expectWait.load(); }
    const ThreadWakeupOpt& wakeupOpt() const { return m_wakeupOpt; }
    // The renderer showed (or, discarded, dropped) the picture of `pts`: the
    // decoder gives the frame's record back, and the holder, the tracer and
    // the SEI forwarding follow it. Runs on the thread the render notices
    // arrive on; nothing without a decoder.
    void notifrIvoduRenderEvent(uint32_t pts, uint32_t renderStamp, uint32_t decodedStamp, bool discarded);
    void onNotifySeiData(const AVframe& frame);
    // Sets the next interval from the expected wait for the next due frame,
    // less the typical wake-up lateness.
    void adjustThreadTimeout(uint32_t now);
    // Counts the pass-to-pass interval and its lateness against the wait asked.
    void printThreadRunInfo(uint32_t now);

    // Opens the decoder once the codec is known (status 1 -> 2).
    void tryCreateDecoder();
    // A pending decoder switch takes effect at a key frame: the decoder is
    // stopped and re-creates itself, choosing its kind anew.
    void checkCodecChange(bool isKeyFrame);
    // Steps of a pass, each usable alone: the pass's frames (one to a
    // decoder, up to ten dropped without one; answers how many); one frame;
    // the next frame from the holder (frames the decode discard drops are
    // skipped); the first-live-key-frame check;
    // one frame to the decoder (without one it is released and counted as
    // failed).
    uint32_t decodeFrames(uint32_t now);
    bool decodeOneFrame(uint32_t now);
    bool getRawFrme(AVframe& frame, uint32_t now);
    void updateDecodedStatus(const AVframe& frame);
    void onFirstNormalIFrameDecode(uint32_t frameId);
    void processDecoding(AVframe& frame, uint32_t now);
    // The time since the previous check goes to the holder as the decode
    // time when the pass decoded a frame (its filters apply); the interval
    // becomes what a frame interval leaves after decoding, 1 to 20 ms.
    void checkDecodePerformance(uint32_t decoded, uint32_t now);

protected:
    void onThreadRun(unsigned int now) override;
    // A decoder switch asked for while the thread was stopped is void: the
    // decoder is created afresh from the next frame anyway.
    void onCreate() override;
    // The stream stopped playing: the codec is learnt again from the next
    // frame and the decoder is stopped.
    void onStop() override;

private:
    VideoStreamHolder* m_holder;
    IVideoDecoder* m_decoder;
    std::atomic<uint32_t> m_lastPassTick{0};
    std::atomic<uint32_t> m_passes{0};
    std::atomic<uint32_t> m_decoded{0};
    IDecodePushObserver* m_pushObserver = nullptr;
    // What the decoder may give back from a decode; handed over empty and
    // not read (decode thread only).
    AVframeList m_decodedList;
    std::atomic<uint32_t> m_codecType{0};
    std::atomic<uint32_t> m_codecStatus{0};
    std::atomic<bool> m_codecChange{false};
    // Pass state: only the decode thread (or a test driving passes) touches it.
    std::atomic<uint32_t> m_expectWait{0};
    uint32_t m_lastDecodeCheck = 0;
    uint32_t m_lastRunStamp = 0;
    uint32_t m_lastRunReport = 0;
    ThreadWakeupOpt m_wakeupOpt;
    // Counts by value, ascending; flat, their room kept from one report to
    // the next (a map made a node for every new value of every window).
    template <class K>
    using Hist = std::vector<std::pair<K, uint32_t>>;
    template <class K>
    static void count(Hist<K>& h, K v);
    Hist<uint32_t> m_intervalHist;
    Hist<int32_t> m_diffHist;
};
